#pragma once

#include "toolkit/widgets/BaseFrm.h"

#include <QList>

#include <functional>

class DataGrid;
class QAction;
class QButtonGroup;
class QDateEdit;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QRadioButton;
class TfrmImportReceipt;

// The history list: stored receipts newest first, filtered by a receipt-date range and a status; from
// here receipts are printed, voided and restored, deleted, opened for change and exported.
class TfrmList : public TfrmBase {
    Q_OBJECT
public:
    explicit TfrmList(QWidget* parent = nullptr);

    // Reads the list again with the current filters.
    void BindReceipt();
    // Receipts changed at another desk: the same rows read again, the focused row, the ticks, the search
    // and the order kept.
    void RefreshReceipts();
    // Previews or prints the current receipt (the grid's current row), or the ticked ones when
    // FBatchPrint is set.
    void PrintReport(bool isPreview);
    // Previews or prints one stored receipt, such as the one the entry window just saved.
    void PrintReceiptKey(qint64 key, bool isPreview);
    bool FBatchPrint = false;
    // The capital style of imported amounts: the entry window's style box.
    void setCapitalStyleSource(std::function<int()> source);

    // 0 全部, 1 有效, 2 作废
    int statusIndex() const;
    void setStatusIndex(int index);

    QLabel* Label1 = nullptr;
    QPushButton* btnImport = nullptr;
    QGroupBox* rgrpStatus = nullptr;
    QGroupBox* grpRange = nullptr;
    QDateEdit* dtpBeginDate = nullptr;
    QDateEdit* dtpEndDate = nullptr;
    QRadioButton* rbtnAll = nullptr;
    QRadioButton* rbtnToday = nullptr;
    QRadioButton* rbtnLastMonth = nullptr;
    QRadioButton* rbtnThisMonth = nullptr;
    QPushButton* btnBatchPreview = nullptr;
    QPushButton* btnPreview = nullptr;
    QPushButton* btnPrint = nullptr;
    QPushButton* btnBatchPrint = nullptr;
    QPushButton* btnExport = nullptr;
    DataGrid* tvList = nullptr;
    QMenu* pmList = nullptr;
    QList<QAction*> popupItems;                    // by Tag - 1
    TfrmImportReceipt* frmImportReceipt = nullptr; // made by the first "导入"

signals:
    // An administrator double-clicked a receipt: the entry window opens CurrentReceipt.Id for change.
    void editReceiptRequested();

public slots:
    void rgrpStatusClick();
    void dtpBeginDateChange();
    void rbtnQuickSelectClick();
    void tvListCellClick(qint64 key, const QString& field);
    void tvListCellDblClick();
    void PopupClick();
    void btnPreviewClick();
    void btnPrintClick();
    void btnBatchPreviewClick();
    void btnBatchPrintClick();
    void btnExportClick();
    void btnImportClick();

private:
    void FormCreate();
    void buildFace();
    void popupCommand(int tag);
    void chooseQuickSelect(int tag);
    void SetReceiptStatus(bool valid);
    void DeleteReceipt();
    void DeleteAllReceipts();
    bool isAdministrator() const;
    // The grid's current row, also made CurrentReceipt.Id; 0 when no row is current.
    qint64 currentKey();

    QButtonGroup* m_status = nullptr;
    QButtonGroup* m_quick = nullptr;
    bool m_binding = false;
    std::function<int()> m_capitalStyle;
};
