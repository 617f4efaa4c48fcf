#pragma once

#include "toolkit/widgets/BaseFrm.h"

class QCheckBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;

// The receipt-number rule: custom prefix, date piece and running number, with a preview of the number
// they compose. Only administrators may store it.
class TfrmReceiptNo : public TfrmBase {
    Q_OBJECT
public:
    explicit TfrmReceiptNo(QWidget* parent = nullptr);

    QLabel* Label1 = nullptr;
    QCheckBox* chkPreCustom = nullptr;
    QLineEdit* edtPreCustom = nullptr;
    QCheckBox* chkPreDate = nullptr;
    QLineEdit* edtPreDate = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QLineEdit* edtBeginNum = nullptr;
    QLabel* lblPreviewCaption = nullptr;
    QLabel* lblPreview = nullptr;
    QLabel* lblMsg = nullptr;
    QPushButton* btnSave = nullptr;

signals:
    // After the rule was stored: the number the next new receipt gets under it.
    void receiptNoSaved(const QString& nextNumber);

public slots:
    void FormShow();
    void chkPreCustomClick();
    void btnSaveClick();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // True when the typed character is to be discarded.
    bool edtBeginNumKeyPress(QKeyEvent* event);

    QString FReceiptNOPreCustom;
    QString FReceiptNOPreDate;
    QString FReceiptNOBeginNum;
};
