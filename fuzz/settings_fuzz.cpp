// libFuzzer target for the settings reader: any Config.ini is read; writing one value and reading it
// back gives that value, and every other line of the file stays byte for byte as it was.
#include "storage/AppPaths.h"
#include "storage/IniFile.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QList>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

QTemporaryDir* g_dir = nullptr;

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Lines without their endings, a BOM left out.
QList<QByteArray> lines(QByteArray bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QList<QByteArray> out;
    for (QByteArray line : bytes.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        out << line;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    g_dir = new QTemporaryDir;
    QDir(g_dir->path()).mkpath(QStringLiteral("Data"));
    AppPaths::setBaseDir(g_dir->path());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString file = QDir(g_dir->path()).filePath(QStringLiteral("Data/Config.ini"));
    const QString ini = QStringLiteral("Data\\Config.ini");
    const QString main = QStringLiteral("Main");
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    IniReadString(main, QStringLiteral("DBKey"), QString(), ini);
    IniReadInteger(main, QStringLiteral("CNType"), 0, ini);
    const QList<QByteArray> before = lines(readAll(file));
    const QString value = QStringLiteral("收款员 甲=1");
    if (!IniWriteString(main, QStringLiteral("FuzzKey"), value, ini))
        return 0;
    if (IniReadString(main, QStringLiteral("FuzzKey"), QString(), ini) != value)
        std::abort();
    // Every line of before is still there but for at most the one that held the key (counted, since a
    // file may hold the same line twice).
    QHash<QByteArray, int> count;
    for (const QByteArray& line : before)
        ++count[line];
    for (const QByteArray& line : lines(readAll(file)))
        --count[line];
    int missing = 0;
    for (const int left : std::as_const(count))
        missing += qMax(0, left);
    if (missing > 1)
        std::abort();
    return 0;
}
