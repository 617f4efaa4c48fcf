#include "toolkit/xls/XlsCommon.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace xls {

static QString clipped(QString text) {
    if (text.size() > MaxCellChars) {
        int n = MaxCellChars;
        if (text.at(n - 1).isHighSurrogate())
            --n; // never leave half a character behind
        text.truncate(n);
    }
    return text;
}

CellValue classifyCell(const QVariant& value, bool numberColumn) {
    CellValue cell;
    if (!value.isValid() || value.isNull())
        return cell;
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        if (numberColumn) {
            const double d = value.toDouble();
            if (std::isfinite(d)) {
                cell.kind = CellValue::Number;
                cell.number = d;
                return cell;
            }
        }
        break;
    case QMetaType::QDate:
        cell.kind = CellValue::Text;
        cell.text = value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
        return cell;
    case QMetaType::QDateTime:
        cell.kind = CellValue::Text;
        cell.text = value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        return cell;
    default:
        break;
    }
    QString text = value.toString();
    if (text.isEmpty())
        return cell;
    if (numberColumn) {
        bool ok = false;
        const double d = text.trimmed().toDouble(&ok);
        if (ok && std::isfinite(d)) {
            cell.kind = CellValue::Number;
            cell.number = d;
            return cell;
        }
    }
    cell.kind = CellValue::Text;
    cell.text = clipped(std::move(text));
    return cell;
}

QString sheetName(const QString& base, int number) {
    const QString suffix = QString::number(number);
    if (base.trimmed().isEmpty())
        return QStringLiteral("Sheet") + suffix;
    QString name = base.trimmed();
    for (QChar& c : name) {
        if (QStringView(u"[]:*?/\\").contains(c) || c.unicode() < 0x20)
            c = QLatin1Char('_');
    }
    while (name.startsWith(QLatin1Char('\'')))
        name.remove(0, 1);
    const int room = 31 - int(suffix.size());
    if (name.size() > room) {
        int n = room;
        if (name.at(n - 1).isHighSurrogate())
            --n;
        name.truncate(n);
    }
    return name + suffix;
}

QString errnoReason(int err) {
    switch (err) {
    case EACCES:
    case EPERM:
        return QStringLiteral("没有写入权限，文件夹可能是只读的");
    case EROFS:
        return QStringLiteral("所在的磁盘是只读的");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("磁盘空间不足");
    case EFBIG:
        return QStringLiteral("文件太大或磁盘空间不足");
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("文件夹不存在");
    case EISDIR:
        return QStringLiteral("已有同名的文件夹");
    case EBUSY:
    case ETXTBSY:
        return QStringLiteral("文件正被其他程序使用，请关闭后再试");
    case ENAMETOOLONG:
        return QStringLiteral("文件名太长");
    case EIO:
        return QStringLiteral("读写磁盘出错");
    case 0:
        return QStringLiteral("写入出错");
    default:
        return QStringLiteral("写入出错（%1）").arg(QString::fromLocal8Bit(std::strerror(err)));
    }
}

QString saveErrorMessage(const QString& path, int err) {
    return QStringLiteral("无法保存文件“%1”：%2。").arg(QDir::toNativeSeparators(path), errnoReason(err));
}

ReplacementFile::ReplacementFile(const QString& path) : m_path(path) {}

ReplacementFile::~ReplacementFile() {
    closeFd();
    if (!m_committed && !m_tempName.isEmpty())
        ::unlink(m_tempName.constData());
}

bool ReplacementFile::open() {
    const QFileInfo info(m_path);
    // Hidden, so that nobody opens the half-written file from a file manager.
    QByteArray name = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName()) +
                      QByteArrayLiteral(".XXXXXX");
    m_fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (m_fd < 0) {
        m_error = errno;
        return false;
    }
    m_tempName = name;
    // mkstemp gives 0600; a saved export should be as readable as any other file of the user's.
    struct stat st;
    const mode_t mode =
        ::stat(QFile::encodeName(m_path).constData(), &st) == 0 ? (st.st_mode & 07777) : mode_t(0644);
    ::fchmod(m_fd, mode);
    return true;
}

void ReplacementFile::closeFd() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool ReplacementFile::commit() {
    if (m_fd >= 0) {
        // A full disk can surface only here on some file systems.
        if (::fsync(m_fd) != 0 && errno != EINVAL) {
            m_error = errno;
            return false;
        }
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0) {
            m_error = errno;
            return false;
        }
    }
    if (::rename(m_tempName.constData(), QFile::encodeName(m_path).constData()) != 0) {
        m_error = errno;
        return false;
    }
    m_committed = true;
    return true;
}

std::FILE* openScratchFile(const QString& folder, int* err) {
    QByteArray name =
        QFile::encodeName(folder + QStringLiteral("/.kelvane-xls-")) + QByteArrayLiteral("XXXXXX");
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        *err = errno;
        return nullptr;
    }
    ::unlink(name.constData());
    std::FILE* f = ::fdopen(fd, "w+b");
    if (!f) {
        *err = errno;
        ::close(fd);
        return nullptr;
    }
    std::setvbuf(f, nullptr, _IOFBF, 1 << 16);
    return f;
}

} // namespace xls
