/*
 * Derives the program's paths from two roots: the base folder, which holds Data, and the shared
 * folder, which holds help and the shipped templates. An override folder set by setBaseDir() or
 * ScopedBaseDir takes precedence for both. Without one, the first call that reaches baseDir() may
 * create files, because ChooseBaseDir() can lay out a Data folder.
 */
#include "storage/AppPaths.h"

#include "storage/Schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

#ifndef KELVANE_INSTALLED_BINDIR
#define KELVANE_INSTALLED_BINDIR "/usr/bin"
#endif
#ifndef KELVANE_INSTALLED_SHAREDIR
#define KELVANE_INSTALLED_SHAREDIR "/usr/share/kelvane"
#endif
#ifndef KELVANE_DESKTOP_ID
#define KELVANE_DESKTOP_ID "kelvane"
#endif

namespace {

QString& overrideDir() {
    static QString dir;
    return dir;
}

QString programDir() {
    if (!overrideDir().isEmpty())
        return overrideDir();
    // applicationDirPath() needs the application object; before it exists the working folder
    // stands in.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QDir::currentPath();
}

// Known by its folder rather than by permissions, since root may write to /usr/bin as well.
bool runsInstalled() {
    if (!overrideDir().isEmpty())
        return false;
    // Canonical paths see through symbolic links, so a program started as /bin/x still matches
    // /usr/bin where /bin links there. A missing folder gives an empty path, and without the
    // isEmpty() test two missing folders would count as equal.
    const QString installed = QFileInfo(QStringLiteral(KELVANE_INSTALLED_BINDIR)).canonicalFilePath();
    return !installed.isEmpty() && QFileInfo(programDir()).canonicalFilePath() == installed;
}

bool programDirWritable(const QString& dir) {
    return !runsInstalled() && QFileInfo(dir).isWritable();
}

// Named without the application name, which main() sets only after the application object exists.
QString userDataDir() {
    const QString share = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Empty stays empty so that ChooseBaseDir() can tell there is no user folder; QDir on an empty
    // string would mean the working folder.
    return share.isEmpty() ? QString() : QDir(share).filePath(QStringLiteral("Kelvane"));
}

} // namespace

namespace AppPaths {

QString ChooseBaseDir(const QString& programDir, const QString& userDir,
                      const std::function<bool(const QString&)>& writable, const QString& templateSource) {
    if (userDir.isEmpty() || writable(programDir))
        return programDir;
    const QString base = QDir(userDir).absolutePath();
    if (!QFileInfo::exists(QDir(base).filePath(QStringLiteral("Data/Data.dll")))) {
        // A failed layout shows itself when the login cannot open the database; the user's folder is
        // still the right place to report.
        QString error;
        LayOutDataFolder(base, false, templateSource, &error);
    }
    return base;
}

QString baseDir() {
    if (!overrideDir().isEmpty())
        return overrideDir();
    // Decided once per program folder: the first call may lay out the user's Data folder, and
    // reader threads ask too.
    static QMutex mutex;
    static QString decidedFor, decided;
    QMutexLocker lock(&mutex);
    const QString program = programDir();
    // The program folder can change between calls: asked before the application object exists it
    // is the working folder, afterwards the executable's, and then the choice is made anew.
    if (decidedFor != program || decided.isEmpty()) {
        // Runs with the mutex held, so nothing called from here may call baseDir() again: QMutex
        // is not recursive.
        decided = ChooseBaseDir(program, userDataDir(), programDirWritable, shippedTemplateDir());
        decidedFor = program;
    }
    return decided;
}

void setBaseDir(const QString& dir) {
    // Made absolute now, so a later change of working folder does not move a relative override.
    overrideDir() = dir.isEmpty() ? QString() : QDir(dir).absolutePath();
}

ScopedBaseDir::ScopedBaseDir(const QString& dir) : m_old(overrideDir()) {
    setBaseDir(dir);
}

ScopedBaseDir::~ScopedBaseDir() {
    overrideDir() = m_old;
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
QString backupDir() {
    return QDir(dataDir()).filePath(QStringLiteral("Backup"));
}
QString importTemplateFile() {
    return QDir(baseDir()).filePath(QStringLiteral("收据导入模板.xls"));
}

QString sharedDir() {
    // Under an override runsInstalled() is false and programDir() is the override, so help and
    // templates come from that folder too.
    return runsInstalled() ? QStringLiteral(KELVANE_INSTALLED_SHAREDIR) : programDir();
}
QString helpPage() {
    return QDir(sharedDir()).filePath(QStringLiteral("help/index.html"));
}
QString shippedTemplateDir() {
    return QDir(sharedDir()).filePath(QStringLiteral("Template"));
}

QString menuEntryFile() {
    if (!runsInstalled())
        return QString();
    // The literals join at compile time: with the defaults,
    // /usr/share/kelvane/../applications/kelvane.desktop is cleaned to
    // /usr/share/applications/kelvane.desktop.
    const QString file = QDir::cleanPath(
        QStringLiteral(KELVANE_INSTALLED_SHAREDIR "/../applications/" KELVANE_DESKTOP_ID ".desktop"));
    return QFileInfo::exists(file) ? file : QString();
}

QString resolve(const QString& fileName) {
    if (fileName == QLatin1String(ConfigName))
        return configFile();
    return fileName;
}

} // namespace AppPaths
