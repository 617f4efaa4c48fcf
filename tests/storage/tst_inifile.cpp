/*
 * Checks reading, writing and deleting settings in ini files, down to the exact bytes left on
 * disk. A typical test puts raw bytes into one file in a temporary folder, goes through the Ini
 * functions, then compares the returned value or the whole file. The base directory held by
 * AppPaths ties both sides together: the functions get a fixed relative name that resolves to the
 * very file the raw helpers open. The Config functions take neither section nor path, and their
 * tests also count the message boxes raised when that file fails.
 */
#include "storage/AppPaths.h"
#include "storage/IniFile.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

// One temporary folder serves the whole run, so a test may rely only on what init() resets: the
// base directory, a missing settings file and the notice state. A test that puts a folder in the
// file's place has to remove it itself.
class TestIniFile : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_config;
    // The backslash spelling is matched as a fixed name on every platform and mapped to the
    // settings file; pathRule() shows that another letter case is not mapped.
    const QString C = QStringLiteral("Data\\Config.ini");
    const QString M = QStringLiteral("Main");

    // Opening with WriteOnly alone truncates, so the file holds exactly these bytes however long
    // it was before.
    void writeRaw(const QByteArray& bytes) {
        QFile f(m_config);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // A missing or unreadable file gives an empty array, the same as an empty file, so tests that
    // care about existence ask QFile::exists instead.
    QByteArray readRaw() {
        QFile f(m_config);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    // Qt Test runs this before each test function and again before each data row. The base
    // directory is set every time because some tests point it at a folder that does not exist.
    void init() {
        AppPaths::setBaseDir(m_dir.path());
        QDir(m_dir.path()).mkpath(QStringLiteral("Data"));
        m_config = AppPaths::configFile();
        // Some tests leave the file read-only, and some platforms refuse to delete such a file, so
        // write permission comes back before the removal.
        QFile::setPermissions(m_config, QFile::ReadOwner | QFile::WriteOwner);
        QFile::remove(m_config);
        // The notice tests each expect exactly one box of their own, whatever an earlier test has
        // already raised.
        ResetSettingsNotice();
    }
    void cleanupTestCase() { AppPaths::setBaseDir(QString()); }

    void defaultsWithoutFile() {
        QCOMPARE(IniReadString(M, "LastLogin", QStringLiteral("超级管理员"), C),
                 QStringLiteral("超级管理员"));
        QCOMPARE(IniReadString(M, "Developer", QString(), C), QString());
        QCOMPARE(IniReadInteger(M, "CNType", 0, C), 0);
        QCOMPARE(IniReadInteger(M, "TemplateIndex", 0, C), 0);
        QCOMPARE(IniReadBool(M, "DBPwdEmpty", false, C), false);
        QVERIFY(!QFile::exists(m_config)); // reading creates nothing
    }

    // A text that is not a number falls back on the caller's default: "yes" gives 7 as an integer,
    // and false or true as a boolean depending on the default passed. Any number other than 0
    // counts as true, so -1 and 2 do too.
    void storedValues_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("asInteger"); // default 7
        QTest::addColumn<bool>("asBoolDefaultFalse");
        QTest::addColumn<bool>("asBoolDefaultTrue");
        QTest::newRow("one") << "1" << 1 << true << true;
        QTest::newRow("zero") << "0" << 0 << false << false;
        QTest::newRow("two") << "2" << 2 << true << true;
        QTest::newRow("minus one") << "-1" << -1 << true << true;
        QTest::newRow("yes") << "yes" << 7 << false << true;
        QTest::newRow("empty") << "" << 7 << false << true;
        QTest::newRow("blanks around") << "  12 " << 12 << true << true;
    }
    void storedValues() {
        QFETCH(QString, stored);
        writeRaw(("[Main]\r\nKey=" + stored + "\r\n").toUtf8());
        QTEST(IniReadInteger(M, "Key", 7, C), "asInteger");
        QTEST(IniReadBool(M, "Key", false, C), "asBoolDefaultFalse");
        QTEST(IniReadBool(M, "Key", true, C), "asBoolDefaultTrue");
    }

    void handWrittenFileReadsAsWritten() {
        // Section and key match without regard to case, and blanks around the value are dropped
        // while those inside it stay. The same key under [other] comes first, so a reader that
        // ignored sections would return "x".
        writeRaw("\xEF\xBB\xBF; note\r\n[other]\r\nLastLogin=x\r\n[main]\r\n lastlogin = 张三, 李四 "
                 "\r\nDeveloper=tavu\r\n");
        QCOMPARE(IniReadString(M, "LastLogin", QString(), C), QStringLiteral("张三, 李四"));
        QCOMPARE(IniReadString(M, "Developer", QString(), C), QStringLiteral("tavu"));
        // a hand edit is seen by the next read
        writeRaw("[Main]\nDeveloper=other\n");
        QCOMPARE(IniReadString(M, "Developer", QString(), C), QStringLiteral("other"));
    }

    void writeKeepsOtherLinesAndChinese() {
        const QByteArray before =
            "\xEF\xBB\xBF; 注释\r\n[Other]\r\nA = 1\r\n\r\n[Main]\r\nCNType=2\r\nZ=z\r\n";
        writeRaw(before);
        QVERIFY(IniWriteString(M, "Reason2", QStringLiteral("其它说明：押金"), C));
        QVERIFY(IniWriteInteger(M, "CNType", 3, C));
        QVERIFY(IniWriteBool(M, "CanEditDate", true, C));
        QVERIFY(IniWriteString("New", "K", "v", C));
        // An existing key changes in place (CNType stays above Z), new keys go to the end of their
        // section in the order written, and a new section goes to the end of the file. The BOM,
        // the comment, the blank line, the spaces in "A = 1" and the CRLF endings stay as they
        // were.
        QCOMPARE(readRaw(),
                 QByteArray("\xEF\xBB\xBF; 注释\r\n[Other]\r\nA = 1\r\n\r\n[Main]\r\nCNType=3\r\nZ=z\r\n"
                            "Reason2=其它说明：押金\r\nCanEditDate=1\r\n[New]\r\nK=v\r\n"));
        QCOMPARE(IniReadString(M, "Reason2", QString(), C), QStringLiteral("其它说明：押金"));
        QCOMPARE(IniReadBool(M, "CanEditDate", false, C), true);
    }

    // Many keys in one go, as a list's layout is saved: values already there are left as written,
    // and a file that would not change is not written at all (here: it could not be).
    void severalKeysAtOnce() {
        // Version already holds "1", so its line keeps its spaces. Columns joins the end of
        // [Grid], ahead of [Grid.Total], and not the end of the file.
        writeRaw("[Grid]\r\nVersion = 1\r\n[Grid.Total]\r\nWidth=80\r\n");
        const QList<IniEntry> entries{{"Grid", "Version", "1"},
                                      {"Grid", "Columns", "Total,Payer"},
                                      {"Grid.Total", "Width", "120"},
                                      {"Grid.Payer", "Width", "90"}};
        QVERIFY(IniWriteStrings(entries, C));
        QCOMPARE(readRaw(), QByteArray("[Grid]\r\nVersion = 1\r\nColumns=Total,Payer\r\n[Grid.Total]\r\n"
                                       "Width=120\r\n[Grid.Payer]\r\nWidth=90\r\n"));
        // With the file read-only, the same batch still succeeds because every value is already
        // there. Changing one width from 90 to 91 needs a real write, which fails and leaves 90.
        QFile::setPermissions(m_config, QFile::ReadOwner | QFile::ReadUser);
        QVERIFY(IniWriteStrings(entries, C));
        QVERIFY(!IniWriteStrings({{"Grid.Payer", "Width", "91"}}, C));
        QCOMPARE(IniReadInteger("Grid.Payer", "Width", 0, C), 90);
    }

    void writeCreatesFileAndDeleteRestoresDefault() {
        QVERIFY(IniWriteBool(M, "DBPwdEmpty", true, C));
        QCOMPARE(IniReadBool(M, "DBPwdEmpty", false, C), true);
        QVERIFY(IniDeleteKey(M, "DBPwdEmpty", C));
        QCOMPARE(IniReadBool(M, "DBPwdEmpty", false, C), false);
        QVERIFY(!readRaw().contains("DBPwdEmpty"));
    }

    // The write succeeds, but the text after the line break must not become a line of its own:
    // stored raw, it would read back as DBPwdEmpty=1 under [Main].
    void valueWithLineBreakCannotAddKeys() {
        QVERIFY(IniWriteString(M, "Reason2", QStringLiteral("a\r\nDBPwdEmpty=1"), C));
        QCOMPARE(IniReadBool(M, "DBPwdEmpty", false, C), false);
    }

    void unwritableFileChangesNothing() {
        writeRaw("[Main]\r\nCNType=1\r\n");
        QFile::setPermissions(m_config, QFile::ReadOwner | QFile::ReadUser);
        QVERIFY(!IniWriteInteger(M, "CNType", 2, C));
        QVERIFY(!IniDeleteKey(M, "CNType", C));
        QCOMPARE(readRaw(), QByteArray("[Main]\r\nCNType=1\r\n"));

        // The folder is missing as well as the file. The write reports failure and does not create
        // the path.
        AppPaths::setBaseDir(m_dir.filePath(QStringLiteral("nowhere")));
        QVERIFY(!IniWriteString(M, "LastLogin", "x", C));
        QVERIFY(!QFile::exists(AppPaths::configFile()));
    }

    void programSettingsThatCannotBeWrittenAreReportedOnce() {
        // Has to exist before the first failing call, since it collects the boxes that the test
        // counts.
        FakeMessages boxes;
        AppPaths::setBaseDir(m_dir.filePath(QStringLiteral("nowhere")));
        QVERIFY(!ConfigWriteInteger("CNType", 1));
        QVERIFY(!ConfigWriteString("Reason2", "x"));
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.lastKind(), QStringLiteral("tips"));
        QVERIFY(boxes.last().contains(QStringLiteral("无法写入")));
    }

    void failedReadsGiveFailureResults() {
        // A folder where the file should be cannot be read.
        QVERIFY(QDir().mkpath(m_config));
        // A read that fails differs from a key that is absent: it gives an empty text, -1 or false
        // and ignores the default. The defaults passed here (a name, 3, true) are chosen to differ
        // from those results.
        QCOMPARE(IniReadString(M, "LastLogin", QStringLiteral("超级管理员"), C), QString());
        QCOMPARE(IniReadInteger(M, "CNType", 3, C), -1);
        QCOMPARE(IniReadBool(M, "DBPwdEmpty", true, C), false);
        // QFile::remove() in init() does not delete a folder, so without this the next test would
        // find the path still blocked.
        QDir().rmdir(m_config);
    }

    void unreadableProgramSettingsGiveDefaultsAndOneNotice() {
        FakeMessages boxes;
        QVERIFY(QDir().mkpath(m_config));
        // Unlike the Ini functions above, the Config functions turn a failed read into the
        // caller's default. Four reads and one write fail here, yet one box appears, and its text
        // is about reading because a read failed first.
        QCOMPARE(ConfigReadString("LastLogin", QStringLiteral("超级管理员")), QStringLiteral("超级管理员"));
        QCOMPARE(ConfigReadString("DBKey", QStringLiteral("built-in")), QStringLiteral("built-in"));
        QCOMPARE(ConfigReadInteger("CNType", 3), 3);
        QCOMPARE(ConfigReadBool("CanEditDate", true), true);
        QVERIFY(!ConfigWriteString("LastLogin", "x"));
        QCOMPARE(boxes.shown.size(), 1);
        QVERIFY(boxes.last().contains(QDir::toNativeSeparators(QStringLiteral("Data/Config.ini"))));
        QVERIFY(boxes.last().contains(QStringLiteral("无法读取")));
        QDir().rmdir(m_config);
    }

    // Written by the earlier Windows program in the ANSI code page: 张三 and 注释 in GBK.
    void gbkFileIsReadAndWrittenInItsOwnEncoding() {
        const QByteArray comment = "; \xD7\xA2\xCA\xCD\r\n";
        writeRaw(comment + "[Main]\r\nLastLogin=\xD5\xC5\xC8\xFD\r\nCNType=1\r\n");
        QCOMPARE(IniReadString(M, "LastLogin", QString(), C), QStringLiteral("张三"));
        QVERIFY(IniWriteInteger(M, "CNType", 2, C));
        QVERIFY(IniWriteString(M, "Reason2", QStringLiteral("三"), C));
        // The new value is stored as C8 FD, the same two bytes that end the existing name, so no
        // UTF-8 text gets mixed into a GBK file.
        QCOMPARE(readRaw(), comment + "[Main]\r\nLastLogin=\xD5\xC5\xC8\xFD\r\nCNType=2\r\n"
                                      "Reason2=\xC8\xFD\r\n");
        QCOMPARE(IniReadString(M, "Reason2", QString(), C), QStringLiteral("三"));
        // A new file is UTF-8.
        QFile::remove(m_config);
        QVERIFY(IniWriteString(M, "LastLogin", QStringLiteral("张三"), C));
        // A new file has no BOM and plain LF endings, whereas CRLF is kept in a file that already
        // uses it.
        QCOMPARE(readRaw(), QByteArray("[Main]\nLastLogin=张三\n"));
    }

    // A line ending inside a two-byte character decodes on its own; a file keeps its encoding even when
    // its only Chinese text is one that UTF-8 would also accept (茅 is C3 A9 in GB18030, é in UTF-8).
    void gbkFileSurvivesOddBytesAndAmbiguousTexts() {
        // The lone D5 is the first half of a two-byte character and is followed by CR. Taking CR
        // as its second half would damage the line break and could hide the DBKey line.
        writeRaw("[Main]\r\nNote=\xD5\r\nDBKey=secret\r\nLastLogin=\xD5\xC5\xC8\xFD\r\n");
        QCOMPARE(IniReadString(M, "DBKey", QString(), C), QStringLiteral("secret"));
        writeRaw("[Main]\r\nLastLogin=\xD5\xC5\xC8\xFD\r\n");
        QVERIFY(IniWriteString(M, "LastLogin", QStringLiteral("茅"), C));
        QCOMPARE(readRaw(), QByteArray("[Main]\r\nLastLogin=\xC3\xA9\r\n"));
        QCOMPARE(IniReadString(M, "LastLogin", QString(), C), QStringLiteral("茅"));
        // At this point the file's only non-ASCII bytes are C3 A9, which are valid UTF-8 too.
        // Getting D5 C5 C8 FD back, and not the six bytes UTF-8 needs, shows that the encoding was
        // kept.
        QVERIFY(IniWriteString(M, "LastLogin", QStringLiteral("张三"), C));
        QCOMPARE(readRaw(), QByteArray("[Main]\r\nLastLogin=\xD5\xC5\xC8\xFD\r\n"));
    }

    // The settings fuzz run's seeds and findings: read, one value written and read back, every other
    // line kept.
    void fuzzFindingsAndSeeds() {
        const QFileInfoList inputs = FuzzInputs(QStringLiteral("settings"));
        if (inputs.isEmpty())
            QSKIP("KELVANE_SOURCE_DIR not set");
        for (const QFileInfo& f : inputs) {
            QFile in(f.filePath());
            QVERIFY(in.open(QIODevice::ReadOnly));
            const QByteArray bytes = in.readAll();
            writeRaw(bytes);
            // The result is ignored, as the inputs may hold anything; the read only has to return.
            IniReadString(M, "DBKey", QString(), C);
            // The value contains "=", a space and Chinese text, so it comes back whole only if the
            // line is split at its first "=" and the encoding can hold it.
            const QString value = QStringLiteral("收款员 甲=1");
            QVERIFY(IniWriteString(M, "FuzzKey", value, C));
            QCOMPARE(IniReadString(M, "FuzzKey", QString(), C), value);
            QByteArray after = readRaw();
            // Lines are compared without CR and BOM and looked up anywhere in the new file, so the
            // check covers their text but not their position or endings.
            for (QByteArray line : bytes.split('\n')) {
                if (line.endsWith('\r'))
                    line.chop(1);
                if (line.startsWith("\xEF\xBB\xBF"))
                    line.remove(0, 3);
                QVERIFY2(after.contains(line), line.constData());
            }
        }
        // Guards against a folder that is found but nearly empty, where the loop would prove
        // little.
        QVERIFY(inputs.size() >= 3);
    }

    void pathRule() {
        QCOMPARE(AppPaths::resolve(QStringLiteral("Data\\Config.ini")), m_config);
        QCOMPARE(AppPaths::resolve(QStringLiteral("data\\config.ini")), QStringLiteral("data\\config.ini"));
        // A path other than the fixed name is used as given, and the write there must not create
        // the settings file.
        const QString other = m_dir.filePath(QStringLiteral("other.ini"));
        QVERIFY(IniWriteString(M, "K", "v", other));
        QCOMPARE(IniReadString(M, "K", QString(), other), QStringLiteral("v"));
        QVERIFY(!QFile::exists(m_config));
    }
};

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
