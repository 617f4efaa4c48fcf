#include "storage/AppPaths.h"

#include <QCoreApplication>
#include <QDir>

namespace {
QString& overrideDir() {
    static QString dir;
    return dir;
}
} // namespace

namespace AppPaths {

QString baseDir() {
    if (!overrideDir().isEmpty())
        return overrideDir();
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QDir::currentPath();
}

void setBaseDir(const QString& dir) {
    overrideDir() = dir.isEmpty() ? QString() : QDir(dir).absolutePath();
}

QString dataDir() {
    return QDir(baseDir()).filePath(QStringLiteral("Data"));
}
QString configFile() {
    return QDir(dataDir()).filePath(QStringLiteral("Config.ini"));
}
QString databaseFile() {
    return QDir(dataDir()).filePath(QStringLiteral("Data.dll"));
}
QString templateDir() {
    return QDir(dataDir()).filePath(QStringLiteral("Template"));
}
QString gridDir() {
    return QDir(dataDir()).filePath(QStringLiteral("Grid"));
}

QString resolve(const QString& fileName) {
    if (fileName == QLatin1String(ConfigName))
        return configFile();
    return fileName;
}

} // namespace AppPaths
