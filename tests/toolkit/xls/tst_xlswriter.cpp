/*
 * Exports tables through TableWriter to real .xls and .xlsx files and checks them by reading the
 * files back with parsers that share no code with the writer. Each test follows the same order:
 * create a writer for a path, set the columns, add rows, then either call finish() or drop the
 * writer, and only then look at the file and its folder. Files go through read() to xlrd, and .xls
 * files also through FreeXl where that library is built in. The last two tests check what must
 * survive when an export is abandoned or cannot be saved.
 */
#include "XlsTestSupport.h"

#include "toolkit/xls/TableWriter.h"
#include "toolkit/xls/XlsWriter.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

#ifdef KELVANE_HAVE_FREEXL
#include <freexl.h>
#endif

using namespace xlstest;

class TestXlsWriter : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs every private slot as a test. A slot ending in _data is called first and fills
    // a table, and the test of the same name then runs once per table row, so the column names
    // given to addColumn and QFETCH must match.
    void roundTrip_data();
    void roundTrip();
    void rowsPastOneSheet();
    void longStrings_data();
    void longStrings();
    void abandonedExport_data();
    void abandonedExport();
    void failedSave_data();
    void failedSave();

private:
    // Turns a failed read into a logged warning and an empty array. Callers compare the number of
    // sheets first, so the failure shows up there with its reason already in the log.
    QJsonArray read(const QString& path) {
        QString failure;
        const QJsonArray sheets = readWithXlrd(path, &failure);
        if (sheets.isEmpty())
            qWarning("xlrd: %s", qPrintable(failure));
        return sheets;
    }
};

#ifdef KELVANE_HAVE_FREEXL
// FreeXL parses the OLE2 container and the records with code of its own, independent of libgsf and xlrd.
struct FreeXl {
    // Null means the file could not be opened. Tests check this before calling any other member,
    // because the others pass the handle on unchecked.
    const void* handle = nullptr;
    explicit FreeXl(const QString& path) {
        if (freexl_open(QFile::encodeName(path).constData(), &handle) != FREEXL_OK)
            handle = nullptr;
    }
    ~FreeXl() {
        if (handle)
            freexl_close(handle);
    }
    unsigned sheets() const {
        // Stays 0 if the query fails, so a comparison with the expected count fails too.
        unsigned n = 0;
        freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &n);
        return n;
    }
    // The name belongs to the library, so it is copied into a QString that can outlive the handle.
    QString sheetName(unsigned short i) const {
        const char* name = nullptr;
        freexl_get_worksheet_name(handle, i, &name);
        return QString::fromUtf8(name);
    }
    // rows, columns of the selected sheet
    QPair<unsigned, unsigned> select(unsigned short i) const {
        unsigned rows = 0;
        unsigned short cols = 0;
        freexl_select_active_worksheet(handle, i);
        freexl_worksheet_dimensions(handle, &rows, &cols);
        return {rows, cols};
    }
    // "text:…", "number:…" or "empty"
    QString cell(unsigned row, unsigned short col) const {
        FreeXL_CellValue v;
        if (freexl_get_cell_value(handle, row, col, &v) != FREEXL_OK)
            return QStringLiteral("error");
        switch (v.type) {
        // Text may be stored in the cell or in the shared string table; the tests accept both.
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
            return QStringLiteral("text:") + QString::fromUtf8(v.value.text_value);
        case FREEXL_CELL_DOUBLE:
            // QString::number keeps six significant digits by default: 1234.57 comes through
            // whole, but 65537.25 would be rounded. Larger amounts are therefore compared as
            // doubles through xlrd.
            return QStringLiteral("number:") + QString::number(v.value.double_value);
        case FREEXL_CELL_INT:
            return QStringLiteral("number:") + QString::number(v.value.int_value);
        case FREEXL_CELL_NULL:
            return QStringLiteral("empty");
        default:
            return QStringLiteral("other");
        }
    }
};
#endif

// Returns one cell as an array: type at 0, value at 1, font weight at 2, number format at 3. A
// position outside the array gives an empty result instead of a crash, so the comparison on it
// decides.
static QJsonArray cell(const QJsonObject& sheet, int row, int col) {
    return sheet.value(QStringLiteral("rows")).toArray().at(row).toArray().at(col).toArray();
}

void TestXlsWriter::roundTrip_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("sheetName");
    QTest::addColumn<QByteArray>("magic");
    QTest::addColumn<QString>("firstSheet");

    const QByteArray ole("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    QTest::newRow("xls") << "导出.xls" << QString() << ole << "Sheet1";
    // A colon is not allowed in an Excel sheet name, so the writer has to replace it: 收据:清单 is
    // expected back as 收据_清单.
    QTest::newRow("xls named") << "a.xls"
                               << "收据:清单" << ole << "收据_清单";
    QTest::newRow("other ending is xls") << "a.dat" << QString() << ole << "Sheet1";
    QTest::newRow("xlsx") << "导出.xlsx" << QString() << QByteArray("PK") << "Sheet1";
    // The format is chosen from the file ending without regard to case.
    QTest::newRow("xlsx upper case") << "a.XLSX"
                                     << "收据" << QByteArray("PK") << "收据";
}

void TestXlsWriter::roundTrip() {
    QFETCH(QString, fileName);
    QFETCH(QString, sheetName);
    QFETCH(QByteArray, magic);
    QFETCH(QString, firstSheet);

    QTemporaryDir dir;
    const QString path = dir.filePath(fileName);
    {
        QFile old(path); // an older export is replaced
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old content");
    }
    auto w = TableWriter::create(path);
    // Rows without a name skip this call and so check the default, Sheet1.
    if (!sheetName.isEmpty())
        w->setSheetName(sheetName);
    // The first flag marks an amount column, read back with format 0.00; the second marks a count
    // column, read back as General.
    w->setColumns({{QStringLiteral("收据号"), 14, false},
                   {QStringLiteral("交款人"), 20, false},
                   {QStringLiteral("金额"), 12, true},
                   {QStringLiteral("备注"), 30, false},
                   {QStringLiteral("打印次数"), 8, false, true}});
    w->addRow({QStringLiteral("No0001"), QStringLiteral("张三"), 12.5, QStringLiteral("现金"), 3});
    // Numbers given as text must become numeric cells in both kinds of number column: "1234.57" as
    // an amount and "12" as a count. The invalid QVariant must leave its cell empty.
    w->addRow({QStringLiteral("No0002"), QStringLiteral("李四·Zoë"), QStringLiteral("1234.57"), QVariant(),
               QStringLiteral("12")});
    // This row has four values for five columns, and the next has three; short rows are allowed.
    // Text that is no number must stay as text in the amount column and not turn into 0 or vanish.
    w->addRow({QStringLiteral("No0003"), QString(), QStringLiteral("不是数字"), 7});
    w->addRow({QStringLiteral("No0004"), QStringLiteral("张三"), 0});
    QString error;
    QVERIFY2(w->finish(&error), qPrintable(error));
    QVERIFY(error.isEmpty());

    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.read(magic.size()), magic);
    // The writer is still alive here, so finish() itself must have cleared away any temporary file
    // in the folder.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{fileName});

#ifdef KELVANE_HAVE_FREEXL
    if (magic != "PK") {
        const FreeXl x(path);
        QVERIFY(x.handle);
        QCOMPARE(x.sheets(), 1u);
        QCOMPARE(x.sheetName(0), firstSheet);
        // Five rows are the header and four records. The call also selects the sheet for the cell
        // checks below.
        QCOMPARE(x.select(0), qMakePair(5u, 5u));
        QCOMPARE(x.cell(1, 4), QStringLiteral("number:3"));
        QCOMPARE(x.cell(0, 1), QStringLiteral("text:交款人"));
        QCOMPARE(x.cell(2, 1), QStringLiteral("text:李四·Zoë"));
        QCOMPARE(x.cell(1, 2), QStringLiteral("number:12.5"));
        QCOMPARE(x.cell(2, 2), QStringLiteral("number:1234.57"));
        QCOMPARE(x.cell(3, 1), QStringLiteral("empty"));
        QCOMPARE(x.cell(3, 2), QStringLiteral("text:不是数字"));
    }
#endif
    // Skipping comes after the checks that need no Python, so those still count on a machine
    // without xlrd.
    if (xlrdPython().isEmpty())
        QSKIP("python3-xlrd is not installed");
    const QJsonArray sheets = read(path);
    QCOMPARE(sheets.size(), 1);
    const QJsonObject s = sheets.at(0).toObject();
    QCOMPARE(s.value("name").toString(), firstSheet);
    QCOMPARE(s.value("nrows").toInt(), 5);
    QCOMPARE(s.value("ncols").toInt(), 5);
    const QStringList headers{"收据号", "交款人", "金额", "备注", "打印次数"};
    for (int c = 0; c < 5; ++c)
        QCOMPARE(cell(s, 0, c).at(1).toString(), headers.at(c));
    QCOMPARE(cell(s, 1, 1).at(1).toString(), QStringLiteral("张三"));
    QCOMPARE(cell(s, 2, 1).at(1).toString(), QStringLiteral("李四·Zoë"));
    QCOMPARE(cell(s, 3, 1).at(0).toInt(), int(Empty));
    QCOMPARE(cell(s, 2, 3).at(0).toInt(), int(Empty));
    QCOMPARE(cell(s, 1, 2).at(0).toInt(), int(Number));
    QCOMPARE(cell(s, 1, 2).at(1).toDouble(), 12.5);
    QCOMPARE(cell(s, 2, 2).at(0).toInt(), int(Number));
    QCOMPARE(cell(s, 2, 2).at(1).toDouble(), 1234.57);
    // An amount of 0 is a value and must not be treated as an empty cell.
    QCOMPARE(cell(s, 4, 2).at(0).toInt(), int(Number));
    QCOMPARE(cell(s, 3, 2).at(0).toInt(), int(Text));
    QCOMPARE(cell(s, 3, 2).at(1).toString(), QStringLiteral("不是数字"));
    QCOMPARE(cell(s, 3, 3).at(0).toInt(), int(Text)); // not a number column
    QCOMPARE(cell(s, 3, 3).at(1).toString(), QStringLiteral("7"));
    // a count is a number, shown as a whole number
    QCOMPARE(cell(s, 2, 4).at(0).toInt(), int(Number));
    QCOMPARE(cell(s, 2, 4).at(1).toDouble(), 12.0);
    if (!cell(s, 0, 0).at(2).isNull()) { // formats are only read back from .xls
        // 700 is bold and 400 is normal weight: the header stands out, the data does not.
        QCOMPARE(cell(s, 0, 0).at(2).toInt(), 700);
        QCOMPARE(cell(s, 1, 0).at(2).toInt(), 400);
        QCOMPARE(cell(s, 1, 2).at(3).toString(), QStringLiteral("0.00"));
        QCOMPARE(cell(s, 1, 4).at(3).toString(), QStringLiteral("General"));
    }
}

void TestXlsWriter::rowsPastOneSheet() {
    QTemporaryDir dir;
    const QString path = dir.filePath("many.xls");
    // The smallest overflow that shows the second sheet continuing past its first record. With
    // 65535 data rows per sheet this makes 65537, so records 65536 and 65537 move to the second
    // sheet.
    const int rows = XlsWriter::MaxDataRowsPerSheet + 2;
    auto w = TableWriter::create(path);
    w->setSheetName(QStringLiteral("收据"));
    w->setColumns({{QStringLiteral("行"), 10, false}, {QStringLiteral("金额"), 10, true}});
    for (int i = 1; i <= rows; ++i)
        w->addRow({QStringLiteral("第%1行").arg(i), i + 0.25});
    QString error;
    QVERIFY2(w->finish(&error), qPrintable(error));

#ifdef KELVANE_HAVE_FREEXL
    {
        const FreeXl x(path);
        QVERIFY(x.handle);
        QCOMPARE(x.sheets(), 2u);
        QCOMPARE(x.sheetName(1), QStringLiteral("收据 (2)"));
        // Three rows: the repeated header and the two records that did not fit.
        QCOMPARE(x.select(1), qMakePair(3u, 2u));
        QCOMPARE(x.cell(0, 0), QStringLiteral("text:行"));
        QCOMPARE(x.cell(2, 0), QStringLiteral("text:第65537行"));
    }
#endif
    if (xlrdPython().isEmpty())
        QSKIP("python3-xlrd is not installed");
    const QJsonArray sheets = read(path);
    QCOMPARE(sheets.size(), 2);
    const QJsonObject first = sheets.at(0).toObject(), second = sheets.at(1).toObject();
    QCOMPARE(first.value("name").toString(), QStringLiteral("收据"));
    QCOMPARE(second.value("name").toString(), QStringLiteral("收据 (2)"));
    // The header takes a row of its own, so a full sheet has 65535 + 1 = 65536 rows.
    QCOMPARE(first.value("nrows").toInt(), XlsWriter::MaxDataRowsPerSheet + 1);
    QCOMPARE(second.value("nrows").toInt(), 3);
    for (const QJsonObject& s : {first, second}) {
        QCOMPARE(cell(s, 0, 0).at(1).toString(), QStringLiteral("行"));
        QCOMPARE(cell(s, 0, 1).at(1).toString(), QStringLiteral("金额"));
        QCOMPARE(cell(s, 0, 0).at(2).toInt(), 700);
    }
    QCOMPARE(cell(first, 1, 0).at(1).toString(), QStringLiteral("第1行"));
    // Index 3 here is a position in the reader's list, not a sheet row: the list for this long
    // sheet is shortened and ends with the last record. The full length is checked through nrows
    // above.
    QCOMPARE(cell(first, 3, 0).at(1).toString(), QStringLiteral("第65535行")); // last row
    QCOMPARE(cell(first, 3, 1).at(1).toDouble(), 65535.25);
    QCOMPARE(cell(second, 1, 0).at(1).toString(), QStringLiteral("第65536行"));
    QCOMPARE(cell(second, 2, 0).at(1).toString(), QStringLiteral("第65537行"));
    QCOMPARE(cell(second, 2, 1).at(1).toDouble(), 65537.25);
}

void TestXlsWriter::longStrings_data() {
    QTest::addColumn<QString>("suffix");
    QTest::newRow("xls") << ".xls";
    QTest::newRow("xlsx") << ".xlsx";
}

// Strings of many lengths, Latin-1 and Chinese, so that string headers and characters of both widths land
// on every kind of record boundary of the shared string table.
void TestXlsWriter::longStrings() {
    QFETCH(QString, suffix);
    QStringList texts;
    texts << QString(5000, QChar(0x6C49)) << QString(9000, QLatin1Char('a')); // > 8,224 bytes each
    for (int i = 0; i < 120; ++i) {
        // 997 and 4200 share no factor, so all 120 lengths differ: 0, 997, 1994, 2991, 3988, then
        // 4985 - 4200 = 785, and so on.
        const int len = (i * 997) % 4200;
        QString t;
        // Every third string is Chinese, needing two bytes per character, and the others are plain
        // letters. The number appended afterwards keeps each string distinct, so none can share a
        // table entry.
        for (int k = 0; k < len; ++k)
            t += (i % 3 == 0) ? QChar(u'收' + (k % 50)) : QChar(u'a' + (k % 26));
        texts << t + QString::number(i);
    }
    const QString tooLong = QString(40000, QLatin1Char('x'));

    QTemporaryDir dir;
    const QString path = dir.filePath("long" + suffix);
    auto w = TableWriter::create(path);
    w->setColumns({{QStringLiteral("文本"), 40, false}});
    for (const QString& t : texts)
        w->addRow({t});
    w->addRow({tooLong});
    QString error;
    QVERIFY2(w->finish(&error), qPrintable(error));

    if (xlrdPython().isEmpty())
        QSKIP("python3-xlrd is not installed");
    const QJsonArray sheets = read(path);
    QCOMPARE(sheets.size(), 1);
    const QJsonObject s = sheets.at(0).toObject();
    // The two extra rows are the header and the overlong string at the end.
    QCOMPARE(s.value("nrows").toInt(), int(texts.size()) + 2);
    // Text i sits in row i + 1, below the header. A character lost or misread at a boundary would
    // also damage the strings after it, so all are compared in full.
    for (int i = 0; i < texts.size(); ++i)
        QCOMPARE(cell(s, i + 1, 0).at(1).toString(), texts.at(i));
    // Excel's limit for one cell
    QCOMPARE(cell(s, int(texts.size()) + 1, 0).at(1).toString(), tooLong.left(32767));
}

void TestXlsWriter::abandonedExport_data() {
    longStrings_data();
}

// A cancelled export drops the writer without finish(): the old file stays, nothing is left beside it and
// no scratch file stays open.
void TestXlsWriter::abandonedExport() {
    QFETCH(QString, suffix);
    QTemporaryDir dir;
    const QString path = dir.filePath("export" + suffix);
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("yesterday");
    }
    // Listing the directory opens a descriptor of its own, but it does so in both counts and
    // cancels out. QDir::System is needed because links to pipes, sockets and deleted files are
    // otherwise left out, and a scratch file may already be deleted while still open.
    const auto openFiles = [] {
        return QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::System).size();
    };
    const qsizetype filesBefore = openFiles();
    {
        // The block ends the writer's life before the descriptors are counted and the folder is
        // listed.
        auto w = TableWriter::create(path);
        w->setColumns({{QStringLiteral("交款人")}, {QStringLiteral("金额"), 12, true}});
        for (int i = 0; i < 3000; ++i)
            w->addRow({QStringLiteral("交款人%1").arg(i), i * 0.5});
    }
    QCOMPARE(openFiles(), filesBefore);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"export" + suffix});
    QFile old(path);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("yesterday"));
}

void TestXlsWriter::failedSave_data() {
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("target"); // relative to a fresh folder
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("reason");

    for (const QString suffix : {".xls", ".xlsx"}) {
        const QByteArray s = suffix.toLatin1();
        QTest::newRow(QByteArray(s + " read-only folder").constData())
            << suffix << "ro/out" + suffix << "read-only"
            << "没有写入权限";
        QTest::newRow(QByteArray(s + " missing folder").constData()) << suffix << "missing/out" + suffix << ""
                                                                     << "文件夹不存在";
        QTest::newRow(QByteArray(s + " folder of that name").constData())
            << suffix << "out" + suffix << "folder"
            << "已有同名的文件夹";
        // A file size limit fails the writes the way a full disk does.
        QTest::newRow(QByteArray(s + " disk full").constData()) << suffix << "out" + suffix << "size limit"
                                                                << "磁盘空间不足";
        // Cutting columns off would lose data without a word.
        QTest::newRow(QByteArray(s + " too many columns").constData())
            << suffix << "out" + suffix << "too wide"
            << (suffix == ".xls" ? "最多只能有 256 列" : "最多只能有 16384 列");
    }
}

void TestXlsWriter::failedSave() {
    QFETCH(QString, suffix);
    QFETCH(QString, target);
    QFETCH(QString, setup);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    const QString path = dir.filePath(target);
    const QString folder = QFileInfo(path).absolutePath();
    const QByteArray oldContent = "an export from yesterday";
    if (setup == "read-only") {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        // Root can write despite the permissions, which would make the save succeed, so a trial
        // file finds out first. Write access is given back before skipping so that the temporary
        // folder can be removed.
        QFile probe(folder + "/probe");
        if (probe.open(QIODevice::WriteOnly)) {
            probe.remove();
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QSKIP("permissions do not stop this user (root)");
        }
    } else if (setup == "folder") {
        QVERIFY(QDir().mkpath(path));
    } else if (setup == "size limit") {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(oldContent);
    }
    // Taken after the setup, so the old file or folder placed there counts as already present.
    const QStringList before = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    rlimit saved{};
    if (setup == "size limit") {
        // By default this signal ends the process when a write passes the limit. Ignored, it lets
        // the write fail with an error that the writer can report.
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved);
        // Only the soft limit is lowered; the hard limit stays, so the process may raise it again
        // afterwards.
        rlimit limited = saved;
        limited.rlim_cur = 4096;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    QString error;
    bool ok;
    {
        // The writer is destroyed while the limit or the read-only folder is still in force, so
        // its cleanup has to work under the same conditions.
        auto w = TableWriter::create(path);
        QList<XlsColumn> columns{{QStringLiteral("交款人"), 12, false}, {QStringLiteral("金额"), 12, true}};
        // One column more than the format holds: 257 against 256, or 16385 against 16384.
        if (setup == "too wide")
            columns.resize(suffix == ".xls" ? 257 : 16385);
        w->setColumns(columns);
        for (int i = 0; i < 2000; ++i)
            w->addRow({QStringLiteral("交款人%1").arg(i), i * 1.5});
        ok = w->finish(&error);
    }
    // Limit and permissions are restored before the first check, because a failed check returns at
    // once and would leave the limit in force for the following tests.
    if (setup == "size limit")
        setrlimit(RLIMIT_FSIZE, &saved);
    if (setup == "read-only")
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QVERIFY(!ok);
    // The message has to open with the full path in native form; the specific reason may stand
    // anywhere after it.
    QVERIFY2(error.startsWith(QStringLiteral("无法保存文件“%1”").arg(QDir::toNativeSeparators(path))),
             qPrintable(error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    // Nothing new beside the target, and what was there is as it was.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    if (setup == "size limit") {
        QFile old(path);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), oldContent);
    } else if (setup == "folder") {
        QVERIFY(QFileInfo(path).isDir());
    } else {
        // In the remaining cases there was no file before, so a failed save must not leave a
        // partial one.
        QVERIFY(!QFileInfo::exists(path));
    }
}

// Runs with a QCoreApplication, so no display is needed. The .moc include has to follow because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestXlsWriter)
#include "tst_xlswriter.moc"
