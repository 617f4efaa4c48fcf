#pragma once

#include "toolkit/widgets/BaseFrm.h"

#include <QString>

#include <functional>

struct Outcome;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

// One entry of a base-data list.
struct TBaseData {
    QString Id;
    QString Name;
};

// Whether the name is already in that table (table: one of our base-data tables). A failure to read
// is shown and answers true.
bool BaseDataExists(const QString& table, const QString& name);

// What follows a change of a base-data list (the entry window refills the drop-down named "cbb" +
// the table name without "tb_"); the main window installs it.
void SetBaseDataChanged(std::function<void(const QString& table)> changed);

// Keeps one of the six base-data lists that feed the entry window's drop-downs. Each list window
// works on its own selection.
class TfrmBaseData : public TfrmBase {
    Q_OBJECT
public:
    TfrmBaseData(const QString& tableName, const QString& fieldCaption, QWidget* parent = nullptr);

    const QString TableName;
    const QString FieldCaption;
    const TBaseData& current() const { return FBaseData; }

    QGroupBox* dxLayoutGroupEdit = nullptr;
    QLineEdit* edtName = nullptr;
    QLabel* lblMsg = nullptr;
    QPushButton* btnDeleteAll = nullptr;
    QPushButton* btnDelete = nullptr;
    QPushButton* btnClean = nullptr;
    QPushButton* btnEdit = nullptr;
    QPushButton* btnAdd = nullptr;
    QGroupBox* dxLayoutGroupList = nullptr;
    QTableWidget* sg = nullptr;

public slots:
    void btnAddClick();
    void btnEditClick();
    void btnDeleteClick();
    void btnDeleteAllClick();
    void btnCleanClick();
    void sgClickCell(int row, int column);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void FormShow();
    void LoadList();
    void ReadInput();
    // The outcome on the message line; true when what was asked for holds.
    bool showOutcome(const Outcome& outcome, const QString& doneText, const QString& failedText);
    void afterRemoval();
    void RefreshEntryWindow();
    void fitNameColumn();

    TBaseData FBaseData;
};

class TfrmPayer : public TfrmBaseData {
    Q_OBJECT
public:
    explicit TfrmPayer(QWidget* parent = nullptr);
};
class TfrmPaytype : public TfrmBaseData {
    Q_OBJECT
public:
    explicit TfrmPaytype(QWidget* parent = nullptr);
};
class TfrmReason1 : public TfrmBaseData {
    Q_OBJECT
public:
    explicit TfrmReason1(QWidget* parent = nullptr);
};
class TfrmReason2 : public TfrmBaseData {
    Q_OBJECT
public:
    explicit TfrmReason2(QWidget* parent = nullptr);
};
class TfrmRemark : public TfrmBaseData {
    Q_OBJECT
public:
    explicit TfrmRemark(QWidget* parent = nullptr);
};
class TfrmPayee : public TfrmBaseData {
    Q_OBJECT
public:
    explicit TfrmPayee(QWidget* parent = nullptr);
};
