#pragma once

#include "storage/Database.h"
#include "toolkit/widgets/BaseFrm.h"

#include <QList>

class CheckComboBox;
class DataGrid;
class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QMenu;
class QPushButton;

// The statistics window: receipts picked by any combination of nine filters, each switched on by its
// own check box whose state the settings file remembers, listed with their count and total.
class TfrmStat : public TfrmBase {
    Q_OBJECT
public:
    explicit TfrmStat(QWidget* parent = nullptr);

    // The statement the filters switched on make, its values in *params.
    QString StatStatement(SqlParams* params) const;
    // Receipts changed at another desk: the figures last asked for are read again (nothing before
    // 统计 was first pressed).
    void RefreshStat();

    QCheckBox* chkBeginDate = nullptr;
    QDateEdit* dtpBeginDate = nullptr;
    QCheckBox* chkEndDate = nullptr;
    QDateEdit* dtpEndDate = nullptr;
    QCheckBox* chkPayer = nullptr;
    QComboBox* cbbPayer = nullptr;
    QCheckBox* chkPaytype = nullptr;
    CheckComboBox* cbbPaytype = nullptr;
    // Off: the stored methods must read exactly as ticked. On: any ticked method among them will do.
    QCheckBox* chkPaytypeContains = nullptr;
    QCheckBox* chkReason1 = nullptr;
    QComboBox* cbbReason1 = nullptr;
    QCheckBox* chkReason2 = nullptr;
    QComboBox* cbbReason2 = nullptr;
    QCheckBox* chkCreator = nullptr;
    QComboBox* cbbCreator = nullptr;
    QCheckBox* chkPayee = nullptr;
    QComboBox* cbbPayee = nullptr;
    QCheckBox* chkStatus = nullptr;
    QComboBox* cbbStatus = nullptr;
    QPushButton* btnStat = nullptr;
    QPushButton* btnExport = nullptr;
    DataGrid* tvStat = nullptr;
    QMenu* pmStat = nullptr;
    QAction* miStoreStyle = nullptr;
    QAction* miRestoreStyle = nullptr;
    QAction* miDeleteAllStyle = nullptr;

public slots:
    void chkFilterClick(bool checked);
    void btnStatClick();
    void btnExportClick();
    void PopupClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Filter {
        QCheckBox* check;
        QWidget* value;
        QString key; // in [Main] of the settings file
    };

    void buildFace();
    void FormCreate();
    void FormShow();
    void enableFilters();
    void nameValueControls();

    QList<Filter> m_filters;
};
