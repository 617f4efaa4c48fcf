#include "toolkit/xls/XlsWriter.h"

#include "toolkit/xls/XlsCommon.h"

#include <QFileInfo>
#include <QHash>
#include <QtEndian>

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-output.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <unistd.h>
#include <vector>

namespace {

// Longest record body BIFF8 allows; longer data goes on in CONTINUE records.
constexpr int MaxRecordData = 8224;

// About 25 MB of lookup; see SharedStrings.
constexpr qsizetype RememberedStrings = 1 << 18;

enum RecordId : quint16 {
    RecEof = 0x000A,
    RecPrecision = 0x000E,
    RecDateMode = 0x0022,
    RecFont = 0x0031,
    RecWindow1 = 0x003D,
    RecContinue = 0x003C,
    RecCodePage = 0x0042,
    RecDefColWidth = 0x0055,
    RecColInfo = 0x007D,
    RecBoundSheet = 0x0085,
    RecXf = 0x00E0,
    RecSst = 0x00FC,
    RecLabelSst = 0x00FD,
    RecExtSst = 0x00FF,
    RecDimensions = 0x0200,
    RecNumber = 0x0203,
    RecWindow2 = 0x023E,
    RecStyle = 0x0293,
    RecFormat = 0x041E,
    RecBof = 0x0809,
};

// XF 0-14 are the style records every workbook carries, 15 the default cell format.
constexpr quint16 XfText = 15;
constexpr quint16 XfHeader = 16;
constexpr quint16 XfAmount = 17;
constexpr quint16 AmountFormat = 164; // first number for a workbook's own formats

inline char* grow(QByteArray& b, qsizetype n) {
    const qsizetype at = b.size();
    b.resize(at + n);
    return b.data() + at;
}
inline void put8(QByteArray& b, quint8 v) {
    b.append(char(v));
}
inline void put16(QByteArray& b, quint16 v) {
    qToLittleEndian(v, grow(b, 2));
}
inline void put32(QByteArray& b, quint32 v) {
    qToLittleEndian(v, grow(b, 4));
}
inline void putDouble(QByteArray& b, double d) {
    quint64 u;
    std::memcpy(&u, &d, 8);
    put32(b, quint32(u));
    put32(b, quint32(u >> 32));
}

bool fitsLatin1(const QChar* p, qsizetype n) {
    for (qsizetype i = 0; i < n; ++i)
        if (p[i].unicode() > 0xFF)
            return false;
    return true;
}

// BIFF8 keeps a Latin-1 text as one byte a character ("compressed"), anything else as UTF-16LE.
void putChars(QByteArray& b, const QChar* p, qsizetype n, bool compressed) {
    const qsizetype at = b.size();
    b.resize(at + n * (compressed ? 1 : 2));
    char* out = b.data() + at;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = p[i].unicode();
        if (compressed) {
            *out++ = char(u);
        } else {
            *out++ = char(u & 0xFF);
            *out++ = char(u >> 8);
        }
    }
}

void putRecord(QByteArray& out, quint16 id, const QByteArray& data) {
    put16(out, id);
    put16(out, quint16(data.size()));
    out.append(data);
}

QByteArray fontRecord(bool bold) {
    QByteArray f;
    put16(f, 220);          // 11 pt in twips
    put16(f, bold ? 1 : 0); // older readers look at this bit rather than the weight
    put16(f, 0x7FFF);       // automatic colour
    put16(f, bold ? 700 : 400);
    put16(f, 0);
    put8(f, 0);
    put8(f, 0);
    put8(f, 0x86); // GB2312 character set
    put8(f, 0);
    const QString name = QStringLiteral("宋体");
    put8(f, quint8(name.size()));
    put8(f, 1);
    putChars(f, name.constData(), name.size(), false);
    return f;
}

QByteArray xfRecord(quint16 font, quint16 format, bool style, quint8 align, quint8 usedAttributes) {
    QByteArray x;
    put16(x, font);
    put16(x, format);
    put16(x, style ? 0xFFF5 : 0x0001); // locked; a style has no parent, a cell format has style 0
    put8(x, align);
    put8(x, 0);
    put8(x, 0);
    put8(x, usedAttributes);
    put32(x, 0);
    put32(x, 0);
    put16(x, 0x20C0); // default pattern colours 64 and 65
    return x;
}

// A file opened by openScratchFile, written through a buffer.
class Scratch {
public:
    ~Scratch() {
        if (m_file)
            std::fclose(m_file);
    }
    bool open(const QString& folder) { return m_file || (m_file = xls::openScratchFile(folder, &m_error)); }
    bool write(const char* p, size_t n) {
        if (m_error)
            return false;
        if (std::fwrite(p, 1, n, m_file) != n) {
            m_error = errno ? errno : EIO;
            return false;
        }
        m_size += n;
        return true;
    }
    bool write(const QByteArray& b) { return write(b.constData(), size_t(b.size())); }
    bool patch(long offset, const QByteArray& b) {
        if (m_error)
            return false;
        if (std::fseek(m_file, offset, SEEK_SET) != 0 ||
            std::fwrite(b.constData(), 1, b.size(), m_file) != size_t(b.size()) ||
            std::fseek(m_file, 0, SEEK_END) != 0) {
            m_error = errno ? errno : EIO;
            return false;
        }
        return true;
    }
    // Hands [from, from + length) to `sink`; returns false with error() set when reading fails, and
    // false with error() 0 when the sink refused the data.
    template <typename Sink> bool copy(quint64 from, quint64 length, Sink sink) {
        if (m_error)
            return false;
        if (std::fflush(m_file) != 0 || std::fseek(m_file, long(from), SEEK_SET) != 0) {
            m_error = errno ? errno : EIO;
            return false;
        }
        std::vector<char> buf(1 << 16);
        while (length > 0) {
            const size_t want = size_t(std::min<quint64>(length, buf.size()));
            if (std::fread(buf.data(), 1, want, m_file) != want) {
                m_error = errno ? errno : EIO;
                return false;
            }
            if (!sink(buf.data(), want))
                return false;
            length -= want;
        }
        return std::fseek(m_file, 0, SEEK_END) == 0;
    }
    quint64 size() const { return m_size; }
    int error() const { return m_error; }

private:
    std::FILE* m_file = nullptr;
    quint64 m_size = 0;
    int m_error = 0;
};

// The workbook-wide shared string table, built in a scratch file as strings arrive, already cut into
// SST and CONTINUE records.
//
// In BIFF8 the SST sits in the workbook globals, ahead of every sheet, and its indexes are global, so
// its strings are kept in a scratch file until the sheets are done. Only the lookup that finds repeated
// texts lives in memory, and one covering the whole workbook would grow with a million-row export. The
// lookup is therefore kept across sheets only while it stays small, and emptied when a sheet starts
// once it holds more than RememberedStrings texts. A workbook with one sheet, or with fewer distinct
// texts than that, gets each text exactly once, as Excel writes it; beyond that a text met again on a
// later sheet gets a second entry. LABELSST cells find theirs by index, so the repeat costs file size,
// and memory stays at what one sheet needs plus that fixed allowance.
class SharedStrings {
public:
    bool open(const QString& folder) {
        if (!m_file.open(folder))
            return false;
        if (m_record.isEmpty())
            m_record = QByteArray(8, '\0'); // total and unique counts, filled in by close()
        return true;
    }

    void newSheet() {
        if (m_index.size() > RememberedStrings)
            m_index = QHash<QString, quint32>();
    }

    quint32 add(const QString& s) {
        ++m_total;
        const auto it = m_index.constFind(s);
        if (it != m_index.cend())
            return it.value();
        const quint32 id = m_unique++;
        m_index.insert(s, id);
        append(s, id);
        return id;
    }

    bool close() {
        if (!m_record.isEmpty())
            flushRecord();
        QByteArray counts;
        put32(counts, m_total);
        put32(counts, m_unique);
        return m_file.patch(4, counts);
    }

    quint64 byteSize() const { return m_file.size(); }
    Scratch& file() { return m_file; }

    // EXTSST: where every dsst-th string starts, so that Excel can find a string without walking the table.
    QByteArray extSst(quint64 sstStreamPos) const {
        QByteArray e;
        put16(e, quint16(m_stride));
        for (const Bucket& b : m_buckets) {
            put32(e, quint32(sstStreamPos + b.pos));
            put16(e, b.offsetInRecord);
            put16(e, 0);
        }
        QByteArray rec;
        putRecord(rec, RecExtSst, e);
        return rec;
    }

private:
    struct Bucket {
        quint64 pos;            // from the start of the SST record's header
        quint16 offsetInRecord; // from the start of the header of the record the string starts in
    };

    void append(const QString& s, quint32 id) {
        const bool compressed = fitsLatin1(s.constData(), s.size());
        const int perChar = compressed ? 1 : 2;
        const qsizetype n = s.size();
        // A string's header (length and options) is never split, and it takes at least one character along.
        if (m_record.size() + 3 + (n ? perChar : 0) > MaxRecordData)
            flushRecord();
        if (id % m_stride == 0)
            noteBucket();
        put16(m_record, quint16(n));
        put8(m_record, compressed ? 0 : 1);
        qsizetype done = 0;
        for (;;) {
            const qsizetype room = (MaxRecordData - m_record.size()) / perChar;
            const qsizetype take = std::min(room, n - done);
            putChars(m_record, s.constData() + done, take, compressed);
            done += take;
            if (done == n)
                break;
            flushRecord();
            // Characters that go on in a CONTINUE record restart with an options byte of their own.
            put8(m_record, compressed ? 0 : 1);
        }
    }

    // Excel reads at most 128 buckets; rather than knowing the final count in advance, every second
    // bucket is dropped and the bucket size doubled whenever that many are exceeded.
    void noteBucket() {
        m_buckets.push_back({m_file.size() + 4 + quint64(m_record.size()), quint16(4 + m_record.size())});
        if (m_buckets.size() > 128) {
            std::vector<Bucket> kept;
            kept.reserve(m_buckets.size() / 2 + 1);
            for (size_t i = 0; i < m_buckets.size(); i += 2)
                kept.push_back(m_buckets[i]);
            m_buckets.swap(kept);
            m_stride *= 2;
        }
    }

    void flushRecord() {
        QByteArray header;
        put16(header, m_first ? RecSst : RecContinue);
        put16(header, quint16(m_record.size()));
        m_file.write(header);
        m_file.write(m_record);
        m_record.clear();
        m_first = false;
    }

    Scratch m_file;
    QByteArray m_record;
    bool m_first = true;
    quint32 m_total = 0;
    quint32 m_unique = 0;
    QHash<QString, quint32> m_index;
    std::vector<Bucket> m_buckets;
    quint32 m_stride = 8;
};

struct SheetInfo {
    QString name;
    quint64 cellsFrom = 0;
    quint64 cellsTo = 0;
    quint32 rows = 0;
};

class GsfSink {
public:
    explicit GsfSink(GsfOutput* out) : m_out(out) {}
    bool operator()(const char* p, size_t n) {
        errno = 0;
        if (!gsf_output_write(m_out, n, reinterpret_cast<const guint8*>(p))) {
            m_errno = errno ? errno : EIO;
            return false;
        }
        return true;
    }
    bool write(const QByteArray& b) { return (*this)(b.constData(), size_t(b.size())); }
    int error() const { return m_errno; }

private:
    GsfOutput* m_out;
    int m_errno = 0;
};

} // namespace

class XlsWriter::Impl {
public:
    explicit Impl(const QString& path) : m_path(path), m_folder(QFileInfo(path).absolutePath()) {}

    bool ready() {
        if (m_error)
            return false;
        if (!m_cells.open(m_folder) || !m_sst.open(m_folder)) {
            m_error = m_cells.error() ? m_cells.error() : m_sst.file().error();
            return false;
        }
        return true;
    }

    void setColumns(const QList<XlsColumn>& columns) {
        m_tooWide = columns.size() > MaxColumns;
        m_columns = columns.mid(0, MaxColumns);
        m_sheets.clear();
        if (ready())
            startSheet();
    }

    void addRow(const QVariantList& cells) {
        if (m_finished)
            return;
        if (m_sheets.isEmpty()) {
            if (m_columns.isEmpty())
                m_columns = QList<XlsColumn>(std::min<qsizetype>(cells.size(), MaxColumns));
            if (!ready())
                return;
            startSheet();
        }
        if (m_error)
            return;
        if (m_row > quint32(MaxDataRowsPerSheet))
            startSheet();
        const qsizetype n = std::min(cells.size(), m_columns.size());
        for (qsizetype c = 0; c < n; ++c) {
            const XlsColumn& column = m_columns.at(c);
            const xls::CellValue v = xls::classifyCell(cells.at(c), column.number || column.integer);
            if (v.kind == xls::CellValue::Number)
                number(quint16(c), v.number, column.integer ? XfText : XfAmount);
            else if (v.kind == xls::CellValue::Text)
                label(quint16(c), XfText, v.text);
        }
        ++m_row;
        if (m_buffer.size() >= (1 << 16))
            flushCells();
    }

    bool finish(QString* error) {
        if (m_finished)
            return fail(error, EINVAL); // the scratch data went into the first file
        m_finished = true;
        if (m_tooWide) {
            if (error)
                *error = xls::tooManyColumnsMessage(m_path, MaxColumns, false);
            return false;
        }
        if (m_sheets.isEmpty() && ready())
            startSheet();
        if (!m_sheets.isEmpty())
            closeSheet();
        flushCells();
        if (!m_error && !m_sst.close())
            m_error = m_sst.file().error();
        if (!m_error && m_cells.error())
            m_error = m_cells.error();
        if (m_error)
            return fail(error, m_error);

        const QByteArray head = globalsHead();
        quint64 boundSheetsSize = 0;
        for (const SheetInfo& s : m_sheets)
            boundSheetsSize += 4 + 8 + 2 * quint64(s.name.size());
        const quint64 sstPos = quint64(head.size()) + boundSheetsSize;
        const QByteArray extSst = m_sst.extSst(sstPos);
        const quint64 globalsSize = sstPos + m_sst.byteSize() + quint64(extSst.size()) + 4;

        QByteArray boundSheets;
        QList<QByteArray> sheetHeads, sheetTails;
        quint64 pos = globalsSize;
        for (int i = 0; i < m_sheets.size(); ++i) {
            const SheetInfo& s = m_sheets.at(i);
            QByteArray b;
            put32(b, quint32(pos));
            put8(b, 0); // visible
            put8(b, 0); // worksheet
            put8(b, quint8(s.name.size()));
            put8(b, 1);
            putChars(b, s.name.constData(), s.name.size(), false);
            putRecord(boundSheets, RecBoundSheet, b);
            sheetHeads.append(sheetHead(s));
            sheetTails.append(sheetTail(i == 0));
            pos += quint64(sheetHeads.last().size()) + (s.cellsTo - s.cellsFrom) +
                   quint64(sheetTails.last().size());
        }
        if (pos > 0xFFFFFFFFull) // BOUNDSHEET offsets are 32 bits
            return fail(error, EFBIG);

        xls::ReplacementFile target(m_path);
        if (!target.open())
            return fail(error, target.error());
        const int fd = ::dup(target.fd());
        std::FILE* fp = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
        if (!fp) {
            const int err = errno;
            if (fd >= 0)
                ::close(fd);
            return fail(error, err);
        }
        std::setvbuf(fp, nullptr, _IOFBF, 1 << 16);

        int err = 0;
        GsfOutput* sink = gsf_output_stdio_new_FILE(target.tempName().constData(), fp, TRUE);
        GsfOutfile* ole = sink ? gsf_outfile_msole_new(sink) : nullptr;
        GsfOutput* stream = ole ? gsf_outfile_new_child(ole, "Workbook", FALSE) : nullptr;
        if (!stream) {
            err = EIO;
        } else {
            GsfSink out(stream);
            QByteArray eof;
            putRecord(eof, RecEof, QByteArray());
            bool ok = out.write(head) && out.write(boundSheets) &&
                      m_sst.file().copy(0, m_sst.byteSize(), std::ref(out)) && out.write(extSst) &&
                      out.write(eof);
            for (int i = 0; ok && i < m_sheets.size(); ++i) {
                const SheetInfo& s = m_sheets.at(i);
                ok = out.write(sheetHeads.at(i)) &&
                     m_cells.copy(s.cellsFrom, s.cellsTo - s.cellsFrom, std::ref(out)) &&
                     out.write(sheetTails.at(i));
            }
            // Writers whose files Excel is known to open keep the workbook stream out of the OLE2
            // "mini stream" by padding it to 4,096 bytes; readers stop at the last EOF.
            if (ok && pos < 4096)
                ok = out.write(QByteArray(int(4096 - pos), '\0'));
            if (!ok)
                err = out.error() ? out.error()
                                  : (m_sst.file().error() ? m_sst.file().error() : m_cells.error());
            errno = 0;
            if (!gsf_output_close(stream) && !err)
                err = errno ? errno : EIO;
        }
        errno = 0;
        if (ole && !gsf_output_close(GSF_OUTPUT(ole)) && !err)
            err = errno ? errno : EIO;
        errno = 0;
        if (sink && !gsf_output_is_closed(sink) && !gsf_output_close(sink) && !err)
            err = errno ? errno : EIO;
        if (stream)
            g_object_unref(stream);
        if (ole)
            g_object_unref(ole);
        if (sink)
            g_object_unref(sink);
        if (std::fflush(fp) != 0 && !err)
            err = errno;
        if (std::fclose(fp) != 0 && !err)
            err = errno;
        if (err)
            return fail(error, err);
        if (!target.commit())
            return fail(error, target.error());
        return true;
    }

    QString m_baseName;

private:
    bool fail(QString* error, int err) {
        if (error)
            *error = xls::saveErrorMessage(m_path, err);
        return false;
    }

    void startSheet() {
        if (!m_sheets.isEmpty())
            closeSheet();
        SheetInfo s;
        s.name = xls::sheetName(m_baseName, int(m_sheets.size()) + 1);
        s.cellsFrom = m_cellBytes;
        m_sheets.append(s);
        m_sst.newSheet();
        m_row = 0;
        for (qsizetype c = 0; c < m_columns.size(); ++c)
            if (!m_columns.at(c).caption.isEmpty())
                label(quint16(c), XfHeader, m_columns.at(c).caption.left(xls::MaxCellChars));
        m_row = 1;
    }

    void closeSheet() {
        SheetInfo& s = m_sheets.last();
        s.cellsTo = m_cellBytes;
        s.rows = m_row;
    }

    void label(quint16 col, quint16 xf, const QString& text) {
        const quint32 id = m_sst.add(text);
        put16(m_buffer, RecLabelSst);
        put16(m_buffer, 10);
        put16(m_buffer, quint16(m_row));
        put16(m_buffer, col);
        put16(m_buffer, xf);
        put32(m_buffer, id);
        m_cellBytes += 14;
    }

    void number(quint16 col, double value, quint16 xf) {
        put16(m_buffer, RecNumber);
        put16(m_buffer, 14);
        put16(m_buffer, quint16(m_row));
        put16(m_buffer, col);
        put16(m_buffer, xf);
        putDouble(m_buffer, value);
        m_cellBytes += 18;
    }

    void flushCells() {
        if (!m_buffer.isEmpty() && !m_error && !m_cells.write(m_buffer))
            m_error = m_cells.error();
        m_buffer.clear();
        if (!m_error && m_sst.file().error())
            m_error = m_sst.file().error();
    }

    QByteArray globalsHead() const {
        QByteArray g, b;
        putRecord(g, RecBof, bof(0x0005));
        b.clear();
        put16(b, 1200); // UTF-16 throughout
        putRecord(g, RecCodePage, b);
        b.clear();
        for (quint16 v : {0, 0, 0x4000, 0x2000, 0x0038, 0, 0, 1, 600})
            put16(b, v);
        putRecord(g, RecWindow1, b);
        b.clear();
        put16(b, 0); // dates count from 1900
        putRecord(g, RecDateMode, b);
        b.clear();
        put16(b, 1); // full precision
        putRecord(g, RecPrecision, b);
        // Font number 4 does not exist in BIFF, so the bold fifth record is number 5.
        for (int i = 0; i < 4; ++i)
            putRecord(g, RecFont, fontRecord(false));
        putRecord(g, RecFont, fontRecord(true));
        b.clear();
        put16(b, AmountFormat);
        put16(b, 4);
        put8(b, 0);
        b.append("0.00");
        putRecord(g, RecFormat, b);
        putRecord(g, RecXf, xfRecord(0, 0, true, 0x20, 0x00));
        for (int i = 1; i < 15; ++i)
            putRecord(g, RecXf, xfRecord(0, 0, true, 0x20, 0xF4));
        putRecord(g, RecXf, xfRecord(0, 0, false, 0x20, 0x00));            // XfText
        putRecord(g, RecXf, xfRecord(5, 0, false, 0x22, 0x18));            // XfHeader: bold, centred
        putRecord(g, RecXf, xfRecord(0, AmountFormat, false, 0x20, 0x04)); // XfAmount
        b.clear();
        put16(b, 0x8000); // built-in style "Normal" on XF 0
        put8(b, 0);
        put8(b, 0xFF);
        putRecord(g, RecStyle, b);
        return g;
    }

    static QByteArray bof(quint16 type) {
        QByteArray b;
        put16(b, 0x0600);
        put16(b, type);
        put16(b, 0x0DBB);
        put16(b, 0x07CC);
        put32(b, 0);
        put32(b, 0x0006);
        return b;
    }

    QByteArray sheetHead(const SheetInfo& s) const {
        QByteArray h, b;
        putRecord(h, RecBof, bof(0x0010));
        put16(b, 8);
        putRecord(h, RecDefColWidth, b);
        for (qsizetype c = 0; c < m_columns.size(); ++c) {
            b.clear();
            const double w = std::clamp(m_columns.at(c).widthChars, 0.0, 255.0);
            put16(b, quint16(c));
            put16(b, quint16(c));
            put16(b, quint16(w * 256 + 0.5));
            put16(b, XfText);
            put16(b, 0);
            put16(b, 0);
            putRecord(h, RecColInfo, b);
        }
        b.clear();
        put32(b, 0);
        put32(b, s.rows);
        put16(b, 0);
        put16(b, quint16(m_columns.size()));
        put16(b, 0);
        putRecord(h, RecDimensions, b);
        return h;
    }

    static QByteArray sheetTail(bool first) {
        QByteArray t, b;
        // Grid, headings, zeros, automatic grid colour, outline symbols; the first sheet is the active one.
        put16(b, first ? 0x06B6 : 0x00B6);
        put16(b, 0);
        put16(b, 0);
        put16(b, 64);
        put16(b, 0);
        put16(b, 0);
        put16(b, 0);
        put32(b, 0);
        putRecord(t, RecWindow2, b);
        putRecord(t, RecEof, QByteArray());
        return t;
    }

    QString m_path;
    QString m_folder;
    QList<XlsColumn> m_columns;
    QList<SheetInfo> m_sheets;
    Scratch m_cells;
    SharedStrings m_sst;
    QByteArray m_buffer;
    quint64 m_cellBytes = 0;
    quint32 m_row = 0;
    int m_error = 0;
    bool m_finished = false;
    bool m_tooWide = false;
};

XlsWriter::XlsWriter(const QString& path) : d(std::make_unique<Impl>(path)) {}
XlsWriter::~XlsWriter() = default;

void XlsWriter::setSheetName(const QString& name) {
    d->m_baseName = name;
}

void XlsWriter::setColumns(const QList<XlsColumn>& columns) {
    d->setColumns(columns);
}

void XlsWriter::addRow(const QVariantList& cells) {
    d->addRow(cells);
}

bool XlsWriter::finish(QString* error) {
    return d->finish(error);
}
