#include "storage/DatabaseBackup.h"

#include "storage/AppPaths.h"
#include "storage/Connection.h"
#include "storage/IniFile.h"
#include "storage/Migrations.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Large enough that the copy runs at the disk's speed, small enough for a smooth progress bar.
constexpr int kChunk = 16 << 20;
// How long a backup tries for a moment in which the file holds every committed change.
constexpr int kSnapshotWaitMs = 15000;
// How long a restore waits for the lists' readers to let go of the file (they close after 3 s idle).
constexpr int kUnusedWaitMs = 10000;

const QString kPart = QStringLiteral(".part");
// The receipt counts of the copies this program made, so that listing thirty copies of a large
// database does not read every one of them.
const QString kIndexFile = QStringLiteral("Backups.ini");
const QString kIndexSection = QStringLiteral("Receipts");

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

QString systemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

const QRegularExpression& namePattern() {
    static const QRegularExpression re(QStringLiteral("^Data-(\\d{8}-\\d{6})(?:-(\\d+))?\\.dll$"));
    return re;
}

// Newest first; among copies of one second the later one first.
bool newerName(const QString& a, const QString& b) {
    const auto ma = namePattern().match(a), mb = namePattern().match(b);
    if (ma.captured(1) != mb.captured(1))
        return ma.captured(1) > mb.captured(1);
    return ma.captured(2).toInt() > mb.captured(2).toInt();
}

QStringList backupNames(const QString& folder) {
    QStringList names;
    for (const QString& name : QDir(folder).entryList({QStringLiteral("Data-*.dll")}, QDir::Files))
        if (namePattern().match(name).hasMatch())
            names << name;
    std::sort(names.begin(), names.end(), newerName);
    return names;
}

QString indexFile(const QString& folder) {
    return QDir(folder).filePath(kIndexFile);
}

void syncFolder(const QString& folder) {
    // Makes the rename itself durable; a file system without it (a FAT stick) has renamed already.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

mode_t modeOf(const QString& file) {
    struct stat st {};
    return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? (st.st_mode & 0777) : 0600;
}

// A file being written: always new, never over another, and removed unless kept. Locked while this
// program writes it, so that a cleanup tells a killed writer's leftover from a copy that another running
// program is still writing into the same folder.
class PartFile {
public:
    PartFile(const QString& path, mode_t mode) : m_path(path) {
        m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        m_error = errno;
        if (m_fd >= 0)
            ::flock(m_fd, LOCK_EX | LOCK_NB);
    }
    ~PartFile() {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_kept && m_fd >= 0)
            QFile::remove(m_path);
    }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    QString openError() const { return systemError(m_error); }
    [[noreturn]] void failWrite(int code) const { throw BackupRefused(writeFailure(code)); }

    void write(const char* data, qint64 size) {
        while (size > 0) {
            const ssize_t n = ::write(m_fd, data, size_t(size));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw BackupRefused(writeFailure(n < 0 ? errno : ENOSPC));
            data += n;
            size -= n;
        }
    }
    // On the disk, not only in its cache: only then may anything rely on the copy.
    void sync() {
        if (::fsync(m_fd) != 0)
            throw BackupRefused(writeFailure(errno));
    }
    // Complete under its own name.
    void keep() {
        sync();
        m_kept = true;
    }
    // Complete, then under `target`, which must not exist.
    void finishAs(const QString& target) {
        sync();
        if (QFileInfo::exists(target))
            throw BackupRefused(QStringLiteral("备份文件 %1 已经存在，不会覆盖。").arg(native(target)));
        if (::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(target).constData()) != 0)
            throw BackupRefused(writeFailure(errno));
        m_kept = true;
        syncFolder(QFileInfo(target).absolutePath());
    }

private:
    QString writeFailure(int code) const {
        return QStringLiteral("写入 %1 失败：%2%3")
            .arg(native(m_path), systemError(code),
                 code == ENOSPC ? QStringLiteral("（磁盘已满）") : QString());
    }

    QString m_path;
    int m_fd = -1;
    int m_error = 0;
    bool m_kept = false;
};

// Reports whole percents of `size` as they are reached.
class Told {
public:
    Told(const BackupProgress& progress, qint64 size)
        : m_progress(progress), m_size(std::max<qint64>(size, 1)) {}
    void operator()(qint64 done) {
        const int percent = int(done * 100 / m_size);
        if (m_progress && percent != m_told)
            m_progress(m_told = percent);
    }

private:
    const BackupProgress& m_progress;
    qint64 m_size;
    int m_told = -2;
};

// Copies `size` bytes, read by `read(offset, buffer, n)`, into `out`.
template <typename Read>
void copyInto(PartFile& out, qint64 size, Read&& read, const BackupProgress& progress) {
    std::vector<char> buffer(size_t(std::min<qint64>(kChunk, std::max<qint64>(size, 1))));
    Told told(progress, size);
    for (qint64 done = 0; done < size;) {
        const int n = int(std::min<qint64>(qint64(buffer.size()), size - done));
        read(done, buffer.data(), n);
        out.write(buffer.data(), n);
        done += n;
        told(done);
    }
}

// Copies the first `size` bytes of the file open as `in` into `out`, reading at offsets of its own, so
// that whoever else reads through `in` meanwhile is not disturbed: in the kernel where the two file
// systems allow it, else through a buffer.
void copyFromDescriptor(int in, PartFile& out, qint64 size, const BackupProgress& progress) {
    Told told(progress, size);
    std::vector<char> buffer;
    bool inKernel = true;
    for (qint64 done = 0; done < size;) {
        const size_t want = size_t(std::min<qint64>(kChunk, size - done));
        ssize_t n = 0;
        if (inKernel) {
            loff_t from = done;
            n = ::copy_file_range(in, &from, out.fd(), nullptr, want, 0);
            if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                inKernel = false;
                continue;
            }
        } else {
            buffer.resize(want);
            n = ::pread(in, buffer.data(), want, done);
            if (n > 0)
                out.write(buffer.data(), n);
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG))
            out.failWrite(errno);
        if (n <= 0)
            throw DbError(QStringLiteral("读取文件失败：") + systemError(n < 0 ? errno : EIO));
        // The disk starts writing while the copy goes on, so the final sync has little left to wait for.
        ::sync_file_range(out.fd(), done, n, SYNC_FILE_RANGE_WRITE);
        done += n;
        told(done);
    }
}

// A file nothing else has open (a backup, the database once the program let go of it).
class InputFile {
public:
    explicit InputFile(const QString& path) {
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        m_error = errno;
    }
    ~InputFile() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    QString openError() const { return systemError(m_error); }
    qint64 size() const {
        struct stat st {};
        return ::fstat(m_fd, &st) == 0 ? st.st_size : 0;
    }
    void read(qint64 offset, char* buffer, int n) const {
        while (n > 0) {
            const ssize_t got = ::pread(m_fd, buffer, size_t(n), offset);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                throw DbError(QStringLiteral("读取文件失败：") + systemError(got < 0 ? errno : EIO));
            buffer += got;
            offset += got;
            n -= int(got);
        }
    }

private:
    int m_fd = -1;
    int m_error = 0;
};

// What a copy killed half way left in the folder, unless another program is still writing it.
void removePartLeftovers(const QString& folder) {
    for (const QFileInfo& part :
         QDir(folder).entryInfoList({QStringLiteral("*") + kPart}, QDir::Files | QDir::Hidden)) {
        const int fd = ::open(QFile::encodeName(part.filePath()).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            QFile::remove(part.filePath());
        ::close(fd);
    }
}

QString freeName(const QString& folder, const QDateTime& made) {
    const QDir dir(folder);
    for (int sequence = 1;; ++sequence) {
        const QString name = BackupFileName(made, sequence);
        if (!QFileInfo::exists(dir.filePath(name)) && !QFileInfo::exists(dir.filePath(name + kPart)))
            return name;
    }
}

void ensureFolder(const QString& folder) {
    if (!QDir().mkpath(folder))
        throw BackupRefused(QStringLiteral("无法创建备份文件夹 %1。").arg(native(folder)));
}

PartFile* openPart(std::unique_ptr<PartFile>& part, const QString& path, mode_t mode) {
    part = std::make_unique<PartFile>(path, mode);
    if (!part->isOpen())
        throw BackupRefused(QStringLiteral("备份文件夹 %1 无法写入：%2。")
                                .arg(native(QFileInfo(path).absolutePath()), part->openError()));
    return part.get();
}

void remember(const QString& folder, const QString& name, qint64 bytes, qint64 receipts) {
    // Only a shortcut for the program's own list: a folder of the user's (a USB stick) gets nothing but
    // the copy, and a folder where it cannot be written is counted again next time.
    if (QDir::cleanPath(QDir(folder).absolutePath()) != QDir::cleanPath(AppPaths::backupDir()))
        return;
    IniWriteString(kIndexSection, name, QStringLiteral("%1 %2").arg(bytes).arg(receipts), indexFile(folder));
}

qint64 countReceipts(SqlConnection& c) {
    return c.query(QStringLiteral("select count(*) from tb_ReceiptMain")).rows.value(0).value(0).toLongLong();
}

// Starts a read transaction on `reader` at a moment when the database file itself holds every committed
// change: the write-ahead log wholly copied back into it (checkpointed). A checkpoint never copies back
// past the end of what a running reader sees, so from then until the reader ends, nothing writes to
// the file, while the program and other copies of it go on saving into the log. The moment is found
// by checkpointing between two reads that see the same data_version: no other connection committed in
// between, so the log the second read sees is the one the checkpoint copied back. Without a log (a
// file in the old journal mode) the reader's lock keeps writers off the file altogether.
void beginSnapshot(SqlConnection& reader) {
    auto dataVersion = [&reader] {
        return reader.query(QStringLiteral("pragma data_version")).rows.value(0).value(0).toLongLong();
    };
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        reader.exec("BEGIN");
        const qint64 before = dataVersion();
        reader.exec("COMMIT");
        bool copiedBack = false;
        try {
            const TQuery r = reader.query(QStringLiteral("pragma wal_checkpoint(PASSIVE)"));
            const qint64 logged = r.rows.value(0).value(1).toLongLong();
            copiedBack = logged < 0 || logged == r.rows.value(0).value(2).toLongLong();
        } catch (const DbError&) {
            // another connection was checkpointing at that moment
        }
        reader.exec("BEGIN");
        if (copiedBack && dataVersion() == before)
            return;
        reader.exec("ROLLBACK");
        if (waited.elapsed() > kSnapshotWaitMs)
            throw DbError(QStringLiteral("数据库一直在写入，没能取得完整的备份，请稍后再试。"));
        QThread::msleep(20);
    }
}

} // namespace

QString BackupFileName(const QDateTime& made, int sequence) {
    const QString stamp = made.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    return sequence > 1 ? QStringLiteral("Data-%1-%2.dll").arg(stamp).arg(sequence)
                        : QStringLiteral("Data-%1.dll").arg(stamp);
}

QDateTime BackupTime(const QString& fileName) {
    const auto m = namePattern().match(fileName);
    return m.hasMatch() ? QDateTime::fromString(m.captured(1), QStringLiteral("yyyyMMdd-HHmmss"))
                        : QDateTime();
}

BackupFile BackUpDatabase(const ConnectionSettings& live, const QString& folder, const QDateTime& made,
                          const BackupProgress& progress) {
    if (live.mode == DbMode::Server)
        throw BackupRefused(QStringLiteral("网络版的数据库在服务器上，请在服务器上用 pg_dump 备份。"));
    ensureFolder(folder);
    removePartLeftovers(folder);
    const QString name = freeName(folder, made);
    const QString target = QDir(folder).filePath(name);
    std::unique_ptr<PartFile> part;
    openPart(part, target + kPart, modeOf(live.file));

    SqlConnection reader(SqlConnection::Role::Reader, live);
    reader.open();
    beginSnapshot(reader);
    const qint64 size = reader.fileSize();
    qint64 receipts = 0;
    if (const int fd = reader.fileDescriptor(); fd >= 0) {
        // The count reads through the connection while the copy reads the descriptor at offsets of its
        // own: the two take about as long, so together they take half the time.
        QString countFailed;
        std::thread counting([&] {
            try {
                receipts = countReceipts(reader);
            } catch (const DbError& e) {
                countFailed = e.message();
            }
        });
        try {
            copyFromDescriptor(fd, *part, size, progress);
        } catch (...) {
            counting.join();
            throw;
        }
        counting.join();
        if (!countFailed.isEmpty())
            throw DbError(countFailed);
    } else {
        receipts = countReceipts(reader);
        copyInto(
            *part, size, [&](qint64 offset, char* buffer, int n) { reader.readFile(offset, buffer, n); },
            progress);
    }
    reader.close();
    part->finishAs(target);
    remember(folder, name, size, receipts);
    return BackupFile{target, BackupTime(name), size, receipts};
}

QList<BackupFile> ListBackups(const QString& folder, const ConnectionSettings& live) {
    QList<BackupFile> list;
    const QString index = indexFile(folder);
    for (const QString& name : backupNames(folder)) {
        BackupFile f;
        f.path = QDir(folder).filePath(name);
        f.made = BackupTime(name);
        f.bytes = QFileInfo(f.path).size();
        const QStringList known =
            IniReadString(kIndexSection, name, QString(), index).split(QLatin1Char(' '));
        if (known.size() == 2 && known[0].toLongLong() == f.bytes) {
            f.receipts = known[1].toLongLong();
        } else {
            ConnectionSettings s = live;
            s.file = f.path;
            try {
                SqlConnection c(SqlConnection::Role::Reader, s);
                f.receipts = countReceipts(c);
            } catch (const DbError&) {
                f.receipts = -1;
            }
            remember(folder, name, f.bytes, f.receipts);
        }
        list << f;
    }
    return list;
}

QStringList RemoveOldBackups(const QString& folder, int keep) {
    QStringList removed;
    const QStringList names = backupNames(folder);
    for (int i = std::max(keep, 1); i < names.size(); ++i)
        if (QFile::remove(QDir(folder).filePath(names[i]))) {
            IniDeleteKey(kIndexSection, names[i], indexFile(folder));
            removed << names[i];
        }
    return removed;
}

CheckedBackup PrepareRestore(const ConnectionSettings& live, const QString& backup,
                             const BackupProgress& progress) {
    if (live.mode == DbMode::Server)
        throw BackupRefused(QStringLiteral("网络版的数据库在服务器上，请在服务器上用 pg_restore 恢复。"));
    const QFileInfo info(backup);
    if (!info.isFile())
        throw BackupRefused(QStringLiteral("找不到备份文件 %1。").arg(native(backup)));
    if (info.canonicalFilePath() == QFileInfo(live.file).canonicalFilePath())
        throw BackupRefused(QStringLiteral("这是正在使用的数据库文件本身，不能用它恢复。"));
    const QString source = info.absoluteFilePath();
    const QString copy = RestoreCopyName(live.file);
    auto removeCopy = [&copy] {
        for (const char* suffix : {"", "-journal", "-wal", "-shm"})
            QFile::remove(copy + QLatin1String(suffix));
    };
    removeCopy();

    InputFile in(source);
    if (!in.isOpen())
        throw BackupRefused(QStringLiteral("无法读取备份文件 %1：%2。").arg(native(source), in.openError()));
    const qint64 size = in.size();
    {
        std::unique_ptr<PartFile> part;
        openPart(part, copy, modeOf(live.file));
        copyFromDescriptor(in.fd(), *part, size, progress);
        part->keep();
    }
    if (progress)
        progress(-1);

    auto refusal = [&source](const QString& why) {
        return BackupRefused(QStringLiteral("备份文件 %1 %2没有做任何改动。").arg(native(source), why));
    };
    try {
        // A plain file starts with SQLite's own header; an encrypted one with random bytes.
        char header[16] = {};
        if (size >= 16)
            in.read(0, header, 16);
        const bool plain = std::memcmp(header, "SQLite format 3", 16) == 0;
        if (plain && live.encrypted)
            throw refusal(QStringLiteral("没有加密，而当前数据库是加密的，不能用它恢复。"));
        if (!plain && !live.encrypted)
            throw refusal(QStringLiteral("是加密的（或者已损坏），而当前数据库没有加密，不能用它恢复。"));
        ConnectionSettings s = live;
        s.file = copy;
        SqlConnection c(SqlConnection::Role::Reader, s);
        try {
            c.open();
        } catch (const DbError& e) {
            throw refusal(QStringLiteral("打不开：它已损坏，或者是用另一个数据库密码加密的。\r\n") +
                          e.message() + QStringLiteral("\r\n"));
        }
        const qint64 version = c.pragmaInteger("user_version");
        if (version > SchemaVersion)
            throw refusal(QStringLiteral("由较新版本的程序写入（数据库版本 %1，本程序只认识到版本 %2），"
                                         "本程序不能使用它。")
                              .arg(version)
                              .arg(SchemaVersion));
        if (c.query(QStringLiteral("select name from sqlite_master where type = 'table' and name = ?"),
                    {QStringLiteral("tb_ReceiptMain")})
                .isEmpty())
            throw refusal(QStringLiteral("不是收据数据库的备份。"));
        QString problem;
        try {
            const TQuery check = c.query(QStringLiteral("pragma integrity_check"));
            const QString first = check.rows.value(0).value(0).toString();
            if (check.rows.size() != 1 || first != QLatin1String("ok")) {
                // The check lists up to a hundred damaged pages; the first few say enough.
                QStringList lines = first.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
                if (lines.size() > 4)
                    lines = lines.mid(0, 4) << QStringLiteral("……");
                problem = lines.join(QLatin1Char('\n'));
            }
        } catch (const DbError& e) {
            problem = e.message();
        }
        if (!problem.isEmpty())
            throw refusal(QStringLiteral("已损坏，完整性检查没有通过：\r\n") + problem +
                          QStringLiteral("\r\n"));
        CheckedBackup checked{source, copy, countReceipts(c)};
        c.close();
        return checked;
    } catch (...) {
        removeCopy();
        throw;
    }
}

QString ReplaceDatabaseFile(const ConnectionSettings& live, const CheckedBackup& checked,
                            const QString& keepFolder, const QDateTime& now, const BackupProgress& progress) {
    // A connection still open on the file keeps its write-ahead log beside it; that log must never be
    // read as the restored file's own.
    if (!WaitUntilFileUnused(live.file, kUnusedWaitMs))
        throw BackupRefused(QStringLiteral("数据库正被另一个程序使用（例如另一个打开的 Kelvane），"
                                           "请关闭它后再恢复。没有做任何改动。"));
    QString kept;
    if (QFileInfo::exists(live.file)) {
        ensureFolder(keepFolder);
        removePartLeftovers(keepFolder);
        const QString name = freeName(keepFolder, now);
        kept = QDir(keepFolder).filePath(name);
        InputFile in(live.file);
        if (!in.isOpen())
            throw DbError(QStringLiteral("无法读取数据库文件：") + in.openError());
        std::unique_ptr<PartFile> part;
        openPart(part, kept + kPart, modeOf(live.file));
        copyFromDescriptor(in.fd(), *part, in.size(), progress);
        part->finishAs(kept);
    }
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        QFile::remove(live.file + QLatin1String(suffix));
    if (::rename(QFile::encodeName(checked.copy).constData(), QFile::encodeName(live.file).constData()) != 0)
        throw DbError(QStringLiteral("无法替换数据库文件：") + systemError(errno));
    syncFolder(QFileInfo(live.file).absolutePath());
    return kept;
}
