/*
 * Loads an Excel workbook into an editable table and turns the table's rows into stored receipts.
 * LoadWorkbook reads on a worker thread and, on success, has fillGrid replace the table;
 * btnImportClick collects the cells through rowsToImport, hands them to ImportReceipts and lets
 * showOutcome colour and list what was not stored. Sheet column c sits in table column c + 1,
 * because column 0 holds the row number, and row numbers in ImportRow and in the results start at
 * 1 while table rows start at 0. m_busy stops a second reading or import while a progress dialog
 * lets events through.
 */
#include "forms/history/ImportReceiptFrm.h"

#include "forms/admin/Translate.h"
#include "receipt/ReceiptImport.h"
#include "storage/AppPaths.h"
#include "storage/AppState.h"
#include "storage/IniFile.h"
#include "storage/MessageBoxes.h"
#include "toolkit/widgets/WidgetServices.h"
#include "toolkit/xls/XlsReader.h"

#include <QCheckBox>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QThread>
#include <QVBoxLayout>

#include <memory>

namespace {

// The number column plus sheet columns A to I, shown until a workbook is loaded. setColumns
// touches the header item of the creator column, so the start count has to reach that far.
constexpr int kStartColumns = 10;
const QColor kRefusedBack(255, 205, 205);
const QColor kDuplicateBack(255, 238, 186);
const QColor kSampleBack(226, 226, 226);
const QColor kTitleText(140, 140, 140);

// Counts in base 26 without a zero digit, which is why 1 is taken off before each division: index
// 0 gives A, 25 gives Z, 26 gives AA and 27 gives AB.
QString columnLetters(int index) {
    QString letters;
    for (int n = index + 1; n > 0; n = (n - 1) / 26)
        letters.prepend(QChar(u'A' + (n - 1) % 26));
    return letters;
}

// The sheet column's letter, and what the import makes of it, so that a cell can be put right
// without the template at hand.
QString columnCaption(int sheetColumn) {
    const QString letters = columnLetters(sheetColumn);
    // Tested before the general case, so that this column announces that it is ignored. Columns
    // beyond the template's have no caption and show their letters alone.
    if (sheetColumn == ImportCreator)
        return letters + QStringLiteral("（不导入）");
    if (sheetColumn < ImportColumnCount)
        return letters + u' ' + ImportColumnCaptions().at(sheetColumn);
    return letters;
}

// Bulk changes of the grid's cells: the model's per-cell signals would cost more than the changes.
class QuietGrid {
public:
    // With the model's signals blocked the view learns nothing of cell changes, nor would it learn
    // of new rows or columns. The table's size must therefore be set before one of these is
    // created.
    explicit QuietGrid(QTableWidget* grid) : m_grid(grid), m_blocker(grid->model()) {}
    // Asks for one repaint in place of the blocked notifications; without it the view could go on
    // showing the old cells.
    ~QuietGrid() { m_grid->viewport()->update(); }

private:
    QTableWidget* m_grid;
    QSignalBlocker m_blocker;
};

QProgressDialog* progressDialog(QWidget* parent, const QString& text) {
    auto* dlg = new QProgressDialog(text, QStringLiteral("取消"), 0, 0, parent);
    dlg->setWindowTitle(QStringLiteral("批量导入收据"));
    // Import holds the database's write transaction open: no other window may write meanwhile.
    dlg->setWindowModality(Qt::ApplicationModal);
    // Work that ends within 300 ms shows no dialog. The range 0 to 0 gives a busy bar, and value 0
    // already equals its maximum, at which auto reset and auto close would reset and hide the
    // dialog; both are off, so the caller hides it.
    dlg->setMinimumDuration(300);
    dlg->setAutoClose(false);
    dlg->setAutoReset(false);
    dlg->setMinimumWidth(360);
    dlg->setValue(0);
    return dlg;
}

} // namespace

TfrmImportReceipt::TfrmImportReceipt(QWidget* parent) : TfrmBase(parent) {
    setObjectName(QStringLiteral("frmImportReceipt"));
    setWindowTitle(QStringLiteral("批量导入收据"));
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    buildFace();
    FormCreate();
}

// The function is kept and called at each import, not now, so that it gives the style valid at
// that moment. Whatever it refers to must live as long as this window may import.
void TfrmImportReceipt::setCapitalStyleSource(std::function<int()> source) {
    m_capitalStyle = std::move(source);
}

void TfrmImportReceipt::buildFace() {
    Label1 = new QLabel(
        QStringLiteral(
            "使用说明: 模板为一个Excel文件，默认保存在本软件根目录下。\r\n"
            "找到该文件，然后按照格式录入需要批量导入的数据，最后在这里选择模板，点击[开始导入]按钮。\r\n"
            "导入收据的开票人总是当前登录的用户，模板的 I 列（开票人）不使用。"),
        this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);

    edtExcel = new QLineEdit(this);
    edtExcel->setObjectName(QStringLiteral("edtExcel"));
    // The path is written by LoadWorkbook after a successful reading, so that it names the
    // workbook the table came from; the import passes its file name on.
    edtExcel->setReadOnly(true);
    edtExcel->setFrame(false);
    edtExcel->setPlaceholderText(QStringLiteral("请点击右边的按钮选择 Excel 文件"));
    auto* lblExcel = new QLabel(QStringLiteral("选择模板:"), this);
    lblExcel->setObjectName(QStringLiteral("lblExcel"));
    lblExcel->setBuddy(edtExcel);

    btnSelect = new QPushButton(this);
    btnSelect->setObjectName(QStringLiteral("btnSelect"));
    btnSelect->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    btnSelect->setAccessibleName(QStringLiteral("选择模板"));
    btnSelect->setToolTip(QStringLiteral("选择要导入的 Excel 文件（.xls 或 .xlsx）"));
    btnSelect->setAutoDefault(false);
    btnSelect->setFixedSize(34, 28);

    chkFirstTitle = new QCheckBox(QStringLiteral("第一行是标题，不导入"), this);
    chkFirstTitle->setObjectName(QStringLiteral("chkFirstTitle"));
    // Set before the toggled signal is connected: the handler works on sg and lblMsg, which do not
    // exist yet.
    chkFirstTitle->setChecked(true);
    auto* lblOptions = new QLabel(QStringLiteral("导入选项:"), this);
    lblOptions->setObjectName(QStringLiteral("lblOptions"));
    lblOptions->setBuddy(chkFirstTitle);

    lblMsg = new QLabel(QStringLiteral("导入结果: 总数: 0"), this);
    lblMsg->setObjectName(QStringLiteral("lblMsg"));
    lblMsg->setTextInteractionFlags(Qt::TextSelectableByMouse);

    lstFaults = new QListWidget(this);
    lstFaults->setObjectName(QStringLiteral("lstFaults"));
    lstFaults->setAccessibleName(QStringLiteral("未导入的行"));
    lstFaults->setToolTip(QStringLiteral("双击一行，在下面的表格中找到它"));
    lstFaults->setMaximumHeight(120);
    lstFaults->setUniformItemSizes(true);
    lstFaults->hide();

    auto button = [&](const QString& caption, const char* name) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        b->setMinimumHeight(30);
        b->setMinimumWidth(96);
        return b;
    };
    btnImport = button(QStringLiteral("开始导入"), "btnImport");
    btnOpenPath = button(QStringLiteral("打开模板目录"), "btnOpenPath");
    btnOpenPath->setToolTip(QStringLiteral("打开导入模板（收据导入模板.xls）所在的文件夹"));

    grpRows = new QGroupBox(QStringLiteral("待导入"), this);
    grpRows->setObjectName(QStringLiteral("grpRows"));
    sg = new QTableWidget(0, kStartColumns, grpRows);
    sg->setObjectName(QStringLiteral("sg"));
    sg->setAccessibleName(QStringLiteral("待导入"));
    sg->verticalHeader()->hide();
    sg->verticalHeader()->setDefaultSectionSize(30);
    sg->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    sg->horizontalHeader()->setDefaultSectionSize(100);
    sg->horizontalHeader()->setHighlightSections(false);
    sg->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                        QAbstractItemView::AnyKeyPressed);
    setColumns(kStartColumns);
    auto* rowsLayout = new QVBoxLayout(grpRows);
    rowsLayout->setContentsMargins(6, 6, 6, 6);
    rowsLayout->addWidget(sg);

    auto* form = new QGridLayout;
    form->setHorizontalSpacing(8);
    form->setVerticalSpacing(8);
    auto* fileRow = new QHBoxLayout;
    fileRow->setSpacing(4);
    fileRow->addWidget(edtExcel, 1);
    fileRow->addWidget(btnSelect);
    form->addWidget(lblExcel, 0, 0);
    form->addLayout(fileRow, 0, 1);
    form->addWidget(lblOptions, 1, 0);
    form->addWidget(chkFirstTitle, 1, 1);
    form->setColumnStretch(1, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(btnImport);
    buttons->addWidget(btnOpenPath);
    buttons->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 12);
    layout->setSpacing(8);
    layout->addWidget(Label1);
    layout->addLayout(form);
    layout->addWidget(lblMsg);
    layout->addWidget(lstFaults);
    layout->addLayout(buttons);
    layout->addWidget(grpRows, 1);

    connect(btnSelect, &QPushButton::clicked, this, &TfrmImportReceipt::btnSelectClick);
    connect(btnImport, &QPushButton::clicked, this, &TfrmImportReceipt::btnImportClick);
    connect(btnOpenPath, &QPushButton::clicked, this, &TfrmImportReceipt::btnOpenPathClick);
    // The marks go first, since showTitleRow leaves the tips of a marked first row alone. The
    // count of pending rows then replaces the result of the last import.
    connect(chkFirstTitle, &QCheckBox::toggled, this, [this] {
        clearMarks();
        showTitleRow();
        showPending();
    });
    connect(lstFaults, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        // showOutcome stored the row number counted from 1; number 5 leads to table row 4. An item
        // without a number yields 0, hence -1, and is ignored.
        const int row = item->data(Qt::UserRole).toInt() - 1;
        if (row >= 0 && row < sg->rowCount()) {
            sg->setCurrentCell(row, 1);
            sg->scrollToItem(sg->item(row, 1), QAbstractItemView::PositionAtCenter);
            sg->setFocus();
        }
    });
}

void TfrmImportReceipt::FormCreate() {
    resize(960, 640);
    ApplyTranslate(this, {});
}

// The nested event loop below keeps the window alive, so this method can be entered again before
// it returns; m_busy turns such a call away.
bool TfrmImportReceipt::LoadWorkbook(const QString& path) {
    if (m_busy)
        return false;
    m_busy = true;
    struct Read {
        QList<QStringList> rows;
        QString error;
        bool ok = false;
    };
    // Read off the GUI thread: a large workbook takes seconds, and the window must answer meanwhile.
    auto read = std::make_shared<Read>();
    // The worker's function holds its own reference to the result and its own copy of the path.
    // After a cancelled reading this method returns while the thread is still writing, and locals
    // captured by reference would be gone.
    QThread* worker = QThread::create(
        [read, path] { read->ok = ReadWorkbook(path, &read->rows, &read->error, NumberText::Exact); });
    const std::unique_ptr<QProgressDialog> dlg(progressDialog(
        this, QStringLiteral("正在读取 ") + QFileInfo(path).fileName() + QStringLiteral(" …")));
    QEventLoop wait;
    bool cancelled = false;
    // finished is emitted on the worker's thread and so queued for this one: a reading that ends
    // before exec is entered still ends the loop.
    connect(worker, &QThread::finished, &wait, &QEventLoop::quit);
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    // A cancelled read runs to its end unseen; its rows go with the last reference to them.
    connect(dlg.get(), &QProgressDialog::canceled, &wait, [&] {
        cancelled = true;
        wait.quit();
    });
    worker->start();
    wait.exec();
    dlg->hide();
    m_busy = false;
    // This test comes before any look at *read. After a cancel the worker may still be filling it;
    // after finished it is done and the result belongs to this thread.
    if (cancelled)
        return false;
    if (!read->ok) {
        ShowError(read->error.isEmpty() ? QStringLiteral("无法读取文件：") + QDir::toNativeSeparators(path)
                                        : read->error);
        return false;
    }
    // Path and table change together, after the reading has succeeded, so a failed or cancelled
    // one leaves both as they were.
    edtExcel->setText(QDir::toNativeSeparators(path));
    edtExcel->setCursorPosition(0);
    fillGrid(read->rows);
    return true;
}

// The count includes the number column and must be large enough for the creator column, whose
// header item is used below without a test.
void TfrmImportReceipt::setColumns(int count) {
    sg->setColumnCount(count);
    QStringList captions{QStringLiteral("行号")};
    for (int c = 1; c < count; ++c)
        captions << columnCaption(c - 1);
    sg->setHorizontalHeaderLabels(captions);
    sg->horizontalHeaderItem(1 + ImportCreator)
        ->setToolTip(QStringLiteral("开票人不导入：导入的收据的开票人总是当前登录的用户"));
    sg->setColumnWidth(0, 60);
    // Wide enough for "yyyy-MM-dd HH:mm:ss" and for the largest amount a receipt can carry.
    sg->setColumnWidth(1 + ImportDate, 150);
    // Measured in the current font, with 100 pixels as the least, so that a larger font does not
    // cut off the longest amount.
    sg->setColumnWidth(
        1 + ImportAmount,
        qMax(100, sg->fontMetrics().horizontalAdvance(QStringLiteral("9999999999999.99")) + 16));
}

void TfrmImportReceipt::fillGrid(const QList<QStringList>& rows) {
    int width = 0;
    for (const QStringList& r : rows)
        width = qMax(width, int(r.size()));
    // Short workbooks still get every template column, so that missing cells can be typed in.
    // Wider ones are shown in full: if the longest row is the larger of the two, 30 cells give 31
    // columns.
    const int columns = 1 + qMax(width, int(ImportColumnCount));
    // The marked rows need no repainting here, because setRowCount(0) below deletes their items.
    m_marked.clear();
    lstFaults->clear();
    lstFaults->hide();

    sg->setRowCount(0);
    setColumns(columns);
    // Done outside the quiet block, as the view must hear of the inserted rows.
    sg->setRowCount(int(rows.size()));
    {
        const QuietGrid quiet(sg);
        for (int r = 0; r < rows.size(); ++r) {
            auto* number = new QTableWidgetItem(QString::number(r + 1));
            // Leaves out the editable flag: the number ties a row to the messages of the import
            // and must not be typed over.
            number->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            number->setTextAlignment(Qt::AlignCenter);
            sg->setItem(r, 0, number);
            const QStringList& cells = rows[r];
            // Cells beyond the end of a short row get an empty item.
            for (int c = 1; c < columns; ++c)
                sg->setItem(r, c, new QTableWidgetItem(c - 1 < cells.size() ? cells[c - 1] : QString()));
        }
    }
    showTitleRow();
    showPending();
    if (sg->rowCount() > 0)
        sg->scrollToTop();
}

// Greys the first row while it counts as a title and takes the grey off again otherwise. A mark
// from the last import keeps its tip, which holds the reason the row was not stored.
void TfrmImportReceipt::showTitleRow() {
    if (sg->rowCount() == 0)
        return;
    const bool title = chkFirstTitle->isChecked();
    for (int c = 0; c < sg->columnCount(); ++c)
        if (QTableWidgetItem* item = sg->item(0, c)) {
            item->setForeground(title ? QBrush(kTitleText) : QBrush());
            if (!m_marked.contains(0))
                item->setToolTip(title ? QStringLiteral("标题行，不导入") : QString());
        }
}

void TfrmImportReceipt::showPending() {
    // Twelve rows with a title leave 11; an empty table with the box ticked would give -1, which
    // becomes 0.
    const int pending = qMax(0, sg->rowCount() - (chkFirstTitle->isChecked() ? 1 : 0));
    lblMsg->setText(QStringLiteral("待导入: 总数 %1").arg(pending));
}

void TfrmImportReceipt::clearMarks() {
    if (!m_marked.isEmpty()) {
        const QuietGrid quiet(sg);
        // Visits the marked rows alone, so clearing a few marks in a large table stays cheap.
        for (int r : std::as_const(m_marked))
            for (int c = 0; c < sg->columnCount(); ++c)
                if (QTableWidgetItem* item = sg->item(r, c)) {
                    item->setBackground(QBrush());
                    item->setToolTip(QString());
                }
        m_marked.clear();
    }
    // Stands outside the test because showOutcome also lists rows that lie outside the table, and
    // those leave no mark.
    lstFaults->clear();
    lstFaults->hide();
}

QList<ImportRow> TfrmImportReceipt::rowsToImport() const {
    QList<ImportRow> rows;
    const int first = chkFirstTitle->isChecked() ? 1 : 0;
    // Cells right of the template's columns stay visible in the table but are not imported.
    const int width = qMin(sg->columnCount() - 1, int(ImportColumnCount));
    rows.reserve(qMax(0, sg->rowCount() - first));
    for (int r = first; r < sg->rowCount(); ++r) {
        ImportRow row;
        // The number counts from 1 and includes the title row: with a title, the first row
        // imported is number 2, the same number the table shows beside it.
        row.row = r + 1;
        for (int c = 1; c <= width; ++c) {
            const QTableWidgetItem* item = sg->item(r, c);
            row.cells << (item ? item->text() : QString());
        }
        rows << row;
    }
    return rows;
}

void TfrmImportReceipt::btnSelectClick() {
    QString folder = QFileInfo(QDir::fromNativeSeparators(edtExcel->text())).absolutePath();
    // The emptiness test is needed because an empty path also resolves to some folder, the working
    // directory. Before the first reading, or once the folder is gone, the dialog starts at the
    // template.
    if (edtExcel->text().isEmpty() || !QFileInfo(folder).isDir())
        folder = QFileInfo(AppPaths::importTemplateFile()).absolutePath();
    const QString path = FileDialogs().openFileName(this, QStringLiteral("选择模板"), folder,
                                                    {QStringLiteral("Excel 文件 (*.xls *.xlsx)")});
    if (!path.isEmpty())
        LoadWorkbook(path);
}

void TfrmImportReceipt::btnImportClick() {
    if (m_busy)
        return;
    const QList<ImportRow> rows = rowsToImport();
    clearMarks();
    if (rows.isEmpty()) {
        lblMsg->setText(QStringLiteral("导入结果: 总数 0，成功 0，重复 0，有误 0"));
        // No rows can mean that nothing was loaded or that the table holds just the title row; the
        // tip tells the two apart.
        ShowTips(sg->rowCount() == 0 ? QStringLiteral("请先选择要导入的 Excel 文件")
                                     : QStringLiteral("没有要导入的行"));
        return;
    }
    m_busy = true;
    const int style = m_capitalStyle ? m_capitalStyle() : ConfigReadInteger(QStringLiteral("CNType"), 0);
    const std::unique_ptr<QProgressDialog> dlg(progressDialog(this, QStringLiteral("正在导入收据 …")));
    const ImportResult result = ImportReceipts(
        rows, style, CurrentUser.Realname,
        [&dlg](int done, int steps) {
            // The number of steps is first known here, which turns the busy bar into a measured
            // one.
            if (dlg->maximum() != steps)
                dlg->setMaximum(steps);
            // For a modal dialog setValue also handles waiting events. That is how a click on 取消
            // gets through during the import, to be answered on the next line.
            dlg->setValue(done);
            return !dlg->wasCanceled();
        },
        QFileInfo(edtExcel->text()).fileName());
    dlg->hide();
    m_busy = false;
    // The table is marked before the error box opens, so the user sees the result behind it.
    showOutcome(result);
    if (result.failed && !result.error.isEmpty())
        ShowError(QStringLiteral("导入失败，没有保存任何收据。\r\n\r\n") + result.error);
    // An import that stored nothing gives the listeners no reason to read again.
    if (result.stored > 0)
        emit imported();
}

void TfrmImportReceipt::showOutcome(const ImportResult& result) {
    lblMsg->setText(ImportResultText(result));
    // A cancelled import changes the summary text alone; no row is marked or listed.
    if (result.cancelled)
        return;
    QStringList lines;
    lines.reserve(result.notStored.size());
    {
        const QuietGrid quiet(sg);
        for (const ImportRowResult& r : result.notStored) {
            const bool refused = r.outcome == ImportOutcome::Refused;
            const QString tip = (refused                              ? QStringLiteral("有误：")
                                 : r.outcome == ImportOutcome::Sample ? QStringLiteral("跳过：")
                                                                      : QStringLiteral("重复：")) +
                                r.reason;
            // The line is added before the range test below, so that each entry of notStored has
            // exactly one line, in the same order.
            lines << QStringLiteral("第 %1 行 ").arg(r.row) + tip;
            const int gridRow = r.row - 1;
            if (gridRow < 0 || gridRow >= sg->rowCount())
                continue;
            for (int c = 0; c < sg->columnCount(); ++c) {
                QTableWidgetItem* item = sg->item(gridRow, c);
                if (!item) {
                    item = new QTableWidgetItem;
                    sg->setItem(gridRow, c, item);
                }
                item->setBackground(refused                              ? kRefusedBack
                                    : r.outcome == ImportOutcome::Sample ? kSampleBack
                                                                         : kDuplicateBack);
                item->setToolTip(tip);
            }
            m_marked << gridRow;
        }
    }
    if (lines.isEmpty())
        return;
    lstFaults->addItems(lines);
    // The index fits both lists because of that pairing and because btnImportClick emptied the
    // list through clearMarks before importing. The stored number is what activating the item
    // reads.
    for (int i = 0; i < result.notStored.size(); ++i)
        lstFaults->item(i)->setData(Qt::UserRole, result.notStored[i].row);
    lstFaults->show();
}

void TfrmImportReceipt::btnOpenPathClick() {
    // A template the user deleted or spoilt comes back, so that the folder never opens without one.
    QString error;
    // A failure is reported, but the folder is opened all the same.
    if (!EnsureImportTemplate(&error))
        ShowError(error);
    Desktop().openPath(QFileInfo(AppPaths::importTemplateFile()).absolutePath());
}
