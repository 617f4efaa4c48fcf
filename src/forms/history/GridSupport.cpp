/*
 * Connects drop-downs and receipt grids with the database, the layout files and exported
 * spreadsheets. The drop-down helpers lead to ReadField, which runs the query, empties the list
 * and fills it. The selection helpers turn the focused or ticked rows into keys and overwrite the
 * shared CurrentReceipt as they do so, so its Id and Ids reflect the latest call. An export reads
 * and writes on the grid's worker thread while a local event loop here waits, polls progress and
 * passes on a cancel.
 */
#include "forms/history/GridSupport.h"

#include "receipt/PrintableReceipts.h"

#include "receipt/ReceiptMain.h"
#include "storage/AppPaths.h"
#include "storage/AppState.h"
#include "storage/Clock.h"
#include "storage/Database.h"
#include "storage/MessageBoxes.h"
#include "storage/Migrations.h"
#include "toolkit/grid/DataGrid.h"
#include "toolkit/widgets/CheckComboBox.h"
#include "toolkit/widgets/WidgetServices.h"
#include "toolkit/xls/TableWriter.h"

#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QPointer>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QTimer>

#include <functional>

namespace {

const QString BindComboBoxName = QStringLiteral("BindComboBox");

// Runs the statement and hands the named field of every row, as text, to fill. The list has been
// emptied by then even when the statement failed; a failure is shown (after GetQuery's own box when
// the statement did not run) and gives 0.
int ReadField(const QString& sql, const QString& field, const std::function<void()>& empty,
              const std::function<void(const QStringList&)>& fill) {
    TQuery query;
    const bool opened = GetQuery(query, sql);
    empty();
    if (!opened) {
        ShowMethodError(BindComboBoxName, QStringLiteral("查询没有打开"));
        return 0;
    }
    // Checked once before the rows are read, so a wrong field name gives one message even when the
    // query returned no rows.
    if (query.fieldIndex(field) < 0) {
        ShowMethodError(BindComboBoxName, QStringLiteral("找不到字段 %1").arg(field));
        return 0;
    }
    QStringList values;
    values.reserve(query.recordCount());
    for (int row = 0; row < query.recordCount(); ++row)
        values << query.text(row, field);
    // Also called with an empty list when there are no rows. The caller then gets 0, the same
    // result as after a failure.
    fill(values);
    return query.recordCount();
}

// The whole table in the order of one column, once both names are found to be plain identifiers.
QString TableStatement(const QString& routine, const QString& table, const QString& column) {
    // Table and column names cannot be bound as SQL parameters, so they have to be checked before
    // they become part of the statement. An empty result means a name was refused.
    const QString sql = Db::orderedTableStatement(table, column);
    if (sql.isEmpty())
        ShowMethodError(routine, QStringLiteral("无效的表名或字段名"));
    return sql;
}

} // namespace

int BindComboBox(QComboBox* list, const QString& sql, const QString& field) {
    if (!list) {
        ShowMethodError(BindComboBoxName, QStringLiteral("没有下拉框"));
        return 0;
    }
    return ReadField(
        sql, field, [list] { list->clear(); },
        [list](const QStringList& values) {
            list->addItems(values);
            if (list->count() == 0)
                return;
            list->setCurrentIndex(0);
            // An editable box keeps its own text beside the index, so the text is set to the first
            // entry as well.
            if (list->isEditable())
                list->setEditText(list->itemText(0));
        });
}

// Works like the overload above, but through the clearItems and addCheckItem calls of the tickable
// list.
int BindComboBox(CheckComboBox* list, const QString& sql, const QString& field) {
    if (!list) {
        ShowMethodError(BindComboBoxName, QStringLiteral("没有下拉框"));
        return 0;
    }
    return ReadField(
        sql, field, [list] { list->clearItems(); },
        [list](const QStringList& values) {
            for (const QString& value : values)
                list->addCheckItem(value);
            if (list->count() > 0)
                list->setCurrentIndex(0);
        });
}

// Selects the entry equal to value, case included, or else the first one; an empty list stays at
// -1. With entries A and B, "B" selects index 1, while "b" is not found and selects index 0.
void SetComboBox(QComboBox* list, const QString& value) {
    if (!list) {
        ShowMethodError(QStringLiteral("SetComboBox"), QStringLiteral("没有下拉框"));
        return;
    }
    // Passing through -1 makes the index really change, so currentIndexChanged is sent even when
    // the same entry is chosen again.
    list->setCurrentIndex(-1);
    const int found = list->findText(value, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (found >= 0)
        list->setCurrentIndex(found);
    else if (list->count() > 0)
        list->setCurrentIndex(0);
}

// A refused name leaves the list as it was, whereas a query that fails empties it.
void BindTableComboBox(const QString& table, const QString& column, QComboBox* list) {
    const QString sql = TableStatement(QStringLiteral("BindTableComboBox"), table, column);
    if (!sql.isEmpty())
        BindComboBox(list, sql, column);
}

void BindTableCheckComboBox(const QString& table, const QString& column, CheckComboBox* list) {
    const QString sql = TableStatement(QStringLiteral("BindTableCheckComboBox"), table, column);
    if (!sql.isEmpty())
        BindComboBox(list, sql, column);
}

// Expects the table to have a Name column, which supplies both the entries and their order.
void BindBaseDataComboBox(const QString& table, QComboBox* list) {
    BindTableComboBox(table, QStringLiteral("Name"), list);
}

void BindBaseDataCheckComboBox(const QString& table, CheckComboBox* list) {
    BindTableCheckComboBox(table, QStringLiteral("Name"), list);
}

QList<GridColumn> ReceiptGridColumns(const ReceiptGridWidths& widths) {
    using K = GridColumn::Kind;
    auto col = [](const char* name, const char* caption, int width, K kind = K::Text) {
        GridColumn c;
        c.name = QString::fromLatin1(name);
        c.field = c.name;
        c.caption = QString::fromUtf8(caption);
        // The captions are Chinese text in plain char literals, so they are decoded as UTF-8; the
        // field names are plain ASCII.
        c.width = width;
        c.kind = kind;
        return c;
    };
    QList<GridColumn> columns;
    GridColumn id = col("id", "", 60, K::Integer);
    // The key travels with each row but is not shown, and ExportGridToFile leaves it out because
    // it is hidden.
    id.visible = false;
    // The amount column is wide enough for the footer's total of every receipt listed.
    columns << id << col("Status", "状态", 80) << col("ReceiptNO", "单据编号", 150)
            << col("ReceiptDate", "开票日期", widths.receiptDate) << col("Payer", "交款单位", 150)
            << col("Paytype", "收款方式", 100) << col("Reason1", "收款事由", 150)
            << col("Reason2", "其它说明", widths.reason2) << col("Total", "￥", 120, K::Amount)
            << col("Remark", "备注", 200) << col("Creator", "开票人", 100) << col("Payee", "收款人", 100)
            << col("PrintTimes", "打印次数", 100, K::Integer) << col("LastPrint", "最后打印", 180)
            << col("LastEditor", "最后修改人", 120) << col("LastEditTime", "最后修改时间", 120)
            << col("VoidDate", "作废时间", 180);
    return columns;
}

void SetUpReceiptGrid(DataGrid* grid, bool tickColumn, const ReceiptGridWidths& widths) {
    QList<GridColumn> columns;
    if (tickColumn) {
        GridColumn selected;
        selected.name = selected.field = QStringLiteral("Selected");
        selected.caption = QStringLiteral("选择");
        selected.width = 50;
        // This flag marks the tick column for GetcxGridId, which toggles it, and for the export,
        // which skips it.
        selected.check = true;
        columns << selected;
    }
    columns << ReceiptGridColumns(widths);
    grid->setColumns(columns);
    grid->setKeyField(QStringLiteral("Id"));
    grid->setServerSearchIndex(QString::fromLatin1(ReceiptSearchText()), ReceiptSearchColumns());
    grid->setSummary(QStringLiteral("ReceiptNO"), Summary::Count);
    grid->setSummary(QStringLiteral("Total"), Summary::Sum);
    // Only the Status cell of a voided receipt is given red; other cells get an invalid QColor.
    grid->setCellForeground([](const QString& field, const QVariant& value) {
        return field.compare(QLatin1String("Status"), Qt::CaseInsensitive) == 0 &&
                       value.toString() == StatusVoid
                   ? QColor(Qt::red)
                   : QColor();
    });
}

bool BindcxGrid(DataGrid* view, const QString& sql, const SqlParams& params) {
    return view && view->bind(sql, params, QStringLiteral("BindcxGrid"));
}

// Makes the focused row the current receipt and, if the click was in a tick column, flips its
// tick. With key 42 focused, a click in Selected sets Id to "42" and toggles the tick; a click in
// Payer only sets Id.
void GetcxGridId(DataGrid* view, const QString& clickedField) {
    // Reset first, so that with no view, no rows or no focused row the receipt chosen earlier does
    // not stay current.
    CurrentReceipt.Id = QStringLiteral("0");
    if (!view || view->rowCount() == 0 || view->focusedKey() == 0)
        return;
    const qint64 key = view->focusedKey();
    CurrentReceipt.Id = QString::number(key);
    for (const GridColumn& c : view->columns())
        if (c.check && c.field.compare(clickedField, Qt::CaseInsensitive) == 0) {
            view->setTicked(key, !view->isTicked(key));
            break;
        }
}

QList<qint64> GetcxGridIds(DataGrid* view) {
    const QList<qint64> keys = view ? view->tickedKeys() : QList<qint64>();
    CurrentReceipt.Ids = KeysText(keys);
    return keys;
}

// Returns the ticked receipts without spelling out every key when nearly all are ticked. Above
// PrintableReceipts::ChunkSize receipts CurrentReceipt.Ids is emptied, so callers must work with
// the returned selection.
ReceiptSelection GetcxGridSelection(DataGrid* view) {
    ReceiptSelection selection;
    if (view) {
        DataGrid::Ticks ticks = view->ticks();
        // Here the set holds the exceptions: with 10000 receipts listed and three unticked, only
        // three keys are stored beside the shared list.
        if (ticks.allBut) {
            selection = ReceiptSelection::allBut(std::move(ticks.listed), std::move(ticks.set));
        } else if (ticks.listed && !ticks.set.isEmpty()) {
            QList<qint64> keys; // in the list's order
            keys.reserve(ticks.set.size());
            // A set has no order, so the list is walked instead: listed 9, 7, 5 with 5 and 9
            // ticked gives 9, 5. Ticked keys that are not in the list drop out.
            for (const qint64 key : *ticks.listed)
                if (ticks.set.contains(key))
                    keys << key;
            selection = ReceiptSelection::of(keys);
        }
    }
    // Nothing depends on the text: it is kept for small selections only, where it costs nothing.
    CurrentReceipt.Ids =
        selection.size() <= PrintableReceipts::ChunkSize ? KeysText(selection.keys()) : QString();
    return selection;
}

namespace {
// The object name is the file name, so grids need distinct names to keep separate layouts, and
// renaming one loses its saved layout.
QString layoutFile(const DataGrid* view) {
    return QDir(AppPaths::gridDir()).filePath(view->objectName() + QStringLiteral(".ini"));
}
} // namespace

void SavecxGridStyle(const QList<DataGrid*>& views) {
    // DeleteAllcxGridStyle removes the folder itself, so it is created again before anything is
    // written.
    QDir().mkpath(AppPaths::gridDir());
    for (DataGrid* view : views)
        if (view)
            view->saveLayout(layoutFile(view));
}

void RestorecxGridStyle(const QList<DataGrid*>& views) {
    QDir().mkpath(AppPaths::gridDir());
    for (DataGrid* view : views)
        if (view)
            view->restoreLayout(layoutFile(view));
}

// Removes the whole folder with everything in it. Grids already open are not touched, and a later
// SavecxGridStyle writes their files anew. When removal fails, some files may already be gone.
void DeleteAllcxGridStyle() {
    QDir dir(AppPaths::gridDir());
    if (!dir.exists()) {
        ShowMethodError(QStringLiteral("DeleteAllcxGridStyle"),
                        QStringLiteral("格式文件夹不存在：") + QDir::toNativeSeparators(dir.path()));
        return;
    }
    if (!dir.removeRecursively()) {
        ShowMethodError(QStringLiteral("DeleteAllcxGridStyle"),
                        QStringLiteral("无法删除格式文件夹：") + QDir::toNativeSeparators(dir.path()));
        return;
    }
    ShowDone(QStringLiteral("删除成功"));
}

// The stem 收据 on 1 January 2018 gives 收据（导出日期2018-01-01）.xls.
QString ExportFileName(const QString& stem) {
    return stem + QStringLiteral("（导出日期") + Now().date().toString(QStringLiteral("yyyy-MM-dd")) +
           QStringLiteral("）.xls");
}

// Blocks until the export ends, while events keep being handled. The grid must not be null;
// progress may be empty, and returning false from it cancels. The error text is set only when the
// result is false.
bool ExportGridToFile(DataGrid* grid, const QString& path, const QString& sheet, QString* error,
                      const std::function<bool(qint64)>& progress) {
    std::shared_ptr<TableWriter> writer = TableWriter::create(path);
    QList<XlsColumn> columns;
    // A width of 150 pixels becomes about 21.4 characters; below 28 pixels the result stays at 4,
    // and above 560 it stays at 80.
    for (const GridColumn& c : grid->columns()) {
        if (!c.visible || c.check || c.field.isEmpty())
            continue;
        // Column widths in characters of the sheet's default font, from the grid's pixels.
        columns << XlsColumn{c.caption, qBound(4.0, c.width / 7.0, 80.0), c.kind == GridColumn::Kind::Amount,
                             c.kind == GridColumn::Kind::Integer};
    }
    writer->setSheetName(sheet);
    writer->setColumns(columns);
    // Read and written on the grid's worker thread; this one stays free for the progress and its 取消.
    struct Written {
        bool finishing = false;
        QString error;
    };
    // The worker's functions share ownership of this and of the writer, so both outlive this call
    // if the worker still needs them.
    auto written = std::make_shared<Written>();
    QPointer<GridRowsRun> run = grid->readShownRows(
        [writer](const QVariantList& cells) {
            writer->addRow(cells);
            return true;
        },
        [writer, written] {
            // Set before the file is completed, so a failure in finish can later be told apart
            // from a cancel.
            written->finishing = true;
            return writer->finish(&written->error);
        });
    bool ok = false;
    bool cancelled = false;
    QString readError;
    QEventLoop loop;
    QObject::connect(run, &GridRowsRun::finished, &loop, [&](bool done, const QString& failure) {
        ok = done;
        readError = failure;
        loop.quit();
    });
    // If the run is destroyed without reporting an end, the loop would otherwise wait forever; ok
    // then stays false.
    QObject::connect(run, &QObject::destroyed, &loop, &QEventLoop::quit);
    QTimer tick;
    tick.setInterval(100);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        // The cancelled flag lets cancel be called once only. The loop goes on after it until the
        // run reports its end.
        if (run && progress && !cancelled && !progress(run->rows())) {
            cancelled = true;
            run->cancel();
        }
    });
    tick.start();
    if (run)
        loop.exec();
    if (ok)
        return true;
    if (error) {
        // A read failure comes first, then the writer's own message if finishing had begun; what
        // remains is told as a cancel.
        if (!readError.isEmpty())
            *error = QStringLiteral("读取数据失败，没有写入文件：") + readError;
        else if (written->finishing)
            *error = written->error;
        else
            *error = QStringLiteral("导出已取消，没有写入文件。");
    }
    return false;
}

void ExportcxGrid(const QString& stem, DataGrid* grid, bool openAfterwards, QWidget* parent,
                  const QString& sheet) {
    if (!grid)
        return;
    const QString proposed = QDir(SaveFolder()).filePath(ExportFileName(stem));
    QString path =
        FileDialogs().saveFileName(parent, QStringLiteral("导出"), proposed,
                                   {QStringLiteral("Excel (*.xls)"), QStringLiteral("Excel 2007+ (*.xlsx)")});
    if (path.trimmed().isEmpty())
        return;
    // The comparison ignores case, so A.XLSX is kept, while a name like list.csv becomes
    // list.csv.xls.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != QLatin1String("xls") && suffix != QLatin1String("xlsx"))
        path += QStringLiteral(".xls");
    // Remembered before the export runs, so the folder is proposed next time even if this export
    // fails.
    RememberSaveFolder(path);

    // The maximum is at least 1, because a range of 0 to 0 would show a busy indicator instead of
    // progress.
    QProgressDialog wait(QStringLiteral("正在导出..."), QStringLiteral("取消"), 0, qMax(1, grid->rowCount()),
                         parent);
    wait.setWindowTitle(QStringLiteral("导出"));
    // The local event loop still delivers input, so the parent window is blocked while its grid is
    // being read.
    wait.setWindowModality(Qt::WindowModal);
    wait.setMinimumDuration(500);
    QString error;
    const bool ok = ExportGridToFile(grid, path, sheet.isEmpty() ? stem : sheet, &error, [&](qint64 rows) {
        // The count is capped at the maximum while still 64 bits wide, then narrowed to int.
        wait.setValue(int(qMin<qint64>(rows, wait.maximum())));
        return !wait.wasCanceled();
    });
    // Closes the progress window before a message box appears.
    wait.reset();
    if (!ok) {
        ShowError(error);
        return;
    }
    // Always said: with no program for the file, opening it would show nothing at all.
    const QString open = QStringLiteral("打开");
    const QString openFolder = QStringLiteral("打开所在文件夹");
    QStringList buttons{open, openFolder, QStringLiteral("关闭")};
    // The answer is looked up by text because this removal shifts the positions: without 打开, index
    // 0 means 打开所在文件夹. An index outside the list opens nothing.
    if (!openAfterwards)
        buttons.removeFirst();
    const QString choice =
        buttons.value(ShowChoice(QStringLiteral("已导出到 ") + QDir::toNativeSeparators(path), buttons));
    if (choice == open) {
        if (!Desktop().openPath(path))
            ShowTips(QStringLiteral("没有可以打开这个文件的程序，文件在：") + QDir::toNativeSeparators(path));
    } else if (choice == openFolder) {
        Desktop().openPath(QFileInfo(path).absolutePath());
    }
}
