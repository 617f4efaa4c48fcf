#include "printing/ReceiptPrinting.h"

#include "printing/TemplateFiles.h"
#include "receipt/AmountCapital.h"
#include "receipt/PrintableReceipts.h"
#include "receipt/ReceiptMain.h"
#include "storage/AppState.h"
#include "storage/Clock.h"
#include "storage/Database.h"
#include "storage/MessageBoxes.h"
#include "toolkit/report/ReportFile.h"
#include "toolkit/report/ReportLayout.h"
#include "toolkit/report/ReportPreview.h"
#include "toolkit/report/ReportPrint.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

bool ReceiptKeysFromText(const QString& text, QList<qint64>* keys) {
    keys->clear();
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed == QLatin1String("0"))
        return true;
    QSet<qint64> seen;
    for (const QString& part : trimmed.split(QLatin1Char(','))) {
        bool ok = false;
        const qint64 key = part.trimmed().toLongLong(&ok);
        if (!ok) {
            keys->clear();
            return false;
        }
        if (!seen.contains(key)) {
            seen.insert(key);
            keys->append(key);
        }
    }
    return true;
}

namespace {

// The receipts ("d" rows) each page shows. A template whose detail band runs over another dataset,
// or that has none, shows only the first receipt, in its page header and footer.
QList<QList<int>> pageRows(const Report& report, const ReportDocument& doc) {
    const ReportBand* detail = report.band(ReportBandKind::Detail);
    const bool overReceipts = detail && detail->dataset.compare(QLatin1String("d"), Qt::CaseInsensitive) == 0;
    QList<QList<int>> rows;
    for (const ReportPageLayout& page : doc.pages)
        rows << (overReceipts ? page.rows : QList<int>{0});
    return rows;
}

} // namespace

bool LoadPrintableReceipts(const QList<qint64>& keys, QList<QVariantMap>* rows) {
    auto read = PrintableReceipts::load(ReceiptSelection::of(keys));
    *rows = std::move(read.value);
    if (read.ok())
        return true;
    ShowMethodError(QStringLiteral("GetQuery"), read.outcome.message);
    return false;
}

int TemplateAmountBoxes(const Report& report) {
    static const QRegularExpression box(QStringLiteral("\\[\\s*d\\s*\\.\\s*Total(?:Big)?(\\d+)\\s*\\]"),
                                        QRegularExpression::CaseInsensitiveOption);
    int boxes = 0;
    for (const ReportBand& band : report.bands)
        for (const ReportItem& item : band.items)
            for (auto it = box.globalMatch(item.text); it.hasNext();)
                boxes = qMax(boxes, it.next().captured(1).toInt());
    return boxes;
}

QString AmountBoxesRefusal(const QString& total, int templateBoxes, const QString& templateName) {
    if (templateBoxes == 0 || total.isEmpty() || AmountBoxesNeeded(total) <= templateBoxes)
        return {};
    return QStringLiteral("金额 %1 超出模板《%2》的数字格子，请使用更大的模板或修改模板")
        .arg(GroupedAmount(total), templateName);
}

QString CurrentTemplateAmountRefusal(const QString& total) {
    // Asked on every keystroke in the amount box: the template is read again only when it changed.
    static QString cachedFile;
    static QDateTime cachedTime;
    static qint64 cachedSize = -1;
    static int cachedBoxes = 0;
    const QString file = Templates::currentPath();
    if (file.isEmpty())
        return {};
    const QFileInfo info(file);
    const QDateTime modified = info.lastModified();
    if (file != cachedFile || modified != cachedTime || info.size() != cachedSize) {
        Report report;
        QString error;
        cachedBoxes = LoadReport(file, &report, &error) ? TemplateAmountBoxes(report) : 0;
        cachedFile = file;
        cachedTime = modified;
        cachedSize = info.size();
    }
    return AmountBoxesRefusal(total, cachedBoxes, info.completeBaseName());
}

QVariantMap LoadPrintTexts() {
    const auto read = PrintableReceipts::texts();
    if (!read.ok())
        ShowMethodError(QStringLiteral("GetQuery"), read.outcome.message);
    return read.value;
}

bool CountPrintedReceipts(const QList<qint64>& keys) {
    const Outcome outcome = PrintableReceipts::count(keys);
    if (outcome.isFailed())
        ShowMethodError(QStringLiteral("ExecSQL"), outcome.message);
    return outcome.ok();
}

void PrintReceipts(const ReceiptSelection& selection, bool batch, bool isPreview, QWidget* parent,
                   const std::function<void()>& afterPrint) {
    if (selection.isEmpty() || (selection.size() == 1 && selection.keys() == QList<qint64>{0})) {
        ShowTips(batch ? QStringLiteral("请先在【选择】列中勾选收据")
                       : QStringLiteral("请先选择要打印的收据"));
        return;
    }

    const QString file = Templates::currentPath();
    if (file.isEmpty()) {
        ShowError(QStringLiteral("模板目录中没有模板"));
        return;
    }
    Report report;
    QString error;
    if (!LoadReport(file, &report, &error)) {
        ShowError(error);
        return;
    }

    // Thousands of receipts take a while to lay out and a ream to print: asked first.
    if (selection.size() > PrintableReceipts::AskAbove) {
        const Read<int> valid = PrintableReceipts::countValid(selection);
        if (!ShowOutcome(valid.outcome, QStringLiteral("读取收据失败")))
            return;
        if (valid.value > PrintableReceipts::AskAbove &&
            !ShowConfirm(QStringLiteral("将打印 %1 张收据，是否继续？").arg(valid.value)))
            return;
    }
    QList<QVariantMap> receipts;
    {
        auto read = PrintableReceipts::load(selection);
        // A failure is said as what it is, never as "void receipts".
        if (!ShowOutcome(read.outcome, QStringLiteral("读取收据失败")))
            return;
        receipts = std::move(read.value);
    }
    if (receipts.isEmpty()) {
        ShowError(batch ? QStringLiteral("你勾选的是作废单据，不允许打印")
                        : QStringLiteral("你选择的是作废单据，不允许打印"));
        return;
    }
    // A receipt must never show two amounts: boxes that drop the highest digits beside whole figures.
    const QString templateName = QFileInfo(file).completeBaseName();
    const int boxes = TemplateAmountBoxes(report);
    for (const QVariantMap& row : receipts) {
        const QString refusal =
            AmountBoxesRefusal(row.value(QStringLiteral("Total")).toString().trimmed(), boxes, templateName);
        if (!refusal.isEmpty()) {
            ShowError(refusal);
            return;
        }
    }
    // Exactly these are counted after each print run: a ticked void receipt was not printed.
    QList<qint64> printedKeys;
    for (const QVariantMap& row : receipts)
        printedKeys << row.value(QStringLiteral("Id")).toLongLong();

    ReportData data;
    data.setRows(QStringLiteral("d"), receipts);
    const Read<QVariantMap> texts = PrintableReceipts::texts();
    if (!ShowOutcome(texts.outcome, QStringLiteral("读取收据失败")))
        return;
    data.setRow(QStringLiteral("t"), texts.value);
    // The preview's title and the PDF's name say what the template menu says: the file's name.
    report.title = templateName;
    ReportDocument doc = LayoutReport(report, data);

    // A run may print only some pages (a page range in the print dialog): the receipts on them.
    auto keysOn = [printedKeys, rowsOfPage = pageRows(report, doc)](const QList<int>& pages) {
        QList<qint64> keys;
        QSet<qint64> seen; // a sheet of thousands of receipts must not cost a scan per receipt
        for (int page : pages)
            for (int row : rowsOfPage.value(page))
                if (row >= 0 && row < printedKeys.size() && !seen.contains(printedKeys.at(row))) {
                    seen.insert(printedKeys.at(row));
                    keys << printedKeys.at(row);
                }
        return keys;
    };
    auto counted = [keysOn, afterPrint](const QList<int>& pages) {
        CountPrintedReceipts(keysOn(pages));
        if (afterPrint)
            afterPrint();
    };

    if (isPreview) {
        QList<int> everyPage;
        for (int page = 0; page < doc.pages.size(); ++page)
            everyPage << page;
        auto* preview = new ReportPreview(std::move(doc), parent);
        preview->setAttribute(Qt::WA_DeleteOnClose);
        preview->setWindowModality(Qt::ApplicationModal);
        QObject::connect(preview, &ReportPreview::printed, preview,
                         [preview, counted] { counted(preview->lastPrintedPages()); });
        // A PDF holds every page; it is kept only with its row in the trail.
        preview->setPdfCheck([exportedKeys = keysOn(everyPage)](const QString& fileName, QString* error) {
            const Outcome outcome = PrintableReceipts::exported(exportedKeys, fileName);
            *error = OutcomeText(outcome, QStringLiteral("导出PDF失败"));
            return outcome.ok();
        });
        preview->show();
        return;
    }
    QList<int> pages;
    if (!PrintReportPages(doc, parent, &pages))
        return;
    counted(pages);
    if (!doc.warnings.isEmpty())
        ShowTips(QStringLiteral("模板“%1”有需要修改的地方：%2")
                     .arg(QFileInfo(file).fileName(), doc.warnings.join(QStringLiteral("；"))));
}
