/*
 * Shows stored receipts in a grid filtered by status and date, and runs the commands on them:
 * voiding, deleting, printing, exporting and importing. The filter controls lead to BindReceipt,
 * which builds the statement from their present state and binds the grid to it. Commands for one
 * receipt take the focused row through currentKey, which also copies it to the shared
 * CurrentReceipt.Id, while batch printing takes the ticked rows. Two flags steer this: m_binding
 * holds back readings while both dates are being set, and FBatchPrint tells PrintReport which rows
 * to take.
 */
#include "forms/history/ListFrm.h"

#include "forms/admin/Translate.h"
#include "forms/history/GridSupport.h"
#include "forms/history/ImportReceiptFrm.h"
#include "printing/ReceiptPrinting.h"
#include "receipt/ReceiptMain.h"
#include "receipt/ReceiptStore.h"
#include "storage/AppState.h"
#include "storage/Clock.h"
#include "storage/Database.h"
#include "storage/IniFile.h"
#include "storage/MessageBoxes.h"
#include "toolkit/grid/DataGrid.h"

#include <QAbstractItemView>
#include <QAction>
#include <QButtonGroup>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

const QString kAdminOnly = QStringLiteral("只有管理员权限才能删除单据");

// The first and last day of a quick choice: 1 today, 2 the month before today's, 3 this month.
std::pair<QDate, QDate> quickRange(int tag, const QDate& today) {
    switch (tag) {
    case 1:
        return {today, today};
    case 2: {
        // addMonths shortens the day where the month is shorter: 31 March 2026 gives 28 February,
        // and from that the range 1 to 28 February. In January it moves into December of the year
        // before.
        const QDate inLastMonth = today.addMonths(-1);
        const QDate first(inLastMonth.year(), inLastMonth.month(), 1);
        return {first, first.addMonths(1).addDays(-1)};
    }
    default: {
        const QDate first(today.year(), today.month(), 1);
        // The last day is found as the day before the next month's first, which spares a table of
        // month lengths and holds in leap years.
        return {first, first.addMonths(1).addDays(-1)};
    }
    }
}

} // namespace

// FormCreate reads and sets the controls and fills the grid, so buildFace has to have made and
// connected them first.
TfrmList::TfrmList(QWidget* parent) : TfrmBase(parent) {
    setObjectName(QStringLiteral("frmList"));
    setWindowTitle(QStringLiteral("历史记录"));
    buildFace();
    FormCreate();
}

void TfrmList::buildFace() {
    Label1 = new QLabel(
        QStringLiteral("①选中其中一行可【预览】或【打印】   ②勾选【选择】列可【批量预览】或【批量打印】"
                       "   ③右键菜单可全选、反选、取消"),
        this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setStyleSheet(QStringLiteral("color: #555;"));

    auto button = [&](const QString& caption, const char* name) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        b->setMinimumHeight(30);
        b->setMinimumWidth(76);
        return b;
    };
    btnImport = button(QStringLiteral("导入"), "btnImport");

    rgrpStatus = new QGroupBox(QStringLiteral("状态"), this);
    rgrpStatus->setObjectName(QStringLiteral("rgrpStatus"));
    m_status = new QButtonGroup(this);
    auto* statusRow = new QHBoxLayout(rgrpStatus);
    statusRow->setContentsMargins(8, 2, 8, 4);
    const char* statusNames[] = {"rgrpStatus0", "rgrpStatus1", "rgrpStatus2"};
    // The second and third text serve twice: BindReceipt passes the text of the checked button on
    // as the status to filter by. The button ids 0 to 2 are the values statusIndex returns.
    const QString statusTexts[] = {QStringLiteral("全部"), StatusValid, StatusVoid};
    for (int i = 0; i < 3; ++i) {
        auto* r = new QRadioButton(statusTexts[i], rgrpStatus);
        r->setObjectName(QString::fromLatin1(statusNames[i]));
        m_status->addButton(r, i);
        statusRow->addWidget(r);
    }
    m_status->button(0)->setChecked(true);

    grpRange = new QGroupBox(QStringLiteral("范围"), this);
    grpRange->setObjectName(QStringLiteral("grpRange"));
    auto dateEdit = [&](const char* name) {
        auto* d = new QDateEdit(grpRange);
        d->setObjectName(QString::fromLatin1(name));
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        d->setCalendarPopup(true);
        d->setMinimumWidth(d->fontMetrics().horizontalAdvance(QStringLiteral("2026-12-31")) + 44);
        return d;
    };
    dtpBeginDate = dateEdit("dtpBeginDate");
    dtpEndDate = dateEdit("dtpEndDate");
    auto* lblBegin = new QLabel(QStringLiteral("收据日期"), grpRange);
    lblBegin->setObjectName(QStringLiteral("lblBeginDate"));
    lblBegin->setBuddy(dtpBeginDate);
    auto* lblEnd = new QLabel(QStringLiteral("至"), grpRange);
    lblEnd->setObjectName(QStringLiteral("lblEndDate"));
    lblEnd->setBuddy(dtpEndDate);
    m_quick = new QButtonGroup(this);
    auto quick = [&](const QString& caption, const char* name, int tag) {
        auto* r = new QRadioButton(caption, grpRange);
        r->setObjectName(QString::fromLatin1(name));
        // The number is both the property and the id in the group. It is what quickRange takes and
        // what is stored as QuickSelect, so renumbering would change the meaning of a remembered
        // choice.
        r->setProperty("Tag", tag);
        m_quick->addButton(r, tag);
        return r;
    };
    rbtnAll = quick(QStringLiteral("全部"), "rbtnAll", 0);
    rbtnToday = quick(QStringLiteral("今天"), "rbtnToday", 1);
    rbtnLastMonth = quick(QStringLiteral("上月"), "rbtnLastMonth", 2);
    rbtnThisMonth = quick(QStringLiteral("本月"), "rbtnThisMonth", 3);
    rbtnAll->setChecked(true);
    auto* rangeRow = new QHBoxLayout(grpRange);
    rangeRow->setContentsMargins(8, 2, 8, 4);
    rangeRow->addWidget(lblBegin);
    rangeRow->addWidget(dtpBeginDate);
    rangeRow->addWidget(lblEnd);
    rangeRow->addWidget(dtpEndDate);
    rangeRow->addSpacing(8);
    for (QRadioButton* r : {rbtnAll, rbtnToday, rbtnLastMonth, rbtnThisMonth})
        rangeRow->addWidget(r);

    btnBatchPreview = button(QStringLiteral("批量预览"), "btnBatchPreview");
    btnPreview = button(QStringLiteral("预览"), "btnPreview");
    btnPrint = button(QStringLiteral("打印"), "btnPrint");
    btnBatchPrint = button(QStringLiteral("批量打印"), "btnBatchPrint");
    btnExport = button(QStringLiteral("导出"), "btnExport");

    tvList = new DataGrid(this);
    tvList->setObjectName(QStringLiteral("tvList"));
    // The tick column is asked for here because the batch commands work on ticked rows.
    SetUpReceiptGrid(tvList, true);
    // A save, a print count or a void reads the list again: what the cashier ticked stays ticked.
    tvList->setKeepTicksOnRead(true);

    pmList = new QMenu(this);
    pmList->setObjectName(QStringLiteral("pmList"));
    // The order of this table is binding: an entry's place plus one becomes its Tag, and
    // popupCommand switches on that number. A new entry in the middle shifts the numbers after it,
    // as well as the places of the separators.
    const struct {
        const char* name;
        const char* caption;
    } items[] = {{"mniStatus0", "设为作废"},
                 {"mniStatus1", "设为有效"},
                 {"N1", "全选"},
                 {"N2", "反选"},
                 {"N4", "取消"},
                 {"mniSaveCxGridStyle", "保存显示格式"},
                 {"mniRestoreCxGridStyle", "恢复显示格式"},
                 {"N7", "删除全部格式"},
                 {"mniN12", "删除所选收据"},
                 {"mniN13", "删除全部收据"}};
    for (int i = 0; i < 10; ++i) {
        if (i == 2 || i == 5 || i == 8)
            pmList->addSeparator();
        QAction* a = pmList->addAction(QString::fromUtf8(items[i].caption));
        a->setObjectName(QString::fromLatin1(items[i].name));
        a->setProperty("Tag", i + 1);
        connect(a, &QAction::triggered, this, &TfrmList::PopupClick);
        popupItems << a;
    }

    // The hint and the actions on top, the filters below them, the rows under both.
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    top->addWidget(Label1, 1);
    for (QPushButton* b : {btnBatchPreview, btnPreview, btnPrint, btnBatchPrint, btnExport})
        top->addWidget(b);
    auto* filters = new QHBoxLayout;
    filters->setSpacing(10);
    filters->addWidget(btnImport);
    filters->addWidget(rgrpStatus);
    filters->addWidget(grpRange);
    filters->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 8);
    layout->setSpacing(6);
    layout->addLayout(top);
    layout->addLayout(filters);
    layout->addWidget(tvList, 1);

    // idClicked and clicked report the user's clicks, not setChecked. Code that changes a choice
    // must therefore start the reading itself, as setStatusIndex and chooseQuickSelect do.
    connect(m_status, &QButtonGroup::idClicked, this, &TfrmList::rgrpStatusClick);
    connect(dtpBeginDate, &QDateEdit::dateChanged, this, &TfrmList::dtpBeginDateChange);
    connect(dtpEndDate, &QDateEdit::dateChanged, this, &TfrmList::dtpBeginDateChange);
    for (QAbstractButton* r : m_quick->buttons())
        connect(r, &QAbstractButton::clicked, this, &TfrmList::rbtnQuickSelectClick);
    connect(tvList, &DataGrid::cellClicked, this, &TfrmList::tvListCellClick);
    // However a row became current (mouse, arrow keys, search, a new reading), it is the current
    // receipt of every command.
    connect(tvList, &DataGrid::focusedKeyChanged, this,
            [](qint64 key) { CurrentReceipt.Id = QString::number(key); });
    connect(tvList, &DataGrid::cellDoubleClicked, this, &TfrmList::tvListCellDblClick);
    connect(tvList, &DataGrid::rowsContextMenu, this, [this](const QPoint& at) { pmList->popup(at); });
    connect(btnPreview, &QPushButton::clicked, this, &TfrmList::btnPreviewClick);
    connect(btnPrint, &QPushButton::clicked, this, &TfrmList::btnPrintClick);
    connect(btnBatchPreview, &QPushButton::clicked, this, &TfrmList::btnBatchPreviewClick);
    connect(btnBatchPrint, &QPushButton::clicked, this, &TfrmList::btnBatchPrintClick);
    connect(btnExport, &QPushButton::clicked, this, &TfrmList::btnExportClick);
    connect(btnImport, &QPushButton::clicked, this, &TfrmList::btnImportClick);
}

void TfrmList::FormCreate() {
    const QDate today = Now().date();
    {
        // Without the blockers each setDate could start a reading of its own before the window is
        // set up.
        const QSignalBlocker b1(dtpBeginDate), b2(dtpEndDate);
        dtpBeginDate->setDate(today);
        dtpEndDate->setDate(today);
    }
    // rbtnAll is checked at this point, so the first reading covers all dates; a remembered quick
    // choice then reads again for its range.
    BindReceipt();
    const int quick = ConfigReadInteger(QStringLiteral("QuickSelect"), 0);
    // Accepts the three choices that have a range. With 0 or any other number in the settings, 全部
    // stays chosen.
    if (quick >= 1 && quick <= 3)
        chooseQuickSelect(quick);
    RestorecxGridStyle({tvList});
    ApplyTranslate(this, {qobject_cast<QAbstractItemView*>(tvList->view())});
}

bool TfrmList::isAdministrator() const {
    // Tests for the ordinary user, so every other Power value counts as an administrator,
    // including one added later.
    return CurrentUser.Power != PowerUser;
}

int TfrmList::statusIndex() const {
    return m_status->checkedId();
}

void TfrmList::setStatusIndex(int index) {
    // An index without a button is ignored and the present filter stays.
    if (QAbstractButton* b = m_status->button(index)) {
        b->setChecked(true);
        rgrpStatusClick();
    }
}

// Called after each change of the filters and again when printing, voiding or importing has
// changed the data, so that the rows shown fit both.
void TfrmList::BindReceipt() {
    HistoryFilter filter;
    filter.allDates = rbtnAll->isChecked();
    filter.from = dtpBeginDate->date();
    filter.to = dtpEndDate->date();
    // With 全部, or with no button checked, the status keeps the filter's default.
    if (statusIndex() == 1 || statusIndex() == 2)
        filter.status = m_status->button(statusIndex())->text();
    SqlParams params;
    // The statement and its parameters are made together and have to be bound together.
    const QString sql = HistoryStatement(filter, &params);
    BindcxGrid(tvList, sql, params);
}

void TfrmList::RefreshReceipts() {
    // Has the grid read again without building a new statement from the filter controls.
    tvList->reload();
}

void TfrmList::rgrpStatusClick() {
    BindReceipt();
}

void TfrmList::dtpBeginDateChange() {
    // Both date fields arrive here. While a quick choice sets the two, the reading waits for
    // rbtnQuickSelectClick.
    if (!m_binding)
        BindReceipt();
}

void TfrmList::chooseQuickSelect(int tag) {
    if (QAbstractButton* b = m_quick->button(tag)) {
        b->setChecked(true);
        // setChecked emits no clicked signal, so it is emitted by hand. Sent from the button, it
        // lets the slot find the button as its sender and take the same path as a user's click.
        emit b->clicked(true);
    }
}

void TfrmList::rbtnQuickSelectClick() {
    auto* button = qobject_cast<QAbstractButton*>(sender());
    // A direct call has no button as its sender; the checked one then decides.
    const int tag = button ? button->property("Tag").toInt() : m_quick->checkedId();
    // Changing from 15 March to 上月 would otherwise first read 1 February to 15 March and then the
    // wanted range. The flag leaves the single reading at the end.
    m_binding = true;
    if (tag == 0) {
        // The dates keep their values while disabled, since BindReceipt goes by rbtnAll and marks
        // the filter as covering all dates.
        dtpBeginDate->setEnabled(false);
        dtpEndDate->setEnabled(false);
    } else {
        dtpBeginDate->setEnabled(true);
        dtpEndDate->setEnabled(true);
        const auto [first, last] = quickRange(tag, Now().date());
        dtpBeginDate->setDate(first);
        dtpEndDate->setDate(last);
    }
    m_binding = false;
    // FormCreate reads this number at the next start and repeats the choice.
    ConfigWriteInteger(QStringLiteral("QuickSelect"), tag);
    BindReceipt();
}

// The ticked receipts are gathered when a command needs them, not on every click: after 全选 over a
// large list that is a long text.
void TfrmList::tvListCellClick(qint64, const QString& field) {
    GetcxGridId(tvList, field);
}

qint64 TfrmList::currentKey() {
    // Asks the grid at the moment of the command, because CurrentReceipt is shared and may hold a
    // key set elsewhere. The callers take 0 as no receipt.
    const qint64 key = tvList->focusedKey();
    CurrentReceipt.Id = QString::number(key);
    return key;
}

void TfrmList::tvListCellDblClick() {
    if (!isAdministrator()) {
        ShowTips(kAdminOnly);
        return;
    }
    // The signal carries no key; currentKey has just put it into CurrentReceipt.Id for whoever
    // opens the receipt.
    if (currentKey() == 0)
        return;
    emit editReceiptRequested();
}

void TfrmList::PopupClick() {
    // Finds the menu entry that was chosen; popupCommand takes the bare number and so does not
    // depend on a sender.
    if (auto* a = qobject_cast<QAction*>(sender()))
        popupCommand(a->property("Tag").toInt());
}

void TfrmList::popupCommand(int tag) {
    switch (tag) {
    case 1:
        SetReceiptStatus(false);
        break;
    case 2:
        SetReceiptStatus(true);
        break;
    case 3:
        tvList->tickAll();
        break;
    case 4:
        tvList->invertTicks();
        break;
    case 5:
        tvList->clearTicks();
        break;
    case 6:
        SavecxGridStyle({tvList});
        break;
    case 7:
        RestorecxGridStyle({tvList});
        break;
    case 8:
        DeleteAllcxGridStyle();
        break;
    case 9:
        // The right is tested before the question, so that a user without it is not asked to
        // confirm something that will be refused. Case 10 keeps the same order.
        if (!isAdministrator())
            ShowTips(kAdminOnly);
        else if (ShowConfirm(QStringLiteral("确定要删除吗？\r\r选【是】继续删除，选【否】取消操作")))
            DeleteReceipt();
        break;
    case 10:
        if (!isAdministrator())
            ShowTips(kAdminOnly);
        else if (ShowConfirm(
                     QStringLiteral("将删除全部收据，删除后不能恢复\r\r选【是】继续删除，选【否】取消操作")))
            DeleteAllReceipts();
        break;
    default:
        break;
    }
}

void TfrmList::SetReceiptStatus(bool valid) {
    // Works on the focused row; ticks play no part, however many there are.
    const qint64 id = currentKey();
    if (id == 0) {
        ShowTips(QStringLiteral("请先选择收据"));
        return;
    }
    const Outcome outcome = ReceiptStore::setStatus(id, valid);
    // A failure has been shown by ShowOutcome at this point. When there was nothing to do, the
    // list has not changed, so neither a reading nor the success message follows.
    if (!ShowOutcome(outcome, QStringLiteral("设置失败")) || outcome.isNothingToDo())
        return;
    // Reading again also applies the status filter: a receipt voided while 有效 is chosen leaves the
    // list.
    BindReceipt();
    ShowDone(valid ? QStringLiteral("设置成功") : QStringLiteral("设置成功，作废单据不允许打印"));
}

void TfrmList::DeleteReceipt() {
    // Deletes the focused receipt and leaves the ticked ones alone.
    const qint64 id = currentKey();
    if (id == 0)
        return;
    // A failed removal ends here, before the grid or CurrentReceipt is touched, so the receipt
    // stays current.
    if (!ShowOutcome(ReceiptStore::remove(id), QStringLiteral("删除失败")))
        return;
    // The other ticks stay; a deleted receipt is neither current nor ticked, so that printing later
    // cannot reach for it.
    tvList->forgetKeys({id});
    CurrentReceipt.Id = QStringLiteral("0");
    tvList->reload();
}

void TfrmList::DeleteAllReceipts() {
    // An empty list has nothing to delete, which is no failure.
    if (!ShowOutcome(ReceiptStore::removeAll(), QStringLiteral("全部删除失败")))
        return;
    // Rows, current key and ticked keys are all emptied before the new reading, so that nothing
    // refers to a deleted receipt even if that reading fails.
    tvList->clearRows();
    CurrentReceipt.Id = QStringLiteral("0");
    CurrentReceipt.Ids.clear();
    BindReceipt();
}

// FBatchPrint must have been set by the caller. Without a batch and without a focused row the
// selection stays empty and is still passed on to PrintReceipts.
void TfrmList::PrintReport(bool isPreview) {
    ReceiptSelection selection;
    if (FBatchPrint) {
        // Exactly the ticks the grid shows now.
        selection = GetcxGridSelection(tvList);
    } else if (const qint64 key = currentKey()) {
        selection = ReceiptSelection::of({key});
    }
    // Counted runs change PrintTimes and LastPrint, which the list shows.
    PrintReceipts(selection, FBatchPrint, isPreview, this, [this] { BindReceipt(); });
}

// Prints the receipt it is given, whatever row has the focus, and leaves CurrentReceipt as it is.
void TfrmList::PrintReceiptKey(qint64 key, bool isPreview) {
    FBatchPrint = false;
    PrintReceipts(ReceiptSelection::of({key}), false, isPreview, this, [this] { BindReceipt(); });
}

void TfrmList::btnPreviewClick() {
    // The flag keeps its value after a command, so each of the four print buttons sets it before
    // calling PrintReport.
    FBatchPrint = false;
    PrintReport(true);
}

void TfrmList::btnPrintClick() {
    FBatchPrint = false;
    PrintReport(false);
}

void TfrmList::btnBatchPreviewClick() {
    FBatchPrint = true;
    PrintReport(true);
}

void TfrmList::btnBatchPrintClick() {
    FBatchPrint = true;
    PrintReport(false);
}

void TfrmList::btnExportClick() {
    // The window title serves as the stem of the file name and, since no sheet name is given,
    // names the sheets as well.
    ExportcxGrid(windowTitle(), tvList, true, this);
}

void TfrmList::setCapitalStyleSource(std::function<int()> source) {
    // Kept here as well as passed on, because the import window may not exist until 导入 is first
    // clicked.
    m_capitalStyle = std::move(source);
    if (frmImportReceipt)
        frmImportReceipt->setCapitalStyleSource(m_capitalStyle);
}

void TfrmList::btnImportClick() {
    if (!frmImportReceipt) {
        // A window of its own that stays until the end, keeping its grid between showings.
        frmImportReceipt = new TfrmImportReceipt(this);
        frmImportReceipt->setCapitalStyleSource(m_capitalStyle);
        // Connected once, when the window is made. Doing it at every click would add a further
        // reading per import each time.
        connect(frmImportReceipt, &TfrmImportReceipt::imported, this, &TfrmList::BindReceipt);
    }
    // An import window that is already open may lie behind others; raise and activateWindow bring
    // it forward, which show alone does not do.
    frmImportReceipt->show();
    frmImportReceipt->raise();
    frmImportReceipt->activateWindow();
}
