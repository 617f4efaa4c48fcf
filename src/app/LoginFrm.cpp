/*
 * Lets a user into the program: it builds the login window, offers the active user names and
 * checks the password against the database. A login first makes sure the database answers, then
 * reads the user list if the start could not, and only then authenticates; success fills
 * CurrentUser and accepts the dialog. The settings file supplies the last name used, the developer
 * switch and DBPwdEmpty, the flag that says whether the database file is without a key. The
 * developer menu changes that key, and file and flag have to move together.
 */
#include "app/LoginFrm.h"

#include "app/DesktopShortcut.h"
#include "receipt/DatabaseFile.h"
#include "storage/AppState.h"
#include "storage/Database.h"
#include "storage/IniFile.h"
#include "storage/MessageBoxes.h"
#include "storage/ServerSettings.h"
#include "storage/Users.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QPixmap bannerPicture() {
    QPixmap pm(400, 179);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 400, 179);
    g.setColorAt(0, QColor(0x1f, 0x4e, 0x8c));
    g.setColorAt(1, QColor(0x3a, 0x8d, 0xd8));
    p.fillRect(pm.rect(), g);
    p.setPen(QColor(255, 255, 255, 40));
    // Each line climbs at 45 degrees from the bottom edge to the top, 179 pixels across for 179
    // up. Starting at -179 lets the first one end in the top left corner, so the pattern has no
    // bare triangle on that side.
    for (int i = -179; i < 400; i += 24)
        p.drawLine(i, 179, i + 179, 0);
    p.setPen(Qt::white);
    QFont title = p.font();
    title.setPixelSize(40);
    title.setBold(true);
    p.setFont(title);
    p.drawText(QRect(0, 40, 400, 60), Qt::AlignCenter, ProductName);
    QFont sub = p.font();
    sub.setPixelSize(18);
    sub.setBold(false);
    p.setFont(sub);
    p.drawText(QRect(0, 100, 400, 30), Qt::AlignCenter, QStringLiteral("收据开具 · 打印 · 管理"));
    sub.setPixelSize(12);
    p.setFont(sub);
    p.drawText(QRect(0, 145, 392, 24), Qt::AlignRight | Qt::AlignVCenter, VersionText);
    return pm;
}

} // namespace

bool ReachServerAtStart() {
    // With the local file there is no server to wait for, so no connection is tried here.
    if (CurrentDbMode() != DbMode::Server)
        return true;
    QString error;
    // Each try waits at most the connection's own timeout, so the box comes back within seconds.
    while (!TestConnection(&error)) {
        if (!ShowRetry(error + QStringLiteral("\r\n\r\n请检查网络和数据库服务器，然后按“重试”；"
                                              "按“退出”关闭程序。"),
                       QStringLiteral("退出")))
            return false;
    }
    return true;
}

// Builds the widgets, the login action and the developer menu, and calls FormCreate last, because
// that reads the button's caption, hides the banner and enables menu items that must exist by
// then.
TfrmLogin::TfrmLogin(QWidget* parent) : TfrmBase(parent) {
    setObjectName(QStringLiteral("frmLogin"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowStaysOnTopHint);
    setFixedSize(400, 347);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setFixedSize(400, 179);
    Image1->setScaledContents(true);
    Image1->setPixmap(bannerPicture());

    cbbRealname = new QComboBox(this);
    cbbRealname->setObjectName(QStringLiteral("cbbRealname"));
    cbbRealname->setEditable(true);
    cbbRealname->setInsertPolicy(QComboBox::NoInsert);
    edtPassword = new QLineEdit(this);
    edtPassword->setObjectName(QStringLiteral("edtPassword"));
    edtPassword->setEchoMode(QLineEdit::Password);
    // 42 is the character code of the asterisk, shown for each typed character.
    edtPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    lblTips = new QLabel(QStringLiteral("默认无需密码，直接点击登录按钮"), this);
    lblTips->setObjectName(QStringLiteral("lblTips"));
    lblTips->setStyleSheet(QStringLiteral("color: red;"));

    btnLogin = new QPushButton(QStringLiteral("登录"), this);
    btnLogin->setObjectName(QStringLiteral("btnLogin"));
    btnLogin->setDefault(true);
    btnClose = new QPushButton(QStringLiteral("关闭"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    // Without this, Enter would press the close button whenever it had the focus; now the login
    // button stays the default.
    btnClose->setAutoDefault(false);

    auto* form = new QFormLayout;
    form->setContentsMargins(60, 16, 60, 0);
    form->setVerticalSpacing(10);
    auto* lblName = new QLabel(QStringLiteral("用户名:"), this);
    auto* lblPassword = new QLabel(QStringLiteral("密码:"), this);
    lblName->setBuddy(cbbRealname);
    lblPassword->setBuddy(edtPassword);
    // Qt names an editable combo box after its text; a screen reader should hear what it asks for.
    cbbRealname->setAccessibleName(QStringLiteral("用户名"));
    form->addRow(lblName, cbbRealname);
    form->addRow(lblPassword, edtPassword);
    form->addRow(QString(), lblTips);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(60, 8, 60, 16);
    buttons->addWidget(btnLogin);
    buttons->addWidget(btnClose);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(Image1);
    outer->addLayout(form);
    outer->addStretch();
    outer->addLayout(buttons);

    ActionLogin = new QAction(this);
    ActionLogin->setObjectName(QStringLiteral("ActionLogin"));
    connect(ActionLogin, &QAction::triggered, this, &TfrmLogin::ActionLoginExecute);
    // The button only triggers the action, so a click and a trigger of ActionLogin run the same
    // ActionLoginExecute.
    connect(btnLogin, &QPushButton::clicked, ActionLogin, &QAction::trigger);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);

    pmDeveloper = new QMenu(this);
    pmDeveloper->setObjectName(QStringLiteral("pmDeveloper"));
    miEncryptSQLite = pmDeveloper->addAction(QStringLiteral("加密数据库"));
    miEncryptSQLite->setObjectName(QStringLiteral("miEncryptSQLite"));
    // miDeveloperClick reads this property to tell the two items apart: 1 encrypts, 2 decrypts.
    miEncryptSQLite->setProperty("Tag", 1);
    miDecryptSQLite = pmDeveloper->addAction(QStringLiteral("解密数据库"));
    miDecryptSQLite->setObjectName(QStringLiteral("miDecryptSQLite"));
    miDecryptSQLite->setProperty("Tag", 2);
    connect(miEncryptSQLite, &QAction::triggered, this, &TfrmLogin::miDeveloperClick);
    connect(miDecryptSQLite, &QAction::triggered, this, &TfrmLogin::miDeveloperClick);

    FormCreate();
}

// Applies the settings to the finished widgets. DBPwdEmpty has to be read before
// setDeveloperItems, which enables one of the two key items from it. A missing key reads as false,
// meaning the file has a key.
void TfrmLogin::FormCreate() {
    m_developer = ConfigReadString(QStringLiteral("Developer"), QString()).toUpper() == QLatin1String("TAVU");
    if (m_developer) {
        setContextMenuPolicy(Qt::CustomContextMenu);
        connect(this, &QWidget::customContextMenuRequested, this,
                [this](const QPoint& pos) { pmDeveloper->popup(mapToGlobal(pos)); });
        // Developer mode gives up the banner; the popup menu opens at the point clicked, turned
        // into screen coordinates.
        Image1->hide();
    }
    DBPwdEmpty = ConfigReadBool(QStringLiteral("DBPwdEmpty"), false);
    setDeveloperItems();
    setWindowTitle(ProductTitle());
    ActionLogin->setText(btnLogin->text());
    LoadUsers();
    CreateDesktopShortcut();
}

void TfrmLogin::setDeveloperItems() {
    // The file's own key: a server database is protected by the server, not by this program.
    miEncryptSQLite->setEnabled(DBPwdEmpty && !Db::onServer());
    miDecryptSQLite->setEnabled(!DBPwdEmpty && !Db::onServer());
}

// Refills the name box and records in m_usersLoaded whether the read worked. A failed read is not
// the same as an empty list: it leaves the box blank and makes ActionLoginExecute read the names
// again before it checks a password.
void TfrmLogin::LoadUsers() {
    bool ok = false;
    const QStringList names = ActiveUserNames(&ok);
    cbbRealname->clear();
    cbbRealname->addItems(names);
    m_usersLoaded = ok;
    if (!ok) {
        cbbRealname->setEditText(QString());
        return;
    }
    // Set as text, not chosen from the list, so the last name shows even if it is no longer among
    // the active ones. Before any login the super administrator's name is offered.
    cbbRealname->setEditText(ConfigReadString(QStringLiteral("LastLogin"), PowerSuperAdmin));
}

void TfrmLogin::showEvent(QShowEvent* event) {
    TfrmBase::showEvent(event);
    // The name is usually filled in already, so typing starts at the password.
    edtPassword->setFocus();
}

void TfrmLogin::ActionLoginExecute() {
    QString error;
    while (!TestConnection(&error)) {
        // The reason matters: a database another program holds is worth waiting for.
        if (!ShowRetry(QStringLiteral("连接数据库失败\r\n\r\n") + error))
            return;
    }
    // Kept before LoadUsers runs, since that overwrites the box with the last login's name; the
    // typed name is put back afterwards.
    const QString typedName = cbbRealname->currentText();
    if (!m_usersLoaded) {
        // The list could not be read at start (the database was locked); without it nobody could log in.
        LoadUsers();
        cbbRealname->setEditText(typedName);
        if (!m_usersLoaded)
            return;
    }
    // CurrentUser carries the typed name while the check runs and keeps it if the check fails; the
    // complete account replaces it only on success.
    CurrentUser.Realname = typedName.trimmed();
    CurrentUser.Password.clear();
    CurrentUser.Status = StatusValid;
    TUser user;
    // Blanks around the name and the password do not count.
    if (AuthenticateUser(typedName.trimmed(), edtPassword->text().trimmed(), &user)) {
        CurrentUser = user;
        edtPassword->clear();
        ConfigWriteString(QStringLiteral("LastLogin"), typedName);
        accept();
        return;
    }
    ShowTips(QStringLiteral("登录失败，可能存在以下原因：\r\r1、用户名或密码错误；\r2、帐号失效。"));
    edtPassword->clear();
    edtPassword->setFocus();
}

void TfrmLogin::miDeveloperClick() {
    // sender() is null when the slot is called directly rather than by a signal; nothing happens
    // then.
    auto* action = qobject_cast<QAction*>(sender());
    if (action)
        runDeveloperAction(action->property("Tag").toInt());
}

void TfrmLogin::runDeveloperAction(int tag) {
    if (tag != 1 && tag != 2)
        return;
    // The present value of the flag is written back unchanged below, purely as a trial: if even
    // that fails, the database is left alone.
    const bool encrypt = tag == 1;
    // The flag in the settings file must follow the file; find out before touching the database
    // whether it can be written at all.
    if (!ConfigWriteBool(QStringLiteral("DBPwdEmpty"), DBPwdEmpty)) {
        ShowError(QStringLiteral("无法写入设置文件 ") +
                  QDir::toNativeSeparators(QStringLiteral("Data/Config.ini")) +
                  QStringLiteral("，数据库未做任何改动。"));
        return;
    }
    // This is the state before the change: encrypting starts from a file without a key (true),
    // decrypting from one with a key (false). It matches what setDeveloperItems allows for each
    // item.
    DBPwdEmpty = encrypt;
    try {
        if (encrypt)
            DatabaseFile::encrypt();
        else
            DatabaseFile::decrypt();
    } catch (const DbError& e) {
        ShowError((encrypt ? QStringLiteral("加密数据库失败，数据库保持原样。\r\n\r\n")
                           : QStringLiteral("解密数据库失败，数据库保持原样。\r\n\r\n")) +
                  e.message());
        return;
    }
    if (encrypt) {
        // A missing key reads as false at the next start, which is right for a file that now has
        // its key.
        ConfigDeleteKey(QStringLiteral("DBPwdEmpty"));
        DBPwdEmpty = false;
    } else {
        // Without this entry the next start would take the plain file for an encrypted one.
        ConfigWriteBool(QStringLiteral("DBPwdEmpty"), true);
        DBPwdEmpty = true;
    }
    // Swaps which of the two items can be chosen, now that DBPwdEmpty has flipped.
    setDeveloperItems();
    ShowDone(encrypt ? QStringLiteral("数据库已加密") : QStringLiteral("数据库已解密"));
}
