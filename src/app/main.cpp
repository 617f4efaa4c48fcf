#include "app/LoginFrm.h"
#include "app/MainFrm.h"
#include "receipt/Backups.h"
#include "receipt/ReceiptImport.h"
#include "storage/MessageBoxes.h"
#include "toolkit/widgets/WidgetServices.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>

#include <cstdio>
#include <exception>

namespace {

// A failure that no handler caught is shown with its own text, and the program goes on with what
// was already stored.
class KelvaneApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            ShowError(QString::fromUtf8(e.what()));
        }
        return false;
    }
};

bool haveDisplay() {
#if defined(Q_OS_LINUX) || defined(Q_OS_FREEBSD)
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
#else
    return true;
#endif
}

} // namespace

int main(int argc, char** argv) {
    if (!haveDisplay()) {
        std::fprintf(stderr, "Kelvane 需要图形界面，但没有找到显示器（DISPLAY 未设置）。\n");
        return 1;
    }
    UseChineseLocale();
    KelvaneApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelvane"));
    QApplication::setApplicationVersion(QStringLiteral("V2018.05.20"));
    // Qt's own texts: the standard buttons of message boxes and dialogs read 确定, 是, 否, 取消.
    InstallChineseQtTexts(app);
    for (const char* family : {"Noto Sans CJK SC", "Microsoft YaHei", "SimSun"}) {
        if (QFontDatabase::hasFamily(QString::fromLatin1(family))) {
            QFont f(QString::fromLatin1(family));
            f.setPointSize(10);
            QApplication::setFont(f);
            break;
        }
    }
    InstallQtMessageService();
    InstallDatabaseBusyWait();
    InstallAccessibleIds(app, "KELVANE_A11Y_IDS");
    // The import workbook template comes back when a user deleted it; a folder that cannot be
    // written only means the import window's folder shows no template.
    QString templateError;
    EnsureImportTemplate(&templateError);

    int result = 0;
    if (!ReachServerAtStart())
        return 0;
    {
        TfrmLogin login;
        if (login.exec() != QDialog::Accepted)
            return 0;
    }
    TfrmMain main;
    main.show();
    // The first start of a day backs up the receipt book while the cashier begins work.
    BackupJob startBackup(BackupJob::Kind::AtStart, QString());
    QObject::connect(&startBackup, &BackupJob::finished, &startBackup, [&startBackup] {
        ShowOutcome(startBackup.result().outcome, QStringLiteral("自动备份失败"));
    });
    startBackup.start();
    result = app.exec();
    startBackup.wait();
    // A day's changes are backed up once more as the program closes.
    ShowOutcome(Backups::atClose().outcome, QStringLiteral("退出时自动备份失败"));
    return result;
}
