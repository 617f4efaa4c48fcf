// 验证收据 as a cashier uses it: a code typed in, 验证 pressed, the answer read; the book untouched.
#include "forms/admin/VerifyFrm.h"
#include "receipt/ReceiptSignature.h"
#include "receipt/ReceiptStore.h"
#include "storage/AppState.h"
#include "storage/Database.h"
#include "storage/Schema.h"
#include "support/CodePictures.h"
#include "support/TestSupport.h"
#include "support/WidgetFakes.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Rows of every table we create, by name.
QMap<QString, int> rowsOfEveryTable() {
    // Table names come from the program's own create statements for the current database mode, so
    // a newly added table is counted without a change here.
    static const QRegularExpression created(QStringLiteral("create table (\\w+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    // Two maps are equal only if they have the same tables with the same counts. A row changed in
    // place would not show.
    QMap<QString, int> rows;
    for (const QString& statement : TableStatements(CurrentDbMode())) {
        const auto m = created.match(statement);
        // Statements that create no table, such as an index, do not match and are skipped.
        if (m.hasMatch())
            rows[m.captured(1)] =
                ScalarText(QStringLiteral("select count(*) from %1").arg(m.captured(1))).toInt();
    }
    return rows;
}

// Types the text key by key; QTest::keyClicks takes Latin-1 only, and a code holds Chinese.
void typeInto(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        // The character travels in the event's text, which is what the edit box inserts, so the
        // key code can stay unknown.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }
}

// A stored receipt's printed code; voided after printing when asked.
QString printedCode(const QString& payer, bool voidedSince = false) {
    TReceiptMain r = SampleReceipt(0, QStringLiteral("收款员"));
    r.ReceiptNO.clear();
    r.Payer = payer;
    r.Total = QStringLiteral("88.00");
    r.Status = StatusValid;
    // Signing and voiding below reuse r, so they depend on a successful create; on failure the
    // caller gets an empty string.
    if (!ReceiptStore::create(r).isDone())
        return {};
    // Signed while the receipt is still valid and voided only afterwards. The code itself stays
    // genuine, so the void can be learned only from the stored receipt.
    const QString code = ReceiptSignature::signReceipt(r).value;
    if (voidedSince)
        ReceiptStore::setStatus(RecordKey(r.Id), false);
    return code;
}

} // namespace

class TestVerifyFrm : public QObject {
    Q_OBJECT

private slots:
    void init() {
        // CurrentUser is global. Qt Test calls init before each test function and each data row,
        // so no test depends on a user left by another.
        CurrentUser = TUser{QStringLiteral("1"), QStringLiteral("收款员"), QString(), PowerUser, StatusValid};
    }

    void answersTheTypedCode_data() {
        QTest::addColumn<bool>("alter");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("detail");
        QTest::newRow("printed") << false << QStringLiteral("真实") << QStringLiteral("1234.50 元");
        QTest::newRow("amount altered")
            << true << QStringLiteral("内容被改动") << QStringLiteral("签名与收据内容不符");
    }
    void answersTheTypedCode() {
        QFETCH(bool, alter);
        QFETCH(QString, answer);
        QFETCH(QString, detail);
        TestAppFolder app;
        QVERIFY(app.ok());
        TReceiptMain r = SampleReceipt(0, QStringLiteral("收款员"));
        r.ReceiptNO.clear();
        r.Total = QStringLiteral("1234.50");
        r.Status = StatusValid;
        QVERIFY(ReceiptStore::create(r).isDone());
        QString code = ReceiptSignature::signReceipt(r).value;
        QVERIFY(!code.isEmpty());
        // The code carries the total in hundredths: 1234.50 appears as 123450, and the change
        // makes it 9234.50 under the old signature. Were the pattern not found, the code would
        // stay genuine and the row would fail.
        if (alter)
            code.replace(QStringLiteral("|123450|"), QStringLiteral("|923450|"));
        // Taken after the receipt is stored and signed, so the comparison at the end covers the
        // verifying alone.
        const QMap<QString, int> before = rowsOfEveryTable();
        // Makes sure the name search found these tables; two empty maps would compare equal and
        // prove nothing.
        QVERIFY(before.contains(QStringLiteral("tb_Audit")) &&
                before.contains(QStringLiteral("tb_SigningKey")));

        TfrmVerify w;
        w.show();
        QVERIFY(w.lblFingerprint->text().contains(ReceiptSignature::fingerprint().value));
        QCOMPARE(w.edtCode->accessibleName(), QStringLiteral("防伪码"));
        typeInto(w.edtCode, code);
        // Confirms that the typed characters, Chinese ones included, arrived unchanged before the
        // answer is judged.
        QCOMPARE(w.edtCode->toPlainText(), code);
        QTest::mouseClick(w.btnVerify, Qt::LeftButton);
        QCOMPARE(w.lblAnswer->text(), answer);
        // The red colour must appear for the altered code and be absent for the genuine one.
        QCOMPARE(w.lblAnswer->styleSheet().contains(QStringLiteral("#c00000")), alter);
        QVERIFY2(w.lblDetails->text().contains(detail), qPrintable(w.lblDetails->text()));
        QCOMPARE(rowsOfEveryTable(), before);
    }

    // A photo opened through 打开图片 or dropped on the window: read on a worker while the window
    // waits, then its receipt codes checked as if typed; the office's payment code on the same paper
    // is passed over.
    void opensAPhoto_data() {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<bool>("dropped");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("said");
        QTest::newRow("a receipt and the office's payment code")
            << "one" << false << QStringLiteral("真实") << QStringList{QStringLiteral("88.00 元")};
        QTest::newRow("dropped on the window")
            << "one" << true << QStringLiteral("真实") << QStringList{QStringLiteral("88.00 元")};
        // With differing results the headline gives only the count, and the details number the
        // receipts and say which is void.
        QTest::newRow("a page of two receipts, one voided since")
            << "two" << false << QStringLiteral("2 张收据的结果不同")
            << QStringList{QStringLiteral("第 1 张"), QStringLiteral("第 2 张"), QStringLiteral("已作废")};
        QTest::newRow("no code in it")
            << "none" << false << QStringLiteral("无法识别") << QStringList{QStringLiteral("没有找到二维码")};
        QTest::newRow("not a picture")
            << "text" << true << QStringLiteral("无法识别") << QStringList{QStringLiteral("无法读取图片")};
    }
    void opensAPhoto() {
        QFETCH(QString, picture);
        QFETCH(bool, dropped);
        QFETCH(QString, answer);
        QFETCH(QStringList, said);
        TestAppFolder app;
        QVERIFY(app.ok());
        // Created for all data rows, even where the picture does not show it, and before the row
        // counts are taken.
        const QString ours = printedCode(QStringLiteral("甲单位"));
        QList<QPair<QString, QRect>> codes;
        // The payment code is listed first and lies left of the receipt code, so taking just the
        // first code found would give the wrong one.
        if (picture != QLatin1String("none"))
            codes << qMakePair(QStringLiteral("https://pay.example.com/qr/8848"), QRect(40, 40, 200, 200))
                  << qMakePair(ours, QRect(300, 40, 400, 400));
        // Spans 800 to 1200 across, which fits the picture width of 1300 and leaves a gap after
        // the first receipt's right edge at 700.
        if (picture == QLatin1String("two"))
            codes << qMakePair(printedCode(QStringLiteral("乙单位"), true), QRect(800, 40, 400, 400));
        const QString path = app.dataFile("收据照片.jpg");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The "text" case writes plain bytes under a .jpg name, so the file has to be judged by
        // its content.
        f.write(picture == QLatin1String("text")
                    ? QByteArray("KVR1|")
                    : EncodedPicture(PictureOfCodes({1300, 500}, codes), "jpeg", 80));
        // Closing flushes the data, so the window reads a complete file.
        f.close();
        const QMap<QString, int> before = rowsOfEveryTable();

        TfrmVerify w;
        w.show();
        // A code left from an earlier picture, which opening a new one has to clear away in every
        // case, even when nothing is read.
        w.edtCode->setPlainText(QStringLiteral("KVR1|上一张图片的防伪码"));
        // Connected before the file is opened, so the signal cannot be missed.
        QSignalSpy checked(&w, &TfrmVerify::imageChecked);
        FakeFileDialogs files;
        files.answer = path;
        if (dropped) {
            QMimeData mime;
            mime.setUrls({QUrl::fromLocalFile(path)});
            // As a file manager drags: the window takes the file on entering, then the drop.
            QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&w, &enter);
            // Without acceptance on entering, a real drag would not lead to a drop event at all.
            QVERIFY(enter.isAccepted());
            QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&w, &drop);
        } else {
            QTest::mouseClick(w.btnOpenImage, Qt::LeftButton);
            QVERIFY(files.filters.join(u' ').contains(QStringLiteral("*.jpg")));
        }
        // Checked before the test waits on the event loop, while the reading is still pending.
        // Both buttons must be disabled, so a second check cannot start meanwhile.
        QVERIFY(!w.btnVerify->isEnabled() && !w.btnOpenImage->isEnabled());
        QCOMPARE(w.lblAnswer->text(), QStringLiteral("正在读取图片…"));
        // Runs the event loop until the result is announced, and gives up after 20 seconds.
        QVERIFY(checked.wait(20000));
        QVERIFY(w.btnVerify->isEnabled() && w.btnOpenImage->isEnabled());
        QCOMPARE(w.lblAnswer->text(), answer);
        for (const QString& s : said)
            QVERIFY2(w.lblDetails->text().contains(s), qPrintable(w.lblDetails->text()));
        // The details name the file in all cases, including those where nothing could be read from
        // it.
        QVERIFY(w.lblDetails->text().contains(QStringLiteral("收据照片.jpg")));
        // The box holds exactly the receipt's code, so the payment code was left out and not
        // merely reported as unreadable.
        if (picture == QLatin1String("one"))
            QCOMPARE(w.edtCode->toPlainText(), ours);
        // The box shows this picture's codes, never the last one's.
        QVERIFY(!w.edtCode->toPlainText().contains(QStringLiteral("上一张")));
        QCOMPARE(rowsOfEveryTable(), before);
    }

    // Text that is no code at all gets the same answer as a photo without one, in the same red as
    // an altered receipt.
    void garbageIsUnreadable() {
        TestAppFolder app;
        TfrmVerify w;
        w.show();
        typeInto(w.edtCode, QStringLiteral("随便写的字"));
        QTest::mouseClick(w.btnVerify, Qt::LeftButton);
        QCOMPARE(w.lblAnswer->text(), QStringLiteral("无法识别"));
        QVERIFY(w.lblAnswer->styleSheet().contains(QStringLiteral("#c00000")));
    }
};

QTEST_MAIN(TestVerifyFrm)
#include "tst_verifyfrm.moc"
