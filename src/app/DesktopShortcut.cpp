/*
 * Puts a desktop icon for the running program in place: a shell link made through COM on Windows,
 * a freedesktop text entry elsewhere. The file name depends only on product and version, so
 * repeated starts land on the same target. Outside Windows the bytes of the menu entry are
 * preferred, text built from the executable's path is the fallback, and the file is written only
 * when it differs from what is there.
 */
#include "app/DesktopShortcut.h"

#include "storage/AppPaths.h"
#include "storage/AppState.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#endif

namespace {

QString shortcutBaseName() {
    // Only the first five characters of the version count, such as "V2018", so versions that share
    // them also share one shortcut file.
    return ProductName + QLatin1Char(' ') + VersionText.left(5);
}

// Exec values are quoted; inside quotes ", `, $ and \ take a backslash.
QString quoteExec(const QString& path) {
    QString out;
    for (const QChar c : path) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            out += u'\\';
        out += c;
    }
    return u'"' + out + u'"';
}

// Values of a desktop entry escape backslashes and line breaks.
QString entryValue(const QString& v) {
    QString out = v;
    out.replace(QLatin1String("\\"), QLatin1String("\\\\")).replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return out;
}

} // namespace

QString DesktopShortcutPath() {
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
#ifdef Q_OS_WIN
    return QDir(desktop).filePath(shortcutBaseName() + QStringLiteral(".lnk"));
#else
    return QDir(desktop).filePath(shortcutBaseName() + QStringLiteral(".desktop"));
#endif
}

QString DesktopEntryText(const QString& executable) {
    const QFileInfo exe(executable);
    const QString icon = exe.dir().filePath(QStringLiteral("kelvane.svg"));
    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Version=1.0\n");
    text += QStringLiteral("Name=") + entryValue(shortcutBaseName()) + u'\n';
    text += QStringLiteral("Comment=") + entryValue(ProductName) + u'\n';
    QString exec = quoteExec(exe.absoluteFilePath());
    // The order matters. A single % would start a field code in Exec, so it is doubled once the
    // path is quoted; entryValue then doubles the backslashes that quoting added. /opt/a$b becomes
    // "/opt/a\$b" and is stored as "/opt/a\\$b".
    exec.replace(QLatin1String("%"), QLatin1String("%%"));
    text += QStringLiteral("Exec=") + entryValue(exec) + u'\n';
    text += QStringLiteral("Path=") + entryValue(exe.absolutePath()) + u'\n';
    // The icon is looked for beside the executable; without one the key is left out rather than
    // naming a missing file.
    if (QFileInfo::exists(icon))
        text += QStringLiteral("Icon=") + entryValue(icon) + u'\n';
    text += QStringLiteral("Terminal=false\nCategories=Office;Finance;\n");
    return text;
}

void CreateDesktopShortcut() {
    const QString exe = QCoreApplication::applicationFilePath();
    const QString target = DesktopShortcutPath();
    if (!QFileInfo(QFileInfo(target).absolutePath()).isDir())
        return;
#ifdef Q_OS_WIN
    // S_FALSE, for a thread that already has COM, counts as success and still needs the
    // CoUninitialize below; a failure must return without it.
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        return;
    IShellLinkW* link = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link)))) {
        const std::wstring exeW = QDir::toNativeSeparators(exe).toStdWString();
        link->SetPath(exeW.c_str());
        link->SetWorkingDirectory(
            QDir::toNativeSeparators(QFileInfo(exe).absolutePath()).toStdWString().c_str());
        link->SetDescription(ProductName.toStdWString().c_str());
        link->SetIconLocation(exeW.c_str(), 0);
        IPersistFile* file = nullptr;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
            file->Save(QDir::toNativeSeparators(target).toStdWString().c_str(), TRUE);
            file->Release();
        }
        link->Release();
    }
    CoUninitialize();
#else
    // An installed program's desktop icon is its menu entry, so the two start the same way and
    // look alike.
    QByteArray text;
    if (const QString menuEntry = AppPaths::menuEntryFile(); !menuEntry.isEmpty()) {
        QFile menu(menuEntry);
        if (menu.open(QIODevice::ReadOnly))
            text = menu.readAll();
    }
    if (text.isEmpty())
        text = DesktopEntryText(exe).toUtf8();
    QFile current(target);
    // Writing is skipped only when the bytes match and the owner may execute the file, so a
    // matching entry without the execute bit is written again.
    if (current.open(QIODevice::ReadOnly) && current.readAll() == text &&
        (current.permissions() & QFileDevice::ExeOwner))
        return;
    current.close();
    // The new text replaces the old entry only on commit, so a failed write leaves the old one
    // whole. The execute bits are added last, on the file that then bears the name.
    QSaveFile f(target);
    if (!f.open(QIODevice::WriteOnly))
        return;
    f.write(text);
    if (!f.commit())
        return;
    QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
#endif
}
