/*
 * Shows the stored receipt-number rule in editable fields, previews the number they compose and
 * stores the rule on request. Each showing fills the fields again from ReadReceiptNoRule, so edits
 * that were not saved are dropped. Changes to the prefix boxes and to the fields all run
 * chkPreCustomClick, which recomputes the pieces and the preview; saving reads the widgets
 * themselves, not those pieces. After a successful save the next number goes out by signal, so
 * this window needs no knowledge of who displays it.
 */
#include "forms/entry/ReceiptNoFrm.h"

#include "forms/entry/ClickLabel.h"

#include "forms/admin/AdminGrid.h"
#include "forms/admin/Translate.h"
#include "receipt/ReceiptNo.h"
#include "receipt/ReceiptNoRule.h"
#include "storage/AppState.h"
#include "storage/Clock.h"
#include "storage/MessageBoxes.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

namespace {

// Eight digits with leading zeros, so the date piece has a fixed width: 1 January 2018 gives
// 20180101.
QString today() {
    return Now().toString(QStringLiteral("yyyyMMdd"));
}

} // namespace

// Builds the widgets, then the layout, then the connections, so setting the starting texts runs no
// slot. The rule itself is read only in FormShow.
TfrmReceiptNo::TfrmReceiptNo(QWidget* parent) : TfrmBase(parent) {
    setObjectName(QStringLiteral("frmReceiptNo"));
    setWindowTitle(QStringLiteral("单据编号"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(380, 260);

    Label1 = new QLabel(QStringLiteral("注意：单据编号不允许出现重复！"), this);
    Label1->setObjectName(QStringLiteral("Label1"));

    chkPreCustom = new QCheckBox(QStringLiteral("自定义前缀"), this);
    chkPreCustom->setObjectName(QStringLiteral("chkPreCustom"));
    edtPreCustom = new QLineEdit(this);
    edtPreCustom->setObjectName(QStringLiteral("edtPreCustom"));
    edtPreCustom->setAccessibleName(chkPreCustom->text());

    chkPreDate = new QCheckBox(QStringLiteral("加日期前缀"), this);
    chkPreDate->setObjectName(QStringLiteral("chkPreDate"));
    edtPreDate = new QLineEdit(this);
    edtPreDate->setObjectName(QStringLiteral("edtPreDate"));
    edtPreDate->setReadOnly(true);
    edtPreDate->setAccessibleName(chkPreDate->text());

    CheckBox1 = new QCheckBox(QStringLiteral("自定义起数"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    // The running number is part of every composed number, so its box is ticked and locked, and no
    // code here asks for its state.
    CheckBox1->setChecked(true);
    CheckBox1->setEnabled(false);
    edtBeginNum = new QLineEdit(this);
    edtBeginNum->setObjectName(QStringLiteral("edtBeginNum"));
    edtBeginNum->setAccessibleName(CheckBox1->text());
    // Pasted text bypasses the key filter; a running number with anything but digits could never advance.
    edtBeginNum->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edtBeginNum));
    // The filter sees a key press before the field does, which lets eventFilter drop it.
    edtBeginNum->installEventFilter(this);

    lblPreviewCaption = new QLabel(QStringLiteral("最终编号预览"), this);
    lblPreviewCaption->setObjectName(QStringLiteral("lblPreviewCaption"));
    // A long prefix with a long running number wraps and shrinks rather than being cut off.
    auto* preview = new ClickLabel(QStringLiteral("201801010001"), this);
    preview->unsetCursor();
    preview->setShrinkToFit(true, 9);
    // The window has a fixed size, so room for a second line of the number is reserved from the
    // start.
    preview->setMinimumHeight(2 * preview->fontMetrics().height());
    lblPreview = preview;
    lblPreview->setObjectName(QStringLiteral("lblPreview"));
    lblPreview->setStyleSheet(QStringLiteral("color: blue; font-weight: bold;"));
    lblPreviewCaption->setBuddy(lblPreview);

    lblMsg = new QLabel(QStringLiteral("提示"), this);
    lblMsg->setObjectName(QStringLiteral("lblMsg"));
    lblMsg->setStyleSheet(QStringLiteral("color: red;"));

    btnSave = new QPushButton(QStringLiteral("保存"), this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnSave->setAutoDefault(false);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(24, 18, 24, 18);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    grid->setColumnStretch(1, 1);
    grid->addWidget(Label1, 0, 0, 1, 2);
    grid->addWidget(chkPreCustom, 1, 0);
    grid->addWidget(edtPreCustom, 1, 1);
    grid->addWidget(chkPreDate, 2, 0);
    grid->addWidget(edtPreDate, 2, 1);
    grid->addWidget(CheckBox1, 3, 0);
    grid->addWidget(edtBeginNum, 3, 1);
    grid->addWidget(lblPreviewCaption, 4, 0);
    grid->addWidget(lblPreview, 4, 1);
    grid->setRowStretch(5, 1);
    grid->addWidget(lblMsg, 6, 0, 1, 2);
    grid->addWidget(btnSave, 7, 1, Qt::AlignRight);

    // The toggled signal also fires when FormShow sets a box from code, which clicked would not
    // do.
    connect(chkPreCustom, &QCheckBox::toggled, this, &TfrmReceiptNo::chkPreCustomClick);
    connect(chkPreDate, &QCheckBox::toggled, this, &TfrmReceiptNo::chkPreCustomClick);
    connect(edtPreCustom, &QLineEdit::textChanged, this, &TfrmReceiptNo::chkPreCustomClick);
    connect(edtPreDate, &QLineEdit::textChanged, this, &TfrmReceiptNo::chkPreCustomClick);
    connect(edtBeginNum, &QLineEdit::textChanged, this, &TfrmReceiptNo::chkPreCustomClick);
    connect(btnSave, &QPushButton::clicked, this, &TfrmReceiptNo::btnSaveClick);
}

void TfrmReceiptNo::showEvent(QShowEvent* event) {
    TfrmBase::showEvent(event);
    FormShow();
}

void TfrmReceiptNo::FormShow() {
    edtPreDate->setText(today());
    const Read<ReceiptNoRule> stored = ReadReceiptNoRule();
    // The outcome is reported first; the fields are then filled from the returned value whatever
    // the outcome was.
    ShowOutcome(stored.outcome, QString());
    const ReceiptNoRule& rule = stored.value;
    edtPreCustom->setText(rule.preCustom);
    // The rule has no flag for the custom prefix: a prefix that is not empty means the box is
    // ticked. Saving with the box unticked therefore drops the prefix text, and the next showing
    // finds none.
    chkPreCustom->setChecked(!rule.preCustom.isEmpty());
    chkPreDate->setChecked(rule.preDate);
    edtBeginNum->setText(rule.beginNum);
    // A check box that keeps its state sends no signal, so the preview is refreshed here as well.
    chkPreCustomClick();
    ApplyTranslate(this);
}

// Joins prefix, date and running number without separators. With A, 20180101 and 0001 the preview
// is A201801010001; with the date box unticked it is A0001. Unticking only disables a field, so
// its text returns when the box is ticked again.
void TfrmReceiptNo::chkPreCustomClick() {
    edtPreCustom->setEnabled(chkPreCustom->isChecked());
    edtPreDate->setEnabled(chkPreDate->isChecked());
    FReceiptNOPreCustom = chkPreCustom->isChecked() ? edtPreCustom->text().trimmed() : QString();
    FReceiptNOPreDate = chkPreDate->isChecked() ? edtPreDate->text().trimmed() : QString();
    FReceiptNOBeginNum = edtBeginNum->text().trimmed();
    lblPreview->setText(FReceiptNOPreCustom + FReceiptNOPreDate + FReceiptNOBeginNum);
}

bool TfrmReceiptNo::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edtBeginNum && event->type() == QEvent::KeyPress)
        return edtBeginNumKeyPress(static_cast<QKeyEvent*>(event));
    return TfrmBase::eventFilter(watched, event);
}

bool TfrmReceiptNo::edtBeginNumKeyPress(QKeyEvent* event) {
    const QString typed = event->text();
    // Keys without text, such as the arrows, must reach the field or it could not be edited.
    if (typed.isEmpty() || event->key() == Qt::Key_Backspace)
        return false;
    // Control characters (shortcuts such as copy and paste, Enter, Esc) are not typed characters.
    if (typed.size() == 1 && typed[0].category() == QChar::Other_Control)
        return false;
    // One event may carry several characters, so each is tested. The comparison admits ASCII
    // digits only; full-width digits, which QChar::isDigit would accept, are discarded.
    for (QChar c : typed)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return true;
    return false;
}

void TfrmReceiptNo::btnSaveClick() {
    // The right is tested on saving, so a PowerUser can still try out prefixes in the preview but
    // stores nothing.
    if (CurrentUser.Power == PowerUser) {
        ShowTips(QStringLiteral("只有管理员才能修改单据编号"));
        return;
    }
    // Only whether a date piece is used goes into the rule, not the date shown in the field.
    const ReceiptNoRule rule{chkPreCustom->isChecked() ? edtPreCustom->text() : QString(),
                             chkPreDate->isChecked(), edtBeginNum->text()};
    const Outcome outcome = SaveReceiptNoRule(rule);
    lblMsg->setText(QStringLiteral("提示: ") +
                    TellOutcome(outcome, QStringLiteral("保存成功"), QStringLiteral("保存失败")));
    // The focus moves only when the refusal goes with a blank running number; after other refusals
    // it stays where it was.
    if (outcome.isRefused() && rule.beginNum.trimmed().isEmpty())
        edtBeginNum->setFocus();
    // NextReceiptNo is asked after the rule is stored, so the number follows the new rule. Nothing
    // is sent after a failure, and receivers keep the number they have.
    if (outcome.ok())
        emit receiptNoSaved(NextReceiptNo());
}
