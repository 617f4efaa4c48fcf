/*
 * Turns the rows of an import workbook into receipts and stores them, and also writes the template
 * such a workbook starts from. ImportReceipts works in two passes: the first sorts out empty,
 * sample and refused rows without touching the database, the second tests the remaining receipts
 * for duplicates and inserts them inside one transaction. ReadReceiptRow does the checking of a
 * single row, and an empty reason text is its sign of success. Cancelling or a database error
 * during the second pass leaves by way of the rollback. Rows that were not stored are collected
 * with a reason and end up in one list for the user.
 */
#include "receipt/ReceiptImport.h"

#include "receipt/AmountCapital.h"
#include "receipt/AmountInput.h"
#include "receipt/AuditTrail.h"
#include "receipt/ReceiptMain.h"
#include "storage/AppPaths.h"
#include "storage/AppState.h"
#include "storage/Clock.h"
#include "storage/Database.h"
#include "toolkit/xls/TableWriter.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTime>

#include <algorithm>
#include <iterator>

namespace {

// A row may have fewer cells than the sheet has columns; a column past its end reads as empty text
// instead of indexing out of range.
QString cell(const QStringList& cells, int column) {
    return column < cells.size() ? cells[column].trimmed() : QString();
}

// Full-width digits and colons come from an input method left in full-width mode.
QString toHalfWidth(const QString& text) {
    QString t = text;
    for (QChar& c : t) {
        // The full-width digits are consecutive, so the distance from 0xFF10 is the digit's value:
        // '３' is 0xFF13 and becomes '3'. Characters not listed here pass through unchanged.
        const char16_t u = c.unicode();
        if (u >= 0xFF10 && u <= 0xFF19)
            c = QChar(u'0' + (u - 0xFF10));
        else if (u == 0xFF1A)
            c = u':';
        else if (u == 0xFF0F)
            c = u'/';
        else if (u == 0xFF0D)
            c = u'-';
        else if (u == 0x3000)
            c = u' ';
    }
    return t;
}

// Returns an empty text when `amount` holds a usable value, else the reason for the user. The
// reason for a non-number quotes the cell as written, before the sign and unit were stripped.
QString amountReason(const QString& text, AmountInput* amount) {
    QString t = text;
    // Amounts are often written as money: "￥1,000.00", "100元".
    if (t.startsWith(u'￥') || t.startsWith(u'¥'))
        t.remove(0, 1);
    // Sign and unit are removed independently, so "￥100元" becomes "100" just as "￥100" and "100元"
    // do.
    if (t.endsWith(u'元'))
        t.chop(1);
    bool ok = false;
    // When normalizing fails, the stripped text is parsed as it is, so that ParseAmountInput still
    // decides which state, and so which reason, applies.
    const QString normalized = NormalizeAmountText(t, &ok);
    *amount = ParseAmountInput(ok ? normalized : t);
    switch (amount->state) {
    case AmountInputState::Ok:
        return QString();
    case AmountInputState::Empty:
        return QStringLiteral("金额为空");
    case AmountInputState::Invalid:
        return QStringLiteral("金额不是数字：") + text;
    default:
        return AmountRefusal(amount->state);
    }
}

// The example row of the shipped template is known by its number and its remark together.
const QString kSampleNumber = QStringLiteral("SJ20240501001");
const QString kSampleRemark = QStringLiteral("示例行，导入前请删除");

// A row with no cells at all counts as empty too, since all_of is true for an empty range.
bool isEmptyRow(const QStringList& cells) {
    return std::all_of(cells.cbegin(), cells.cend(), [](const QString& c) { return c.trimmed().isEmpty(); });
}

// Once cancelled, the callback is not asked again and the flag stays set. Without a callback
// nothing can cancel the import.
void advance(const ImportProgress& progress, int done, int steps, bool* cancelled) {
    if (progress && !*cancelled && !progress(done, steps))
        *cancelled = true;
}

// Numbers among `numbers` that are stored already; asked in batches, each value bound, well under
// the engine's limit of 999 parameters.
QSet<QString> storedNumbers(const QList<QString>& numbers) {
    QSet<QString> stored;
    constexpr int kBatch = 500;
    // 1200 numbers are asked in parts of 500, 500 and 200, as mid() stops at the end of the list.
    // An empty list runs no query.
    for (qsizetype i = 0; i < numbers.size(); i += kBatch) {
        const QList<QString> part = numbers.mid(i, kBatch);
        QStringList marks;
        SqlParams params;
        for (const QString& n : part) {
            marks << QStringLiteral("?");
            params << n;
        }
        const TQuery q =
            Db::query(QStringLiteral("select distinct ReceiptNO from tb_ReceiptMain where ReceiptNO in (") +
                          marks.join(u',') + u')',
                      params);
        for (const QVariantList& r : q.rows)
            stored.insert(r.value(0).toString());
    }
    return stored;
}

} // namespace

QStringList ImportColumnCaptions() {
    return {QStringLiteral("单据编号"), QStringLiteral("开票日期"), QStringLiteral("交款单位"),
            QStringLiteral("收款方式"), QStringLiteral("收款事由"), QStringLiteral("其它说明"),
            QStringLiteral("金额"),     QStringLiteral("备注"),     QStringLiteral("开票人"),
            QStringLiteral("收款人")};
}

QString NormalizeImportDate(const QString& text) {
    // The back-reference \2 demands the same separator twice, so "2024-5/1" does not match. A
    // numeric date must be followed by a space, a T or the end; otherwise "2024-5-18:05" could be
    // split into day 1 and time 8:05. After 日 the time may follow directly.
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4})(?:([-/.])(\\d{1,2})\\2(\\d{1,2})(?:[ "
                       "T]+|$)|\\s*年\\s*(\\d{1,2})\\s*月\\s*(\\d{1,2})\\s*日\\s*)"
                       "(?:(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2}))?)?$"));
    const auto m = form.match(toHalfWidth(text).trimmed());
    if (!m.hasMatch())
        return QString();
    // Groups 3 and 4 hold month and day of the numeric form, 5 and 6 those of the 年月日 form. The
    // groups of the form that did not match are empty, which tells the two apart.
    const bool numeric = !m.captured(3).isEmpty();
    const QDate date(m.captured(1).toInt(), m.captured(numeric ? 3 : 5).toInt(),
                     m.captured(numeric ? 4 : 6).toInt());
    // Missing seconds are an empty group, which toInt() turns into 0: "8:05" becomes 08:05:00.
    const QTime time = m.captured(7).isEmpty()
                           ? QTime(0, 0)
                           : QTime(m.captured(7).toInt(), m.captured(8).toInt(), m.captured(9).toInt());
    // The pattern checks digits but not ranges, so "2024-02-30" and "2024-05-01 25:00" get this
    // far and are turned away here.
    if (!date.isValid() || !time.isValid())
        return QString();
    return QDateTime(date, time).toString(QLatin1String(DateTimeFormat));
}

QString ReadReceiptRow(const QStringList& cells, int capitalStyle, const QString& creator,
                       TReceiptMain& receipt) {
    // Reasons are collected rather than returned at the first problem, so a row lacking both
    // number and date reports both at once.
    QStringList reasons;
    // Starting from a fresh receipt keeps values of a previously read row from showing through
    // when the caller reuses the object.
    receipt = TReceiptMain();
    receipt.Selected = QStringLiteral("0");
    receipt.Status = StatusValid;
    receipt.PrintTimes = QStringLiteral("0");
    receipt.Creator = creator;

    receipt.ReceiptNO = cell(cells, ImportNumber);
    if (receipt.ReceiptNO.isEmpty())
        reasons << QStringLiteral("单据编号为空");

    const QString date = cell(cells, ImportDate);
    receipt.ReceiptDate = NormalizeImportDate(date);
    if (receipt.ReceiptDate.isEmpty())
        reasons << (date.isEmpty() ? QStringLiteral("开票日期为空")
                                   : QStringLiteral("开票日期无法识别：") + date);

    receipt.Payer = cell(cells, ImportPayer);
    receipt.Paytype = cell(cells, ImportPaytype);
    receipt.Reason1 = cell(cells, ImportReason1);
    receipt.Reason2 = cell(cells, ImportReason2);
    receipt.Remark = cell(cells, ImportRemark);
    receipt.Payee = cell(cells, ImportPayee);

    AmountInput amount;
    // The amount fields are filled only when this is empty; a refused row leaves them as the fresh
    // receipt had them.
    const QString refusal = amountReason(cell(cells, ImportAmount), &amount);
    if (refusal.isEmpty())
        // The capitals are formed from the rounded amount, so figures and capitals agree.
        FillReceiptAmount(receipt, amount.fen, capitalStyle >= 0 && capitalStyle <= 3 ? capitalStyle : 0);
    else
        reasons << refusal;
    // Joining no reasons gives an empty text, which ImportReceipts takes as permission to store
    // the row.
    return reasons.join(QStringLiteral("；"));
}

ImportResult ImportReceipts(const QList<ImportRow>& rows, int capitalStyle, const QString& creator,
                            const ImportProgress& progress, const QString& workbook) {
    ImportResult result;
    result.total = int(rows.size());
    QList<TReceiptMain> good;
    QList<int> goodRows;
    good.reserve(rows.size());
    const int checkSteps = int(rows.size());
    // Until the check is over the number of good rows is unknown, so every row counts as one step
    // to check and one to store.
    int steps = checkSteps * 2;
    constexpr int kEvery = 256;

    for (int i = 0; i < rows.size(); ++i) {
        TReceiptMain receipt;
        // Empty and sample rows are sorted out before ReadReceiptRow, which would report an empty
        // row as refused for its missing number.
        if (isEmptyRow(rows[i].cells)) {
            ++result.empty;
            continue;
        }
        if (IsImportSampleRow(rows[i].cells)) {
            ++result.samples;
            result.notStored << ImportRowResult{rows[i].row, ImportOutcome::Sample,
                                                QStringLiteral("模板中的示例行，未导入")};
            continue;
        }
        const QString reason = ReadReceiptRow(rows[i].cells, capitalStyle, creator, receipt);
        if (reason.isEmpty()) {
            // `good` and `goodRows` grow together: the same index gives a receipt and the sheet
            // row it came from, which the duplicate messages need later.
            good << receipt;
            goodRows << rows[i].row;
        } else {
            result.notStored << ImportRowResult{rows[i].row, ImportOutcome::Refused, reason};
            ++result.refused;
        }
        // The callback is consulted at intervals of 256 rows, at indexes 0, 256, 512 and so on,
        // and a cancel takes effect there.
        if (i % kEvery == 0)
            advance(progress, i, steps, &result.cancelled);
        if (result.cancelled)
            return result;
    }
    // Now the real number of inserts is known: 1000 rows with 900 good ones make 1900 steps
    // instead of the 2000 assumed so far.
    steps = checkSteps + int(good.size());

    QList<ImportRowResult> duplicates;
    {
        // Begun before the duplicate test, so that a second running copy cannot store the same number
        // between the test and the insert.
        try {
            Db::Transaction transaction;
            QList<QString> numbers;
            // A number repeated in the sheet is bound once for the query; the repeats themselves
            // are judged in the insert loop.
            QSet<QString> seen;
            for (const TReceiptMain& r : good)
                if (!seen.contains(r.ReceiptNO)) {
                    seen.insert(r.ReceiptNO);
                    numbers << r.ReceiptNO;
                }
            const QSet<QString> stored = storedNumbers(numbers);
            // Numbers inserted by this run. The first row with a new number is stored and later
            // ones are duplicates: if rows 2 and 5 share one, row 5 is reported. If the number was
            // in the table before, both are.
            QSet<QString> run;
            const QString sql = ReceiptInsertSql();
            for (int i = 0; i < good.size(); ++i) {
                const TReceiptMain& r = good[i];
                if (stored.contains(r.ReceiptNO))
                    duplicates << ImportRowResult{goodRows[i], ImportOutcome::Duplicate,
                                                  QStringLiteral("单据编号 ") + r.ReceiptNO +
                                                      QStringLiteral(" 已存在")};
                else if (run.contains(r.ReceiptNO))
                    duplicates << ImportRowResult{goodRows[i], ImportOutcome::Duplicate,
                                                  QStringLiteral("单据编号 ") + r.ReceiptNO +
                                                      QStringLiteral(" 在前面的行中已出现")};
                else {
                    Db::exec(sql, ReceiptInsertValues(r));
                    run.insert(r.ReceiptNO);
                }
                if (i % kEvery == 0)
                    advance(progress, checkSteps + i, steps, &result.cancelled);
                // Leaving here destroys the uncommitted transaction and so undoes the inserts made
                // so far; `stored` is still 0 at this point.
                if (result.cancelled)
                    return result;
            }
            // Recorded inside the transaction, so the trail's row and the receipts it counts are
            // kept or dropped together. A run that inserted nothing leaves no row.
            if (!run.isEmpty())
                AuditTrail::record({AuditTrail::ImportReceipts,
                                    0,
                                    {},
                                    {},
                                    {},
                                    QStringLiteral("工作簿 %1：共 %2 行，导入 %3 张，重复 %4，有误 %5")
                                        .arg(workbook)
                                        .arg(result.total)
                                        .arg(run.size())
                                        .arg(duplicates.size())
                                        .arg(result.refused)});
            transaction.commit();
            // Set after the commit, so that a commit that throws cannot leave a count of receipts
            // that were rolled back.
            result.stored = int(run.size());
        } catch (const DbError& e) {
            // Nothing is stored: the transaction rolled back on its way out.
            result.failed = true;
            result.error = e.message();
            result.stored = 0;
            return result;
        }
    }
    advance(progress, steps, steps, &result.cancelled);
    result.cancelled = false; // everything is stored by now

    result.duplicates = int(duplicates.size());
    if (!duplicates.isEmpty()) {
        QList<ImportRowResult> merged;
        merged.reserve(result.notStored.size() + duplicates.size());
        // std::merge needs both lists sorted by row. Each was filled in the order of `rows`, so
        // this holds as long as the caller passes the rows in ascending sheet order. Rows 3 and 7
        // merged with duplicate 5 give 3, 5, 7.
        std::merge(result.notStored.cbegin(), result.notStored.cend(), duplicates.cbegin(), duplicates.cend(),
                   std::back_inserter(merged),
                   [](const ImportRowResult& a, const ImportRowResult& b) { return a.row < b.row; });
        result.notStored = merged;
    }
    return result;
}

QString ImportResultText(const ImportResult& r) {
    // Cancelled and failed come before the counts, because in those cases the counters stop
    // partway and would not add up to the total.
    if (r.cancelled)
        return QStringLiteral("导入结果: 已取消，没有保存任何收据");
    if (r.failed)
        return QStringLiteral("导入结果: 总数 %1，导入失败，没有保存任何收据").arg(r.total);
    QString text = QStringLiteral("导入结果: 总数 %1，成功 %2，重复 %3，有误 %4")
                       .arg(r.total)
                       .arg(r.stored)
                       .arg(r.duplicates)
                       .arg(r.refused);
    if (r.empty > 0)
        text += QStringLiteral("，空行 %1").arg(r.empty);
    if (r.samples > 0)
        text += QStringLiteral("，示例行 %1").arg(r.samples);
    return text;
}

bool IsImportSampleRow(const QStringList& cells) {
    // Both cells must match: a receipt that merely shares the example's number is treated like any
    // other row.
    return cell(cells, ImportNumber) == kSampleNumber && cell(cells, ImportRemark) == kSampleRemark;
}

bool WriteImportTemplate(const QString& path, QString* error) {
    const std::unique_ptr<TableWriter> writer = TableWriter::create(path);
    const QStringList captions = ImportColumnCaptions();
    // One width per column in the order of ImportColumn; the loop below indexes this array up to
    // ImportColumnCount, so a new column needs an entry here and a caption.
    const double widths[] = {16, 20, 18, 10, 14, 14, 12, 14, 10, 10};
    QList<XlsColumn> columns;
    for (int i = 0; i < ImportColumnCount; ++i)
        columns << XlsColumn{captions[i], widths[i], i == ImportAmount};
    writer->setColumns(columns);
    // The number and remark are the same constants IsImportSampleRow compares with, so an example
    // row left in the workbook is recognised on import. The amount is passed as a number, not as
    // text.
    writer->addRow({kSampleNumber, QStringLiteral("2024-05-01 09:30:00"), QStringLiteral("某某有限公司"),
                    QStringLiteral("现金"), QStringLiteral("货款"), QStringLiteral("五月份"), 1280.5,
                    kSampleRemark, QStringLiteral("（不使用）"), QStringLiteral("张三")});
    return writer->finish(error);
}

bool EnsureImportTemplate(QString* error) {
    const QString path = AppPaths::importTemplateFile();
    // An existing file is left untouched, so a template the user has adapted is kept.
    if (QFileInfo::exists(path))
        return true;
    // mkpath also succeeds for a folder that exists already; the template is written only when the
    // folder is there.
    return QDir().mkpath(QFileInfo(path).absolutePath()) && WriteImportTemplate(path, error);
}
