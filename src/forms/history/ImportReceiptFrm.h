#pragma once

#include "toolkit/widgets/BaseFrm.h"

#include <QList>
#include <QStringList>

#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;
struct ImportResult;
struct ImportRow;

// The import window: a workbook is read into an editable grid, where cells can be corrected, and
// "开始导入" stores its rows as new receipts. Rows that cannot be stored are marked in the grid and
// listed with their reasons, so that the user can correct them and import again.
class TfrmImportReceipt : public TfrmBase {
    Q_OBJECT
public:
    explicit TfrmImportReceipt(QWidget* parent = nullptr);

    // Where the capital style of imported amounts comes from: the entry window's style box. Without
    // one, the style last chosen there ([Main] CNType).
    void setCapitalStyleSource(std::function<int()> source);

    // Reads a workbook into the grid. False when it cannot be read (the reason shown) or the user
    // cancelled the reading; the grid then keeps what it showed.
    bool LoadWorkbook(const QString& path);
    // The rows "开始导入" would import: from the second sheet row when the first is a title.
    QList<ImportRow> rowsToImport() const;

    QLabel* Label1 = nullptr;
    QLineEdit* edtExcel = nullptr;
    QPushButton* btnSelect = nullptr;
    QCheckBox* chkFirstTitle = nullptr;
    QLabel* lblMsg = nullptr;
    QListWidget* lstFaults = nullptr;
    QPushButton* btnImport = nullptr;
    QPushButton* btnOpenPath = nullptr;
    QGroupBox* grpRows = nullptr;
    QTableWidget* sg = nullptr;

signals:
    // Receipts were stored: the history list reads itself again.
    void imported();

public slots:
    void btnSelectClick();
    void btnImportClick();
    void btnOpenPathClick();

private:
    void FormCreate();
    void buildFace();
    void setColumns(int count);
    void fillGrid(const QList<QStringList>& rows);
    void showTitleRow();
    void showPending();
    void clearMarks();
    void showOutcome(const ImportResult& result);

    std::function<int()> m_capitalStyle;
    bool m_busy = false;
    QList<int> m_marked; // grid rows that carry a mark of the last import
};
