/*
 * Turns the first sheet of an .xlsx package into rows of text. Both entry points wrap their source
 * in a GsfInput and hand it to readXlsxInput, which opens the zip and runs one XlsxReader over it.
 * The parts are read in a fixed order: the workbook and its relationships lead to the sheet, and
 * shared strings and styles must be loaded before the sheet, because its cells refer to both by
 * index. Parts are inflated while they are parsed, but the strings, styles and collected rows stay
 * in memory. Trouble found during parsing is thrown and becomes a message in readXlsxInput.
 */
#include "toolkit/xls/XlsReader.h"

#include "toolkit/xls/XlsCommon.h"

#include <QDateTime>
#include <QHash>
#include <QXmlStreamReader>

#include <QFile>
#include <QIODevice>

#include <gsf/gsf-infile-zip.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>

#include <memory>

namespace {

// Thrown for broken XML, data that does not inflate, or a reference that leads nowhere, such as a
// shared string index past the table. readXlsxInput turns it into the message.
struct Damaged {};

// The zip container is read with libgsf rather than QuaZip: QuaZip exports its own copy of minizip's
// functions (zipOpen3 and the rest) under their usual names, and libxlsxwriter, in the same process for
// writing, calls the system minizip through those names; whichever library loads first takes the calls of
// both, and libxlsxwriter then crashes inside QuaZip's copy.

struct GObjectDeleter {
    // Taking void* lets one deleter serve both GsfInput and GsfInfile without casts.
    void operator()(void* p) const { g_object_unref(p); }
};
template <typename T> using GPtr = std::unique_ptr<T, GObjectDeleter>;

// A zip member as a sequential device, so that QXmlStreamReader pulls and inflates it as it parses.
class MemberDevice : public QIODevice {
public:
    // Takes over the caller's reference to `in` and drops it on destruction, so the caller must
    // not unref it as well.
    explicit MemberDevice(GsfInput* in) : m_in(in) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    bool atEnd() const override { return m_failed || gsf_input_remaining(m_in.get()) <= 0; }
    bool failed() const { return m_failed; }

protected:
    // The request is cut to what is left, because gsf_input_read delivers all the bytes asked for
    // or fails: with 100 bytes left, a request for 16384 reads 100.
    qint64 readData(char* data, qint64 max) override {
        const qint64 n = std::min<qint64>(max, gsf_input_remaining(m_in.get()));
        if (m_failed || n <= 0)
            return 0;
        if (!gsf_input_read(m_in.get(), size_t(n), reinterpret_cast<guint8*>(data))) {
            // Remembered because the parser itself only sees the data stop; parse() and
            // readStyles() ask failed() after their loops.
            m_failed = true; // inflating failed
            return -1;
        }
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    GPtr<GsfInput> m_in;
    bool m_failed = false;
};

// Part names in a package are case-insensitive.
GsfInput* openPart(GsfInfile* root, const QString& name) {
    // Descends one directory per path step, so "xl/worksheets/sheet1.xml" takes three lookups. The
    // result is a new reference owned by the caller, or null when a step is not found.
    GsfInfile* dir = root;
    GPtr<GsfInput> holder;
    const QStringList steps = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (qsizetype s = 0; s < steps.size(); ++s) {
        GsfInput* found = nullptr;
        const int n = gsf_infile_num_children(dir);
        // Stops at the first match, so of two names that differ only in case the earlier entry
        // wins.
        for (int i = 0; i < n && !found; ++i) {
            const char* childName = gsf_infile_name_by_index(dir, i);
            if (childName && QString::fromUtf8(childName).compare(steps.at(s), Qt::CaseInsensitive) == 0)
                found = gsf_infile_child_by_index(dir, i);
        }
        if (!found)
            return nullptr;
        if (s + 1 == steps.size())
            return found;
        // A plain file in the middle of the path. The holder has not taken it yet, so it has to be
        // released by hand.
        if (!GSF_IS_INFILE(found)) {
            g_object_unref(found);
            return nullptr;
        }
        // Releases the previous directory only now that its child has been fetched. The root never
        // goes into the holder, as it belongs to the caller.
        holder.reset(found);
        dir = GSF_INFILE(found);
    }
    return nullptr;
}

// OOXML writes control characters and lone surrogates as _xHHHH_.
QString unescapeOoxml(const QString& s) {
    if (!s.contains(QLatin1String("_x")))
        return s;
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        // Seven characters are needed, hence i + 6. In "a_x000D_b" the match starts at 1, adds
        // U+000D and moves i to 7, and the loop's own step goes on to "b". An escaped underscore
        // works the same way: "_x005F_x000D_" becomes the literal text "_x000D_", since the output
        // is not scanned again.
        if (s.at(i) == QLatin1Char('_') && i + 6 < s.size() && s.at(i + 1) == QLatin1Char('x') &&
            s.at(i + 6) == QLatin1Char('_')) {
            bool ok = false;
            const ushort code = s.mid(i + 2, 4).toUShort(&ok, 16);
            // Four characters that are not a hex number, as in "_xyzzz_", fall through and stay as
            // written.
            if (ok) {
                out += QChar(code);
                i += 6;
                continue;
            }
        }
        out += s.at(i);
    }
    return out;
}

// Matches the local name and asks only that some namespace is present, so the prefix and the exact
// namespace URI do not matter, while a plain "id" attribute is passed over.
QString relationshipId(const QXmlStreamAttributes& attributes) {
    for (const QXmlStreamAttribute& a : attributes)
        if (a.name() == QLatin1String("id") && !a.namespaceUri().isEmpty())
            return a.value().toString();
    return QString();
}

// The text of a <si> or <is>: its <t> elements, leaving out the phonetic guide (<rPh>).
QString richText(QXmlStreamReader& x) {
    // The reader must stand on the start tag; its name is copied because name() changes with every
    // token. On return the reader stands on the matching end tag. Formatted runs are joined, so
    // runs "ab" and "cd" give "abcd".
    const QString end = x.name().toString();
    QString text;
    int phonetic = 0;
    while (!x.atEnd()) {
        x.readNext();
        if (x.isStartElement()) {
            if (x.name() == QLatin1String("rPh"))
                ++phonetic;
            else if (x.name() == QLatin1String("t") && !phonetic)
                text += x.readElementText();
        } else if (x.isEndElement()) {
            if (x.name() == QLatin1String("rPh"))
                --phonetic;
            else if (x.name() == end)
                break;
        }
    }
    return unescapeOoxml(text);
}

// Good for one read() only, since strings, styles and rows accumulate in the members. The zip is
// borrowed and must outlive the object.
class XlsxReader {
public:
    XlsxReader(GsfInfile* zip, NumberText numbers) : m_zip(zip), m_numbers(numbers) {}

    // False when the package has no workbook part: some other zip file.
    bool read(QList<QStringList>* rows) {
        QString sheetRel, sheetTarget;
        if (!parse(QStringLiteral("xl/workbook.xml"), [&](QXmlStreamReader& x) {
                if (x.name() == QLatin1String("workbookPr")) {
                    // The attribute is an XML boolean, which may be spelled either way.
                    const auto v = x.attributes().value(QLatin1String("date1904"));
                    m_date1904 = v == QLatin1String("1") || v == QLatin1String("true");
                } else if (x.name() == QLatin1String("sheet") && sheetRel.isEmpty()) {
                    // The first sheet in document order wins, whether or not it is hidden.
                    sheetRel = relationshipId(x.attributes());
                }
            }))
            return false;
        // The result is ignored on purpose: a missing part, like an id without a match, leaves the
        // target empty for the fallback below.
        parse(QStringLiteral("xl/_rels/workbook.xml.rels"), [&](QXmlStreamReader& x) {
            if (x.name() == QLatin1String("Relationship") &&
                x.attributes().value(QLatin1String("Id")) == sheetRel)
                sheetTarget = x.attributes().value(QLatin1String("Target")).toString();
        });
        if (sheetTarget.isEmpty())
            sheetTarget = QStringLiteral("worksheets/sheet1.xml");
        // Targets are relative to the workbook's folder unless they start at the package root:
        // "worksheets/sheet1.xml" and "/xl/worksheets/sheet1.xml" both give
        // "xl/worksheets/sheet1.xml".
        sheetTarget = sheetTarget.startsWith(QLatin1Char('/')) ? sheetTarget.mid(1)
                                                               : QStringLiteral("xl/") + sheetTarget;

        // Every <si> is appended, even an empty one, because its position is the index cells use.
        // The part may be absent; only a cell that then refers to it makes the file damaged.
        parse(QStringLiteral("xl/sharedStrings.xml"), [&](QXmlStreamReader& x) {
            if (x.name() == QLatin1String("si"))
                m_strings.append(richText(x));
        });
        readStyles();
        if (!parse(sheetTarget, [&](QXmlStreamReader& x) { sheetElement(x); }))
            throw Damaged();
        *rows = m_sheet.take();
        return true;
    }

private:
    // Calls `onStart` for every start element of the part; false when the part is missing.
    template <typename F> bool parse(const QString& name, F onStart) {
        // The handler may move the reader on, as richText() and cell() do; the loop resumes behind
        // what it consumed, so those inner elements are not reported.
        GsfInput* part = openPart(m_zip, name);
        if (!part)
            return false;
        MemberDevice file(part);
        QXmlStreamReader x(&file);
        while (!x.atEnd()) {
            if (x.readNext() == QXmlStreamReader::StartElement)
                onStart(x);
        }
        // A parse error ends the loop just as the end of the document does, so it has to be
        // checked here; a truncated part is caught this way.
        if (x.hasError() || file.failed())
            throw Damaged();
        return true;
    }

    void readStyles() {
        // Formats and cell styles are collected first and matched after the loop, so their order
        // in the part does not matter.
        QHash<int, QString> formats;
        QList<int> xfFormats;
        // <xf> also occurs under cellStyleXfs, but a cell's style index counts only those in
        // cellXfs.
        bool inCellXfs = false;
        GsfInput* part = openPart(m_zip, QStringLiteral("xl/styles.xml"));
        // Without a styles part no cell is taken for a date by its format.
        if (!part)
            return;
        MemberDevice file(part);
        QXmlStreamReader x(&file);
        while (!x.atEnd()) {
            x.readNext();
            if (x.isStartElement()) {
                if (x.name() == QLatin1String("numFmt"))
                    formats.insert(x.attributes().value(QLatin1String("numFmtId")).toInt(),
                                   x.attributes().value(QLatin1String("formatCode")).toString());
                else if (x.name() == QLatin1String("cellXfs"))
                    inCellXfs = true;
                else if (x.name() == QLatin1String("xf") && inCellXfs)
                    xfFormats.append(x.attributes().value(QLatin1String("numFmtId")).toInt());
            } else if (x.isEndElement() && x.name() == QLatin1String("cellXfs")) {
                inCellXfs = false;
            }
        }
        if (x.hasError() || file.failed())
            throw Damaged();
        for (int id : xfFormats) {
            Format f;
            // A format code given in the file takes precedence over the built-in meaning of the
            // same number.
            const auto custom = formats.constFind(id);
            if (custom != formats.cend()) {
                f.kind = xls::formatStringKind(custom.value());
                f.withTime = xls::formatHasTime(custom.value());
            } else {
                f.kind = xls::builtInFormatKind(id);
                f.withTime = id == 22;
            }
            m_styles.append(f);
        }
    }

    void sheetElement(QXmlStreamReader& x) {
        if (x.name() == QLatin1String("row")) {
            bool ok = false;
            const int r = x.attributes().value(QLatin1String("r")).toInt(&ok);
            if (ok && r > 1048576)
                throw xls::CellOutOfRange{QStringLiteral("A%1").arg(r)};
            // The row number is optional: after r="5" (index 4), a row without one gets index 5.
            // Zero or unreadable numbers count as missing.
            m_row = ok && r > 0 ? r - 1 : m_row + 1;
            // Counting on can also pass the limit, when an unnumbered row follows row 1048576.
            if (m_row >= 1048576)
                throw xls::CellOutOfRange{QStringLiteral("A%1").arg(m_row + 1)};
            // Makes a first cell without a reference land in column 0.
            m_col = -1;
        } else if (x.name() == QLatin1String("c")) {
            cell(x);
        }
    }

    void cell(QXmlStreamReader& x) {
        const QXmlStreamAttributes a = x.attributes();
        const QString type = a.value(QLatin1String("t")).toString();
        // A missing attribute reads as 0, which is the first cell format.
        const int style = a.value(QLatin1String("s")).toInt();
        // Position for a cell without a reference: right of the previous one, in the current row.
        int row = m_row, col = m_col + 1;
        const QStringView ref = a.value(QLatin1String("r"));
        if (!ref.isEmpty()) {
            // Checked digit by digit: "AAAAAAAAA1" must not overflow on its way to being refused.
            constexpr int kColumns = 16384, kRows = 1048576;
            int c = 0, r = 0;
            qsizetype i = 0;
            for (; i < ref.size() && ref.at(i).unicode() < 128 && ref.at(i).isLetter(); ++i) {
                // Letters are digits from 1 to 26: "AB" gives 1, then 1 * 26 + 2 = 28, so column
                // index 27. "XFD" gives exactly 16384, the last one allowed.
                c = c * 26 + (ref.at(i).toUpper().unicode() - 'A' + 1);
                if (c > kColumns)
                    throw xls::CellOutOfRange{ref.toString()};
            }
            for (; i < ref.size() && ref.at(i).unicode() < 128 && ref.at(i).isDigit(); ++i) {
                r = r * 10 + ref.at(i).digitValue();
                if (r > kRows)
                    throw xls::CellOutOfRange{ref.toString()};
            }
            // Needs letters, then digits, then nothing: "A", "12", "A0" and "A1B" are all refused.
            if (c < 1 || r < 1 || i != ref.size())
                throw Damaged();
            col = c - 1;
            row = r - 1;
        }
        m_col = col;

        QString value, inlineText;
        bool hasInline = false;
        // Runs up to </c> so that parse() goes on with the next cell. Formula text in <f> is
        // passed over; only the stored result in <v> counts.
        while (!x.atEnd()) {
            x.readNext();
            if (x.isStartElement()) {
                if (x.name() == QLatin1String("v")) {
                    value = x.readElementText();
                } else if (x.name() == QLatin1String("is")) {
                    inlineText = richText(x);
                    hasInline = true;
                }
            } else if (x.isEndElement() && x.name() == QLatin1String("c")) {
                break;
            }
        }

        QString text;
        if (type == QLatin1String("s")) {
            bool ok = false;
            const int index = value.toInt(&ok);
            if (!ok || index < 0 || index >= m_strings.size())
                throw Damaged();
            text = m_strings.at(index);
        } else if (type == QLatin1String("inlineStr") || hasInline) {
            text = inlineText;
        } else if (type == QLatin1String("str") || type == QLatin1String("e")) {
            // Results of text formulas and error codes. They come straight from <v>, so the
            // escapes richText() would have decoded are decoded here.
            text = unescapeOoxml(value);
        } else if (type == QLatin1String("b")) {
            text = value.trimmed() == QLatin1String("1") ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        } else if (type == QLatin1String("d")) {
            // Midnight drops the time, so "2024-03-05T00:00:00" becomes "2024-03-05"; a value that
            // does not parse is kept as written.
            const QDateTime dt = QDateTime::fromString(value.trimmed(), Qt::ISODate);
            text = !dt.isValid()              ? value
                   : dt.time() == QTime(0, 0) ? dt.date().toString(QStringLiteral("yyyy-MM-dd"))
                                              : dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        } else if (!value.isEmpty()) {
            // Plain numbers, usually with no type attribute. Text that is not a number is kept
            // rather than failing the whole file.
            bool ok = false;
            const double d = value.trimmed().toDouble(&ok);
            if (!ok) {
                text = value;
            } else {
                // A style index outside the table is treated as no date format instead of as
                // damage.
                if (style >= 0 && style < m_styles.size() && m_styles.at(style).kind != xls::DateKind::None)
                    text = xls::serialDateText(d, m_date1904, m_styles.at(style).kind,
                                               m_styles.at(style).withTime);
                // Reached with empty text for ordinary numbers, and also when serialDateText
                // returned nothing, so such a cell still shows its number.
                if (text.isEmpty())
                    text =
                        m_numbers == NumberText::Exact ? xls::exactNumberText(d) : xls::generalNumberText(d);
            }
        }
        m_sheet.set(row, col, text);
    }

    struct Format {
        xls::DateKind kind = xls::DateKind::None;
        bool withTime = false;
    };

    GsfInfile* m_zip;
    NumberText m_numbers;
    bool m_date1904 = false;
    QStringList m_strings;
    QList<Format> m_styles;
    xls::RowCollector m_sheet{16384};
    // Both start one before the first position, so rows and cells without references count from 0.
    int m_row = -1;
    int m_col = -1;
};

} // namespace

namespace {

// `name` names the file in messages; `head` is its first bytes.
bool readXlsxInput(GsfInput* input, const QString& name, const QByteArray& head, QList<QStringList>* rows,
                   QString* error, NumberText numbers) {
    GError* gerr = nullptr;
    GPtr<GsfInfile> zip(gsf_infile_zip_new(input, &gerr));
    // The error's text is not used, but it has to be freed.
    if (gerr)
        g_clear_error(&gerr);
    // Zip files begin with "PK", so a file that does and still cannot be opened is reported as
    // damaged, and others as no workbook.
    if (!zip) {
        *error = xls::readErrorMessage(name, head.startsWith("PK") ? xls::ReadError::Damaged
                                                                   : xls::ReadError::NotWorkbook);
        return false;
    }
    try {
        if (XlsxReader(zip.get(), numbers).read(rows))
            return true;
        *error = xls::readErrorMessage(name, xls::ReadError::NotWorkbook);
    } catch (const xls::TooSparse& where) {
        *error = xls::tooSparseMessage(name, where);
    } catch (const xls::CellOutOfRange& where) {
        *error = xls::outOfRangeMessage(name, where);
    } catch (const Damaged&) {
        *error = xls::readErrorMessage(name, xls::ReadError::Damaged);
    } catch (const std::bad_alloc&) {
        *error = xls::readErrorMessage(name, xls::ReadError::Damaged);
    }
    // Reached by every failure after the zip was opened, keeping the promise that rows is empty on
    // failure.
    rows->clear();
    return false;
}

} // namespace

bool ReadXlsx(const QString& path, QList<QStringList>* rows, QString* error, NumberText numbers) {
    // Cleared first so that the early returns below leave it empty too.
    rows->clear();
    if (!xls::checkReadable(path, error))
        return false;
    GError* gerr = nullptr;
    GPtr<GsfInput> input(gsf_input_stdio_new(QFile::encodeName(path).constData(), &gerr));
    if (gerr)
        g_clear_error(&gerr);
    if (!input) {
        *error = xls::readErrorMessage(path, xls::ReadError::CannotOpen);
        return false;
    }
    QFile f(path);
    // Read through a separate handle, leaving the position of `input` alone. The bytes only help
    // choose a message, so failing to get them does not stop the read.
    const QByteArray head = f.open(QIODevice::ReadOnly) ? f.read(4) : QByteArray();
    return readXlsxInput(input.get(), path, head, rows, error, numbers);
}

bool ReadXlsxData(const QByteArray& data, const QString& name, QList<QStringList>* rows, QString* error,
                  NumberText numbers) {
    rows->clear();
    // FALSE leaves the buffer with the caller: it is not freed with `input`, and `data` must stay
    // unchanged until the read is done.
    GPtr<GsfInput> input(gsf_input_memory_new(reinterpret_cast<const guint8*>(data.constData()),
                                              gsf_off_t(data.size()), FALSE));
    if (!input) {
        *error = xls::readErrorMessage(name, xls::ReadError::CannotOpen);
        return false;
    }
    return readXlsxInput(input.get(), name, data.left(4), rows, error, numbers);
}
