#pragma once

#include "toolkit/widgets/BaseFrm.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

// On a server the program can do nothing without it: before anyone logs in, a server out of reach is
// named with its reason, and the cashier tries again (重试) or ends the program (退出, false). True
// at once for the local file, whose faults the login itself reports.
bool ReachServerAtStart();

// The gate of the program: picks a user, checks the password, fills CurrentUser. In developer mode
// its popup menu encrypts or decrypts the database file.
class TfrmLogin : public TfrmBase {
    Q_OBJECT
public:
    explicit TfrmLogin(QWidget* parent = nullptr);

    bool developerMode() const { return m_developer; }

    QLabel* Image1 = nullptr;
    QComboBox* cbbRealname = nullptr;
    QLineEdit* edtPassword = nullptr;
    QLabel* lblTips = nullptr;
    QPushButton* btnLogin = nullptr;
    QPushButton* btnClose = nullptr;
    QAction* ActionLogin = nullptr;
    QMenu* pmDeveloper = nullptr;
    QAction* miEncryptSQLite = nullptr;
    QAction* miDecryptSQLite = nullptr;

public slots:
    void ActionLoginExecute();
    void miDeveloperClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void LoadUsers();
    void setDeveloperItems();
    void runDeveloperAction(int tag);

    bool m_developer = false;
    bool m_usersLoaded = false; // the user list was read
};
