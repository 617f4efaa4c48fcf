#pragma once

#include "toolkit/widgets/BaseFrm.h"

class DataGrid;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

// The audit log for administrators: every action the trail holds, newest first, picked by day range,
// user, action and receipt number; the focused action's row before and after side by side with the
// changed fields marked. 校验日志 walks the whole chain of seals on a worker; 恢复收据 brings a deleted
// receipt back (the super administrator's alone). Nothing here changes the trail.
class TfrmAudit : public TfrmBase {
    Q_OBJECT
public:
    explicit TfrmAudit(QWidget* parent = nullptr);

    QCheckBox* chkBeginDate = nullptr;
    QDateEdit* dtpBeginDate = nullptr;
    QCheckBox* chkEndDate = nullptr;
    QDateEdit* dtpEndDate = nullptr;
    QComboBox* cbbUser = nullptr;
    QComboBox* cbbAction = nullptr;
    QLineEdit* edtReceiptNO = nullptr;
    QPushButton* btnQuery = nullptr;
    QPushButton* btnVerify = nullptr;
    QPushButton* btnExport = nullptr;
    QPushButton* btnRestore = nullptr;
    DataGrid* tvAudit = nullptr;
    QLabel* lblDetail = nullptr;
    // On: only the fields the action changed (a change among forty fields is seen at once).
    QCheckBox* chkChangedOnly = nullptr;
    QTableWidget* tbCompare = nullptr;

    // Reads the trail again with the filters as they stand.
    void RefreshAudit();

signals:
    // A deleted receipt is back: the lists that show receipts read again.
    void receiptRestored(qint64 key);

public slots:
    void btnQueryClick();
    void btnVerifyClick();
    void btnExportClick();
    void btnRestoreClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildFace();
    void showAction(qint64 id);
    qint64 m_shown = 0;
    bool m_verifying = false;
};
