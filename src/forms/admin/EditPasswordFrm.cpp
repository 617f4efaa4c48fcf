/*
 * Lays out the three password boxes and passes their contents to UserAccounts::changeOwnPassword,
 * then writes the result on the message line. The window makes no checks of its own: whether the
 * old password fits and the new ones agree is left to that call.
 */
#include "forms/admin/EditPasswordFrm.h"

#include "forms/admin/AdminGrid.h"
#include "receipt/UserAccounts.h"
#include "storage/AppState.h"
#include "storage/Database.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmEditPassword::TfrmEditPassword(QWidget* parent) : TfrmBase(parent) {
    setObjectName(QStringLiteral("frmEditPassword"));
    setWindowTitle(QStringLiteral("修改密码"));
    setFixedSize(380, 240);
    edtOldPassword = NewPasswordBox("edtOldPassword", this);
    edtNewPassword = NewPasswordBox("edtNewPassword", this);
    edtConfPassword = NewPasswordBox("edtConfPassword", this);
    lblMsg = NewMessageLine(this);
    btnEdit = new QPushButton(QStringLiteral("修改"), this);
    btnEdit->setObjectName(QStringLiteral("btnEdit"));
    // In a dialog, Enter in one of the boxes triggers this button.
    btnEdit->setDefault(true);
    btnClose = new QPushButton(QStringLiteral("关闭"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setAutoDefault(false);

    auto* form = new QFormLayout;
    // The captions are narrow UTF-8 literals, hence fromUtf8 below; each also becomes the
    // accessible name of its box.
    const std::pair<const char*, QLineEdit*> rows[] = {
        {"旧密码", edtOldPassword}, {"新密码", edtNewPassword}, {"确认密码", edtConfPassword}};
    for (const auto& [caption, input] : rows) {
        auto* l = new QLabel(QString::fromUtf8(caption), this);
        l->setBuddy(input);
        input->setAccessibleName(l->text());
        form->addRow(l, input);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnEdit);
    buttons->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(lblMsg);
    layout->addStretch();
    layout->addLayout(buttons);

    connect(btnEdit, &QPushButton::clicked, this, &TfrmEditPassword::btnEditClick);
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
}

// The account is taken from CurrentUser, not from input, so the window can't be pointed at another
// user. TellOutcome turns the outcome into the text shown, and the window stays open either way.
void TfrmEditPassword::btnEditClick() {
    const Outcome outcome = UserAccounts::changeOwnPassword(RecordKey(CurrentUser.Id), edtOldPassword->text(),
                                                            edtNewPassword->text(), edtConfPassword->text());
    lblMsg->setText(QStringLiteral("提示: ") + TellOutcome(outcome, QStringLiteral("修改成功，下次登录生效"),
                                                           QStringLiteral("修改失败")));
}
