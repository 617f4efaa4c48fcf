#pragma once

#include "receipt/Backups.h"
#include "toolkit/widgets/BaseFrm.h"

#include <QPointer>

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

// 备份与恢复, for the administrators: backups of this desk's database file made now (into Data/Backup
// or a folder the user picks, such as a USB stick), the list of backups, and putting one back. The work
// runs on a worker thread while the window shows its progress. On a server the window only says how
// the server is backed up.
class TfrmBackup : public TfrmBase {
    Q_OBJECT
public:
    explicit TfrmBackup(QWidget* parent = nullptr);

    QLabel* lblFolder = nullptr;
    QTableWidget* sgBackups = nullptr;
    QPushButton* btnBackup = nullptr;
    QPushButton* btnBackupTo = nullptr;
    QPushButton* btnRestore = nullptr;
    QPushButton* btnRestoreFile = nullptr;
    QPushButton* btnOpenFolder = nullptr;
    QPushButton* btnClose = nullptr;
    QProgressBar* pbProgress = nullptr;
    QLabel* lblMsg = nullptr;
    QGroupBox* gbServer = nullptr;
    QPlainTextEdit* edtServerCommands = nullptr;

    bool isBusy() const { return m_job != nullptr; }
    // Fills the list from Data/Backup again.
    void LoadBackups();

public slots:
    void btnBackupClick();
    void btnBackupToClick();
    void btnRestoreClick();
    void btnRestoreFileClick();
    void btnOpenFolderClick();

signals:
    void restored();    // the program works on a restored database now: its lists read it again
    void jobFinished(); // a backup or restore has ended and its outcome is shown

protected:
    void showEvent(QShowEvent* event) override;

private:
    void run(int kind, const QString& target);
    void jobDone();
    void restoreFrom(const QString& file, const QString& description);
    void setBusy(bool busy);

    QPointer<BackupJob> m_job;
    int m_kind = 0;
};
