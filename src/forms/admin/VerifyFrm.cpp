#include "forms/admin/VerifyFrm.h"

#include "receipt/ReceiptVerification.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmVerify::TfrmVerify(QWidget* parent) : TfrmBase(parent) {
    setObjectName(QStringLiteral("frmVerify"));
    setWindowTitle(QStringLiteral("验证收据"));
    resize(560, 480);

    auto* caption = new QLabel(QStringLiteral("防伪码(&M)："), this);
    edtCode = new QPlainTextEdit(this);
    edtCode->setObjectName(QStringLiteral("edtCode"));
    edtCode->setPlaceholderText(QStringLiteral("扫描收据上的二维码，或把防伪码文字粘贴到这里"));
    edtCode->setTabChangesFocus(true);
    edtCode->setAccessibleName(QStringLiteral("防伪码"));
    edtCode->setMaximumHeight(90);
    caption->setBuddy(edtCode);

    btnVerify = new QPushButton(QStringLiteral("验证"), this);
    btnVerify->setObjectName(QStringLiteral("btnVerify"));
    btnVerify->setDefault(true);
    btnClose = new QPushButton(QStringLiteral("关闭"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setAutoDefault(false);

    lblAnswer = new QLabel(this);
    lblAnswer->setObjectName(QStringLiteral("lblAnswer"));
    // A label is read out by its text; the description says what the text is.
    lblAnswer->setAccessibleDescription(QStringLiteral("验证结果"));
    QFont large = lblAnswer->font();
    large.setPointSizeF(large.pointSizeF() * 2.2);
    large.setBold(true);
    lblAnswer->setFont(large);
    lblDetails = new QLabel(this);
    lblDetails->setObjectName(QStringLiteral("lblDetails"));
    lblDetails->setAccessibleDescription(QStringLiteral("详细信息"));
    lblDetails->setWordWrap(true);
    lblDetails->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblDetails->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblFingerprint = new QLabel(this);
    lblFingerprint->setObjectName(QStringLiteral("lblFingerprint"));
    lblFingerprint->setAccessibleDescription(QStringLiteral("本单位指纹"));
    lblFingerprint->setWordWrap(true);
    lblFingerprint->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnVerify);
    buttons->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(caption);
    layout->addWidget(edtCode);
    layout->addLayout(buttons);
    layout->addWidget(lblAnswer);
    layout->addWidget(lblDetails, 1);
    layout->addWidget(lblFingerprint);

    connect(btnVerify, &QPushButton::clicked, this, &TfrmVerify::btnVerifyClick);
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
}

void TfrmVerify::showEvent(QShowEvent* event) {
    TfrmBase::showEvent(event);
    showFingerprint();
    edtCode->setFocus();
}

void TfrmVerify::showFingerprint() {
    const Read<QString> fp = ReceiptVerification::publishedFingerprint();
    if (!fp.ok())
        lblFingerprint->setText(QStringLiteral("本单位指纹：无法读取（%1）").arg(fp.outcome.message));
    else if (fp.value.isEmpty())
        lblFingerprint->setText(QStringLiteral("本单位指纹：尚未生成（打印第一张收据时生成）"));
    else
        lblFingerprint->setText(QStringLiteral("本单位指纹（可公布，供他人核对）：%1").arg(fp.value));
}

void TfrmVerify::btnVerifyClick() {
    const Read<ReceiptVerification::Result> read = ReceiptVerification::check(edtCode->toPlainText());
    const bool genuine = read.ok() && read.value.answer == ReceiptVerification::Answer::Genuine;
    lblAnswer->setStyleSheet(genuine ? QStringLiteral("color: #1a7f37;") : QStringLiteral("color: #c00000;"));
    if (!read.ok()) {
        lblAnswer->setText(QStringLiteral("无法验证"));
        lblDetails->setText(QStringLiteral("读取收据簿失败：") + read.outcome.message);
        return;
    }
    lblAnswer->setText(ReceiptVerification::answerText(read.value.answer));
    lblDetails->setText(read.value.details);
}
