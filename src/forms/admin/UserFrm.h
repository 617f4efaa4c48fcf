#pragma once

#include "toolkit/widgets/BaseFrm.h"
#include "receipt/UserAccounts.h"
#include "storage/AppState.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

// The user accounts, kept by the super administrator. Works on a user of its own; the logged-in
// user is never changed here. Passwords are stored only as hashes and never shown.
class TfrmUser : public TfrmBase {
    Q_OBJECT
public:
    explicit TfrmUser(QWidget* parent = nullptr);

    const TUser& workingUser() const { return FUser; }

    QLabel* lblNotice = nullptr;
    QGroupBox* dxLayoutGroupEdit = nullptr;
    QLineEdit* edtRealname = nullptr;
    QLineEdit* edtPassword = nullptr;
    QLineEdit* edtConfPassword = nullptr;
    QComboBox* cbbPower = nullptr;
    QComboBox* cbbStatus = nullptr;
    QLabel* lblMsg = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnDelete = nullptr;
    QPushButton* btnEdit = nullptr;
    QPushButton* btnAdd = nullptr;
    QGroupBox* dxLayoutGroupList = nullptr;
    QTableWidget* sg = nullptr;

public slots:
    void btnAddClick();
    void btnEditClick();
    void btnDeleteClick();
    void btnCancelClick();
    void sgClickCell(int row, int column);
    void cbbPowerChange();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void LoadUsers();
    void ReadInput();
    UserAccounts::Request request();
    // The outcome on the message line; when what was asked for holds, the list is read again and the
    // edit boxes are emptied. True then.
    bool showOutcome(const Outcome& outcome, const QString& doneText, const QString& failedText);
    void Reset();

    TUser FUser;
};
