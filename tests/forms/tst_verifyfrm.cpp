// 验证收据 as a cashier uses it: a code typed in, 验证 pressed, the answer read; the book untouched.
#include "forms/admin/VerifyFrm.h"
#include "receipt/ReceiptSignature.h"
#include "receipt/ReceiptStore.h"
#include "storage/AppState.h"
#include "storage/Database.h"
#include "storage/Schema.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

namespace {

// Rows of every table we create, by name.
QMap<QString, int> rowsOfEveryTable() {
    static const QRegularExpression created(QStringLiteral("create table (\\w+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    QMap<QString, int> rows;
    for (const QString& statement : TableStatements(CurrentDbMode())) {
        const auto m = created.match(statement);
        if (m.hasMatch())
            rows[m.captured(1)] =
                ScalarText(QStringLiteral("select count(*) from %1").arg(m.captured(1))).toInt();
    }
    return rows;
}

// Types the text key by key; QTest::keyClicks takes Latin-1 only, and a code holds Chinese.
void typeInto(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }
}

} // namespace

class TestVerifyFrm : public QObject {
    Q_OBJECT

private slots:
    void init() {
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
        if (alter)
            code.replace(QStringLiteral("|123450|"), QStringLiteral("|923450|"));
        const QMap<QString, int> before = rowsOfEveryTable();
        QVERIFY(before.contains(QStringLiteral("tb_Audit")) &&
                before.contains(QStringLiteral("tb_SigningKey")));

        TfrmVerify w;
        w.show();
        QVERIFY(w.lblFingerprint->text().contains(ReceiptSignature::fingerprint().value));
        QCOMPARE(w.edtCode->accessibleName(), QStringLiteral("防伪码"));
        typeInto(w.edtCode, code);
        QCOMPARE(w.edtCode->toPlainText(), code);
        QTest::mouseClick(w.btnVerify, Qt::LeftButton);
        QCOMPARE(w.lblAnswer->text(), answer);
        QCOMPARE(w.lblAnswer->styleSheet().contains(QStringLiteral("#c00000")), alter);
        QVERIFY2(w.lblDetails->text().contains(detail), qPrintable(w.lblDetails->text()));
        QCOMPARE(rowsOfEveryTable(), before);
    }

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
