/*
 * Checks how typed amount text becomes a state, a two-decimal text and a number, and how a state
 * becomes a refusal text. Table rows feed ParseAmountInput, which judges an amount after rounding
 * it to fen, and NormalizeAmountText, which turns full-width characters and thousands commas into
 * plain ASCII and tells whether the text is acceptable. The last test maps states to refusals,
 * with Ok giving an empty one.
 */
#include "receipt/AmountInput.h"

#include <QtTest>

class TestAmountInput : public QObject {
    Q_OBJECT

private slots:
    void parse_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("text");
        const int Empty = int(AmountInputState::Empty), Invalid = int(AmountInputState::Invalid),
                  Zero = int(AmountInputState::Zero), Negative = int(AmountInputState::Negative),
                  TooLarge = int(AmountInputState::TooLarge), Ok = int(AmountInputState::Ok);
        QTest::newRow("empty") << "" << Empty << "";
        QTest::newRow("blanks") << "   " << Empty << "";
        QTest::newRow("zero") << "0" << Zero << "0.00";
        QTest::newRow("zero with decimals") << "0.00" << Zero << "0.00";
        QTest::newRow("rounds to zero") << "0.004" << Zero << "0.00";
        QTest::newRow("rounds up to a fen") << "0.005" << Ok << "0.01";
        QTest::newRow("exact half away from zero") << "0.125" << Ok << "0.13";
        // As a binary double 2.675 lies slightly below the half and would round to 2.67, so 2.68
        // shows that the decimal digits themselves are rounded.
        QTest::newRow("typed text, not its double") << "2.675" << Ok << "2.68";
        QTest::newRow("carry through nines") << "99.995" << Ok << "100.00";
        QTest::newRow("blanks and whole") << " 12 " << Ok << "12.00";
        QTest::newRow("leading point") << ".5" << Ok << "0.50";
        QTest::newRow("trailing point") << "5." << Ok << "5.00";
        QTest::newRow("leading zeros") << "007.1" << Ok << "7.10";
        QTest::newRow("negative") << "-5" << Negative << "-5.00";
        // The sign is judged after rounding: -0.001 becomes 0.00, so the state is Zero and the
        // text has no minus.
        QTest::newRow("negative rounding to zero") << "-0.001" << Zero << "0.00";
        QTest::newRow("largest") << "9999999999999.99" << Ok << "9999999999999.99";
        // The limit applies to the rounded amount: the half fen carries through to
        // 10000000000000.00, one fen above the largest amount accepted.
        QTest::newRow("rounds past largest") << "9999999999999.995" << TooLarge << "10000000000000.00";
        QTest::newRow("too large") << "10000000000000" << TooLarge << "10000000000000.00";
        QTest::newRow("lone minus") << "-" << Invalid << "";
        QTest::newRow("lone point") << "." << Invalid << "";
        QTest::newRow("minus after digits") << "1-" << Invalid << "";
        QTest::newRow("two points") << "1.2.3" << Invalid << "";
        QTest::newRow("exponent") << "1e3" << Invalid << "";
        QTest::newRow("letters") << "abc" << Invalid << "";
    }
    void parse() {
        QFETCH(QString, typed);
        const AmountInput a = ParseAmountInput(typed);
        QTEST(int(a.state), "state");
        QTEST(a.text, "text");
        // Empty and Invalid rows expect no text, so they have no number to compare; elsewhere
        // value must be the double of the rounded text, not of what was typed.
        if (!a.text.isEmpty())
            QCOMPARE(a.value, a.text.toDouble());
    }

    void normalize_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("normalized");
        QTest::newRow("ascii") << "123.5" << true << "123.5";
        QTest::newRow("full-width digits and point") << "１２３．５" << true << "123.5";
        QTest::newRow("ideographic full stop") << "１２３。５" << true << "123.5";
        QTest::newRow("full-width minus") << "－５" << true << "-5";
        QTest::newRow("blanks around") << " 5 " << true << "5";
        QTest::newRow("thousands") << "1,000" << true << "1000";
        QTest::newRow("thousands with fen") << "１，２３４，５６７.８９" << true << "1234567.89";
        // A lone minus passes here as the start of an amount, while ParseAmountInput calls it
        // Invalid.
        QTest::newRow("half-typed") << "-" << true << "-";
        // A refused text comes back as it was typed, comma included: 12,5 has one digit after the
        // comma where 1,000 has three.
        QTest::newRow("comma as decimal") << "12,5" << false << "12,5";
        QTest::newRow("comma while typing") << "1," << false << "1,";
        QTest::newRow("inner blank") << "1 000" << false << "1 000";
        QTest::newRow("minus after digits") << "1-" << false << "1-";
        QTest::newRow("two points") << "1.2." << false << "1.2.";
        QTest::newRow("currency") << "12元" << false << "12元";
    }
    void normalize() {
        QFETCH(QString, text);
        bool ok = false;
        const QString n = NormalizeAmountText(text, &ok);
        QTEST(ok, "ok");
        QTEST(n, "normalized");
    }

    void refusals() {
        QCOMPARE(AmountRefusal(AmountInputState::Ok), QString());
        for (auto s : {AmountInputState::Empty, AmountInputState::Invalid, AmountInputState::Zero})
            QCOMPARE(AmountRefusal(s), QStringLiteral("金额不能为零"));
        QVERIFY(!AmountRefusal(AmountInputState::Negative).isEmpty());
        QVERIFY(!AmountRefusal(AmountInputState::TooLarge).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestAmountInput)
#include "tst_amountinput.moc"
