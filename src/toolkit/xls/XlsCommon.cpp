/*
 * Shared helpers turn values into cells and stored numbers into text, replace files and word the
 * Chinese error messages. A save runs ReplacementFile through open(), writing and commit();
 * dropping it earlier removes the temporary file. For reading, a number format is sorted into
 * date, time or neither, and that choice goes to serialDateText(), while plain numbers have their
 * own two text functions. RowCollector throws TooSparse when holes outgrow the data, and take()
 * hands its rows over.
 */
#include "toolkit/xls/XlsCommon.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <charconv>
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

// Only finite numbers, or texts that parse as one, become numbers, and only in a number column;
// dates become text in either kind. Invalid, null and empty values come back as a default
// CellValue.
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
            // NaN and infinity fall through to the text path, where "nan" parses but fails the
            // second isfinite() test, so the cell ends up as text.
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

// Excel allows 31 characters, so the suffix is taken off before the cut: " (2)" takes 4 and leaves
// 27. A blank base gives "Sheet1", "Sheet2".
QString sheetName(const QString& base, int number) {
    if (base.trimmed().isEmpty())
        return QStringLiteral("Sheet") + QString::number(number);
    // The first sheet carries the name alone, the further ones a count: "收据", "收据 (2)".
    const QString suffix = number > 1 ? QStringLiteral(" (%1)").arg(number) : QString();
    QString name = base.trimmed();
    for (QChar& c : name) {
        if (QStringView(u"[]:*?/\\").contains(c) || c.unicode() < 0x20)
            c = QLatin1Char('_');
    }
    // Excel refuses a leading apostrophe. A name of apostrophes alone ends up empty, hence the
    // second emptiness test below.
    while (name.startsWith(QLatin1Char('\'')))
        name.remove(0, 1);
    const int room = 31 - int(suffix.size());
    if (name.size() > room) {
        int n = room;
        if (name.at(n - 1).isHighSurrogate())
            --n;
        name.truncate(n);
    }
    if (name.isEmpty())
        name = QStringLiteral("Sheet");
    return name + suffix;
}

// Expects the errno saved right at the failure, since later calls may overwrite it; 0 means none
// was recorded.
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

// One arg() call replaces both markers in a single pass, so a path that itself contains "%2" stays
// as it is.
QString saveErrorMessage(const QString& path, int err) {
    return QStringLiteral("无法保存文件“%1”：%2。").arg(QDir::toNativeSeparators(path), errnoReason(err));
}

QString tooManyColumnsMessage(const QString& path, int maxColumns, bool xlsx) {
    const QString reason =
        xlsx ? QStringLiteral("工作表最多只能有 %1 列").arg(maxColumns)
             : QStringLiteral("Excel 97-2003 工作簿最多只能有 %1 列，请改存为 .xlsx 格式").arg(maxColumns);
    return QStringLiteral("无法保存文件“%1”：%2。").arg(QDir::toNativeSeparators(path), reason);
}

ReplacementFile::ReplacementFile(const QString& path) : m_path(path) {}

ReplacementFile::~ReplacementFile() {
    closeFd();
    if (!m_committed && !m_tempName.isEmpty())
        ::unlink(m_tempName.constData());
}

// The temporary file lies in the target's folder because rename() works only within one file
// system, where it swaps the files in one step.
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

// Order matters: the data reaches the disk and the descriptor is closed before the name changes,
// so the target name does not point at unwritten data. EINVAL means the file cannot be synced,
// which is no failure. After false the destructor still removes the temporary file.
bool ReplacementFile::commit() {
    if (m_fd >= 0) {
        // A full disk can surface only here on some file systems.
        if (::fsync(m_fd) != 0 && errno != EINVAL) {
            m_error = errno;
            return false;
        }
        const int fd = m_fd;
        // Cleared first: Linux frees the descriptor even when close() fails, and a second close()
        // could hit another file that got the same number since.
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

// The name is unlinked at once, so the space comes back when the stream closes or the process
// dies. The caller owns the stream and must fclose() it; *err is set only when the result is null.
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

namespace xls {

// Rounds as a cell would show it: exponent form from 1e11 up (whole numbers from 1e15) and below
// 1e-9, fixed notation between. Use exactNumberText() where no digit may be lost.
QString generalNumberText(double value) {
    if (!std::isfinite(value))
        return QStringLiteral("#NUM!");
    if (value == 0)
        return QStringLiteral("0");
    const double a = std::fabs(value);
    // Whole numbers up to 15 digits stay whole: in an import they are phone numbers, identity or receipt
    // numbers, which Excel's General would shorten to 1.38123E+10-like texts past 11 digits.
    if (a < 1e15 && value == std::trunc(value))
        return QString::number(qint64(value));
    if (a >= 1e11 || a < 1e-9) {
        QString s = QString::number(value, 'E', 5); // Excel: six significant digits, E+nn
        // Drops the mantissa's trailing zeros, then a bare point: "2.50000E-10" becomes "2.5E-10"
        // and "1.00000E+15" becomes "1E+15".
        const qsizetype e = s.indexOf(QLatin1Char('E'));
        qsizetype end = e;
        while (end > 0 && s.at(end - 1) == QLatin1Char('0'))
            --end;
        if (end > 0 && s.at(end - 1) == QLatin1Char('.'))
            --end;
        return s.left(end) + s.mid(e);
    }
    // General fills about eleven characters: ten digits and the point.
    int intDigits = 1;
    // 1234.5678 counts 4 digits and gets 6 decimals, "1234.567800", trimmed below to "1234.5678".
    // At 11 digits max() holds the decimals at 0 instead of -1.
    for (double p = 10; p <= a && intDigits < 11; p *= 10)
        ++intDigits;
    char buf[64];
    const auto [end, ec] =
        std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, std::max(0, 10 - intDigits));
    if (ec != std::errc())
        return QString::number(value);
    const char* last = end;
    // Zeros may go only after a point: 12345678899.7 prints as "12345678900", whose zeros belong
    // to the number.
    if (std::memchr(buf, '.', size_t(end - buf))) {
        while (last[-1] == '0')
            --last;
        if (last[-1] == '.')
            --last;
    }
    if (last - buf == 2 && buf[0] == '-' && buf[1] == '0')
        return QStringLiteral("0");
    return QString::fromLatin1(buf, last - buf);
}

QString exactNumberText(double value) {
    if (!std::isfinite(value))
        return QStringLiteral("#NUM!");
    if (value == 0)
        return QStringLiteral("0");
    // Fixed notation without a precision is the shortest form that reads back as the same double, so
    // 123456789.12 stays 123456789.12 and 1.2345678901234568E+16 becomes 12345678901234568.
    char buf[400];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    if (ec != std::errc())
        return QString::number(value, 'f', 0);
    return QString::fromLatin1(buf, end - buf);
}

DateKind builtInFormatKind(int id) {
    // 27-36 and 50-58 are the dates and times of East Asian versions of Excel ("yyyy年m月d日", "h时mm分").
    switch (id) {
    case 14:
    case 15:
    case 16:
    case 17:
    case 22:
    case 27:
    case 28:
    case 29:
    case 30:
    case 31:
    case 36:
    case 50:
    case 51:
    case 52:
    case 53:
    case 54:
    case 57:
    case 58:
        return DateKind::Date;
    case 18:
    case 19:
    case 20:
    case 21:
    case 32:
    case 33:
    case 34:
    case 35:
    case 45:
    case 46:
    case 47:
    case 55:
    case 56:
        return DateKind::Time;
    default:
        return DateKind::None;
    }
}

// The format's code letters, without quoted texts, escaped characters, colours and conditions.
static QString formatLetters(const QString& format) {
    QString out;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('"')) {
            const qsizetype close = format.indexOf(QLatin1Char('"'), i + 1);
            i = close < 0 ? format.size() : close;
        } else if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*')) {
            // These three take the next character with them, so "\d" must not count as a day.
            ++i;
        } else if (c == QLatin1Char('[')) {
            const qsizetype close = format.indexOf(QLatin1Char(']'), i + 1);
            const QString inner = format.mid(i + 1, close < 0 ? -1 : close - i - 1).toLower();
            // [h], [mm], [ss]: elapsed time, still a time format
            if (!inner.isEmpty() && (inner.at(0) == QLatin1Char('h') || inner.at(0) == QLatin1Char('m') ||
                                     inner.at(0) == QLatin1Char('s')))
                out += inner;
            i = close < 0 ? format.size() : close;
        } else if (c == QLatin1Char(';')) {
            break; // the first section decides
        } else {
            out += c.toLower();
        }
    }
    return out;
}

// A format with both parts counts as Date, so date letters are tested first; formatHasTime() tells
// whether "yyyy-mm-dd hh:mm" also shows a time.
DateKind formatStringKind(const QString& format) {
    const QString letters = formatLetters(format);
    // This must come first, since the "e" in "general" would pass for a year below.
    if (letters.isEmpty() || letters == QLatin1String("general") || letters == QLatin1String("@"))
        return DateKind::None;
    // "0.00E+00" loses its "e+" here and ends as None instead of Date.
    QString noExponent = letters;
    noExponent.remove(QLatin1String("e+")).remove(QLatin1String("e-"));
    // "e" is the year in East Asian formats; "E+" is an exponent
    const bool date = noExponent.contains(QLatin1Char('y')) || noExponent.contains(QLatin1Char('d')) ||
                      noExponent.contains(QLatin1Char('e'));
    const bool time = letters.contains(QLatin1Char('h')) || letters.contains(QLatin1Char('s'));
    if (date)
        return DateKind::Date;
    if (time)
        return DateKind::Time;
    // "m" alone or "mmm": a month
    return letters.contains(QLatin1Char('m')) && !letters.contains(QLatin1Char('0')) &&
                   !letters.contains(QLatin1Char('#'))
               ? DateKind::Date
               : DateKind::None;
}

bool formatHasTime(const QString& format) {
    const QString letters = formatLetters(format);
    return letters.contains(QLatin1Char('h')) || letters.contains(QLatin1Char('s'));
}

// Finds formats that show fixed texts in place of the number: "是";;"否" gives three sections, the
// middle one empty. An empty list means the value needs ordinary formatting.
QStringList literalFormatSections(const QString& format) {
    QStringList sections{QString()};
    bool any = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == u'"') {
            const qsizetype end = format.indexOf(u'"', i + 1);
            if (end < 0)
                return {};
            sections.last() += format.mid(i + 1, end - i - 1);
            any = true;
            i = end;
        } else if (c == u'[') { // a colour or condition: shown as nothing
            const qsizetype end = format.indexOf(u']', i + 1);
            if (end < 0)
                return {};
            i = end;
        } else if (c == u';') {
            sections << QString();
        } else if (c != u' ') {
            return {}; // a digit placeholder, "General", a date part…
        }
    }
    return any ? sections : QStringList();
}

// Sections are positive, negative and zero in that order: with 是, empty, 否 the value 1 gives 是, -1
// an empty text and 0 gives 否. Without a section of its own a value takes the first.
QString literalFormatText(const QStringList& sections, double value) {
    if (value < 0 && sections.size() > 1)
        return sections.at(1);
    if (value == 0 && sections.size() > 2)
        return sections.at(2);
    return sections.value(0);
}

// An empty result means no date can be shown: the serial is out of range, or is day 0 of the 1900
// system in a plain date format.
QString serialDateText(double serial, bool date1904, DateKind kind, bool withTime) {
    if (!std::isfinite(serial) || serial < 0 || serial >= 2958466) // past 9999-12-31
        return QString();
    // Rounding to seconds before the split carries into the day: 1.999999 is about 172799.9
    // seconds, becomes 172800 and reads as day 2 at 00:00:00.
    qint64 secondsTotal = qint64(std::llround(serial * 86400.0));
    qint64 days = secondsTotal / 86400;
    const qint64 secs = secondsTotal % 86400;
    const QTime time = QTime(0, 0).addSecs(int(secs));
    // A time below one day stands alone, 0.75 as "18:00:00"; from day 1 on the date goes in front,
    // 1.5 as "1900-01-01 12:00:00".
    if (kind == DateKind::Time && days == 0)
        return time.toString(QStringLiteral("HH:mm:ss"));
    // In the 1900 system, 59 added to 1899-12-31 gives 1900-02-28 and 61 added to 1899-12-30 gives
    // 1900-03-01, with 60 left for the false day between.
    QString dateText;
    if (date1904) {
        dateText = QDate(1904, 1, 1).addDays(days).toString(QStringLiteral("yyyy-MM-dd"));
    } else if (days == 60) {
        dateText = QStringLiteral("1900-02-29"); // the leap day Excel keeps from Lotus 1-2-3
    } else if (days == 0) {
        if (kind != DateKind::Time && !withTime)
            return QString();
        dateText = QStringLiteral("1900-01-00");
    } else {
        // Serial 1 is 1900-01-01; from 61 on the false 1900-02-29 shifts everything by a day.
        dateText = QDate(1899, 12, days < 60 ? 31 : 30).addDays(days).toString(QStringLiteral("yyyy-MM-dd"));
    }
    if (!withTime && kind != DateKind::Time)
        return dateText;
    return dateText + QLatin1Char(' ') + time.toString(QStringLiteral("HH:mm:ss"));
}

} // namespace xls

namespace xls {

// A new ReadError value needs a case here, or the user gets an empty message.
QString readErrorMessage(const QString& path, ReadError kind) {
    const QString name = QDir::toNativeSeparators(path);
    switch (kind) {
    case ReadError::CannotOpen:
        return QStringLiteral("无法打开文件“%1”。").arg(name);
    case ReadError::NotWorkbook:
        return QStringLiteral("文件“%1”不是 Excel 工作簿（.xls 或 .xlsx）。").arg(name);
    case ReadError::Encrypted:
        return QStringLiteral("文件“%1”设有打开密码，无法读取。请在 Excel 中取消密码后再试。").arg(name);
    case ReadError::Damaged:
        return QStringLiteral("文件“%1”已损坏或不完整，无法读取。").arg(name);
    case ReadError::TooOld:
        return QStringLiteral("文件“%1”是 Excel 95 或更早版本的格式，无法读取。请在 Excel 中另存为“Excel "
                              "97-2003 工作簿”后再试。")
            .arg(name);
    case ReadError::NoSheet:
        return QStringLiteral("文件“%1”中没有工作表。").arg(name);
    }
    return QString();
}

QString tooSparseMessage(const QString& path, const TooSparse& where) {
    return QStringLiteral("文件“%1”的第一个工作表中，单元格 %2 离其它数据太远，表格过于稀疏，无法读取。"
                          "请删除多余的单元格后再试。")
        .arg(QDir::toNativeSeparators(path), cellName(where.row, where.col));
}

QString outOfRangeMessage(const QString& path, const CellOutOfRange& where) {
    return QStringLiteral("文件“%1”中的单元格“%2”超出了 Excel 工作表的范围（最多到 XFD 列、第 1048576 "
                          "行），文件可能已损坏。")
        .arg(QDir::toNativeSeparators(path), where.reference.left(40));
}

// Sets *error only on false. The open is a trial: the file closes again on return and its contents
// are not looked at, so a reader must still check its own open.
bool checkReadable(const QString& path, QString* error) {
    const QFileInfo info(path);
    if (!info.exists()) {
        *error = QStringLiteral("找不到文件“%1”。").arg(QDir::toNativeSeparators(path));
        return false;
    }
    if (info.isDir()) {
        *error = readErrorMessage(path, ReadError::NotWorkbook);
        return false;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("无法打开文件“%1”：没有读取权限，或文件正被其他程序独占使用。")
                     .arg(QDir::toNativeSeparators(path));
        return false;
    }
    return true;
}

} // namespace xls

namespace xls {

void RowCollector::sizeHint(quint32 rows, quint32 columns) {
    // Bounded by what a worksheet can hold and by an ordinary import's width, so that a forged count
    // allocates little.
    m_rows.reserve(qsizetype(std::min<quint32>(rows, 65536)));
    m_widthHint = qsizetype(std::min<quint32>({columns, quint32(m_maxColumns), 64}));
}

// Counts from 0. The letters are base 26 without a zero digit, hence the 1 taken off each step:
// column 26 starts as c = 27, gives A, leaves 1 and gives A again, so (0, 26) is AA1.
QString cellName(qint64 row, qint64 col) {
    QString letters;
    for (qint64 c = col + 1; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar(u'A' + int((c - 1) % 26)));
    return letters + QString::number(row + 1);
}

// One cell allows 4,000,128 slots, a million cells about 68 million. The exception carries the
// position for tooSparseMessage(), and whoever fills the collector has to catch it.
void RowCollector::grow(int row, int col) {
    // Room for every cell read plus generous padding; past that the sheet is mostly holes.
    constexpr quint64 kFreeSlots = 4'000'000;
    if (m_slots > kFreeSlots + 64 * (m_cells + 1))
        throw TooSparse{row, col};
}

// Call once, at the end: the rows are moved out and the counters are not reset.
QList<QStringList> RowCollector::take() {
    // Only rows at the end go; an empty row between others stays, so the rows after it keep their
    // positions.
    while (!m_rows.isEmpty() && m_rows.last().isEmpty())
        m_rows.removeLast();
    // Padding costs a QString per missing cell: a forged sheet with one cell at the far corner would ask
    // for sixteen million of them. Ragged rows are fine for every reader of the result, so only pad when
    // it adds no more cells than the sheet holds (or a few thousand for small sheets).
    const quint64 padded = quint64(m_rows.size()) * quint64(m_width);
    // min() keeps the unsigned difference from wrapping. 1000 rows of 50 with 10,000 cells add
    // 40,000 and are padded; 100,000 rows of 20 with 500,000 cells would add 1,500,000 and stay
    // ragged.
    if (padded - std::min(padded, m_cells) <= std::max<quint64>(m_cells, 65'536)) {
        for (QStringList& r : m_rows)
            if (r.size() != m_width)
                r.resize(m_width);
    } else {
        for (QStringList& r : m_rows)
            while (!r.isEmpty() && r.last().isEmpty())
                r.removeLast();
    }
    return std::move(m_rows);
}

} // namespace xls
