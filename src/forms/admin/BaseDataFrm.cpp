/*
 * Edits one list of names, such as payers or remarks, in a window that differs only by table name
 * and caption. Choosing a row copies its ID and name into FBaseData and the edit box. The buttons
 * then call BaseData with the table name, showOutcome() writes the result on the message line, and
 * after a success the grid is read again and the g_changed callback is told which table changed.
 * The small classes at the end each bind the window to one table.
 */
#include "forms/admin/BaseDataFrm.h"

#include "forms/admin/AdminGrid.h"
#include "forms/admin/Translate.h"
#include "receipt/BaseData.h"
#include "storage/Database.h"
#include "storage/MessageBoxes.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// One callback shared by all these windows; setting it again replaces the earlier one. It receives
// the name of the changed table.
std::function<void(const QString&)> g_changed;

// The order must match the header labels, which are given both in the constructor and in
// FormShow().
enum Column { ColNo = 0, ColId = 1, ColName = 2 };

} // namespace

bool BaseDataExists(const QString& tableName, const QString& name) {
    const Read<bool> found = BaseData::exists(tableName, name);
    // A list that cannot be read answers "taken", so that no caller goes on to store a duplicate.
    if (!found.ok()) {
        ShowOutcome(found.outcome, QString());
        return true;
    }
    return found.value;
}

void SetBaseDataChanged(std::function<void(const QString&)> changed) {
    g_changed = std::move(changed);
}

TfrmBaseData::TfrmBaseData(const QString& tableName, const QString& fieldCaption, QWidget* parent)
    : TfrmBase(parent), TableName(tableName), FieldCaption(fieldCaption) {
    // tb_Payer becomes frmPayer. remove() changes the string in place, hence the copy of
    // tableName.
    setObjectName(QStringLiteral("frm") + QString(tableName).remove(QStringLiteral("tb_")));
    setWindowTitle(fieldCaption);
    resize(520, 560);

    dxLayoutGroupEdit = new QGroupBox(QStringLiteral("编辑"), this);
    dxLayoutGroupEdit->setObjectName(QStringLiteral("dxLayoutGroupEdit"));
    edtName = new QLineEdit(dxLayoutGroupEdit);
    edtName->setObjectName(QStringLiteral("edtName"));
    edtName->setMaxLength(200);
    lblMsg = NewMessageLine(dxLayoutGroupEdit);
    auto button = [&](const QString& caption, const char* name) {
        return NewAdminButton(caption, name, dxLayoutGroupEdit);
    };
    btnDeleteAll = button(QStringLiteral("全部删除"), "btnDeleteAll");
    btnDelete = button(QStringLiteral("删除"), "btnDelete");
    btnClean = button(QStringLiteral("清空"), "btnClean");
    btnEdit = button(QStringLiteral("修改"), "btnEdit");
    btnAdd = button(QStringLiteral("增加"), "btnAdd");
    // NewAdminButton turns autoDefault off, so the default button has to be named here.
    btnAdd->setDefault(true);

    auto* form = new QFormLayout;
    auto* nameLabel = new QLabel(QStringLiteral("名称"), dxLayoutGroupEdit);
    nameLabel->setBuddy(edtName);
    form->addRow(nameLabel, edtName);
    LayOutAdminEditGroup(dxLayoutGroupEdit, form, lblMsg,
                         {btnDeleteAll, btnDelete, btnClean, btnEdit, btnAdd});

    dxLayoutGroupList = new QGroupBox(QStringLiteral("记录: 0"), this);
    dxLayoutGroupList->setObjectName(QStringLiteral("dxLayoutGroupList"));
    sg = NewAdminGrid({QStringLiteral("序号"), QStringLiteral("ID"), fieldCaption}, dxLayoutGroupList);
    sg->setAccessibleName(fieldCaption);
    sg->setColumnWidth(ColNo, 50);
    // Hidden from the user but still needed: sgClickCell reads the ID from this column, and
    // changes and deletions go by it.
    sg->setColumnHidden(ColId, true);
    auto* list = new QVBoxLayout(dxLayoutGroupList);
    list->addWidget(sg);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(dxLayoutGroupEdit);
    layout->addWidget(dxLayoutGroupList, 1);

    connect(btnAdd, &QPushButton::clicked, this, &TfrmBaseData::btnAddClick);
    connect(btnEdit, &QPushButton::clicked, this, &TfrmBaseData::btnEditClick);
    connect(btnDelete, &QPushButton::clicked, this, &TfrmBaseData::btnDeleteClick);
    connect(btnDeleteAll, &QPushButton::clicked, this, &TfrmBaseData::btnDeleteAllClick);
    connect(btnClean, &QPushButton::clicked, this, &TfrmBaseData::btnCleanClick);
    connect(sg, &QTableWidget::cellClicked, this, &TfrmBaseData::sgClickCell);
    // The keyboard moves the selection too; it counts as choosing that row.
    connect(sg, &QTableWidget::currentCellChanged, this, [this](int row, int col) {
        // The focus test leaves out moves of the current cell made while the user is elsewhere,
        // such as during a reload, and row is -1 when the grid is emptied. If a mouse click raises
        // both signals, the second one just copies the same row again.
        if (row >= 0 && sg->hasFocus())
            sgClickCell(row, col);
    });
}

// Runs on each showing, so the window opens with a fresh list and no row chosen for editing.
void TfrmBaseData::showEvent(QShowEvent* event) {
    TfrmBase::showEvent(event);
    FormShow();
}

void TfrmBaseData::resizeEvent(QResizeEvent* event) {
    TfrmBase::resizeEvent(event);
    fitNameColumn();
}

void TfrmBaseData::fitNameColumn() {
    // The name takes what the number column leaves: with that column at 50, a viewport of 490
    // gives 440, while one of 110 would give 60 and is raised to 80. The hidden ID column takes no
    // width.
    sg->setColumnWidth(ColName, qMax(80, sg->viewport()->width() - sg->columnWidth(ColNo)));
}

// Changing and deleting stay off until sgClickCell has put a row's ID into FBaseData.
void TfrmBaseData::FormShow() {
    btnEdit->setEnabled(false);
    btnDelete->setEnabled(false);
    sg->setHorizontalHeaderLabels({QStringLiteral("序号"), QStringLiteral("ID"), FieldCaption});
    LoadList();
    ApplyTranslate(this);
    fitNameColumn();
}

void TfrmBaseData::LoadList() {
    // Off while filling, or a row could move between its setItem calls and the cells of two
    // entries would be mixed.
    sg->setSortingEnabled(false);
    sg->setRowCount(0);
    const Read<QList<BaseData::Entry>> entries = BaseData::list(TableName);
    ShowOutcome(entries.outcome, QString());
    sg->setRowCount(int(entries.value.size()));
    for (int k = 0; k < sg->rowCount(); ++k) {
        // The number is the position in the list as read, counted from 1, and not the ID. It
        // belongs to its row, so it moves along when the user sorts by name.
        sg->setItem(k, ColNo, NumberItem(k + 1));
        sg->setItem(k, ColId, ReadOnlyItem(QString::number(entries.value[k].id)));
        sg->setItem(k, ColName, ReadOnlyItem(entries.value[k].name));
    }
    // The database's order until the user clicks a header; turning sorting on would otherwise sort
    // at once by the last indicator.
    sg->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    sg->setSortingEnabled(true);
    dxLayoutGroupList->setTitle(QStringLiteral("记录: ") + QString::number(sg->rowCount()));
}

void TfrmBaseData::sgClickCell(int row, int) {
    // Rows created by setRowCount have no cells until they are filled, so the ID cell is checked
    // before it is read.
    if (row < 0 || row >= sg->rowCount() || !sg->item(row, ColId))
        return;
    // From here on the buttons work with this remembered ID and not with the grid's selection.
    FBaseData.Id = sg->item(row, ColId)->text();
    FBaseData.Name = sg->item(row, ColName)->text();
    edtName->setText(FBaseData.Name);
    btnEdit->setEnabled(true);
    btnDelete->setEnabled(true);
}

// Takes only the name; the ID of the chosen row stays. A name of nothing but spaces becomes empty,
// which showOutcome() looks at after a refusal.
void TfrmBaseData::ReadInput() {
    FBaseData.Name = edtName->text().trimmed();
}

// Reports on the message line and returns whether the caller may go on to reload. When a refusal
// comes with an empty name, the cursor goes to the name box, where the missing text belongs.
bool TfrmBaseData::showOutcome(const Outcome& outcome, const QString& doneText, const QString& failedText) {
    lblMsg->setText(QStringLiteral("提示: ") + TellOutcome(outcome, doneText, failedText));
    if (outcome.isRefused() && FBaseData.Name.isEmpty())
        edtName->setFocus();
    return outcome.ok();
}

void TfrmBaseData::RefreshEntryWindow() {
    // Calling an empty std::function throws, so the callback is tested first; without one the
    // change is simply not announced.
    if (g_changed)
        g_changed(TableName);
}

void TfrmBaseData::btnAddClick() {
    ReadInput();
    // On failure the typed name stays in the box, so the user can correct it and try again.
    if (!showOutcome(BaseData::add(TableName, FBaseData.Name), QStringLiteral("增加成功"),
                     QStringLiteral("增加失败")))
        return;
    LoadList();
    edtName->clear();
    RefreshEntryWindow();
}

void TfrmBaseData::btnEditClick() {
    ReadInput();
    // The entry is found by its ID, so the box can hold an entirely different name and still
    // change the chosen row.
    if (showOutcome(BaseData::rename(TableName, RecordKey(FBaseData.Id), FBaseData.Name),
                    QStringLiteral("修改成功"), QStringLiteral("修改失败")))
        afterRemoval();
}

// Follows a rename as well as both deletions. The remembered ID may no longer exist or may carry
// another name, so the two buttons that use it are turned off until a row is chosen again.
void TfrmBaseData::afterRemoval() {
    LoadList();
    btnEdit->setEnabled(false);
    btnDelete->setEnabled(false);
    edtName->clear();
    RefreshEntryWindow();
}

void TfrmBaseData::btnDeleteClick() {
    if (!ShowConfirm(QStringLiteral("确定要删除吗？\r\r选【是(Y)】继续删除，选【否(N)】取消操作")))
        return;
    // ReadInput() is not called here: whatever was typed in the box, the row chosen last is the
    // one deleted.
    if (showOutcome(BaseData::remove(TableName, RecordKey(FBaseData.Id)), QStringLiteral("删除成功"),
                    QStringLiteral("删除失败")))
        afterRemoval();
}

void TfrmBaseData::btnDeleteAllClick() {
    if (!ShowConfirm(
            QStringLiteral("将删除全部数据，删除后不能恢复！\r\r选【是(Y)】继续删除，选【否(N)】取消操作")))
        return;
    // Needs no chosen row and ignores the name box; it empties the whole list of this window's
    // table.
    if (showOutcome(BaseData::removeAll(TableName), QStringLiteral("全部删除成功"),
                    QStringLiteral("全部删除失败")))
        afterRemoval();
}

// Clears only the text. The chosen ID and the enabled buttons stay, so a new name can be typed for
// the same row and stored with 修改.
void TfrmBaseData::btnCleanClick() {
    edtName->clear();
}

// The table name decides which list is edited and, through the base constructor, the object name.
// The caption from BaseData serves as window title, column heading and accessible name of the
// grid.
TfrmPayer::TfrmPayer(QWidget* parent)
    : TfrmBaseData(QStringLiteral("tb_Payer"), BaseData::caption(QStringLiteral("tb_Payer")), parent) {}
TfrmPaytype::TfrmPaytype(QWidget* parent)
    : TfrmBaseData(QStringLiteral("tb_Paytype"), BaseData::caption(QStringLiteral("tb_Paytype")), parent) {}
TfrmReason1::TfrmReason1(QWidget* parent)
    : TfrmBaseData(QStringLiteral("tb_Reason1"), BaseData::caption(QStringLiteral("tb_Reason1")), parent) {}
TfrmReason2::TfrmReason2(QWidget* parent)
    : TfrmBaseData(QStringLiteral("tb_Reason2"), BaseData::caption(QStringLiteral("tb_Reason2")), parent) {}
TfrmRemark::TfrmRemark(QWidget* parent)
    : TfrmBaseData(QStringLiteral("tb_Remark"), BaseData::caption(QStringLiteral("tb_Remark")), parent) {}
// Differs from TfrmPayer by table: this window is named frmPayee and edits tb_Payee, the other is
// frmPayer on tb_Payer.
TfrmPayee::TfrmPayee(QWidget* parent)
    : TfrmBaseData(QStringLiteral("tb_Payee"), BaseData::caption(QStringLiteral("tb_Payee")), parent) {}
