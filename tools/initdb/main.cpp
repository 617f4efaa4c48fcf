#include "receipt/ReceiptImport.h"
#include "storage/AppPaths.h"
#include "storage/DatabaseCopy.h"
#include "storage/Schema.h"
#include "storage/ServerSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace {

// The tables on the server that the folder's Config.ini and Data/pgpass name.
int createOnServer(const QString& dir, bool upgrade) {
    const AppPaths::ScopedBaseDir pointed(dir);
    const ServerSettings server = CurrentServerSettings();
    QString report, error;
    if (!CreateServerSchema(server, upgrade, &report, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    std::printf("%s\n", qPrintable(report));
    return 0;
}

// Data/Data.dll into the folder's server, or the server into a new Data/Data.dll. The folder's DBMode
// is the administrator's to change, once every desk is ready for it.
int copyDatabase(const QString& dir, bool toServer) {
    DatabaseCopyReport report;
    QString error;
    if (!(toServer ? CopyFolderToServer(dir, &report, &error) : CopyServerToFolder(dir, &report, &error))) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    std::printf("%s\n", qPrintable(report.text()));
    const AppPaths::ScopedBaseDir pointed(dir);
    const bool onServer = CurrentDbMode() == DbMode::Server;
    if (toServer && !onServer)
        std::printf("程序目前仍使用本机的数据文件。要改用服务器上的数据库，请在“数据库设置”中选择“网络版”，"
                    "或在 Data/Config.ini 的 [Main] 中写入 DBMode=Server。\n");
    else if (!toServer && onServer)
        std::printf("程序目前仍使用服务器上的数据库。要改用这个数据文件，请在“数据库设置”中选择“单机版”，"
                    "或在 Data/Config.ini 的 [Main] 中写入 DBMode=Local。\n");
    return 0;
}

} // namespace

// kelvane-initdb <program folder> [--plain]: lays out a new Data folder beside the program.
// kelvane-initdb --server [--upgrade] <program folder>: creates the tables on the folder's server.
// kelvane-initdb --copy-to-server | --copy-from-server <program folder>: moves the receipts across.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool plain = args.removeAll(QStringLiteral("--plain")) > 0;
    const bool server = args.removeAll(QStringLiteral("--server")) > 0;
    const bool upgrade = args.removeAll(QStringLiteral("--upgrade")) > 0;
    const bool toServer = args.removeAll(QStringLiteral("--copy-to-server")) > 0;
    const bool fromServer = args.removeAll(QStringLiteral("--copy-from-server")) > 0;
    if (args.size() != 1 || args.first().startsWith(QLatin1Char('-')) ||
        int(plain) + int(server) + int(toServer) + int(fromServer) > 1 || (upgrade && !server)) {
        std::fprintf(stderr, "用法: kelvane-initdb <程序目录> [--plain]\n"
                             "      kelvane-initdb --server [--upgrade] <程序目录>\n"
                             "      kelvane-initdb --copy-to-server <程序目录>\n"
                             "      kelvane-initdb --copy-from-server <程序目录>\n");
        return 2;
    }
    const QString dir = QDir(args.first()).absolutePath();
    if (!QFileInfo(dir).isDir()) {
        std::fprintf(stderr, "程序目录不存在: %s\n", qPrintable(QDir::toNativeSeparators(dir)));
        return 1;
    }
    if (server)
        return createOnServer(dir, upgrade);
    if (toServer || fromServer)
        return copyDatabase(dir, toServer);
    // Templates shipped with the installation, or data/Template beside the sources for a build.
    QString templates;
    for (const QString& candidate :
         {AppPaths::shippedTemplateDir(), QStringLiteral(KELVANE_SHIPPED_TEMPLATES)})
        if (QFileInfo(candidate).isDir()) {
            templates = candidate;
            break;
        }
    QString error;
    if (!LayOutDataFolder(dir, plain, templates, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    {
        const AppPaths::ScopedBaseDir pointed(dir);
        if (!EnsureImportTemplate(&error))
            std::fprintf(stderr, "%s\n", qPrintable(error));
    }
    std::printf("已创建 %s\n",
                qPrintable(QDir::toNativeSeparators(QDir(dir).filePath(QStringLiteral("Data/Data.dll")))));
    return 0;
}
