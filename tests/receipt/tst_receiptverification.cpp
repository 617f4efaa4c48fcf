// The six answers for a scanned code, against the book and the trail, and kelvane-verify's form that
// answers them from a program folder.
#include "receipt/ReceiptMain.h"
#include "receipt/ReceiptSignature.h"
#include "receipt/ReceiptStore.h"
#include "receipt/ReceiptVerification.h"
#include "storage/AppState.h"
#include "storage/Database.h"
#include "storage/SigningKey.h"
#include "support/CodePictures.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QtTest>

using ReceiptVerification::Answer;

namespace {

// Each value stands for a state of the book together with the code shown for it, both made by
// arrange(). The test tables carry it as an int, and the tests cast it back.
enum Scenario {
    Printed,
    PrintedLongPayer,
    TextAmountAltered,
    BookAmountChanged,
    BookDateAndPayerChanged,
    VoidedAfterPrinting,
    Deleted,
    DeletedWithAll,
    NeverInBook,
    OtherInstallation,
    NoKeyYet,
    Garbage,
    Truncated,
};

const QString Cashier = QStringLiteral("张会计");

// The date and amount are fixed because otherInstallationsCode() and the expected texts repeat
// them: 1234.50 is 123450 in a code, and 2024-05-01 is 20240501. The number is emptied here and
// read from the receipt only after ReceiptStore::create() has run.
TReceiptMain receipt(const QString& payer) {
    TReceiptMain r = SampleReceipt(0, Cashier);
    r.ReceiptNO.clear();
    r.ReceiptDate = QStringLiteral("2024-05-01 08:30:00");
    r.Payer = payer;
    r.Total = QStringLiteral("1234.50");
    r.Status = StatusValid;
    return r;
}

// `index` counts from 0 and must exist in the text; in a receipt code 4 is the amount. The
// signature at the end stays as it was, so it no longer fits the changed text.
QString withField(const QString& text, int index, const QString& value) {
    QStringList parts = text.split(u'|');
    parts[index] = value;
    return parts.join(u'|');
}

// What another installation's program prints for `number`: its own fingerprint, its own signature.
QString otherInstallationsCode(const QString& number) {
    const auto row = NewSigningKeyRow("另一台电脑");
    const SigningKeyPair key =
        OpenSigningKey(row.second[0].toString(), row.second[1].toString(), "另一台电脑");
    const QString fingerprint = ReceiptSignature::shortFingerprintOf(key.publicKey());
    const QString text = QStringLiteral("KVR1|%1|%2|20240501|123450|有效|某单位").arg(fingerprint, number);
    // The signature covers the UTF-8 bytes of the text without the bar that follows it. Base64url
    // has no bar among its characters, so splitting at bars still gives the signature as one
    // field.
    return text + u'|' +
           QString::fromLatin1(key.sign(text.toUtf8())
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The name goes into the statement itself because SQL cannot bind a table name as a parameter, so
// pass only fixed names from the code.
int rowsOf(const char* table) {
    return ScalarText(QStringLiteral("select count(*) from %1").arg(QLatin1String(table))).toInt();
}

// The code for the scenario, with the book made as it says.
QString arrange(Scenario scenario) {
    TReceiptMain r =
        receipt(scenario == PrintedLongPayer ? QString(200, QChar(u'款')) : QStringLiteral("某单位"));
    // This returns before a receipt is created and signed, since signing would make the very key
    // that has to be absent.
    if (scenario == NoKeyYet) {
        // A book of an earlier version, which gets its key at its first signed receipt.
        Db::exec(QStringLiteral("delete from tb_SigningKey"));
        return otherInstallationsCode(QStringLiteral("SJ1"));
    }
    // An empty code reports that the receipt could not be saved; answers() stops on it before
    // checking anything.
    if (!ReceiptStore::create(r).isDone())
        return {};
    const qint64 key = RecordKey(r.Id);
    // Signed before the switch, so the code keeps the receipt as printed while cases below change
    // the book. A case that needs another code returns its own.
    const QString code = ReceiptSignature::signReceipt(r).value;
    switch (scenario) {
    case TextAmountAltered:
        return withField(code, 4, QStringLiteral("12345000"));
    case BookAmountChanged: {
        TReceiptMain changed = r;
        changed.Total = QStringLiteral("1234.51");
        ReceiptStore::change(changed, key);
        break;
    }
    case BookDateAndPayerChanged: {
        TReceiptMain changed = r;
        changed.ReceiptDate = QStringLiteral("2024-05-02 08:30:00");
        changed.Payer = QStringLiteral("另一单位");
        ReceiptStore::change(changed, key);
        break;
    }
    case VoidedAfterPrinting:
        ReceiptStore::setStatus(key, false);
        break;
    case Deleted:
        ReceiptStore::remove(key);
        break;
    case DeletedWithAll:
        ReceiptStore::removeAll();
        break;
    case NeverInBook:
        // Gone without the trail seeing it, as when an older copy of the book is put in place.
        Db::exec(QStringLiteral("delete from tb_ReceiptMain"));
        break;
    case OtherInstallation:
        // Number, date, amount and payer are those of the receipt just saved here, so only the
        // fingerprint and signature tell the code apart.
        return otherInstallationsCode(r.ReceiptNO);
    case Garbage:
        return QStringLiteral("https://example.com/?q=收据");
    case Truncated:
        // The cut takes the end of the signature and leaves the receipt's fields whole, so the
        // answer must come from the missing characters and not from a missing field.
        return code.chopped(7);
    default:
        break;
    }
    return code;
}

} // namespace

class TestReceiptVerification : public QObject {
    Q_OBJECT

private slots:
    void init() {
        CurrentUser = TUser{QStringLiteral("1"), Cashier, QString(), PowerSuperAdmin, StatusValid};
    }

    // `changed` lists the fields reported as different, in order; `byCashier` says whether a user
    // and a time are expected; `said` is a piece of the details. An empty `said` passes whatever
    // the details are, since every string contains the empty one.
    void answers_data() {
        QTest::addColumn<int>("scenario");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("changed");
        QTest::addColumn<bool>("byCashier");
        QTest::addColumn<QString>("said");
        const auto row = [](const char* name, Scenario s, Answer a, const QStringList& changed = {},
                            bool by = false, const QString& said = {}) {
            QTest::newRow(name) << int(s) << int(a) << changed << by << said;
        };
        row("printed", Printed, Answer::Genuine, {}, false, QStringLiteral("1234.50 元"));
        row("printed, payer cut in the code", PrintedLongPayer, Answer::Genuine);
        row("amount altered in the text", TextAmountAltered, Answer::Altered, {}, false,
            QStringLiteral("签名与收据内容不符"));
        row("amount changed in the book", BookAmountChanged, Answer::Altered, {QStringLiteral("金额")}, false,
            QStringLiteral("1234.51"));
        row("date and payer changed in the book", BookDateAndPayerChanged, Answer::Altered,
            {QStringLiteral("日期"), QStringLiteral("交款单位")}, false, QStringLiteral("另一单位"));
        row("voided after printing", VoidedAfterPrinting, Answer::Voided, {}, true, QStringLiteral("作废人"));
        row("deleted", Deleted, Answer::Deleted, {}, true, QStringLiteral("删除人"));
        row("deleted with all others", DeletedWithAll, Answer::Deleted, {}, true);
        // Altered and not NotOurs: the signature is good under our own key, and it is the book
        // that lacks the receipt.
        row("signed by us, not in the book nor the trail", NeverInBook, Answer::Altered, {}, false,
            QStringLiteral("操作日志中也没有删除记录"));
        row("another installation's key", OtherInstallation, Answer::NotOurs, {}, false,
            QStringLiteral("不是本单位"));
        row("no key made here yet", NoKeyYet, Answer::NotOurs);
        row("not a receipt code", Garbage, Answer::Unreadable, {}, false, QStringLiteral("不是本程序"));
        row("truncated", Truncated, Answer::Unreadable, {}, false, QStringLiteral("不完整"));
    }
    void answers() {
        QFETCH(int, scenario);
        QFETCH(int, answer);
        QFETCH(QStringList, changed);
        QFETCH(bool, byCashier);
        QFETCH(QString, said);
        TestAppFolder app;
        QVERIFY(app.ok());
        const QString code = arrange(Scenario(scenario));
        QVERIFY(!code.isEmpty());
        // Counted after arrange(), which itself writes rows, so that a difference later can only
        // come from check().
        const int receipts = rowsOf("tb_ReceiptMain"), trail = rowsOf("tb_Audit"),
                  keys = rowsOf("tb_SigningKey");

        const Read<ReceiptVerification::Result> read = ReceiptVerification::check(code);
        QVERIFY2(read.ok(), qPrintable(read.outcome.message));
        const ReceiptVerification::Result& r = read.value;
        QVERIFY2(int(r.answer) == answer,
                 qPrintable(ReceiptVerification::answerText(r.answer) + u'\n' + r.details));
        QCOMPARE(r.changed, changed);
        QCOMPARE(r.user, byCashier ? Cashier : QString());
        QCOMPARE(r.time.isEmpty(), !byCashier);
        QVERIFY2(r.details.contains(said), qPrintable(r.details));
        QVERIFY(!r.details.isEmpty());
        // Checking changes nothing, and never makes a key.
        QCOMPARE(rowsOf("tb_ReceiptMain"), receipts);
        QCOMPARE(rowsOf("tb_Audit"), trail);
        // In the NoKeyYet row this count is 0 beforehand, so a key made during the check would
        // turn it into 1.
        QCOMPARE(rowsOf("tb_SigningKey"), keys);
    }

    void fingerprintIsReadWithoutMakingKey() {
        TestAppFolder app;
        const QString made = ReceiptSignature::fingerprint().value;
        QCOMPARE(made.size(), 39);
        QCOMPARE(ReceiptVerification::publishedFingerprint().value, made);
        Db::exec(QStringLiteral("delete from tb_SigningKey"));
        QCOMPARE(ReceiptVerification::publishedFingerprint().value, QString());
        QCOMPARE(rowsOf("tb_SigningKey"), 0);
    }

    // kelvane-verify <program folder> <code or picture>: the answer, and a status per answer. A photo
    // also shows the office's payment code, which gives way to the receipt's.
    void commandLine_data() {
        // The statuses are 0 genuine, 1 altered, 2 unreadable, 4 voided, 5 deleted and 6 not ours;
        // 3 is the one for a missing program folder, tested in commandLineWithoutDatabase().
        QTest::addColumn<int>("scenario");
        QTest::addColumn<bool>("photographed");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("answer");
        QTest::newRow("printed") << int(Printed) << false << 0 << QStringLiteral("真实");
        QTest::newRow("altered") << int(BookAmountChanged) << false << 1 << QStringLiteral("内容被改动");
        QTest::newRow("unreadable") << int(Truncated) << false << 2 << QStringLiteral("无法识别");
        QTest::newRow("voided") << int(VoidedAfterPrinting) << false << 4 << QStringLiteral("已作废");
        QTest::newRow("deleted") << int(Deleted) << false << 5 << QStringLiteral("已删除");
        QTest::newRow("not ours") << int(OtherInstallation) << false << 6 << QStringLiteral("非本单位签发");
        QTest::newRow("printed, photographed") << int(Printed) << true << 0 << QStringLiteral("真实");
        QTest::newRow("voided, photographed")
            << int(VoidedAfterPrinting) << true << 4 << QStringLiteral("已作废");
        QTest::newRow("another program's code, photographed")
            << int(Garbage) << true << 2 << QStringLiteral("无法识别");
    }
    void commandLine() {
        QFETCH(int, scenario);
        QFETCH(bool, photographed);
        QFETCH(int, status);
        QFETCH(QString, answer);
        TestAppFolder app;
        QString code = arrange(Scenario(scenario));
        // The started program opens the database in the same folder itself, so this process lets
        // go of it first; arrange() needs it open and must come before.
        CloseDatabase();
        if (photographed) {
            const QString photo = app.dataFile("收据.jpg");
            QList<QPair<QString, QRect>> codes{{code, QRect(600, 700, 500, 500)}};
            // Garbage is itself a foreign code, so it goes alone and the picture holds no receipt
            // code at all.
            if (scenario != Garbage)
                codes.prepend({QStringLiteral("https://pay.example.com/qr/8848"), QRect(100, 100, 300, 300)});
            // Declared inside this block so that it is closed, and its bytes written out, before
            // the program below reads the picture.
            QFile f(photo);
            QVERIFY(f.open(QIODevice::WriteOnly) &&
                    f.write(EncodedPicture(PhotoOfPage(PictureOfCodes({1400, 1400}, codes), 1, 5), "jpeg",
                                           60)) > 0);
            code = photo;
        }
        QProcess p;
        p.start(QStringLiteral(KELVANE_VERIFY), {app.path(), code});
        QVERIFY(p.waitForFinished(60000));
        // The streams are joined so that the check below holds whichever one carries the answer;
        // standard output comes first.
        const QString out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        QCOMPARE(p.exitCode(), status);
        QVERIFY2(out.startsWith(answer), qPrintable(out));
    }

    // A picture without a code says so; one of two receipts says of each, and the status is the first
    // that is not 真实.
    void commandLineReadsPictures() {
        TestAppFolder app;
        // Two receipts in one book, and voiding goes by key, so the first stays valid. Both calls
        // need the open database.
        const QString genuine = arrange(Printed), voided = arrange(VoidedAfterPrinting);
        CloseDatabase();
        // The QVERIFY macros return without a value and cannot stand in a lambda that gives one,
        // so a failure in here shows in the compared status and text.
        const auto run = [&](const QList<QPair<QString, QRect>>& codes) {
            const QString photo = app.dataFile("扫描件.png");
            QFile f(photo);
            f.open(QIODevice::WriteOnly);
            f.write(EncodedPicture(PictureOfCodes({1600, 800}, codes), "png"));
            // Closed by hand because `f` is still in scope when the program reads the picture.
            f.close();
            QProcess p;
            p.start(QStringLiteral(KELVANE_VERIFY), {app.path(), photo});
            p.waitForFinished(60000);
            return qMakePair(p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()));
        };
        const auto none = run({});
        QCOMPARE(none.first, 2);
        QVERIFY2(none.second.contains(QStringLiteral("没有找到二维码")), qPrintable(none.second));
        const auto two = run({{genuine, QRect(50, 50, 500, 500)}, {voided, QRect(900, 50, 500, 500)}});
        QCOMPARE(two.first, 4);
        QVERIFY2(two.second.contains(QStringLiteral("第 1 个防伪码（共 2 个）")) &&
                     two.second.contains(QStringLiteral("第 2 个防伪码（共 2 个）")) &&
                     two.second.contains(QStringLiteral("真实")) &&
                     two.second.contains(QStringLiteral("已作废")),
                 qPrintable(two.second));
    }

    void commandLineWithoutDatabase() {
        TestAppFolder app;
        QProcess p;
        // The folder is never created. The code is far from complete too, yet the status is 3 and
        // not the 2 of an unreadable code: the folder comes first.
        p.start(QStringLiteral(KELVANE_VERIFY), {app.dataFile("nowhere"), QStringLiteral("KVR1|x")});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 3);
        QVERIFY(QString::fromUtf8(p.readAllStandardError()).contains(QStringLiteral("不存在")));
    }
};

QTEST_GUILESS_MAIN(TestReceiptVerification)
#include "tst_receiptverification.moc"
