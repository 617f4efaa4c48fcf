/*
 * Builds the window that picks the local data file or a PostgreSQL server, tries the server and
 * stores the choice. The widgets themselves hold the unsaved state; collectedMode and
 * collectedSettings read it for both the test and the save. A test runs on a worker thread and
 * comes back to the GUI thread through the event queue, with m_testing blocking a second one
 * meanwhile. A save goes through ProgramSettings::saveDatabase, and the running program keeps its
 * present connection settings until it is restarted.
 */
#include "forms/admin/DbSettingFrm.h"

#include "forms/admin/AdminGrid.h"
#include "receipt/ProgramSettings.h"
#include "storage/ServerConnection.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QThread>
#include <QVBoxLayout>

namespace {

// Used as placeholder text, so edtPassword->text() stays empty while it shows and the hint can't
// be saved as a password.
const QString kStoredPasswordHint = QStringLiteral("已保存（不修改请留空）");

} // namespace

TfrmDbSetting::TfrmDbSetting(QWidget* parent) : TfrmBase(parent) {
    setObjectName(QStringLiteral("frmDbSetting"));
    setWindowTitle(QStringLiteral("数据库设置"));
    setMinimumWidth(460);

    rbLocal = new QRadioButton(QStringLiteral("单机版：收据保存在本机程序目录的数据文件中"), this);
    rbLocal->setObjectName(QStringLiteral("rbLocal"));
    rbServer = new QRadioButton(QStringLiteral("网络版：各收款台共用一个 PostgreSQL 数据库"), this);
    rbServer->setObjectName(QStringLiteral("rbServer"));
    // The group makes the two buttons exclusive, so checking one unchecks the other and the state
    // of rbServer alone tells the mode.
    auto* modes = new QButtonGroup(this);
    modes->addButton(rbLocal);
    modes->addButton(rbServer);

    edtHost = new QLineEdit(this);
    edtHost->setObjectName(QStringLiteral("edtHost"));
    edtHost->setPlaceholderText(QStringLiteral("例如 192.168.1.10"));
    edtPort = new QSpinBox(this);
    edtPort->setObjectName(QStringLiteral("edtPort"));
    // The same bounds are tested in loadSettings before a stored port is put in.
    edtPort->setRange(1, 65535);
    edtPort->setGroupSeparatorShown(false);
    edtDatabase = new QLineEdit(this);
    edtDatabase->setObjectName(QStringLiteral("edtDatabase"));
    edtUser = new QLineEdit(this);
    edtUser->setObjectName(QStringLiteral("edtUser"));
    edtPassword = NewPasswordBox("edtPassword", this);
    cbbSSLMode = new QComboBox(this);
    cbbSSLMode->setObjectName(QStringLiteral("cbbSSLMode"));
    // libpq's own values: what Config.ini holds and what the server's administrator will name.
    const std::pair<const char*, const char*> sslModes[] = {
        {"prefer", "prefer（服务器支持时加密）"},
        {"require", "require（必须加密）"},
        {"verify-ca", "verify-ca（加密并核对证书）"},
        {"verify-full", "verify-full（加密并核对证书与主机名）"},
        {"allow", "allow（服务器要求时才加密）"},
        {"disable", "disable（不加密）"}};
    // The caption is what the user sees, the bare value travels as item data: choosing
    // "require（必须加密）" makes collectedSettings return "require".
    for (const auto& [value, caption] : sslModes)
        cbbSSLMode->addItem(QString::fromUtf8(caption), QString::fromLatin1(value));

    auto* serverBox = new QGroupBox(QStringLiteral("数据库服务器"), this);
    serverBox->setObjectName(QStringLiteral("gbServer"));
    auto* form = new QFormLayout(serverBox);
    const std::pair<const char*, QWidget*> rows[] = {{"服务器地址", edtHost},   {"端口", edtPort},
                                                     {"数据库名", edtDatabase}, {"用户名", edtUser},
                                                     {"密码", edtPassword},     {"加密方式", cbbSSLMode}};
    for (const auto& [caption, input] : rows) {
        auto* l = new QLabel(QString::fromUtf8(caption), serverBox);
        l->setBuddy(input);
        input->setAccessibleName(l->text());
        form->addRow(l, input);
    }

    lblMsg = NewMessageLine(this);
    // Server answers can be longer than the window is wide.
    lblMsg->setWordWrap(true);
    auto* note = new QLabel(QStringLiteral("密码保存在 Data/pgpass 中，只有本机的这个系统账户可以读取；"
                                           "设置在程序下次启动时生效。"),
                            this);
    note->setObjectName(QStringLiteral("lblNote"));
    note->setWordWrap(true);

    btnTest = new QPushButton(QStringLiteral("测试连接"), this);
    btnTest->setObjectName(QStringLiteral("btnTest"));
    btnTest->setAutoDefault(false);
    btnSave = new QPushButton(QStringLiteral("保存"), this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnSave->setDefault(true);
    btnClose = new QPushButton(QStringLiteral("关闭"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnTest);
    buttons->addStretch();
    buttons->addWidget(btnSave);
    buttons->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(rbLocal);
    layout->addWidget(rbServer);
    layout->addWidget(serverBox);
    layout->addWidget(note);
    layout->addWidget(lblMsg);
    layout->addStretch();
    layout->addLayout(buttons);

    // The boxes are filled before the signals are connected, so no handler runs on half-filled
    // settings; loadSettings calls modeChanged and showPasswordHint itself at its end.
    loadSettings();

    // One button is enough: with exclusive buttons, rbServer toggles on a switch in either
    // direction.
    connect(rbServer, &QRadioButton::toggled, this, &TfrmDbSetting::modeChanged);
    // Host, port, database and user are what a pgpass line is matched by, so a change to one of
    // them can change whether a password is kept.
    for (QLineEdit* e : {edtHost, edtDatabase, edtUser})
        connect(e, &QLineEdit::textEdited, this, &TfrmDbSetting::showPasswordHint);
    connect(edtPort, &QSpinBox::valueChanged, this, &TfrmDbSetting::showPasswordHint);
    connect(btnTest, &QPushButton::clicked, this, &TfrmDbSetting::btnTestClick);
    connect(btnSave, &QPushButton::clicked, this, &TfrmDbSetting::btnSaveClick);
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
}

void TfrmDbSetting::loadSettings() {
    const ServerSettings s = CurrentServerSettings();
    (CurrentDbMode() == DbMode::Server ? rbServer : rbLocal)->setChecked(true);
    edtHost->setText(s.host);
    // A stored port outside the range falls back to PostgreSQL's default: 0 and 70000 both become
    // 5432, while 6543 stays. Without the test the spin box would clamp them to 1 and 65535.
    edtPort->setValue(s.port >= 1 && s.port <= 65535 ? s.port : 5432);
    edtDatabase->setText(s.database);
    edtUser->setText(s.user);
    // findData gives -1 for a value not in the list; the first entry, "prefer", is then selected,
    // and the next save writes it.
    const int ssl = cbbSSLMode->findData(s.sslMode);
    cbbSSLMode->setCurrentIndex(ssl >= 0 ? ssl : 0);
    modeChanged();
    showPasswordHint();
}

DbMode TfrmDbSetting::collectedMode() const {
    return rbServer->isChecked() ? DbMode::Server : DbMode::Local;
}

// Reads the boxes whatever the mode, including while they are disabled. Surrounding blanks are cut
// from the text fields; the password is not part of the result and is handed on separately,
// exactly as typed.
ServerSettings TfrmDbSetting::collectedSettings() const {
    ServerSettings s;
    s.host = edtHost->text().trimmed();
    s.port = edtPort->value();
    s.database = edtDatabase->text().trimmed();
    s.user = edtUser->text().trimmed();
    s.sslMode = cbbSSLMode->currentData().toString();
    return s;
}

// Disabling keeps the contents, so switching to local and back loses nothing that was typed.
void TfrmDbSetting::modeChanged() {
    const bool server = rbServer->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(edtHost), static_cast<QWidget*>(edtPort),
                       static_cast<QWidget*>(edtDatabase), static_cast<QWidget*>(edtUser),
                       static_cast<QWidget*>(edtPassword), static_cast<QWidget*>(cbbSSLMode)})
        w->setEnabled(server);
    // Without the m_testing check, switching modes during a test would enable the button again
    // before the answer is in.
    btnTest->setEnabled(server && !m_testing);
}

// The stored password is never read back into the box: the box only says that one is kept for the
// server named above, and an empty box keeps it.
void TfrmDbSetting::showPasswordHint() {
    edtPassword->setPlaceholderText(HasStoredServerPassword(collectedSettings()) ? kStoredPasswordHint
                                                                                 : QString());
}

// Ends a test, whether the settings were refused at once or the server was tried. m_testing must
// be reset before modeChanged, which reads it; the signal comes last, so a listener finds
// isTesting() false and the message in place.
void TfrmDbSetting::showTestResult(const QString& text) {
    m_testing = false;
    btnTest->setText(QStringLiteral("测试连接"));
    modeChanged();
    lblMsg->setText(QStringLiteral("提示: ") + text);
    emit testFinished();
}

void TfrmDbSetting::btnTestClick() {
    // The slot is public and can be called without the button, so its disabled state is not
    // enough.
    if (m_testing || !rbServer->isChecked())
        return;
    // Copied here on the GUI thread, because the worker must not touch the widgets.
    const ServerSettings s = collectedSettings();
    if (const QString refusal = ServerSettingsRefusal(s); !refusal.isEmpty()) {
        showTestResult(refusal);
        return;
    }
    m_testing = true;
    btnTest->setEnabled(false);
    btnTest->setText(QStringLiteral("正在连接…"));
    lblMsg->setText(QStringLiteral("提示: 正在连接 %1 …").arg(ServerSettingsName(s)));
    // The connection may take up to its timeout: the window stays responsive meanwhile, and a window
    // closed before the answer simply never hears it.
    const QString password = edtPassword->text();
    // The worker merely carries this pointer; it is tested and used in the queued call on the GUI
    // thread. That call is posted to qApp, since the window may be gone by then.
    QPointer<TfrmDbSetting> self(this);
    QThread* worker = QThread::create([self, s, password] {
        const QString text = ServerProbeText(s, ProbeServer(s, password));
        QMetaObject::invokeMethod(
            qApp,
            [self, text] {
                if (self)
                    self->showTestResult(text);
            },
            Qt::QueuedConnection);
    });
    // The thread has no parent, so closing the window does not destroy it while it runs; it
    // deletes itself once finished.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

// Hands over the mode, the server fields and the password together. On failure the typed password
// stays in the box for another try.
void TfrmDbSetting::btnSaveClick() {
    const Outcome outcome =
        ProgramSettings::saveDatabase(collectedMode(), collectedSettings(), edtPassword->text());
    if (!outcome.ok()) {
        lblMsg->setText(QStringLiteral("提示: 保存失败，") + outcome.message);
        return;
    }
    // Placeholder text shows in an empty box, and clearing triggers no refresh of the hint, so it
    // is renewed by hand.
    edtPassword->clear();
    showPasswordHint();
    lblMsg->setText(QStringLiteral("提示: 设置已保存，重新启动程序后生效。"));
}
