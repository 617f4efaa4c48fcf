#pragma once

#include "forms/admin/EditTranslateFrm.h"
#include "forms/entry/ReceiptNoFrm.h"
#include "toolkit/widgets/BaseFrm.h"

#include <QPointer>

class CheckComboBox;
class ClickLabel;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimeEdit;
class QTimer;
struct TReceiptMain;

// The receipt entry window: a face laid out like the paper receipt, in which new receipts are
// written, numbered and saved, and stored receipts are changed.
class TfrmEdit : public TfrmBase {
    Q_OBJECT
public:
    // The capitals style the cashier chose (0 to 3), for receipts made elsewhere.
    int capitalStyle() const;
    explicit TfrmEdit(QWidget* parent = nullptr);

    // Change mode, started by the history list: BeginEdit, then ShowReceipt of CurrentReceipt.Id.
    void BeginEdit();
    void ShowReceipt();
    void EndEdit();
    bool isEditing() const { return m_editing; }
    // Another desk may have taken the number shown: show the next free one (not while a receipt is
    // being changed, whose own number is shown).
    void refreshNextNumber();
    // The drop-downs read their lists again (a restored database holds other payers and methods).
    void refillLists();
    // The key of the receipt being changed; CurrentReceipt.Id may move on meanwhile.
    QString editingId() const { return m_editId; }
    bool saveSucceeded() const { return FSaveSuccess; }
    qint64 savedKey() const { return m_savedKey; } // of the last new receipt stored
    bool clockRunning() const;

    QFrame* GroupBox_Edit = nullptr;
    QPushButton* btnClean = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnEdit = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnSave_Preview = nullptr;
    QPushButton* btnSave_Print = nullptr;
    QFrame* Panel_Receipt_Container = nullptr;
    ClickLabel* lblTitle = nullptr;
    ClickLabel* lblReceiptNo = nullptr;
    QCheckBox* chkCanEditDate = nullptr;
    QDateEdit* dtpReceiptDate_Date = nullptr;
    QTimeEdit* dtpReceiptDate_Time = nullptr;
    ClickLabel* lblPayer = nullptr;
    QComboBox* cbbPayer = nullptr;
    ClickLabel* lblPaytype = nullptr;
    CheckComboBox* cbbPaytype = nullptr;
    ClickLabel* lblReason1 = nullptr;
    QComboBox* cbbReason1 = nullptr;
    ClickLabel* lblReason2 = nullptr;
    QComboBox* cbbReason2 = nullptr;
    ClickLabel* lblTotalBig = nullptr;
    ClickLabel* pnlTotalBigX = nullptr;
    QComboBox* cbbCNType = nullptr;
    ClickLabel* lblTotal = nullptr;
    QLineEdit* edtTotal = nullptr;
    QLabel* lblAmountWarning = nullptr; // the current template cannot print the typed amount
    ClickLabel* lblRemark = nullptr;
    QComboBox* cbbRemark = nullptr;
    ClickLabel* lblCreator = nullptr;
    ClickLabel* lblCreatorName = nullptr;
    ClickLabel* lblPayee = nullptr;
    QComboBox* cbbPayee = nullptr;
    ClickLabel* lblSignet = nullptr;
    ClickLabel* lblLabel = nullptr;
    QTimer* tmrTime = nullptr;

    TfrmReceiptNo* receiptNoWindow() const { return m_receiptNo; }
    TfrmEditTranslate* editTranslateWindow() const { return m_editTranslate; }

signals:
    // A receipt was stored or changed: the history list reads its rows again.
    void receiptsChanged();
    // 保存并预览 / 保存并打印 stored a receipt (CurrentReceipt.Id); preview is true for 保存并预览.
    void printRequested(bool preview);
    // Change mode began (true) or ended (false): the main window shows the matching tab.
    void modeChanged(bool editing);
    // The super administrator double-clicked the issuer's name.
    void userWindowRequested();

public slots:
    // Fills the number, the lists, the issuer and the style; runs once, at the first showing or when
    // the main window prepares the window it embeds, whichever comes first.
    void FormShow();
    void tmrTimeTimer();
    void chkCanEditDateClick();
    void btnCleanClick();
    void btnCancelClick();
    void btnEditClick();
    void btnSaveClick();
    void btnSave_PreviewClick();
    void btnSave_PrintClick();
    void edtTotalChange();
    void cbbCNTypeChange();
    void pnlTotalBigXClick();
    void cbbPaytypeChange();
    void lblLabelDblClick();
    void lblReceiptNoClick();
    void lblCreatorNameDblClick();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void buildFace();
    void amountRefused();
    void CollectReceipt(TReceiptMain& receipt);
    void ClearEntry();
    bool saveNewReceipt(QObject* sender);
    void setClockRunning(bool on);

    bool FSaveSuccess = false;
    bool m_editing = false;
    bool m_shown = false;
    QString m_editId;
    QPointer<TfrmReceiptNo> m_receiptNo;
    QPointer<TfrmEditTranslate> m_editTranslate;
    qint64 m_savedKey = 0;
};
