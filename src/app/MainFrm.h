#pragma once

#include <QHash>
#include <QMainWindow>
#include <QPointer>

class TfrmList;

class QAction;
class QLabel;
class QMenu;
class QStatusBar;
class QTabWidget;
class TfrmEdit;

// The main window: the history list and the entry window as tabs, the menu from which every other
// window is opened, and who is logged in and where the program lives in the status bar.
class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget* parent = nullptr);

    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheetList = nullptr;
    QWidget* TabSheetEdit = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QList<QLabel*> statusPanels;
    TfrmEdit* frmEdit = nullptr;
    TfrmList* frmList = nullptr;

    QAction* mniUserManager = nullptr;
    QAction* mniDbSetting = nullptr;
    QAction* mniBackup = nullptr;
    QAction* mniAudit = nullptr;
    QAction* N5 = nullptr;
    QAction* N1 = nullptr;
    QAction* miLogo = nullptr;
    QAction* miQRCode = nullptr;
    QMenu* N8 = nullptr;
    QMenu* mniTemplate = nullptr;
    QAction* mniEditTemplate = nullptr;
    QAction* N11 = nullptr;
    QAction* N10 = nullptr;
    QAction* mniPayer = nullptr;
    QAction* N2 = nullptr;
    QAction* N3 = nullptr;
    QAction* N19 = nullptr;
    QAction* N21 = nullptr;
    QAction* N22 = nullptr;
    QAction* N4 = nullptr;
    QAction* mniVerify = nullptr;
    QMenu* N7 = nullptr;
    QAction* N9 = nullptr;
    QAction* N12 = nullptr;
    QAction* QQ1 = nullptr;
    QAction* N14 = nullptr;
    QAction* QQ2 = nullptr;
    QAction* N6 = nullptr;

    // The window a menu Tag opens, or null while it has not been opened (or has no window yet).
    QWidget* openedWindow(int tag) const { return m_windows.value(tag); }

public slots:
    void MenuItemClick();
    void mniHelperClick();
    void StatusBar1DblClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void buildMenu();
    void buildStatusBar();
    // The menu commands that are not a window of their own.
    void editCurrentTemplate();
    void reloadTemplateMenu();
    void openTemplateFolder();
    void runMenuTag(int tag);
    void runHelperTag(int tag);
    void openWindow(int tag);
    QWidget* createWindow(int tag);
    void receiptsChangedElsewhere();
    // Whether the logged-in user may open the window of a menu Tag.
    bool mayOpen(int tag) const;
    // The menu, the status bar and the open windows as the logged-in user's role allows.
    void applyRights();
    // After a backup took the database's place: the session goes on with the account as the restored
    // database has it, or ends when it has none.
    void recheckUser();

    QHash<int, QPointer<QWidget>> m_windows;
    class ReceiptChangeListener* m_changes = nullptr; // on a server only
};

// The local IPv4 address shown in the status bar; empty when there is none.
QString LocalIpAddress();
// The address a help item opens: its setting in [Main], or for 使用帮助 the help page beside the program.
QString HelperAddress(int tag);
