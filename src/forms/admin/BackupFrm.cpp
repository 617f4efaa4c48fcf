/*
 * Makes and restores database backups from one window, or shows the dump commands when the data is
 * on a server. The buttons choose a folder or a file and end in run(), which starts a BackupJob
 * and returns at once. The job's progress signal feeds the bar and the message line; its finished
 * signal leads to jobDone(), which reports, reloads the list and emits the window's signals. m_job
 * is the shared state: while it is set the window counts as busy and no second job starts.
 */
#include "forms/admin/BackupFrm.h"

#include "forms/admin/AdminGrid.h"
#include "receipt/Backups.h"
#include "storage/MessageBoxes.h"
#include "toolkit/widgets/WidgetServices.h"

#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// For display only; the paths handed to jobs keep Qt's forward slashes.
QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

} // namespace

TfrmBackup::TfrmBackup(QWidget* parent) : TfrmBase(parent) {
    setObjectName(QStringLiteral("frmBackup"));
    setWindowTitle(QStringLiteral("备份与恢复"));
    resize(720, 460);

    lblFolder = new QLabel(this);
    lblFolder->setObjectName(QStringLiteral("lblFolder"));
    lblFolder->setWordWrap(true);
    lblFolder->setTextInteractionFlags(Qt::TextSelectableByMouse);

    sgBackups = NewAdminGrid({QStringLiteral("备份时间"), QStringLiteral("大小"), QStringLiteral("收据数"),
                              QStringLiteral("文件")},
                             this);
    // Replaces the name "sg" that NewAdminGrid gives to each grid it makes.
    sgBackups->setObjectName(QStringLiteral("sgBackups"));
    sgBackups->setAccessibleName(QStringLiteral("备份列表"));
    sgBackups->setSortingEnabled(false); // newest first, as listed
    sgBackups->horizontalHeader()->setStretchLastSection(true);
    sgBackups->setColumnWidth(0, 160);
    sgBackups->setColumnWidth(1, 90);
    sgBackups->setColumnWidth(2, 80);

    btnBackup = NewAdminButton(QStringLiteral("立即备份"), "btnBackup", this);
    btnBackupTo = NewAdminButton(QStringLiteral("备份到…"), "btnBackupTo", this);
    btnRestore = NewAdminButton(QStringLiteral("恢复"), "btnRestore", this);
    btnRestoreFile = NewAdminButton(QStringLiteral("从文件恢复…"), "btnRestoreFile", this);
    btnOpenFolder = NewAdminButton(QStringLiteral("打开备份目录"), "btnOpenFolder", this);
    btnClose = NewAdminButton(QStringLiteral("关闭"), "btnClose", this);

    pbProgress = new QProgressBar(this);
    pbProgress->setObjectName(QStringLiteral("pbProgress"));
    pbProgress->setAccessibleName(QStringLiteral("进度"));
    pbProgress->setVisible(false);
    lblMsg = NewMessageLine(this);

    gbServer = new QGroupBox(QStringLiteral("网络版的备份"), this);
    gbServer->setObjectName(QStringLiteral("gbServer"));
    auto* serverNote =
        new QLabel(QStringLiteral("收据保存在数据库服务器上，由服务器负责备份：本机不复制服务器的"
                                  "文件，也不自动备份。请在能连接服务器的电脑上用 PostgreSQL 的 "
                                  "pg_dump 备份（密码不显示在这里，pg_dump 会询问，或从密码文件读取）"
                                  "，需要时用 pg_restore 恢复："),
                   gbServer);
    serverNote->setWordWrap(true);
    edtServerCommands = new QPlainTextEdit(gbServer);
    edtServerCommands->setObjectName(QStringLiteral("edtServerCommands"));
    edtServerCommands->setAccessibleName(QStringLiteral("备份命令"));
    edtServerCommands->setReadOnly(true);
    auto* serverLayout = new QVBoxLayout(gbServer);
    serverLayout->addWidget(serverNote);
    serverLayout->addWidget(edtServerCommands);

    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {btnBackup, btnBackupTo, btnRestore, btnRestoreFile, btnOpenFolder})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblFolder);
    layout->addWidget(sgBackups, 1);
    // The grid and the server box both have stretch 1, but LoadBackups shows just one of them, so
    // that one gets the spare height.
    layout->addWidget(gbServer, 1);
    layout->addWidget(pbProgress);
    layout->addWidget(lblMsg);
    layout->addLayout(buttons);

    connect(btnBackup, &QPushButton::clicked, this, &TfrmBackup::btnBackupClick);
    connect(btnBackupTo, &QPushButton::clicked, this, &TfrmBackup::btnBackupToClick);
    connect(btnRestore, &QPushButton::clicked, this, &TfrmBackup::btnRestoreClick);
    connect(btnRestoreFile, &QPushButton::clicked, this, &TfrmBackup::btnRestoreFileClick);
    connect(btnOpenFolder, &QPushButton::clicked, this, &TfrmBackup::btnOpenFolderClick);
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
    LoadBackups();
}

// The list is read again on each showing, since files may have come or gone meanwhile. During a
// job this is skipped; jobDone() reloads when the job ends.
void TfrmBackup::showEvent(QShowEvent* event) {
    TfrmBase::showEvent(event);
    if (!isBusy())
        LoadBackups();
}

// Chooses between the two faces of the window before filling it: on a server the grid and the
// backup buttons are hidden and the function returns after writing the commands, so the folder is
// not listed there.
void TfrmBackup::LoadBackups() {
    const bool server = Backups::onServer();
    for (QWidget* w : std::initializer_list<QWidget*>{sgBackups, btnBackup, btnBackupTo, btnRestore,
                                                      btnRestoreFile, btnOpenFolder})
        w->setVisible(!server);
    gbServer->setVisible(server);
    if (server) {
        lblFolder->setText(QStringLiteral("数据库: 网络版"));
        edtServerCommands->setPlainText(Backups::serverDumpCommand() + QStringLiteral("\n") +
                                        Backups::serverRestoreCommand());
        return;
    }
    lblFolder->setText(
        QStringLiteral("备份保存在 %1。每天第一次启动时，以及有改动后退出程序时，自动备份一次，"
                       "保留最近 %2 份。")
            .arg(native(Backups::folder()))
            .arg(Backups::keep()));
    const Read<QList<BackupFile>> list = Backups::list();
    // The old rows are cleared only after this check, so a failed read leaves the previous list
    // standing.
    if (!ShowOutcome(list.outcome, QStringLiteral("读取备份列表失败")))
        return;
    // Rows are appended and filled cell by cell, which relies on the sorting being off for this
    // grid.
    sgBackups->setRowCount(0);
    for (const BackupFile& f : list.value) {
        const int row = sgBackups->rowCount();
        sgBackups->insertRow(row);
        auto* when = ReadOnlyItem(f.made.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        // The full path travels with the time cell; btnRestoreClick reads it back from column 0,
        // as the file column shows the bare name.
        when->setData(Qt::UserRole, f.path);
        sgBackups->setItem(row, 0, when);
        sgBackups->setItem(row, 1,
                           ReadOnlyItem(Backups::sizeText(f.bytes), Qt::AlignRight | Qt::AlignVCenter));
        // A negative count marks a backup whose receipts could not be counted: -1 shows 无法读取,
        // while 0 is a real count and shows 0.
        sgBackups->setItem(
            row, 2,
            ReadOnlyItem(f.receipts >= 0 ? QString::number(f.receipts) : QStringLiteral("无法读取"),
                         Qt::AlignRight | Qt::AlignVCenter));
        sgBackups->setItem(row, 3, ReadOnlyItem(QFileInfo(f.path).fileName()));
    }
    // Makes the first listed backup the current row, so 恢复 has a choice to work on without a
    // click.
    if (sgBackups->rowCount() > 0)
        sgBackups->selectRow(0);
}

// Opening the folder and closing the window stay possible during a job. The bar is reset both
// ways, which also ends a 0 to 0 range left by the job's last step.
void TfrmBackup::setBusy(bool busy) {
    for (QPushButton* b : {btnBackup, btnBackupTo, btnRestore, btnRestoreFile})
        b->setEnabled(!busy);
    pbProgress->setVisible(busy);
    pbProgress->setRange(0, 100);
    pbProgress->setValue(0);
}

// The target is a folder for a backup and a file for a restore. The kind is kept in m_kind because
// jobDone() needs it after the job is gone.
void TfrmBackup::run(int kind, const QString& target) {
    if (isBusy())
        return;
    m_kind = kind;
    m_job = new BackupJob(BackupJob::Kind(kind), target, this);
    // With this window as the context, the lambda runs in the window's thread and is disconnected
    // when the window is destroyed.
    connect(m_job, &BackupJob::progress, this, [this](int percent, const QString& step) {
        // A check of the whole file cannot say how far it is.
        pbProgress->setRange(0, percent < 0 ? 0 : 100);
        // A percent of -1 leaves the range at 0 to 0, which Qt draws as a moving busy bar; 40
        // gives 0 to 100 with the value 40.
        if (percent >= 0)
            pbProgress->setValue(percent);
        lblMsg->setText(QStringLiteral("提示: ") + step);
    });
    // Both signals are connected before start(), so that even a very short job cannot end unheard.
    connect(m_job, &BackupJob::finished, this, &TfrmBackup::jobDone);
    setBusy(true);
    m_job->start();
}

void TfrmBackup::jobDone() {
    // The result is copied out before the job is let go. deleteLater is needed because this slot
    // runs on the job's own signal, and clearing m_job ends the busy state before any box opens or
    // signal goes out.
    const Backups::Result result = m_job->result();
    m_job->deleteLater();
    m_job = nullptr;
    setBusy(false);
    const bool restoring = m_kind == int(BackupJob::Kind::Restore);
    if (result.outcome.isDone()) {
        // The message line gets the text on one line; replace() changes a string in place, so it
        // works on a copy and the box below still shows the line breaks.
        lblMsg->setText(QStringLiteral("提示: ") +
                        QString(result.text).replace(QStringLiteral("\r\n"), QStringLiteral(" ")));
        // absolutePath() drops the file name, so for E:/copy/a.dll the folder E:/copy is compared.
        // A backup into the program's own folder is not remembered as the user's save folder.
        if (m_kind == int(BackupJob::Kind::BackUp) &&
            QFileInfo(result.file.path).absolutePath() != QDir(Backups::folder()).absolutePath())
            RememberSaveFolder(result.file.path);
        LoadBackups();
        // Told first: what the program does on the restored book (its lists, the logged-in account)
        // follows the box.
        ShowDone(result.text);
        if (restoring)
            emit restored();
    } else {
        const QString failed = restoring ? QStringLiteral("恢复失败") : QStringLiteral("备份失败");
        lblMsg->setText(QStringLiteral("提示: ") + failed);
        LoadBackups();
        ShowOutcome(result.outcome, failed);
        // A restore that failed after the file was replaced still left the program on the restored file.
        if (restoring && !result.kept.isEmpty())
            emit restored();
    }
    // Sent last, on success and failure alike, after the boxes have been closed and the list
    // reloaded.
    emit jobFinished();
}

void TfrmBackup::btnBackupClick() {
    run(int(BackupJob::Kind::BackUp), Backups::folder());
}

void TfrmBackup::btnBackupToClick() {
    const QString folder = FileDialogs().existingFolder(this, QStringLiteral("备份到"), SaveFolder());
    // An empty answer means no folder was chosen, and no job starts.
    if (!folder.isEmpty())
        run(int(BackupJob::Kind::BackUp), folder);
}

// Both ways of restoring meet here, so neither can replace the database without the question. The
// description is just for that question; the file is what the job receives.
void TfrmBackup::restoreFrom(const QString& file, const QString& description) {
    if (!ShowConfirm(QStringLiteral("确定用备份 %1 替换当前的数据库吗？\r\n当前的数据库会先另存为一份备份，"
                                    "之后的改动都以恢复后的数据库为准。")
                         .arg(description)))
        return;
    run(int(BackupJob::Kind::Restore), file);
}

void TfrmBackup::btnRestoreClick() {
    const int row = sgBackups->currentRow();
    // currentRow() is -1 when nothing is chosen, for example with an empty list.
    if (row < 0 || !sgBackups->item(row, 0)) {
        lblMsg->setText(QStringLiteral("提示: 请先在列表中选择一份备份。"));
        return;
    }
    const QString file = sgBackups->item(row, 0)->data(Qt::UserRole).toString();
    // Passing the three texts in one arg() call fills the places in a single pass, so a file name
    // that itself contains %2 is left as it is.
    restoreFrom(file, QStringLiteral("%1（%2，%3 张收据）")
                          .arg(QFileInfo(file).fileName(), sgBackups->item(row, 0)->text(),
                               sgBackups->item(row, 2)->text()));
}

void TfrmBackup::btnRestoreFileClick() {
    const QString file =
        FileDialogs().openFileName(this, QStringLiteral("选择备份文件"), SaveFolder(),
                                   {QStringLiteral("数据库备份 (*.dll)"), QStringLiteral("所有文件 (*)")});
    if (!file.isEmpty())
        restoreFrom(file, native(file));
}

void TfrmBackup::btnOpenFolderClick() {
    // The folder may not exist before the first backup; mkpath also succeeds when it is already
    // there.
    QDir().mkpath(Backups::folder());
    Desktop().openPath(Backups::folder());
}
