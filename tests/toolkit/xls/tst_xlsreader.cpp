/*
 * Checks the workbook reading functions against files from several sources: TableWriter's own
 * output, BIFF8 streams and .xlsx packages assembled by hand, workbooks written by LibreOffice or
 * xlwt where installed, and stored fuzz inputs. Generated files go into one temporary directory
 * shared by the tests; a test then reads its file back as rows of strings and compares them with
 * literal expectations. For bad input it checks instead that the call fails, leaves no rows and
 * gives a message. The helpers in namespace biff build upwards from integers to records, to a
 * whole stream, to a file on disk.
 */
#include "XlsTestSupport.h"
#include "support/TestSupport.h"

#include "toolkit/xls/TableWriter.h"
#include "toolkit/xls/XlsReader.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QtEndian>

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>

#include <gsf/gsf-outfile-zip.h>

using namespace xlstest;
using Rows = QList<QStringList>;

// Hand-assembled BIFF8 records, for what our writer never produces: strings that change width inside a
// CONTINUE, rich and phonetic string data, formulas with cached results, RK numbers, dates.
namespace biff {

// Little-endian whatever the host, as BIFF requires: 0x0809 becomes the bytes 09 08.
QByteArray u16(quint16 v) {
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}
QByteArray u32(quint32 v) {
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}
// The eight bytes of an IEEE double, low byte first; NUMBER records and numeric formula results
// hold their value in this form.
QByteArray f64(double d) {
    QByteArray b(8, '\0');
    qToLittleEndian(d, b.data());
    return b;
}
// Writes code units, not code points, so a character outside the basic plane takes four bytes and
// counts as two, which agrees with the s.size() that str() stores.
QByteArray utf16(const QString& s) {
    QByteArray b;
    for (QChar c : s)
        b += u16(c.unicode());
    return b;
}
// For the compressed form, one byte per character. It can only carry text within Latin-1; anything
// else would not survive toLatin1().
QByteArray latin1(const QString& s) {
    return s.toLatin1();
}
// XLUnicodeString: length, options, characters
QByteArray str(const QString& s, bool wide = true) {
    // The length counts characters, not bytes, and the option byte says how wide they are. "收据"
    // gives 02 00, 01 and four bytes of text; the same count with option 0 would be followed by
    // two bytes.
    return u16(quint16(s.size())) + char(wide ? 1 : 0) + (wide ? utf16(s) : latin1(s));
}
// The size field counts the payload without the four header bytes and has only 16 bits, so data
// must stay below 65536 bytes. Nothing here splits long data; a caller that wants CONTINUE records
// builds them itself.
QByteArray rec(quint16 id, const QByteArray& data) {
    return u16(id) + u16(quint16(data.size())) + data;
}
// The type tells what the substream is: 5 for the globals, 0x10 for a worksheet, 0x20 for a chart.
// A version of 0x0500 instead of the default marks the older format that the "Excel 95" case
// needs.
QByteArray bof(quint16 type, quint16 version = 0x0600) {
    return rec(0x0809, u16(version) + u16(type) + u16(0x0DBB) + u16(0x07CC) + u32(0) + u32(6));
}
// Just a header with size 0, four bytes in all; the "sheet cut short" case relies on that when it
// chops four bytes off a stream.
QByteArray eof() {
    return rec(0x000A, QByteArray());
}
// The six bytes that open the single-cell records. Row and column count from 0, and xf is the
// position of an XF record in the globals, not a format id.
QByteArray cell(quint16 row, quint16 col, quint16 xf) {
    return u16(row) + u16(col) + u16(xf);
}
// The payload is 20 bytes, of which only the number format id is set. An XF has no id of its own:
// cells refer to it by its place among the XF records, so the order of these calls matters.
QByteArray xf(quint16 format) {
    return rec(0x00E0, u16(0) + u16(format) + QByteArray(16, '\0'));
}
// Ties a format code to an id, which an xf() record then names. Ids from 164 up are the custom
// ones; built-in ids such as 14 need no FORMAT record.
QByteArray format(quint16 id, const QString& code) {
    return rec(0x041E, u16(id) + str(code));
}
// The result must be exactly eight bytes, from f64() or special(). The expression after it has
// length 0, so there is nothing to calculate and the cached result is the only source of the
// cell's text.
QByteArray formula(quint16 row, quint16 col, quint16 xfIndex, const QByteArray& result) {
    return rec(0x0006, cell(row, col, xfIndex) + result + u16(0) + u32(0) + u16(0));
}
QByteArray special(quint8 type, quint8 value) { // a FORMULA result that is not a number
    // Byte 0 gives the kind: 0 for a text that follows in a STRING record, 1 for a boolean, 2 for
    // an error, 3 for an empty text. Byte 2 holds the value and matters only for kinds 1 and 2.
    QByteArray r(8, '\0');
    r[0] = char(type);
    r[2] = char(value);
    // These two bytes set to FF mark the result as no number; read as a double the eight bytes
    // would be a NaN.
    r[6] = r[7] = char(0xFF);
    return r;
}

// The globals (BOF, one BOUNDSHEET, `globals`, EOF) and one worksheet holding `sheet`.
QByteArray workbook(const QByteArray& globals, const QByteArray& sheet, quint16 version = 0x0600) {
    // Visibility, sheet type, name length, option byte and the name "S". The zero is wrapped in a
    // QByteArray so that the first + already joins bytes; two plain chars would be added as
    // integers.
    const QByteArray boundSheetTail = char(0) + QByteArray(1, 0) + char(1) + char(0) + QByteArray("S");
    // BOUNDSHEET stores the offset in the stream where the sheet's BOF begins, so everything
    // before it has to be counted: both 4s are the record's header and the offset field itself.
    // With empty globals that is 20 + 4 + 4 + 5 + 0 + 4 = 37.
    const int globalsSize =
        bof(5, version).size() + 4 + 4 + boundSheetTail.size() + globals.size() + eof().size();
    // The order must match the sum above: the sheet's BOF has to come directly after the globals'
    // EOF, or the stored offset points at something else.
    return bof(5, version) + rec(0x0085, u32(quint32(globalsSize)) + boundSheetTail) + globals + eof() +
           bof(0x10, version) + sheet + eof();
}

// Puts data as a single named stream into an OLE compound file. The stream name is a parameter
// because the reader looks for it: "Workbook" for BIFF8, "Book" for the older version, any other
// name for a document that is no workbook.
bool writeOle(const QString& path, const char* streamName, const QByteArray& data) {
    GError* err = nullptr;
    GsfOutput* sink = gsf_output_stdio_new(QFile::encodeName(path).constData(), &err);
    // No sink means the path could not be opened for writing; callers wrap the result in QVERIFY,
    // so the test stops there.
    if (!sink)
        return false;
    GsfOutfile* ole = gsf_outfile_msole_new(sink);
    GsfOutput* child = gsf_outfile_new_child(ole, streamName, FALSE);
    gsf_output_write(child, data.size(), reinterpret_cast<const guint8*>(data.constData()));
    // Closing goes from the inside out: the stream, then the container, which completes the
    // compound file on close. The sink is released last because this function still holds its own
    // reference to it.
    gsf_output_close(child);
    g_object_unref(child);
    gsf_output_close(GSF_OUTPUT(ole));
    g_object_unref(ole);
    g_object_unref(sink);
    return true;
}

// A zip package of the given parts, folders made as needed.
bool writeZip(const QString& path, const QList<QPair<QString, QByteArray>>& parts) {
    GsfOutput* sink = gsf_output_stdio_new(QFile::encodeName(path).constData(), nullptr);
    if (!sink)
        return false;
    GsfOutfile* root = gsf_outfile_zip_new(sink, nullptr);
    // Keyed by the folder's path with a trailing slash, so parts in the same folder share one zip
    // directory object instead of creating it again.
    QHash<QString, GsfOutfile*> folders;
    // Folders in the order they must be closed. New ones go to the front, so a subfolder lands
    // before its parent: "xl/_rels/workbook.xml.rels" adds "xl/" and then "xl/_rels/", leaving
    // "xl/_rels/" first.
    QStringList order;
    for (const auto& [name, data] : parts) {
        GsfOutfile* dir = root;
        const QStringList steps = name.split('/');
        QString at;
        // Stops one short of the last step, which is the member's own name. A name without a
        // slash, such as "[Content_Types].xml", skips the loop and goes into the root.
        for (int i = 0; i + 1 < steps.size(); ++i) {
            at += steps.at(i) + '/';
            if (!folders.contains(at)) {
                folders.insert(
                    at, GSF_OUTFILE(gsf_outfile_new_child(dir, steps.at(i).toUtf8().constData(), TRUE)));
                order.prepend(at);
            }
            dir = folders.value(at);
        }
        GsfOutput* member = gsf_outfile_new_child(dir, steps.last().toUtf8().constData(), FALSE);
        gsf_output_write(member, data.size(), reinterpret_cast<const guint8*>(data.constData()));
        gsf_output_close(member);
        g_object_unref(member);
    }
    // Only now, after the last part, can folders be closed, since a later part may still go into
    // any of them. Subfolders come first and the root follows the loop.
    for (const QString& f : order) {
        gsf_output_close(GSF_OUTPUT(folders.value(f)));
        g_object_unref(folders.value(f));
    }
    gsf_output_close(GSF_OUTPUT(root));
    g_object_unref(root);
    g_object_unref(sink);
    return true;
}

} // namespace biff

// Qt Test calls the private slots in the order they are declared and runs a slot once per row of
// its _data companion. Because Q_OBJECT stands in a .cpp file, the generated .moc has to be
// included at the end.
class TestXlsReader : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void craftedRecords_data();
    void craftedRecords();
    void sparseSheetIsNotPadded();
    void craftedXlsx_data();
    void craftedXlsx();
    void hostileXlsx_data();
    void hostileXlsx();
    void libreOfficeWorkbook();
    void xlwtWorkbook_data();
    void xlwtWorkbook();
    void exactNumbers_data();
    void exactNumbers();
    void unreadable_data();
    void unreadable();
    void damagedCopiesNeverCrash_data();
    void damagedCopiesNeverCrash();
    void fuzzFindingsAndSeeds();

private:
    // Lives as long as the test object and is deleted with it. The slots share it, so file names
    // must not clash by accident; hostile.xlsx and the damaged copies are deliberately rewritten
    // under one name.
    QTemporaryDir m_dir;
};

// Texts chosen to strain the shared strings of an .xls: a BIFF8 record holds at most 8224 bytes,
// while the first text needs 10000 bytes in UTF-16 and the second 9000 even when compressed.
static QStringList longTexts() {
    QStringList t{QString(5000, QChar(0x6C49)), QString(9000, QLatin1Char('a'))};
    // Lengths jump about below 3000 and wide texts alternate with narrow ones, so record ends fall
    // at varied places. The number at the end keeps the texts distinct: i = 1 gives 577 characters
    // and "1", i = 6 gives 462 and "6".
    for (int i = 0; i < 40; ++i)
        t << QString((i * 577) % 3000, i % 2 ? QChar(u'据') : QChar(u'z')) + QString::number(i);
    return t;
}

// The path's suffix is all that differs between the runs, so both formats have to give the same
// rows.
void TestXlsReader::roundTrip_data() {
    QTest::addColumn<QString>("suffix");
    QTest::newRow("xls") << ".xls";
    QTest::newRow("xlsx") << ".xlsx";
}

// Writes with TableWriter and reads back with ReadWorkbook. The header row, the short rows and the
// long texts must return in the order written.
void TestXlsReader::roundTrip() {
    QFETCH(QString, suffix);
    const QString path = m_dir.filePath("收据导出" + suffix);
    auto w = TableWriter::create(path);
    w->setColumns({{"收据号"}, {"交款人"}, {"金额", 12, true}});
    // The values cover a missing one and an empty text, which both read back as "", numbers beside
    // text in the amount column, and 0.1 + 0.2, whose double is 0.30000000000000004 but which is
    // expected as "0.3".
    const QList<QVariantList> data{
        {"No0001", "张三", 12.5},      {"No0002", QVariant(), "1234.57"},
        {"No0003", "李四", -0.5},      {"", "", 13812345678.0}, // a row whose texts are all empty
        {"No0005", "王五", 0.1 + 0.2}, {"No0006", "赵六", "不是数字"},
    };
    for (const QVariantList& row : data)
        w->addRow(row);
    const QStringList texts = longTexts();
    for (const QString& t : texts)
        w->addRow({t});
    QString error;
    // The file is complete only once finish() has succeeded, so reading must wait for it.
    QVERIFY2(w->finish(&error), qPrintable(error));

    Rows expected{{"收据号", "交款人", "金额"},  {"No0001", "张三", "12.5"}, {"No0002", "", "1234.57"},
                  {"No0003", "李四", "-0.5"},    {"", "", "13812345678"},    {"No0005", "王五", "0.3"},
                  {"No0006", "赵六", "不是数字"}};
    // Rows written with a single value are expected to come back filled up with empty cells to the
    // three columns of the header.
    for (const QString& t : texts)
        expected.append({t, "", ""});
    Rows rows;
    QVERIFY2(ReadWorkbook(path, &rows, &error), qPrintable(error));
    // The count is compared first because the loop indexes both lists; comparing row by row
    // afterwards shows which row differs.
    QCOMPARE(rows.size(), expected.size());
    for (int i = 0; i < rows.size(); ++i)
        QCOMPARE(rows.at(i), expected.at(i));
}

void TestXlsReader::craftedRecords_data() {
    QTest::addColumn<bool>("date1904");
    QTest::newRow("1900 dates") << false;
    QTest::newRow("1904 dates") << true;
}

// Builds one BIFF8 stream in three parts: the shared strings, the globals with formats and XF
// records, and a sheet whose rows each try a group of record types. The row numbers in the cell()
// calls match the positions in the expected table at the end.
void TestXlsReader::craftedRecords() {
    using namespace biff;
    QFETCH(bool, date1904);

    // The shared strings cut into SST + 3 CONTINUE records at awkward places.
    QByteArray sst = u32(7) + u32(7) + str("收据");
    // The length 5 covers the characters on both sides of the cut: three here and two in the next
    // record.
    sst += u16(5) + char(0) + "abc"; // "abc" compressed, then "收据" in UTF-16 after the cut
    // When a cut falls inside a string's characters, the CONTINUE record opens with a new option
    // byte for the rest. Here it is 1, so the width changes in mid-string; a reader that took it
    // for text would misread everything behind it.
    QByteArray c1 = char(1) + utf16("收据");
    // An empty string still occupies its three bytes and an index, 2 here; dropping it would shift
    // the strings after it.
    c1 += str("");
    // Option 0x09 combines wide characters (1) with rich text (8). The number of formatting runs
    // stands between the options and the characters, and the runs, four bytes each, follow the
    // text.
    c1 += u16(3) + char(0x09) + u16(2) + utf16("富文本") +
          u32(0); // rich text: 2 runs, the second after the cut
    // The second formatting run. The cut fell between runs and not within characters, so this
    // record does not start with an option byte.
    QByteArray c2 = u32(0);
    // Option 0x04 announces phonetic data: its size, 4, stands before the characters and the data
    // itself after them. Those four bytes must be skipped, or the next string would be read from
    // the middle of them.
    c2 += u16(3) + char(0x04) + u32(4) + QByteArray("Zo\xEB", 3) + u32(0xDEADBEEF); // phonetic data
    c2 += u16(5) + char(1) + utf16("汉汉");                                         // UTF-16, then compressed
    QByteArray c3 = char(0) + QByteArray("xyz");
    // Three characters are promised but none fit, so c4 must supply its own option byte before
    // "end".
    c3 += u16(3) + char(0); // a header at the very end, its characters in the next record
    QByteArray c4 = char(0) + QByteArray("end");
    const QByteArray sstRecords =
        rec(0x00FC, sst) + rec(0x003C, c1) + rec(0x003C, c2) + rec(0x003C, c3) + rec(0x003C, c4);

    // The record is written only for the 1904 run; its absence means the 1900 system.
    QByteArray globals = (date1904 ? rec(0x0022, u16(1)) : QByteArray());
    // The codes are picked to test how dates are recognised: quoted literals between the date
    // letters, an exponent, and a colour name with a "d" in it that must not turn a number into a
    // date.
    globals += format(164, "yyyy-mm-dd hh:mm:ss") + format(165, "yyyy\"年\"m\"月\"d\"日\"") +
               format(166, "0.00E+00") + format(167, "[Red]0.00");
    // This order defines the XF indexes that the cells use: 0 is General, 1 is format 14, 2 is
    // 164, 3 is 165, 4 is 20, 5 is 166 and 6 is 167.
    for (quint16 f : {0, 14, 164, 165, 20, 166, 167})
        globals += xf(f);
    globals += sstRecords;

    QByteArray sheet;
    // Row 0 refers to the seven shared strings by index, so one string decoded at the wrong place
    // shows up in this row.
    for (quint16 i = 0; i < 7; ++i)
        sheet += rec(0x00FD, cell(0, i, 0) + u32(i));
    sheet += rec(0x0204, cell(1, 0, 0) + str("标签"));
    // The low two bits of an RK value are flags: 2 says the upper 30 bits are an integer, 1 says
    // to divide by 100. Here (12 << 2) | 2 = 50 stands for 12.
    sheet += rec(0x027E, cell(1, 1, 0) + u32((12u << 2) | 2));     // integer RK
    // Without the integer flag the value is the upper half of a double whose lower bits are zero:
    // 12.5 is 0x4029000000000000.
    sheet += rec(0x027E, cell(1, 2, 0) + u32(0x40290000));         // 12.5 as a float RK
    // Both flags are set: 123457 is taken as an integer and divided by 100.
    sheet += rec(0x027E, cell(1, 3, 0) + u32((123457u << 2) | 3)); // 1234.57 as integer x 100
    // One record for several cells: row 1, first column 4, a pair of XF index and RK value per
    // cell, and the last column, 6. The values are -3, 0.5 and 7. The first, 0xFFFFFFF6, gives -3
    // only if the shift by two keeps the sign.
    sheet += rec(0x00BD, u16(1) + u16(4) + u16(0) + u32(quint32(-3 * 4) | 2) + u16(0) + u32(0x3FE00000) +
                             u16(0) + u32((7u << 2) | 2) + u16(6));
    const double day = 45366; // 2024-03-15 in the 1900 system
    // The 1900 system counts a 29 February 1900 that never existed, so for later dates day 0 is in
    // effect 1899-12-30. The same serial number 45366 means 2024-03-15 there and 2028-03-16 when
    // counting from 1904-01-01.
    const QDate base = date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
    const QString dateText = base.addDays(45366).toString("yyyy-MM-dd");
    sheet += rec(0x0203, cell(2, 0, 1) + f64(day));
    sheet += rec(0x0203, cell(2, 1, 2) + f64(day + 0.5734375)); // 13:45:45
    // The format shows year, month and day with Chinese characters, yet the expected text is the
    // same ISO date as in the first cell: the format decides that it is a date, not how it is
    // written.
    sheet += rec(0x0203, cell(2, 2, 3) + f64(day));
    // A time format on a fraction of a day: 0.75 of 24 hours is 18:00:00, expected without a date.
    sheet += rec(0x0203, cell(2, 3, 4) + f64(0.75));
    // This format has an exponent but is no date format, and the expected text, 12345.678, does
    // not follow its scientific notation either.
    sheet += rec(0x0203, cell(2, 4, 5) + f64(12345.678));
    // "[Red]0.00" would show two decimals; the expected 1234.56789 is instead what ten significant
    // digits leave of the stored value.
    sheet += rec(0x0203, cell(2, 5, 6) + f64(1234.5678901234));
    // Thirteen digits before the point are too many for the General form, so 1E+12 is expected and
    // the half is lost.
    sheet += rec(0x0203, cell(2, 6, 0) + f64(1e12 + 0.5));
    // The first byte is the value and the second tells whether it is an error code: 1 with 0 reads
    // TRUE, and 7 with 1 in the next cell reads #DIV/0!.
    sheet += rec(0x0205, cell(3, 0, 0) + char(1) + char(0));
    sheet += rec(0x0205, cell(3, 1, 0) + char(0x07) + char(1));
    sheet += formula(3, 2, 0, f64(42.5));
    // The text of this result follows in a STRING record (0x0207), but another record stands in
    // between. The reader has to remember which cell is waiting for its text instead of expecting
    // it right after the formula.
    sheet +=
        formula(3, 3, 0, special(0, 0)) + rec(0x04BC, QByteArray(10, '\0')) + rec(0x0207, str("公式结果"));
    // The remaining cached kinds: a boolean 0, the error code 0x2A, which is #N/A, and an empty
    // text.
    sheet += formula(3, 4, 0, special(1, 0));
    sheet += formula(3, 5, 0, special(2, 0x2A));
    sheet += formula(3, 6, 0, special(3, 0));
    // Cells with a format but no value: one at column 0, then a single record for columns 1 to 3.
    // They must appear as empty texts, and the row is still expected as seven cells wide.
    sheet += rec(0x0201, cell(4, 0, 0)) + rec(0x00BE, u16(4) + u16(1) + u16(0) + u16(0) + u16(0) + u16(3));
    // The chart has its own BOF and EOF. Its cell at row 9 must not become data, and its EOF must
    // not end the sheet, which is why one more real cell follows in row 5.
    sheet += bof(0x20) + rec(0x0203, cell(9, 9, 0) + f64(1)) + eof(); // a chart inside the sheet
    sheet += rec(0x00FD, cell(5, 1, 0) + u32(0));

    const QString path = m_dir.filePath(date1904 ? "crafted1904.xls" : "crafted1900.xls");
    QVERIFY(writeOle(path, "Workbook", workbook(globals, sheet)));
    Rows rows;
    QString error;
    QVERIFY2(ReadWorkbook(path, &rows, &error), qPrintable(error));
    // Short rows are expected to be filled up to the widest one, seven cells. Neither the chart's
    // cell nor its row may show up here.
    const Rows expected{
        {"收据", "abc收据", "", "富文本", "Zoë", "汉汉xyz", "end"},
        {"标签", "12", "12.5", "1234.57", "-3", "0.5", "7"},
        {dateText, dateText + " 13:45:45", dateText, "18:00:00", "12345.678", "1234.56789", "1E+12"},
        {"TRUE", "#DIV/0!", "42.5", "公式结果", "FALSE", "#N/A", ""},
        {"", "", "", "", "", "", ""},
        {"", "收据", "", "", "", "", ""},
    };
    QCOMPARE(rows.size(), expected.size());
    for (int i = 0; i < rows.size(); ++i)
        QCOMPARE(rows.at(i), expected.at(i));
}

// One cell in the far corner must not cost sixteen million empty cells: rows stay as long as their cells.
void TestXlsReader::sparseSheetIsNotPadded() {
    using namespace biff;
    // The two cells sit in opposite corners of an .xls sheet, whose limits are 65536 rows and 256
    // columns.
    const QByteArray sheet =
        rec(0x0204, cell(0, 0, 0) + str("A")) + rec(0x0204, cell(65535, 255, 0) + str("Z"));
    const QString path = m_dir.filePath("sparse.xls");
    QVERIFY(writeOle(path, "Workbook", workbook(xf(0), sheet)));
    Rows rows;
    QString error;
    QVERIFY2(ReadWorkbook(path, &rows, &error), qPrintable(error));
    // Rows without cells still count, so that a row's position in the list equals its row number,
    // but they stay empty lists.
    QCOMPARE(rows.size(), 65536);
    QCOMPARE(rows.first(), QStringList{"A"});
    QVERIFY(rows.at(1).isEmpty());
    // "Z" is in column 255, so 255 empty cells have to stand before it; only this row pays for
    // them.
    QCOMPARE(rows.last().size(), 256);
    QCOMPARE(rows.last().last(), QStringLiteral("Z"));
}

void TestXlsReader::craftedXlsx_data() {
    QTest::addColumn<bool>("date1904");
    QTest::newRow("1900 dates") << false;
    QTest::newRow("1904 dates") << true;
}

// What libxlsxwriter's constant-memory mode never writes: shared strings with rich text and phonetic
// guides, dates by style, booleans, errors, formula texts, cells without references, a first sheet that
// is not sheet1.xml.
void TestXlsReader::craftedXlsx() {
    // The package is written by hand, part by part; the same sheet is read under both date
    // systems, and only the two date cells with serial numbers change their text.
    QFETCH(bool, date1904);
    const QByteArray ns = R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
                          R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";
    // The first sheet points to rId7, so the reader has to go through the relationships to find
    // its part.
    const QByteArray workbook = "<workbook " + ns + "><workbookPr date1904=\"" + (date1904 ? "1" : "0") +
                                "\"/><sheets><sheet name=\"数据\" sheetId=\"1\" r:id=\"rId7\"/>"
                                "<sheet name=\"二\" sheetId=\"2\" r:id=\"rId8\"/></sheets></workbook>";
    // rId8 is listed first and leads to sheet1.xml, so neither the order here nor the usual file
    // name finds the right sheet. One target is absolute within the package and the other relative
    // to the folder xl, so both forms must resolve.
    const QByteArray rels =
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId8" Type="x" Target="/xl/worksheets/sheet1.xml"/>)"
        R"(<Relationship Id="rId7" Type="x" Target="worksheets/data.xml"/></Relationships>)";
    // Index 1 joins its rich text runs, keeps the space at the end and leaves out the phonetic
    // guide. Index 2 is empty but still counts. In index 3 the escape _x000D_ stands for a
    // carriage return.
    const QByteArray strings =
        "<sst " + ns + "><si><t>收据</t></si>" +
        R"(<si><r><t>富</t></r><r><rPr><b/></rPr><t xml:space="preserve">文本 </t></r>)"
        R"(<rPh sb="0" eb="1"><t>フ</t></rPh></si><si><t/></si><si><t>a_x000D_b</t></si></sst>)";
    // A cell's s attribute counts the entries of cellXfs only. If the entry in cellStyleXfs were
    // counted too, every index would slip by one: s="1" would be General and 45366 would read as a
    // plain number, while s="3" would turn 12.5 into a date.
    const QByteArray styles =
        "<styleSheet " + ns + ">" +
        R"(<numFmts count="1"><numFmt numFmtId="164" formatCode="yyyy&quot;年&quot;m&quot;月&quot;d&quot;日&quot; hh:mm"/></numFmts>)"
        R"(<cellStyleXfs count="1"><xf numFmtId="14"/></cellStyleXfs>)"
        R"(<cellXfs count="4"><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/><xf numFmtId="2"/></cellXfs>)"
        "</styleSheet>";
    // The cells of row 3 have no references and take their columns from their order. Row 4 is
    // missing and must come out as an empty row, and row 5 starts at column B. The ISO date in B5
    // carries its own type and does not depend on the date system.
    const QByteArray sheet =
        "<worksheet " + ns + "><sheetData>" +
        R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="s"><v>2</v></c>)"
        R"(<c r="D1" t="s"><v>3</v></c></row>)"
        R"(<row r="2"><c r="A2" s="1"><v>45366</v></c><c r="B2" s="2"><v>45366.5</v></c>)"
        R"(<c r="C2" s="3"><v>12.5</v></c><c r="D2"><v>1234.5678901234</v></c></row>)"
        R"(<row r="3"><c t="b"><v>1</v></c><c t="e"><v>#DIV/0!</v></c><c t="str"><f>A1</f><v>公式</v></c>)"
        R"(<c t="inlineStr"><is><t>行内</t></is></c></row>)"
        R"(<row r="5"><c r="B5" t="d"><v>2024-03-15T08:05:09</v></c><c r="C5"><v>13812345678</v></c></row>)"
        "</sheetData></worksheet>";
    // This sheet has the usual first file name but is second in the workbook; its text in the
    // result would mean the wrong sheet was opened.
    const QByteArray otherSheet = "<worksheet " + ns +
                                  R"(><sheetData><row r="1"><c r="A1" t="inlineStr">)"
                                  R"(<is><t>not read</t></is></c></row></sheetData></worksheet>)";
    const QString path = m_dir.filePath(date1904 ? "crafted1904.xlsx" : "crafted1900.xlsx");
    QVERIFY(biff::writeZip(path, {{"[Content_Types].xml", "<Types/>"},
                                  {"xl/workbook.xml", workbook},
                                  {"xl/_rels/workbook.xml.rels", rels},
                                  {"xl/sharedStrings.xml", strings},
                                  {"xl/styles.xml", styles},
                                  {"xl/worksheets/sheet1.xml", otherSheet},
                                  {"xl/worksheets/data.xml", sheet}}));
    Rows rows;
    QString error;
    QVERIFY2(ReadWorkbook(path, &rows, &error), qPrintable(error));
    const QDate day = (date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30)).addDays(45366);
    const QString date = day.toString("yyyy-MM-dd");
    const Rows expected{
        {"收据", "富文本 ", "", "a\rb"},
        {date, date + " 12:00:00", "12.5", "1234.56789"},
        {"TRUE", "#DIV/0!", "公式", "行内"},
        {"", "", "", ""},
        {"", "2024-03-15 08:05:09", "13812345678", ""},
    };
    QCOMPARE(rows, expected);
}

void TestXlsReader::hostileXlsx_data() {
    QTest::addColumn<QByteArray>("rows");
    QTest::addColumn<QString>("message"); // part of the refusal; empty: read
    // ALL is column 1 × 676 + 12 × 26 + 12 = 1000. One cell there on each of 20000 rows would mean
    // 20 million positions for 20000 values if the rows were filled up from column A.
    QByteArray far;
    for (int r = 1; r <= 20000; ++r)
        far += QStringLiteral(R"(<row r="%1"><c r="ALL%1"><v>1</v></c></row>)").arg(r).toLatin1();
    QTest::newRow("one far cell on every row") << far << "单元格 ALL";
    // The counterpart to the case above: 3000 columns in both rows, but no gaps, so a limit on
    // wasted cells must let it through.
    QByteArray wide; // a real wide table: every cell there
    for (int c = 0; c < 3000; ++c)
        wide += "<c><v>1</v></c>";
    QTest::newRow("wide but full") << "<row>" + wide + "</row><row>" + wide + "</row>"
                                   << "";
    // Nine letters A come to about 217 billion as a column number, far beyond a 32-bit int, so the
    // check has to work before the sum wraps round to something that looks valid.
    QTest::newRow("column reference overflowing int")
        << QByteArray(R"(<row r="1"><c r="AAAAAAAAA1"><v>1</v></c></row>)") << "单元格“AAAAAAAAA1”超出了";
    // XFD is column 16384, the last one in .xlsx; XFE is 24 × 676 + 6 × 26 + 5 = 16385, one too
    // many.
    QTest::newRow("column past XFD") << QByteArray(R"(<row r="1"><c r="XFE1"><v>1</v></c></row>)") << "XFE1";
    // The last row is 1048576. The cell has no reference of its own, so the message must build
    // "A1048577" from the row number and the cell's position.
    QTest::newRow("row past the sheet")
        << QByteArray(R"(<row r="1048577"><c><v>1</v></c></row>)") << "A1048577";
    // The row element says 1 while the cell's reference has a row number of twenty digits, so the
    // number inside the reference needs its own range check.
    QTest::newRow("row number overflowing int")
        << QByteArray(R"(<row r="1"><c r="A99999999999999999999"><v>1</v></c></row>)") << "超出了";
}

// Sheets that would cost gigabytes or overflow: refused with a message naming the cell, quickly.
void TestXlsReader::hostileXlsx() {
    QFETCH(QByteArray, rows);
    QFETCH(QString, message);
    const QByteArray ns = R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
                          R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";
    const QString path = m_dir.filePath("hostile.xlsx");
    // Every data row writes to the same name, so the package of the previous run is removed first.
    QFile::remove(path);
    QVERIFY(biff::writeZip(
        path,
        {{"[Content_Types].xml", "<Types/>"},
         {"xl/workbook.xml",
          "<workbook " + ns + R"(><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
         {"xl/_rels/workbook.xml.rels",
          R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
          R"(<Relationship Id="rId1" Type="x" Target="worksheets/sheet1.xml"/></Relationships>)"},
         {"xl/worksheets/sheet1.xml",
          "<worksheet " + ns + "><sheetData>" + rows + "</sheetData></worksheet>"}}));
    Rows read;
    QString error;
    const bool ok = ReadWorkbook(path, &read, &error);
    // An empty message marks input that has to be read; both rows must then be there at full
    // width.
    if (message.isEmpty()) {
        QVERIFY2(ok, qPrintable(error));
        QCOMPARE(read.size(), 2);
        QCOMPARE(read.first().size(), 3000);
        return;
    }
    QVERIFY(!ok);
    // A refusal has to leave no rows behind, even where cells before the offending one could be
    // read.
    QVERIFY(read.isEmpty());
    QVERIFY2(error.contains(message) && error.contains(QStringLiteral("hostile.xlsx")), qPrintable(error));
}

// What LibreOffice Calc writes: its own FORMAT strings for dates, booleans (a formula's as a number with
// a "TRUE";"TRUE";"FALSE" format), formulas with a text result, big numbers as NUMBER records and a long
// text that the shared strings carry on in CONTINUE.
void TestXlsReader::libreOfficeWorkbook() {
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    // An external program supplies the input, so the test is skipped where it is missing and does
    // not fail.
    if (soffice.isEmpty())
        QSKIP("LibreOffice is not installed");
    // 9000 wide characters take 18000 bytes, more than two records of 8224 bytes can hold.
    const QString longText(9000, QChar(u'长'));
    // The text goes into the XML as it stands, so it must not contain markup characters such as <
    // or &.
    const auto str = [](const QString& t) {
        return QStringLiteral(
                   "<table:table-cell office:value-type=\"string\"><text:p>%1</text:p></table:table-cell>")
            .arg(t);
    };
    const auto num = [](const char* v) {
        return QStringLiteral("<table:table-cell office:value-type=\"float\" office:value=\"%1\"/>")
            .arg(QLatin1String(v));
    };
    // Style ce3 is the boolean format declared in the document below; the formula in the last row
    // uses the same one.
    const auto boolean = [](bool b) {
        return QStringLiteral("<table:table-cell table:style-name=\"ce3\" office:value-type=\"boolean\" "
                              "office:boolean-value=\"%1\"/>")
            .arg(b ? "true" : "false");
    };
    const auto date = [](const char* style, const char* v) {
        return QStringLiteral("<table:table-cell table:style-name=\"%1\" office:value-type=\"date\" "
                              "office:date-value=\"%2\"/>")
            .arg(QLatin1String(style), QLatin1String(v));
    };
    // Only the formula is given, without a value, so the result in the .xls is what LibreOffice
    // calculates. The text must be escaped for XML by the caller, as &amp; and &quot; are below.
    const auto formula = [](const char* f) {
        return QStringLiteral("<table:table-cell table:formula=\"%1\"/>").arg(QLatin1String(f));
    };
    const QString empty = QStringLiteral("<table:table-cell/>");
    const auto row = [](const QStringList& cells) -> QString {
        return QStringLiteral("<table:table-row>") + cells.join(QString()) +
               QStringLiteral("</table:table-row>");
    };
    // References count from 1 with the header as row 1: [.D2]*2 is 1234.5 × 2 = 2469, and [.D4]>0
    // tests -0.07 and is false.
    const QString rows =
        row({str("单据编号"), str("日期"), str("交款单位"), str("金额"), str("布尔"), str("公式"),
             str("长文本")}) +
        row({str("SJ001"), date("ce1", "2024-05-01"), str("上海某某公司"), num("1234.5"), boolean(true),
             formula("of:=[.A2]&amp;&quot;-&quot;&amp;[.C2]"), str(longText)}) +
        row({str("SJ002"), date("ce2", "2024-05-01T08:30:15"), empty, num("12"), boolean(false),
             formula("of:=[.D2]*2"), empty}) +
        row({empty, empty, empty, num("-0.07"),
             QStringLiteral("<table:table-cell table:style-name=\"ce3\" table:formula=\"of:=[.D4]&gt;0\"/>"),
             num("3000000000"), empty});
    // A flat OpenDocument file is one plain XML text, so no zip is needed. The second table is
    // there to show that only the first sheet is read.
    const QString fods = QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:automatic-styles>
 <number:date-style style:name="N1"><number:year number:style="long"/><number:text>-</number:text>
  <number:month number:style="long"/><number:text>-</number:text><number:day number:style="long"/></number:date-style>
 <number:date-style style:name="N2"><number:year number:style="long"/><number:text>-</number:text>
  <number:month number:style="long"/><number:text>-</number:text><number:day number:style="long"/>
  <number:text> </number:text><number:hours number:style="long"/><number:text>:</number:text>
  <number:minutes number:style="long"/><number:text>:</number:text><number:seconds number:style="long"/></number:date-style>
 <style:style style:name="ce1" style:family="table-cell" style:data-style-name="N1"/>
 <style:style style:name="ce2" style:family="table-cell" style:data-style-name="N2"/>
 <number:boolean-style style:name="N3"><number:boolean/></number:boolean-style>
 <style:style style:name="ce3" style:family="table-cell" style:data-style-name="N3"/>
</office:automatic-styles>
<office:body><office:spreadsheet>
<table:table table:name="收据">%1</table:table>
<table:table table:name="第二页"><table:table-row><table:table-cell office:value-type="string"><text:p>not read</text:p></table:table-cell></table:table-row></table:table>
</office:spreadsheet></office:body></office:document>
)")
                             .arg(rows);
    const QString source = m_dir.filePath("calc.fods");
    QFile f(source);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(fods.toUtf8());
    f.close();
    QProcess p;
    // A profile of its own keeps the conversion apart from the user's settings and from a
    // LibreOffice that is already running, which could otherwise take over the request.
    p.start(soffice, {"-env:UserInstallation=" + QUrl::fromLocalFile(m_dir.filePath("lo-profile")).toString(),
                      "--headless", "--convert-to", "xls", "--outdir", m_dir.path(), source});
    QVERIFY(p.waitForFinished(180000));
    // The converter names its output after the source file, calc.fods, in the given directory;
    // whether this file exists is the test of success.
    const QString path = m_dir.filePath("calc.xls");
    QVERIFY2(QFile::exists(path), p.readAllStandardError().constData());

    Rows read;
    QString error;
    QVERIFY2(ReadWorkbook(path, &read, &error), qPrintable(error));
    const Rows expected{
        {"单据编号", "日期", "交款单位", "金额", "布尔", "公式", "长文本"},
        {"SJ001", "2024-05-01", "上海某某公司", "1234.5", "TRUE", "SJ001-上海某某公司", longText},
        {"SJ002", "2024-05-01 08:30:15", "", "12", "FALSE", "2469", ""},
        {"", "", "", "-0.07", "FALSE", "3000000000", ""}, // a formula's truth value: a number shown as text
    };
    QCOMPARE(read.size(), expected.size());
    for (int i = 0; i < read.size(); ++i)
        QCOMPARE(read.at(i), expected.at(i));
}

void TestXlsReader::xlwtWorkbook_data() {
    QTest::addColumn<bool>("date1904");
    QTest::newRow("1900 dates") << false;
    QTest::newRow("1904 dates") << true;
}

// xlwt supplies blank cells with formatting, dates under both systems and a formula without a
// calculated result. Unlike in craftedRecords, both runs expect the same dates.
void TestXlsReader::xlwtWorkbook() {
    QFETCH(bool, date1904);
    const QString python = pythonWith("xlwt");
    if (python.isEmpty())
        QSKIP("python3-xlwt is not installed");
    const QString path = m_dir.filePath(date1904 ? "xlwt1904.xls" : "xlwt1900.xls");
    // After -c, argv[1] is the output path and argv[2] the date system. The flag is set before the
    // cells because xlwt turns a date into a serial number when it is written; the serials then
    // differ between the runs while the dates stay the same.
    const char* script = R"(
import sys, datetime, xlwt
b = xlwt.Workbook(encoding='utf-8')
b.dates_1904 = sys.argv[2] == '1'
s = b.add_sheet('数据')
b.add_sheet('第二页').write(0, 0, 'not read')
s.write(0, 0, '日期'); s.write(0, 1, '时间'); s.write(0, 2, '布尔'); s.write(0, 3, '公式'); s.write(0, 4, '数')
s.write(1, 0, datetime.date(2024, 3, 15), xlwt.easyxf(num_format_str='yyyy-mm-dd'))
s.write(1, 1, datetime.datetime(2024, 3, 15, 8, 5, 9), xlwt.easyxf(num_format_str='yyyy-mm-dd hh:mm:ss'))
s.write(1, 2, True)
s.write(1, 3, xlwt.Formula('E2*2'))
s.write(1, 4, 21)
s.write(2, 0, datetime.date(1999, 12, 31), xlwt.easyxf(num_format_str='yyyy"年"m"月"d"日"'))
s.write(2, 1, datetime.time(18, 30), xlwt.easyxf(num_format_str='hh:mm'))
s.write(2, 2, False)
s.write(2, 3, '中文')
s.write(2, 4, -1234.5)
s.write(3, 4, 0.07)
s.write(3, 0, None, xlwt.easyxf('font: bold on'))
s.write(3, 1, None, xlwt.easyxf('font: bold on'))
s.write(3, 2, None, xlwt.easyxf('font: bold on'))
b.save(sys.argv[1])
)";
    QProcess p;
    p.start(python, {"-c", QString::fromUtf8(script), path, date1904 ? "1" : "0"});
    QVERIFY(p.waitForFinished(60000));
    // On a failed script the Python traceback becomes the test's message.
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());

    Rows rows;
    QString error;
    QVERIFY2(ReadWorkbook(path, &rows, &error), qPrintable(error));
    // xlwt stores no computed result for a formula (an empty text), so the cell reads empty.
    const Rows expected{
        {"日期", "时间", "布尔", "公式", "数"},
        {"2024-03-15", "2024-03-15 08:05:09", "TRUE", "", "21"},
        {"1999-12-31", "18:30:00", "FALSE", "中文", "-1234.5"},
        {"", "", "", "", "0.07"},
    };
    QCOMPARE(rows, expected);
}

// Numbers used as values (an amount, a receipt number) keep every digit the cell stores; General keeps
// only what a General cell shows. Each workbook is written by someone else's program.
void TestXlsReader::exactNumbers_data() {
    // The writer selects the branch that produces the file, and the suffix also decides how the
    // result is compared, since .xlsx stores numbers as decimal text.
    QTest::addColumn<QString>("writer");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("LibreOffice xls") << "soffice"
                                     << "xls";
    QTest::newRow("LibreOffice xlsx") << "soffice"
                                      << "xlsx";
    QTest::newRow("xlwt xls") << "xlwt"
                              << "xls";
    QTest::newRow("our xlsx") << "ours"
                              << "xlsx";
}

// One workbook is read twice, once with NumberText::Exact and once with NumberText::General,
// against two lists of expected texts for the same values.
void TestXlsReader::exactNumbers() {
    QFETCH(QString, writer);
    QFETCH(QString, suffix);
    const QStringList values{
        "123456789.12", "1234567890.12", "9999999999999.99",     "12345678901234567", "1234.567",
        "0.07",         "-2.5",          "100000000000000000000"};
    // What a double of each value reads back as: 12345678901234567 has no double of its own.
    const QStringList exact{
        "123456789.12", "1234567890.12", "9999999999999.99",     "12345678901234568", "1234.567",
        "0.07",         "-2.5",          "100000000000000000000"};
    // What is left when a number has to fit General: 123456789.12 keeps one decimal, 1234567890.12
    // keeps none, and 9999999999999.99, too long even without decimals, is rounded to 1E+13.
    const QStringList general{"123456789.1", "1234567890", "1E+13", "1.23457E+16",
                              "1234.567",    "0.07",       "-2.5",  "1E+20"};
    // The writer is part of the name and the suffix comes last, so the runs do not overwrite one
    // another's workbooks; the two LibreOffice runs only share the .fods source, which is written
    // anew.
    const QString base = m_dir.filePath("exact-" + writer);
    const QString path = base + "." + suffix;

    if (writer == "soffice") {
        const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
        if (soffice.isEmpty())
            QSKIP("LibreOffice is not installed");
        // The decimal text goes into the document directly, so the conversion to double happens in
        // LibreOffice and not here.
        QString cells;
        for (const QString& v : values)
            cells += QStringLiteral("<table:table-row><table:table-cell office:value-type=\"float\" "
                                    "office:value=\"%1\"/></table:table-row>")
                         .arg(v);
        const QString fods = QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:body><office:spreadsheet><table:table table:name="收据">%1</table:table></office:spreadsheet></office:body>
</office:document>
)")
                                 .arg(cells);
        QFile f(base + ".fods");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(fods.toUtf8());
        f.close();
        QProcess p;
        p.start(soffice,
                {"-env:UserInstallation=" + QUrl::fromLocalFile(m_dir.filePath("lo-profile")).toString(),
                 "--headless", "--convert-to", suffix, "--outdir", m_dir.path(), base + ".fods"});
        QVERIFY(p.waitForFinished(180000));
    } else if (writer == "xlwt") {
        const QString python = pythonWith("xlwt");
        if (python.isEmpty())
            QSKIP("python3-xlwt is not installed");
        QProcess p;
        // The values follow the path as further arguments; argv[2:] picks them up and writes them
        // as floats, one per row.
        p.start(python, QStringList{"-c",
                                    "import sys, xlwt\n"
                                    "b = xlwt.Workbook(); s = b.add_sheet('收据')\n"
                                    "for i, v in enumerate(sys.argv[2:]): s.write(i, 0, float(v))\n"
                                    "b.save(sys.argv[1])\n",
                                    path} +
                            values);
        QVERIFY(p.waitForFinished(60000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
    } else {
        auto w = TableWriter::create(path);
        w->setColumns({{"金额", 12, true}});
        for (const QString& v : values)
            w->addRow({v.toDouble()});
        QString error;
        QVERIFY2(w->finish(&error), qPrintable(error));
    }
    // The soffice branch does not look at the exit code, so a conversion without output is caught
    // here, before reading.
    QVERIFY2(QFile::exists(path), qPrintable(path));

    // Returns the first cell of each row. If reading fails, the error text becomes the only entry,
    // so the comparison that follows shows it.
    const auto column = [&](NumberText mode) {
        Rows rows;
        QString error;
        if (!ReadWorkbook(path, &rows, &error, mode))
            return QStringList{error};
        QStringList out;
        for (const QStringList& r : rows)
            out << r.value(0);
        // TableWriter puts a header row above the values; the other two writers store only the
        // numbers.
        if (writer == "ours")
            out.removeFirst(); // the header
        return out;
    };
    QStringList read = column(NumberText::Exact);
    if (suffix == "xlsx") {
        // .xlsx keeps numbers as the writer's decimal text, which for this one has lost a digit already
        // ("12345678901234600"); what matters is that nothing more is lost.
        QCOMPARE(read.value(3).size(), 17);
        // The length check before this stops the test on a short list too, since value(3) would be
        // empty, so the index access below stays in range. "12345678901234600" is 33 away from the
        // value, well inside the margin of 100.
        QVERIFY(qAbs(read.value(3).toDouble() - 12345678901234567.0) < 100);
        // With the digits checked loosely above, the entry is replaced so that the other values
        // can still be compared exactly in one step.
        read[3] = exact[3];
    }
    QCOMPARE(read, exact);
    QCOMPARE(column(NumberText::General), general);
}

// The stream column decides how unreadable() builds the file: with a name, the content becomes
// that stream of an OLE file, otherwise it is used directly. The message column is the part of the
// error text that tells the causes apart.
void TestXlsReader::unreadable_data() {
    using namespace biff;
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content"); // raw bytes, or a workbook stream when `stream` is set
    QTest::addColumn<QString>("stream");
    QTest::addColumn<QString>("message");

    // A single valid number cell, so that in the cases using it the stated defect is the only
    // reason to refuse the file.
    const QByteArray cells = rec(0x0203, cell(0, 0, 0) + f64(1));
    QTest::newRow("missing") << "missing.xls" << QByteArray() << ""
                             << "找不到文件";
    // Empty but not null: this creates a file of zero bytes, whereas the null array of the case
    // before creates no file at all.
    QTest::newRow("empty") << "empty.xls" << QByteArray("") << ""
                           << "不是 Excel 工作簿";
    QTest::newRow("text") << "text.xls" << QByteArray("收据号,金额\n1,2\n") << ""
                          << "不是 Excel 工作簿";
    // The word "zip" is not the file's content but a marker that makes unreadable() build a real
    // zip archive with one text file in it.
    QTest::newRow("zip that is no workbook") << "other.xlsx" << QByteArray("zip") << ""
                                             << "不是 Excel 工作簿";
    // The stream is a complete workbook; only its name is wrong, so the refusal has to come from
    // the lookup by name.
    QTest::newRow("no workbook stream") << "doc.xls" << workbook({}, cells) << "WordDocument"
                                        << "不是 Excel 工作簿";
    // Nothing is encrypted here: the presence of this record in the globals must be enough for the
    // password message.
    QTest::newRow("password") << "password.xls" << workbook(rec(0x002F, u16(1) + QByteArray(52, '\0')), cells)
                              << "Workbook"
                              << "设有打开密码";
    QTest::newRow("Excel 95") << "old.xls" << workbook({}, cells, 0x0500) << "Book"
                              << "Excel 95";
    // The cell asks for shared string 3, but the globals contain no string table at all.
    QTest::newRow("string index out of range")
        << "sst.xls" << workbook({}, rec(0x00FD, cell(0, 0, 0) + u32(3))) << "Workbook"
        << "已损坏或不完整";
    // Removes exactly the sheet's EOF record, so every cell is intact and only the end is missing.
    QTest::newRow("sheet cut short") << "cut.xls" << workbook({}, cells).chopped(4) << "Workbook"
                                     << "已损坏或不完整";
    // A NUMBER record needs 14 bytes, six for the cell and eight for the value; this one has 8, so
    // reading the value would run past its end.
    QTest::newRow("record cut short")
        << "short.xls" << workbook({}, rec(0x0203, cell(0, 0, 0) + u16(1))) << "Workbook"
        << "已损坏或不完整";
    // Built without workbook(), which would compute a correct offset. The explicit length 5 is
    // needed because the literal contains zero bytes.
    QTest::newRow("sheet offset past the end")
        << "offset.xls" << (bof(5) + rec(0x0085, u32(100000) + QByteArray("\0\0\1\0S", 5)) + eof())
        << "Workbook"
        << "已损坏或不完整";
    // The globals are well formed but list no sheet, which has its own message instead of the one
    // for damage.
    QTest::newRow("no worksheet") << "nosheet.xls" << (bof(5) + eof()) << "Workbook"
                                  << "没有工作表";
}

// Creates the file in one of four ways, or not at all, and then expects a refusal that names both
// the file and the cause.
void TestXlsReader::unreadable() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, stream);
    QFETCH(QString, message);

    const QString path = m_dir.filePath(name);
    if (!stream.isEmpty()) {
        QVERIFY(biff::writeOle(path, stream.toLatin1().constData(), content));
    } else if (content == "zip") {
        GsfOutput* sink = gsf_output_stdio_new(QFile::encodeName(path).constData(), nullptr);
        GsfOutfile* zip = gsf_outfile_zip_new(sink, nullptr);
        GsfOutput* member = gsf_outfile_new_child(zip, "readme.txt", FALSE);
        // 14 is the length of the text without its closing zero.
        gsf_output_write(member, 14, reinterpret_cast<const guint8*>("not a workbook"));
        gsf_output_close(member);
        g_object_unref(member);
        gsf_output_close(GSF_OUTPUT(zip));
        g_object_unref(zip);
        g_object_unref(sink);
    } else if (!content.isNull()) {
        // The file object ends with this block, which closes it and writes out its buffer before
        // the reader opens the path.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // Starts with a row in place, so the check for emptiness below proves that a failing read
    // clears what the caller passed in.
    Rows rows{{"left over"}};
    QString error;
    QVERIFY(!ReadWorkbook(path, &rows, &error));
    QVERIFY(rows.isEmpty());
    QVERIFY2(error.contains(QDir::toNativeSeparators(path)), qPrintable(error));
    QVERIFY2(error.contains(message), qPrintable(error));
}

void TestXlsReader::damagedCopiesNeverCrash_data() {
    QTest::addColumn<QString>("suffix");
    QTest::newRow("xls") << ".xls";
    QTest::newRow("xlsx") << ".xlsx";
}

// Truncated and bit-flipped copies of a valid workbook: each must read or fail with a message, never crash
// or hang; run under a sanitizer this also catches reads outside buffers.
void TestXlsReader::damagedCopiesNeverCrash() {
    // The valid file mixes repeated and distinct texts, numbers and remarks of 0 to 49 characters;
    // its bytes are kept in memory and every round damages a fresh copy.
    QFETCH(QString, suffix);
    const QString path = m_dir.filePath("valid" + suffix);
    auto w = TableWriter::create(path);
    w->setColumns({{"交款人"}, {"金额", 12, true}, {"备注"}});
    for (int i = 0; i < 300; ++i)
        w->addRow({QStringLiteral("交款人%1").arg(i % 37), i * 1.25, QString(i % 50, QChar(u'注'))});
    QString error;
    QVERIFY2(w->finish(&error), qPrintable(error));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray valid = f.readAll();

    // The fixed seed gives the same sequence of damage on every run, so a failing round can be
    // reproduced.
    QRandomGenerator random(20240315);
    const QString copy = m_dir.filePath("damaged" + suffix);
    int failures = 0;
    for (int round = 0; round < 400; ++round) {
        QByteArray bytes = valid;
        // Every fourth round cuts the file, 100 of the 400. bounded() excludes its limit, so the
        // copy is always shorter than the original and may even be empty.
        if (round % 4 == 0) {
            bytes.truncate(random.bounded(int(valid.size())));
        } else {
            // One to eight single bits change. The same bit may be hit twice and so restored,
            // which is one reason why a round may read successfully.
            const int flips = 1 + random.bounded(8);
            for (int k = 0; k < flips; ++k)
                bytes[random.bounded(int(bytes.size()))] ^= char(1 << random.bounded(8));
        }
        QFile out(copy);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
        out.close();
        Rows rows;
        QString message;
        // Success is allowed and its rows are not examined, since a flipped bit may only alter a
        // text. A failure has to keep the usual promises: no rows, and a message with the path.
        if (!ReadWorkbook(copy, &rows, &message)) {
            ++failures;
            QVERIFY(rows.isEmpty());
            QVERIFY(message.contains(QDir::toNativeSeparators(copy)));
        }
    }
    // Guards the test itself: if no round failed, the damage never reached anything the reader
    // checks.
    QVERIFY(failures > 0);
}

// Inputs the fuzzer found crashing once (and its seeds) are read again on every run: each gives rows
// or a message, in memory and from a file alike.
void TestXlsReader::fuzzFindingsAndSeeds() {
    // The inputs lie in the source tree, which the test can only find through this variable;
    // without it the .xlsx part is skipped as well.
    const QString root = qEnvironmentVariable("KELVANE_SOURCE_DIR");
    if (root.isEmpty())
        QSKIP("KELVANE_SOURCE_DIR not set");
    int files = 0;
    for (const char* folder : {"fuzz/seeds", "fuzz/regressions"}) {
        QDir dir(QDir(root).filePath(QString::fromLatin1(folder)));
        for (const QFileInfo& f : dir.entryInfoList(QDir::Files)) {
            QFile in(f.filePath());
            QVERIFY(in.open(QIODevice::ReadOnly));
            QList<QStringList> rows, fromFile;
            QString error, fileError;
            // The bytes in memory and the file on disk must agree on success and on rows. The two
            // error texts are not compared, as one call is given the bare name and the other the
            // whole path.
            const bool ok = ReadXlsData(in.readAll(), f.fileName(), &rows, &error);
            QVERIFY(ok || !error.isEmpty());
            QCOMPARE(ReadXls(f.filePath(), &fromFile, &fileError), ok);
            QCOMPARE(fromFile, rows);
            ++files;
        }
    }
    // A folder that does not exist simply lists no files, so without this count a wrong path would
    // pass unnoticed.
    QVERIFY(files >= 2);
    // The .xlsx run's seeds and findings.
    const QFileInfoList xlsx = FuzzInputs(QStringLiteral("xlsx_reader"));
    for (const QFileInfo& f : xlsx) {
        QFile in(f.filePath());
        QVERIFY(in.open(QIODevice::ReadOnly));
        QList<QStringList> rows;
        QString error;
        // Either outcome is fine as long as a failure explains itself; here the data is read from
        // memory only.
        QVERIFY(ReadXlsxData(in.readAll(), f.fileName(), &rows, &error) || !error.isEmpty());
    }
    QVERIFY(xlsx.size() >= 1);
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestXlsReader)
#include "tst_xlsreader.moc"
