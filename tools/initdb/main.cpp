#include "receipt/ReceiptImport.h"
#include "storage/AppPaths.h"
#include "storage/Schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

// kelvane-initdb <program folder> [--plain]: lays out a new Data folder beside the program.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool plain = args.removeAll(QStringLiteral("--plain")) > 0;
    if (args.size() != 1 || args.first().startsWith(QLatin1Char('-'))) {
        std::fprintf(stderr, "用法: kelvane-initdb <程序目录> [--plain]\n");
        return 2;
    }
    const QString dir = QDir(args.first()).absolutePath();
    if (!QFileInfo(dir).isDir()) {
        std::fprintf(stderr, "程序目录不存在: %s\n", qPrintable(QDir::toNativeSeparators(dir)));
        return 1;
    }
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
