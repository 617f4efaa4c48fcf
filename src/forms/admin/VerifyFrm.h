#pragma once

#include "toolkit/widgets/BaseFrm.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

// 验证收据: a receipt's scanned or typed code, checked against this installation's key and book. Any
// logged-in user may check; nothing is changed.
class TfrmVerify : public TfrmBase {
    Q_OBJECT
public:
    explicit TfrmVerify(QWidget* parent = nullptr);

    QPlainTextEdit* edtCode = nullptr;
    QPushButton* btnVerify = nullptr;
    QPushButton* btnClose = nullptr;
    QLabel* lblAnswer = nullptr;
    QLabel* lblDetails = nullptr;
    QLabel* lblFingerprint = nullptr;

public slots:
    void btnVerifyClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showFingerprint();
};
