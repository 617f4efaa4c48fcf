#include "toolkit/xls/XlsReader.h"

#include "toolkit/xls/XlsCommon.h"

#include <QFile>
#include <QHash>
#include <QtEndian>

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

enum RecordId : quint16 {
    RecFormula = 0x0006,
    RecEof = 0x000A,
    RecDateMode = 0x0022,
    RecFilePass = 0x002F,
    RecContinue = 0x003C,
    RecBoundSheet = 0x0085,
    RecMulRk = 0x00BD,
    RecMulBlank = 0x00BE,
    RecRString = 0x00D6,
    RecXf = 0x00E0,
    RecSst = 0x00FC,
    RecLabelSst = 0x00FD,
    RecDimensions = 0x0200,
    RecBlank = 0x0201,
    RecNumber = 0x0203,
    RecLabel = 0x0204,
    RecBoolErr = 0x0205,
    RecString = 0x0207,
    RecArray = 0x0221,
    RecTable = 0x0236,
    RecRk = 0x027E,
    RecShrFmla = 0x04BC,
    RecFormat = 0x041E,
    RecBof = 0x0809,
};

// Thrown for anything that does not add up; every read checks its bounds first.
struct Damaged {};
struct Encrypted {};
struct TooOld {};
struct NoSheet {};

// A record's data and the CONTINUE records after it, as views into the stream's buffer: valid until the
// next call of RecordStream::next().
struct Record {
    quint16 id = 0;
    std::vector<QByteArrayView> parts; // kept between records, so clearing it frees nothing
    QByteArrayView data() const { return parts.front(); }
};

// Records of the workbook stream, each with the CONTINUE records that follow it. The stream is read in
// large pieces and records are handed out as views, so that a sheet of a million cells costs neither a
// library call nor an allocation per record.
class RecordStream {
public:
    explicit RecordStream(GsfInput* in) : m_in(in), m_size(quint64(gsf_input_size(in))) {}

    // False at the end of the stream.
    Q_ALWAYS_INLINE bool next(Record* r) {
        // Most records stand alone, with the next header already in the buffer and no CONTINUE.
        const quint64 start = m_next;
        if (start >= m_bufStart && start + 4 <= m_bufEnd) [[likely]] {
            const uchar* h = m_data + (start - m_bufStart);
            const quint16 len = qFromLittleEndian<quint16>(h + 2);
            if (start + 8 + len <= m_bufEnd && qFromLittleEndian<quint16>(h + 4 + len) != RecContinue) {
                m_recordPos = start;
                r->id = qFromLittleEndian<quint16>(h);
                r->parts.clear();
                r->parts.emplace_back(h + 4, len);
                m_next = start + 4 + len;
                return true;
            }
        }
        return nextSlow(r);
    }

    Q_NEVER_INLINE bool nextSlow(Record* r) {
        // Some writers pad the stream after the last EOF; fewer than four bytes cannot be a record.
        if (m_size - m_next < 4)
            return false;
        const quint64 start = m_next;
        m_recordPos = start;
        const uchar* h = window(start, start + 4);
        r->id = qFromLittleEndian<quint16>(h);
        const quint16 len = qFromLittleEndian<quint16>(h + 2);
        if (m_size - start - 4 < len)
            throw Damaged();
        quint64 at = start + 4 + len;
        r->parts.clear();
        // Most records stand alone: the next header is already in the buffer and is no CONTINUE.
        if (m_size - at < 4 ||
            (at + 4 <= m_bufEnd && qFromLittleEndian<quint16>(h + 4 + len) != RecContinue)) {
            if (at > m_bufEnd)
                h = window(start, at);
            r->parts.emplace_back(h + 4, len);
            m_next = at;
            return true;
        }
        m_spans.clear();
        while (m_size - at >= 4) {
            const uchar* c = window(start, at + 4) + (at - start);
            if (qFromLittleEndian<quint16>(c) != RecContinue)
                break;
            const quint16 more = qFromLittleEndian<quint16>(c + 2);
            if (m_size - at - 4 < more)
                throw Damaged();
            m_spans.push_back({at + 4, more});
            at += 4 + quint64(more);
        }
        const uchar* base = window(start, at);
        r->parts.emplace_back(base + 4, len);
        for (const auto& [offset, size] : m_spans)
            r->parts.emplace_back(base + (offset - start), size);
        m_next = at;
        return true;
    }

    // Where the record last returned by next() starts.
    quint64 recordPos() const { return m_recordPos; }

    void seek(quint64 pos) {
        if (pos > m_size)
            throw Damaged();
        m_next = pos;
    }

private:
    static constexpr quint64 Chunk = 1 << 20;

    // Makes the stream's bytes [from, to) resident and returns where `from` is.
    const uchar* window(quint64 from, quint64 to) {
        if (from >= m_bufStart && to <= m_bufEnd) [[likely]]
            return m_data + (from - m_bufStart);
        return refill(from, to);
    }

    // Reads afresh from `from`: at least a chunk, more when one record with its CONTINUEs is longer.
    Q_NEVER_INLINE const uchar* refill(quint64 from, quint64 to) {
        if (to > m_size)
            throw Damaged();
        const quint64 want = std::min(std::max(to - from, Chunk), m_size - from);
        m_buf.resize(qsizetype(want));
        if (gsf_input_seek(m_in, gsf_off_t(from), G_SEEK_SET) ||
            !gsf_input_read(m_in, size_t(want), reinterpret_cast<guint8*>(m_buf.data())))
            throw Damaged();
        m_bufStart = from;
        m_bufEnd = from + want;
        m_data = reinterpret_cast<const uchar*>(m_buf.constData());
        return m_data;
    }

    GsfInput* m_in;
    quint64 m_size;
    std::vector<std::pair<quint64, quint16>> m_spans; // data offset and length of a record and its CONTINUEs
    QByteArray m_buf;
    const uchar* m_data = nullptr;
    quint64 m_bufStart = 0;
    quint64 m_bufEnd = 0;
    quint64 m_next = 0;
    quint64 m_recordPos = 0;
};

// Reads a record's data and its CONTINUE records as one sequence, with BIFF8's rule that characters of a
// string going on in the next record restart with an options byte there.
class Reader {
public:
    explicit Reader(const Record& r) : m_parts(r.parts) {}

    bool atEnd() {
        while (m_pos >= m_parts[m_part].size()) {
            if (m_part + 1 >= qsizetype(m_parts.size()))
                return true;
            ++m_part;
            m_pos = 0;
        }
        return false;
    }

    Q_ALWAYS_INLINE quint8 u8() {
        if (m_pos < m_parts[m_part].size()) [[likely]]
            return quint8(m_parts[m_part][m_pos++]);
        return u8Slow();
    }
    Q_ALWAYS_INLINE quint16 u16() {
        if (m_pos + 2 <= m_parts[m_part].size()) [[likely]] {
            const quint16 v = qFromLittleEndian<quint16>(m_parts[m_part].data() + m_pos);
            m_pos += 2;
            return v;
        }
        return u16Slow();
    }
    Q_ALWAYS_INLINE quint32 u32() {
        if (m_pos + 4 <= m_parts[m_part].size()) [[likely]] {
            const quint32 v = qFromLittleEndian<quint32>(m_parts[m_part].data() + m_pos);
            m_pos += 4;
            return v;
        }
        return u32Slow();
    }
    double f64() {
        const quint64 lo = u32();
        const quint64 u = lo | (quint64(u32()) << 32);
        double d;
        std::memcpy(&d, &u, 8);
        return d;
    }

    void skip(quint64 n) {
        while (n > 0) {
            if (atEnd())
                throw Damaged();
            const quint64 here = std::min<quint64>(n, quint64(m_parts[m_part].size() - m_pos));
            m_pos += qsizetype(here);
            n -= here;
        }
    }

    // XLUnicodeString and its relatives: `lengthBytes` 1 or 2, then options, optional rich-text and
    // phonetic sizes, characters, and the rich-text and phonetic data that are skipped. With `keep` false
    // the string is only stepped over.
    QString string(int lengthBytes, bool keep = true) {
        const int cch = lengthBytes == 1 ? u8() : u16();
        const quint8 options = u8();
        const quint16 runs = (options & 0x08) ? u16() : 0;
        const quint32 extSize = (options & 0x04) ? u32() : 0;
        QString s = chars(cch, options & 0x01, keep);
        skip(quint64(runs) * 4 + extSize);
        return s;
    }

private:
    // A value cut by the end of a part goes on in the next one.
    Q_NEVER_INLINE quint8 u8Slow() {
        if (atEnd())
            throw Damaged();
        return quint8(m_parts[m_part][m_pos++]);
    }
    Q_NEVER_INLINE quint16 u16Slow() {
        const quint16 lo = u8();
        return quint16(lo | (u8() << 8));
    }
    Q_NEVER_INLINE quint32 u32Slow() {
        const quint32 lo = u16();
        return lo | (quint32(u16()) << 16);
    }

    QString chars(int cch, bool wide, bool keep) {
        QString s(keep ? cch : 0, Qt::Uninitialized);
        QChar* out = s.data();
        int left = cch;
        while (left > 0) {
            if (m_pos >= m_parts[m_part].size()) {
                if (m_part + 1 >= qsizetype(m_parts.size()))
                    throw Damaged();
                ++m_part;
                m_pos = 0;
                wide = u8() & 0x01;
            }
            const QByteArrayView part = m_parts[m_part];
            const qsizetype avail = (part.size() - m_pos) / (wide ? 2 : 1);
            if (avail == 0)
                throw Damaged(); // half a UTF-16 character
            const int take = int(std::min<qsizetype>(avail, left));
            const uchar* p = reinterpret_cast<const uchar*>(part.data()) + m_pos;
            if (keep) {
                if (wide) {
                    for (int i = 0; i < take; ++i)
                        *out++ = QChar(char16_t(p[2 * i] | (p[2 * i + 1] << 8)));
                } else {
                    for (int i = 0; i < take; ++i)
                        *out++ = QChar(char16_t(p[i]));
                }
            }
            m_pos += take * (wide ? 2 : 1);
            left -= take;
        }
        return s;
    }

    const std::vector<QByteArrayView>& m_parts;
    qsizetype m_part = 0;
    qsizetype m_pos = 0;
};

struct CellFormat {
    xls::DateKind kind = xls::DateKind::None;
    bool withTime = false;
    QStringList literal; // the texts of a format that shows no number
};

class BiffReader {
public:
    BiffReader(GsfInput* in, NumberText numbers) : m_stream(in), m_numbers(numbers) {}

    QList<QStringList> read() {
        readGlobals();
        if (!m_sheetFound)
            throw NoSheet();
        m_stream.seek(m_sheetPos);
        Record r;
        if (!m_stream.next(&r) || r.id != RecBof)
            throw Damaged();
        readSheet();
        resolveSharedStrings();
        return m_sheet.take();
    }

private:
    void checkBof(const Record& r) {
        Reader in(r);
        const quint16 version = in.u16();
        if (version != 0x0600)
            throw TooOld();
    }

    void readGlobals() {
        Record r;
        if (!m_stream.next(&r) || r.id != RecBof)
            throw Damaged();
        if (r.data().size() < 4)
            throw Damaged();
        checkBof(r);
        while (m_stream.next(&r)) {
            Reader in(r);
            switch (r.id) {
            case RecFilePass:
                throw Encrypted();
            case RecDateMode:
                m_date1904 = in.u16() == 1;
                break;
            case RecFormat: {
                const quint16 id = in.u16();
                m_formats.insert(id, in.string(2));
                break;
            }
            case RecXf: {
                in.u16();
                m_xfFormats.append(in.u16());
                break;
            }
            case RecBoundSheet: {
                const quint32 pos = in.u32();
                in.u8();
                const quint8 type = in.u8();
                if (type == 0 && !m_sheetFound) {
                    m_sheetFound = true;
                    m_sheetPos = pos;
                }
                break;
            }
            case RecSst: {
                m_sstPos = m_stream.recordPos();
                // Every string takes at least three bytes, which bounds the count worth believing.
                quint64 bytes = 0;
                for (const QByteArrayView& part : r.parts)
                    bytes += quint64(part.size());
                in.u32();
                m_sstUses.assign(size_t(std::min<quint64>(in.u32(), bytes / 3)), 0);
                break;
            }
            case RecEof:
                resolveFormats();
                return;
            default:
                break;
            }
        }
        throw Damaged(); // no EOF: cut short
    }

    // The shared string table holds the texts of every sheet; only those the first sheet uses are kept, so
    // reading an import does not cost the memory of a whole million-row workbook's texts. Cells using one
    // string share one QString.
    void resolveSharedStrings() {
        if (m_sstCells.empty())
            return;
        m_stream.seek(m_sstPos);
        Record r;
        if (!m_stream.next(&r) || r.id != RecSst)
            throw Damaged();
        Reader in(r);
        in.skip(8);
        // Read up to the last string a cell uses; then, for each used one, where it lands in `texts`.
        size_t last = m_sstUses.size();
        while (last > 0 && m_sstUses[last - 1] == 0)
            --last;
        std::vector<quint32> slot(last, 0);
        QList<QString> texts;
        for (size_t i = 0; i < last; ++i) {
            const bool keep = m_sstUses[i] > 0;
            QString s = in.string(2, keep);
            if (keep) {
                slot[i] = quint32(texts.size());
                texts.append(std::move(s));
            }
        }
        // The last cell using a string takes it; the others share it.
        for (const SstCell& c : m_sstCells) {
            QString& text = texts[slot[c.index]];
            m_sheet.set(c.row, c.col, --m_sstUses[c.index] == 0 ? std::move(text) : text);
        }
    }

    void resolveFormats() {
        m_xf.reserve(m_xfFormats.size());
        for (quint16 id : m_xfFormats) {
            CellFormat f;
            const auto custom = m_formats.constFind(id);
            if (custom != m_formats.cend()) {
                f.kind = xls::formatStringKind(custom.value());
                f.withTime = xls::formatHasTime(custom.value());
                f.literal = xls::literalFormatSections(custom.value());
            } else {
                f.kind = xls::builtInFormatKind(id);
                f.withTime = id == 22;
            }
            m_xf.append(f);
        }
    }

    QString numberText(quint16 xf, double value) const {
        if (xf < m_xf.size() && !m_xf.at(xf).literal.isEmpty())
            return xls::literalFormatText(m_xf.at(xf).literal, value);
        if (xf < m_xf.size() && m_xf.at(xf).kind != xls::DateKind::None) {
            const CellFormat& f = m_xf.at(xf);
            const QString date = xls::serialDateText(value, m_date1904, f.kind, f.withTime);
            if (!date.isEmpty())
                return date;
        }
        return m_numbers == NumberText::Exact ? xls::exactNumberText(value) : xls::generalNumberText(value);
    }

    static double rkValue(quint32 rk) {
        double d;
        if (rk & 0x02) {
            d = double(qint32(rk) >> 2);
        } else {
            const quint64 u = quint64(rk & 0xFFFFFFFCu) << 32;
            std::memcpy(&d, &u, 8);
        }
        return (rk & 0x01) ? d / 100 : d;
    }

    static QString errorText(quint8 code) {
        switch (code) {
        case 0x00:
            return QStringLiteral("#NULL!");
        case 0x07:
            return QStringLiteral("#DIV/0!");
        case 0x0F:
            return QStringLiteral("#VALUE!");
        case 0x17:
            return QStringLiteral("#REF!");
        case 0x1D:
            return QStringLiteral("#NAME?");
        case 0x24:
            return QStringLiteral("#NUM!");
        case 0x2A:
            return QStringLiteral("#N/A");
        default:
            return QStringLiteral("#N/A");
        }
    }

    static QString boolText(bool b) { return b ? QStringLiteral("TRUE") : QStringLiteral("FALSE"); }

    void readSheet() {
        Record r;
        int depth = 1; // charts embedded in the sheet come as BOF … EOF of their own
        bool formulaStringPending = false;
        quint16 pendingRow = 0, pendingCol = 0;
        while (m_stream.next(&r)) {
            if (r.id == RecBof) {
                ++depth;
                continue;
            }
            if (r.id == RecEof) {
                if (--depth == 0)
                    return;
                continue;
            }
            if (depth > 1)
                continue;
            Reader in(r);
            switch (r.id) {
            case RecDimensions:
                if (r.data().size() >= 12) {
                    in.u32();
                    const quint32 lastRow = in.u32();
                    in.u16();
                    const quint16 lastCol = in.u16();
                    m_sheet.sizeHint(lastRow, lastCol);
                    m_sstCells.reserve(std::min<quint64>(quint64(lastRow) * lastCol, 1 << 20));
                }
                break;
            case RecLabelSst: {
                const quint16 row = in.u16(), col = in.u16();
                in.u16();
                const quint32 index = in.u32();
                if (index >= m_sstUses.size())
                    throw Damaged(); // past the end of the shared strings, or there are none
                ++m_sstUses[index];
                m_sstCells.push_back({row, col, index});
                break;
            }
            case RecLabel:
            case RecRString: {
                const quint16 row = in.u16(), col = in.u16();
                in.u16();
                m_sheet.set(row, col, in.string(2));
                break;
            }
            case RecNumber: {
                const quint16 row = in.u16(), col = in.u16(), xf = in.u16();
                m_sheet.set(row, col, numberText(xf, in.f64()));
                break;
            }
            case RecRk: {
                const quint16 row = in.u16(), col = in.u16(), xf = in.u16();
                m_sheet.set(row, col, numberText(xf, rkValue(in.u32())));
                break;
            }
            case RecMulRk: {
                if (r.data().size() < 6 || (r.data().size() - 6) % 6 != 0)
                    throw Damaged();
                const quint16 row = in.u16(), first = in.u16();
                const int count = int((r.data().size() - 6) / 6);
                for (int i = 0; i < count; ++i) {
                    const quint16 xf = in.u16();
                    m_sheet.set(row, first + i, numberText(xf, rkValue(in.u32())));
                }
                break;
            }
            case RecBoolErr: {
                const quint16 row = in.u16(), col = in.u16();
                in.u16();
                const quint8 value = in.u8(), isError = in.u8();
                m_sheet.set(row, col, isError ? errorText(value) : boolText(value));
                break;
            }
            case RecFormula: {
                const quint16 row = in.u16(), col = in.u16(), xf = in.u16();
                uchar result[8];
                for (uchar& b : result)
                    b = in.u8();
                formulaStringPending = false;
                if (result[6] == 0xFF && result[7] == 0xFF) {
                    switch (result[0]) {
                    case 0: // the text follows in a STRING record
                        formulaStringPending = true;
                        pendingRow = row;
                        pendingCol = col;
                        break;
                    case 1:
                        m_sheet.set(row, col, boolText(result[2]));
                        break;
                    case 2:
                        m_sheet.set(row, col, errorText(result[2]));
                        break;
                    default: // 3: an empty text
                        break;
                    }
                } else {
                    m_sheet.set(row, col, numberText(xf, qFromLittleEndian<double>(result)));
                }
                break;
            }
            case RecString:
                if (formulaStringPending)
                    m_sheet.set(pendingRow, pendingCol, in.string(2));
                formulaStringPending = false;
                break;
            case RecShrFmla:
            case RecArray:
            case RecTable:
                break; // may stand between a FORMULA and its STRING
            case RecBlank:
            case RecMulBlank:
                formulaStringPending = false;
                break;
            default:
                break;
            }
        }
        throw Damaged(); // the sheet's EOF is missing
    }

    RecordStream m_stream;
    NumberText m_numbers;
    bool m_date1904 = false;
    QHash<quint16, QString> m_formats;
    QList<quint16> m_xfFormats;
    QList<CellFormat> m_xf;
    struct SstCell {
        quint16 row;
        quint16 col;
        quint32 index;
    };
    std::vector<SstCell> m_sstCells;
    std::vector<quint32> m_sstUses; // per shared string, how many cells of the sheet use it
    quint64 m_sstPos = 0;
    bool m_sheetFound = false;
    quint64 m_sheetPos = 0;
    xls::RowCollector m_sheet{256};
};

template <typename T> struct GObjectPtr {
    T* p = nullptr;
    ~GObjectPtr() {
        if (p)
            g_object_unref(p);
    }
};

} // namespace

namespace {

// Reads the workbook stream of an OLE2 container; `name` only names the file in messages and
// `head` holds the container's first bytes.
bool readXlsInput(GsfInput* input, const QString& name, const QByteArray& head, QList<QStringList>* rows,
                  QString* error, NumberText numbers) {
    GError* gerr = nullptr;
    GObjectPtr<GsfInfile> ole{gsf_infile_msole_new(input, &gerr)};
    if (gerr)
        g_error_free(gerr);
    if (!ole.p) {
        const bool looksLikeOle = head.startsWith(QByteArray("\xD0\xCF\x11\xE0", 4));
        *error =
            xls::readErrorMessage(name, looksLikeOle ? xls::ReadError::Damaged : xls::ReadError::NotWorkbook);
        return false;
    }
    GObjectPtr<GsfInput> stream{gsf_infile_child_by_name(ole.p, "Workbook")};
    if (!stream.p)
        stream.p = gsf_infile_child_by_name(ole.p, "Book");
    if (!stream.p) {
        // An encrypted .xlsx is an OLE2 file with the package inside.
        GObjectPtr<GsfInput> encrypted{gsf_infile_child_by_name(ole.p, "EncryptedPackage")};
        *error = xls::readErrorMessage(name,
                                       encrypted.p ? xls::ReadError::Encrypted : xls::ReadError::NotWorkbook);
        return false;
    }
    try {
        *rows = BiffReader(stream.p, numbers).read();
        return true;
    } catch (const xls::TooSparse& where) {
        *error = xls::tooSparseMessage(name, where);
    } catch (const Damaged&) {
        *error = xls::readErrorMessage(name, xls::ReadError::Damaged);
    } catch (const Encrypted&) {
        *error = xls::readErrorMessage(name, xls::ReadError::Encrypted);
    } catch (const TooOld&) {
        *error = xls::readErrorMessage(name, xls::ReadError::TooOld);
    } catch (const NoSheet&) {
        *error = xls::readErrorMessage(name, xls::ReadError::NoSheet);
    } catch (const std::bad_alloc&) {
        *error = xls::readErrorMessage(name, xls::ReadError::Damaged);
    }
    rows->clear();
    return false;
}

} // namespace

bool ReadXls(const QString& path, QList<QStringList>* rows, QString* error, NumberText numbers) {
    rows->clear();
    if (!xls::checkReadable(path, error))
        return false;
    GError* gerr = nullptr;
    // Mapped rather than read where the system allows: the reader then copies each byte once.
    GObjectPtr<GsfInput> input{gsf_input_mmap_new(QFile::encodeName(path).constData(), &gerr)};
    if (gerr) {
        g_error_free(gerr);
        gerr = nullptr;
    }
    if (!input.p) {
        input.p = gsf_input_stdio_new(QFile::encodeName(path).constData(), &gerr);
        if (gerr)
            g_error_free(gerr);
    }
    if (!input.p) {
        *error = xls::readErrorMessage(path, xls::ReadError::CannotOpen);
        return false;
    }
    QFile f(path);
    const QByteArray head = f.open(QIODevice::ReadOnly) ? f.read(4) : QByteArray();
    return readXlsInput(input.p, path, head, rows, error, numbers);
}

bool ReadXlsData(const QByteArray& data, const QString& name, QList<QStringList>* rows, QString* error,
                 NumberText numbers) {
    rows->clear();
    GObjectPtr<GsfInput> input{gsf_input_memory_new(reinterpret_cast<const guint8*>(data.constData()),
                                                    gsf_off_t(data.size()), FALSE)};
    if (!input.p) {
        *error = xls::readErrorMessage(name, xls::ReadError::CannotOpen);
        return false;
    }
    return readXlsInput(input.p, name, data.left(4), rows, error, numbers);
}

bool ReadWorkbook(const QString& path, QList<QStringList>* rows, QString* error, NumberText numbers) {
    rows->clear();
    if (!xls::checkReadable(path, error))
        return false;
    QFile f(path);
    QByteArray magic;
    if (f.open(QIODevice::ReadOnly))
        magic = f.read(4);
    f.close();
    if (magic.startsWith("PK"))
        return ReadXlsx(path, rows, error, numbers);
    return ReadXls(path, rows, error, numbers);
}
