/*
 * Edits one interface text in a window that can be opened again and again. editText loads the text
 * and its field name, btnSaveClick stores them through InterfaceTexts, and a successful save is
 * applied to the main windows at once.
 */
#include "forms/admin/EditTranslateFrm.h"

#include "forms/admin/Translate.h"
#include "receipt/InterfaceTexts.h"
#include "storage/Clock.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

TfrmEditTranslate::TfrmEditTranslate(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmEditTranslate"));
    setWindowTitle(QStringLiteral("修改文字"));
    // Closing hides the window without deleting it, so the same object can serve the next editText
    // call.
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(380, 220);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setAccessibleName(QStringLiteral("修改文字"));

    lblMsg = new QLabel(QStringLiteral("提示："), this);
    lblMsg->setObjectName(QStringLiteral("lblMsg"));
    lblMsg->setStyleSheet(QStringLiteral("color: red;"));
    lblMsg->setWordWrap(true);

    lblField = new QLabel(QStringLiteral("Field"), this);
    lblField->setObjectName(QStringLiteral("lblField"));
    // Never shown here; the label carries the field name from editText to btnSaveClick.
    lblField->setVisible(false);

    btnSave = new QPushButton(QStringLiteral("保存"), this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnSave->setAutoDefault(false);
    btnClose = new QPushButton(QStringLiteral("关闭"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(lblField);
    buttons->addStretch(1);
    buttons->addWidget(btnSave);
    buttons->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Memo1, 1);
    layout->addWidget(lblMsg);
    layout->addLayout(buttons);

    connect(btnSave, &QPushButton::clicked, this, &TfrmEditTranslate::btnSaveClick);
    connect(btnClose, &QPushButton::clicked, this, &TfrmEditTranslate::btnCloseClick);
}

// Both values must be set together, because the save pairs whatever the two widgets hold. Raising
// and activating matter when the window is already open, where show() does nothing.
void TfrmEditTranslate::editText(const QString& fieldName, const QString& text) {
    Memo1->setPlainText(text);
    lblField->setText(fieldName);
    show();
    raise();
    activateWindow();
}

void TfrmEditTranslate::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, such as restoring a minimised window; the
    // message is kept then.
    if (!event->spontaneous())
        FormShow();
}

void TfrmEditTranslate::FormShow() {
    lblMsg->setText(QStringLiteral("提示: "));
}

void TfrmEditTranslate::keyPressEvent(QKeyEvent* event) {
    FormKeyDown(event);
}

void TfrmEditTranslate::FormKeyDown(QKeyEvent* event) {
    // Esc with a modifier goes on to QDialog like other keys.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfrmEditTranslate::btnCloseClick() {
    close();
}

void TfrmEditTranslate::btnSaveClick() {
    // The field name arrives from the caller; the service stores only into a text column the table
    // itself lists.
    const Outcome outcome = InterfaceTexts::storeWanted(lblField->text(), Memo1->toPlainText());
    // A failure is reported by ShowOutcome, a refusal on the message line, and neither reaches the
    // main windows.
    if (outcome.isFailed()) {
        ShowOutcome(outcome, QString());
        return;
    }
    if (outcome.isRefused()) {
        lblMsg->setText(QStringLiteral("提示: ") + outcome.message);
        // Blanks and line breaks alone count as empty too.
        if (Memo1->toPlainText().trimmed().isEmpty())
            Memo1->setFocus();
        return;
    }
    ReapplyTranslateToMainWindows();
    // The time lets the user tell a second save from the first.
    lblMsg->setText(QStringLiteral("提示: 保存成功，重新打开软件生效") + Now().toString(TimeFormat));
}
