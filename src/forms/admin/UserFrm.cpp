/*
 * Manages the user accounts: a grid lists them and the edit group above it adds, changes or
 * deletes one. Clicking a row copies it into FUser and the inputs and switches the buttons from
 * adding to editing; Reset switches back. The button handlers pass the input to UserAccounts and
 * the result to showOutcome, which reloads the list and resets the inputs on success only.
 * FUser.Id is set by the row click alone and tells change and remove which account is meant.
 */
#include "forms/admin/UserFrm.h"

#include "forms/admin/AdminGrid.h"
#include "receipt/UserAccounts.h"
#include "storage/Database.h"
#include "storage/MessageBoxes.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The order must match the headers given to NewAdminGrid. ColId is hidden, yet sgClickCell reads
// the account's key from it.
enum Column { ColNo = 0, ColId = 1, ColName = 2, ColPower = 3, ColStatus = 4 };

} // namespace

TfrmUser::TfrmUser(QWidget* parent) : TfrmBase(parent) {
    setObjectName(QStringLiteral("frmUser"));
    setWindowTitle(QStringLiteral("用户管理"));
    setFixedSize(720, 600);

    lblNotice = new QLabel(
        QStringLiteral("1、只有【超级管理员】权限才能进入到本界面；2、只有【管理员】权限才能修改删除单据"),
        this);
    lblNotice->setObjectName(QStringLiteral("lblNotice"));
    lblNotice->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    lblNotice->setWordWrap(true);

    dxLayoutGroupEdit = new QGroupBox(QStringLiteral("编辑"), this);
    dxLayoutGroupEdit->setObjectName(QStringLiteral("dxLayoutGroupEdit"));
    edtRealname = new QLineEdit(dxLayoutGroupEdit);
    edtRealname->setObjectName(QStringLiteral("edtRealname"));
    edtRealname->setMaxLength(50);
    edtPassword = NewPasswordBox("edtPassword", dxLayoutGroupEdit);
    edtConfPassword = NewPasswordBox("edtConfPassword", dxLayoutGroupEdit);
    cbbPower = new QComboBox(dxLayoutGroupEdit);
    cbbPower->setObjectName(QStringLiteral("cbbPower"));
    // The first entry is the one Reset selects and the fallback for an unknown value, so the order
    // of these items matters.
    cbbPower->addItems({PowerUser, PowerAdmin, PowerSuperAdmin});
    cbbStatus = new QComboBox(dxLayoutGroupEdit);
    cbbStatus->setObjectName(QStringLiteral("cbbStatus"));
    cbbStatus->addItems({StatusValid, StatusInactive});
    lblMsg = NewMessageLine(dxLayoutGroupEdit);

    auto* form = new QFormLayout;
    const std::pair<const char*, QWidget*> rows[] = {{"用户名", edtRealname},
                                                     {"新密码", edtPassword},
                                                     {"确认密码", edtConfPassword},
                                                     {"权限", cbbPower},
                                                     {"状态", cbbStatus}};
    for (const auto& [caption, input] : rows) {
        auto* l = new QLabel(QString::fromUtf8(caption), dxLayoutGroupEdit);
        // The buddy ties the label to its input, and the accessible name gives screen readers the
        // same caption.
        l->setBuddy(input);
        input->setAccessibleName(l->text());
        form->addRow(l, input);
    }
    auto button = [&](const QString& caption, const char* name) {
        return NewAdminButton(caption, name, dxLayoutGroupEdit);
    };
    btnCancel = button(QStringLiteral("取消"), "btnCancel");
    btnDelete = button(QStringLiteral("删除"), "btnDelete");
    btnEdit = button(QStringLiteral("修改"), "btnEdit");
    btnAdd = button(QStringLiteral("增加"), "btnAdd");
    LayOutAdminEditGroup(dxLayoutGroupEdit, form, lblMsg, {btnCancel, btnDelete, btnEdit, btnAdd});

    dxLayoutGroupList = new QGroupBox(QStringLiteral("用户: 0"), this);
    dxLayoutGroupList->setObjectName(QStringLiteral("dxLayoutGroupList"));
    sg = NewAdminGrid({QStringLiteral("序号"), QStringLiteral("ID"), QStringLiteral("用户名"),
                       QStringLiteral("权限"), QStringLiteral("状态")},
                      dxLayoutGroupList);
    sg->setAccessibleName(QStringLiteral("用户"));
    sg->setColumnWidth(ColNo, 60);
    sg->setColumnHidden(ColId, true);
    sg->setColumnWidth(ColName, 200);
    sg->setColumnWidth(ColPower, 200);
    sg->setColumnWidth(ColStatus, 200);
    auto* list = new QVBoxLayout(dxLayoutGroupList);
    list->addWidget(sg);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblNotice);
    layout->addWidget(dxLayoutGroupEdit);
    layout->addWidget(dxLayoutGroupList, 1);

    connect(btnAdd, &QPushButton::clicked, this, &TfrmUser::btnAddClick);
    connect(btnEdit, &QPushButton::clicked, this, &TfrmUser::btnEditClick);
    connect(btnDelete, &QPushButton::clicked, this, &TfrmUser::btnDeleteClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmUser::btnCancelClick);
    connect(sg, &QTableWidget::cellClicked, this, &TfrmUser::sgClickCell);
    // activated is emitted only when the user picks an entry, not by setCurrentIndex. So showing
    // the super administrator's row does not raise the tip, and cbbPowerChange can set the index
    // without calling itself.
    connect(cbbPower, &QComboBox::activated, this, &TfrmUser::cbbPowerChange);
    // Must come last, as it touches the inputs and buttons created above.
    Reset();
}

// Each show reads the accounts afresh and puts the buttons in the adding state. The inputs are not
// cleared here.
void TfrmUser::showEvent(QShowEvent* event) {
    TfrmBase::showEvent(event);
    LoadUsers();
    btnAdd->setEnabled(true);
    btnEdit->setEnabled(false);
    btnDelete->setEnabled(false);
}

void TfrmUser::LoadUsers() {
    // With sorting on, a row could move as soon as its cell in the sorted column is set, and the
    // remaining cells would land in another row.
    sg->setSortingEnabled(false);
    sg->setRowCount(0);
    const Read<QList<UserAccounts::Account>> accounts = UserAccounts::list();
    ShowOutcome(accounts.outcome, QString());
    sg->setRowCount(int(accounts.value.size()));
    for (int k = 0; k < sg->rowCount(); ++k) {
        const UserAccounts::Account& a = accounts.value[k];
        sg->setItem(k, ColNo, NumberItem(k + 1));
        sg->setItem(k, ColId, ReadOnlyItem(QString::number(a.id)));
        sg->setItem(k, ColName, ReadOnlyItem(a.realname));
        sg->setItem(k, ColPower, ReadOnlyItem(a.power));
        sg->setItem(k, ColStatus, ReadOnlyItem(a.status));
    }
    // The database's order until the user clicks a header; turning sorting on would otherwise sort
    // at once by the last indicator.
    sg->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    sg->setSortingEnabled(true);
    dxLayoutGroupList->setTitle(QStringLiteral("用户: ") + QString::number(sg->rowCount()));
}

// Copies the inputs into FUser but leaves FUser.Id alone, so the key of the clicked row survives
// until change uses it.
void TfrmUser::ReadInput() {
    FUser.Realname = edtRealname->text().trimmed();
    FUser.Password = edtPassword->text().trimmed();
    FUser.Power = cbbPower->currentText().trimmed();
    FUser.Status = cbbStatus->currentText().trimmed();
}

// Returns to the adding state with empty inputs. The message line is not touched, so the text of a
// finished action stays readable. FUser is kept too, but with the edit and delete buttons disabled
// its old key cannot be used from them.
void TfrmUser::Reset() {
    edtRealname->clear();
    edtPassword->clear();
    edtConfPassword->clear();
    cbbPower->setCurrentIndex(0);
    cbbStatus->setCurrentIndex(0);
    edtRealname->setEnabled(true);
    cbbStatus->setEnabled(true);
    cbbPower->setEnabled(true);
    btnAdd->setEnabled(true);
    btnEdit->setEnabled(false);
    btnDelete->setEnabled(false);
}

void TfrmUser::sgClickCell(int row, int) {
    // The click may fall on a row without an id item, which would otherwise be a null access.
    if (row < 0 || row >= sg->rowCount() || !sg->item(row, ColId))
        return;
    // The values come from the cells and not from the list that was loaded, because sorting by a
    // header changes which account stands in a row.
    FUser.Id = sg->item(row, ColId)->text();
    FUser.Realname = sg->item(row, ColName)->text();
    FUser.Power = sg->item(row, ColPower)->text();
    FUser.Status = sg->item(row, ColStatus)->text();
    FUser.Password.clear();
    edtRealname->setText(FUser.Realname);
    // findText gives -1 for a value that is not in the box; qMax turns that into 0, the first
    // entry, instead of an empty selection.
    cbbPower->setCurrentIndex(qMax(0, cbbPower->findText(FUser.Power)));
    cbbStatus->setCurrentIndex(qMax(0, cbbStatus->findText(FUser.Status)));
    // The super administrator keeps power and status and cannot be deleted here, but the edit
    // button stays on, so name and password can still be changed.
    const bool super = FUser.Power == PowerSuperAdmin;
    cbbPower->setEnabled(!super);
    cbbStatus->setEnabled(!super);
    // Adding stays off while a row is being edited; cancelling or a successful action turns it on
    // again through Reset.
    btnAdd->setEnabled(false);
    btnEdit->setEnabled(true);
    btnDelete->setEnabled(!super);
}

void TfrmUser::cbbPowerChange() {
    if (cbbPower->currentText() != PowerSuperAdmin)
        return;
    ShowTips(QStringLiteral("只能存在一个【超级管理员】"));
    // Goes back to the power held in FUser if it is one of the two ordinary ones, otherwise to the
    // first entry. For example, after a click on a row with PowerAdmin, picking PowerSuperAdmin
    // brings PowerAdmin back.
    const bool keep = FUser.Power == PowerUser || FUser.Power == PowerAdmin;
    cbbPower->setCurrentIndex(keep ? cbbPower->findText(FUser.Power) : 0);
}

UserAccounts::Request TfrmUser::request() {
    ReadInput();
    return {FUser.Realname, FUser.Password, edtConfPassword->text(), FUser.Power, FUser.Status};
}

// Common end of adding, changing and deleting. Returns true only when the action succeeded; after
// a refusal or failure the inputs and buttons stay as they are, so the user can correct the entry
// and try again.
bool TfrmUser::showOutcome(const Outcome& outcome, const QString& doneText, const QString& failedText) {
    lblMsg->setText(QStringLiteral("提示: ") + TellOutcome(outcome, doneText, failedText));
    // FUser.Realname holds the trimmed name that request() has just read, so a name made only of
    // blanks also counts as empty here.
    if (outcome.isRefused() && FUser.Realname.isEmpty())
        edtRealname->setFocus();
    if (!outcome.ok())
        return false;
    LoadUsers();
    Reset();
    return true;
}

void TfrmUser::btnAddClick() {
    showOutcome(UserAccounts::add(request()), QStringLiteral("增加成功"), QStringLiteral("增加失败"));
}

void TfrmUser::btnEditClick() {
    // The order in which the two arguments are evaluated does not matter, since request() does not
    // change FUser.Id.
    showOutcome(UserAccounts::change(RecordKey(FUser.Id), request()), QStringLiteral("修改成功"),
                QStringLiteral("修改失败"));
}

void TfrmUser::btnDeleteClick() {
    // Only the key is needed, so the inputs are not read and edits made in them have no effect on
    // which account goes.
    showOutcome(UserAccounts::remove(RecordKey(FUser.Id)), QStringLiteral("删除成功"),
                QStringLiteral("删除失败"));
}

void TfrmUser::btnCancelClick() {
    Reset();
}
