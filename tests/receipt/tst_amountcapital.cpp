/*
 * Checks how an amount is turned into Chinese capital wording and into the digit boxes of a
 * receipt. capital() puts an amount through the four styles of AmountToCapital(), while fill() and
 * highBoxes() let FillReceiptAmount() fill a record and compare its fields. Boxes and total come
 * from a text with two decimals and the sentence from a rounded number of fen, so the two can
 * differ by one fen, and some rows pin down exactly that. The tables also fix what happens at
 * zero, at negative amounts, above the largest amount and for NaN.
 */
#include "receipt/AmountCapital.h"
#include "receipt/ReceiptMain.h"

#include <QtTest>

#include <cmath>
#include <limits>

namespace {

const QString Empty;
// This and the next text take the place of the wording when an amount cannot be written; they are
// the same in all four styles.
const QString Negative = QStringLiteral("不能为负数");
const QString OutOfRange = QStringLiteral("金额超出范围");

// Boxes written as in the receipt layout, highest place first, "–" for an empty box.
QStringList boxes(const QString& spaced) {
    // Splits at single spaces, so "– ￥ 1" gives an empty box, the sign and the digit. A doubled
    // space would add an empty box and shift the rest.
    QStringList list = spaced.split(u' ');
    for (QString& box : list)
        if (box == QStringLiteral("–"))
            box.clear();
    return list;
}

// Highest place first, in the order boxes() uses. Total1 holds the fen, Total2 the jiao and Total3
// the last digit of the yuan: 1234.56 has 6, 5 and 4 there.
QStringList numberBoxes(const TReceiptMain& r) {
    return {r.Total10, r.Total9, r.Total8, r.Total7, r.Total6,
            r.Total5,  r.Total4, r.Total3, r.Total2, r.Total1};
}

// Joined without a separator. Unused places hold 零 rather than nothing, so ten characters still
// tell which box has which digit.
QString capitalBoxes(const TReceiptMain& r) {
    return r.TotalBig10 + r.TotalBig9 + r.TotalBig8 + r.TotalBig7 + r.TotalBig6 + r.TotalBig5 + r.TotalBig4 +
           r.TotalBig3 + r.TotalBig2 + r.TotalBig1;
}

} // namespace

class TestAmountCapital : public QObject {
    Q_OBJECT

private slots:
    // Qt Test takes the rows from the slot ending in _data and runs the slot of the same name once
    // for each of them.
    void capital_data();
    void capital();
    void fill_data();
    void fill();
    void fillOverwritesEarlierAmount();
    void highBoxes_data();
    void highBoxes();
};

void TestAmountCapital::capital_data() {
    // One amount and its four expected texts. The integer styles leave out the currency unit and
    // whatever follows it.
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("simplifiedAmount");
    QTest::addColumn<QString>("simplifiedInteger");
    QTest::addColumn<QString>("traditionalAmount");
    QTest::addColumn<QString>("traditionalInteger");

    const double inf = std::numeric_limits<double>::infinity();

    QTest::newRow("zero") << 0.0 << Empty << Empty << Empty << Empty;
    // Negative zero does not compare as less than zero, so it counts as zero and not as a negative
    // amount.
    QTest::newRow("negative zero") << -0.0 << Empty << Empty << Empty << Empty;
    // No 零 in front when there are no yuan; compare 10.05 below, where 零 fills the missing jiao
    // between yuan and fen.
    QTest::newRow("fen only") << 0.05 << "伍分" << Empty << "伍分" << Empty;
    QTest::newRow("jiao only") << 0.5 << "伍角" << Empty << "伍角" << Empty;
    // 整 closes the amount only when neither jiao nor fen follow; 0.5 and 10.5 end without it.
    QTest::newRow("whole") << 5.0 << "伍元整"
                           << "伍"
                           << "伍圓整"
                           << "伍";
    QTest::newRow("jiao, no fen") << 10.5 << "壹拾元伍角"
                                  << "壹拾"
                                  << "壹拾圓伍角"
                                  << "壹拾";
    QTest::newRow("zero jiao, fen") << 10.05 << "壹拾元零伍分"
                                    << "壹拾"
                                    << "壹拾圓零伍分"
                                    << "壹拾";
    // The empty hundreds and tens together give a single 零.
    QTest::newRow("inner zeros") << 1001.0 << "壹仟零壹元整"
                                 << "壹仟零壹"
                                 << "壹仟零壹圓整"
                                 << "壹仟零壹";
    QTest::newRow("all places") << 1234.56 << "壹仟贰佰叁拾肆元伍角陆分"
                                << "壹仟贰佰叁拾肆"
                                << "壹仟貳佰叁拾肆圓伍角陸分"
                                << "壹仟貳佰叁拾肆";
    // The integer styles cut the fraction off: 1234.99 stays 1234 and does not become 1235.
    QTest::newRow("integer styles do not round") << 1234.99 << "壹仟贰佰叁拾肆元玖角玖分"
                                                 << "壹仟贰佰叁拾肆"
                                                 << "壹仟貳佰叁拾肆圓玖角玖分"
                                                 << "壹仟貳佰叁拾肆";
    QTest::newRow("wan") << 20000.0 << "贰万元整"
                         << "贰万"
                         << "貳萬圓整"
                         << "貳萬";
    QTest::newRow("wan, zero jiao") << 100000.05 << "壹拾万元零伍分"
                                    << "壹拾万"
                                    << "壹拾萬圓零伍分"
                                    << "壹拾萬";
    // The four places of 万 are all zero here, so the unit 万 must vanish together with its digits.
    QTest::newRow("yi") << 100000000.0 << "壹亿元整"
                        << "壹亿"
                        << "壹億圓整"
                        << "壹億";
    QTest::newRow("yi and wan") << 110000000.0 << "壹亿壹仟万元整"
                                << "壹亿壹仟万"
                                << "壹億壹仟萬圓整"
                                << "壹億壹仟萬";
    // Seven zeros in a row, across the 万 group, still give one 零.
    QTest::newRow("yi, zero run") << 100000001.0 << "壹亿零壹元整"
                                  << "壹亿零壹"
                                  << "壹億零壹圓整"
                                  << "壹億零壹";
    // Read in groups of four, this is 10, 1010 and 1010. A zero inside a group is spoken as 零, one
    // at the end of a group is dropped before its unit.
    QTest::newRow("alternating") << 1010101010.1 << "壹拾亿壹仟零壹拾万壹仟零壹拾元壹角"
                                 << "壹拾亿壹仟零壹拾万壹仟零壹拾"
                                 << "壹拾億壹仟零壹拾萬壹仟零壹拾圓壹角"
                                 << "壹拾億壹仟零壹拾萬壹仟零壹拾";
    // Above 亿 the units start again, so 10000 times 亿 is written 壹万亿.
    QTest::newRow("wan yi") << 1e12 << "壹万亿元整"
                            << "壹万亿"
                            << "壹萬億圓整"
                            << "壹萬億";
    // Only the second pass of the collapsing steps removes the 零万 and 零元 left by the zero runs.
    QTest::newRow("wan and yi, second pass") << 1000100000000.0 << "壹万零壹亿元整"
                                             << "壹万零壹亿"
                                             << "壹萬零壹億圓整"
                                             << "壹萬零壹億";
    // Thirteen integer digits and two decimals make fifteen fen digits, the most that can be
    // worded.
    QTest::newRow("largest") << 9999999999999.99
                             << "玖万玖仟玖佰玖拾玖亿玖仟玖佰玖拾玖万玖仟玖佰玖拾玖元玖角玖分"
                             << "玖万玖仟玖佰玖拾玖亿玖仟玖佰玖拾玖万玖仟玖佰玖拾玖"
                             << "玖萬玖仟玖佰玖拾玖億玖仟玖佰玖拾玖萬玖仟玖佰玖拾玖圓玖角玖分"
                             << "玖萬玖仟玖佰玖拾玖億玖仟玖佰玖拾玖萬玖仟玖佰玖拾玖";

    // Fen come from the double product rounded half to even: 12.5 -> 12, 37.5 -> 38, 28.999... -> 29.
    QTest::newRow("half to even, down") << 0.125 << "壹角贰分" << Empty << "壹角貳分" << Empty;
    QTest::newRow("half to even, up") << 0.375 << "叁角捌分" << Empty << "叁角捌分" << Empty;
    // 0.29 times 100 is slightly less than 29; cutting it off instead of rounding would give 贰角捌分.
    QTest::newRow("product below whole fen") << 0.29 << "贰角玖分" << Empty << "貳角玖分" << Empty;

    QTest::newRow("negative") << -5.0 << Negative << Negative << Negative << Negative;
    // The sign is tested before rounding. Rounded first, this would be 0 fen and pass for zero.
    QTest::newRow("negative below one fen") << -0.001 << Negative << Negative << Negative << Negative;
    // Negative takes precedence over out of range, even for an infinite amount.
    QTest::newRow("negative infinity") << -inf << Negative << Negative << Negative << Negative;
    // 1e13 is 10^15 fen, the first whole number with sixteen digits.
    QTest::newRow("sixteen fen digits") << 1e13 << OutOfRange << OutOfRange << OutOfRange << OutOfRange;
    // 9 999 999 999 999.998 is below the limit but its fen value rounds up to 10^15.
    QTest::newRow("rounds to sixteen digits")
        << 9999999999999.998 << OutOfRange << OutOfRange << OutOfRange << OutOfRange;
    QTest::newRow("huge") << 1e300 << OutOfRange << OutOfRange << OutOfRange << OutOfRange;
    QTest::newRow("infinity") << inf << OutOfRange << OutOfRange << OutOfRange << OutOfRange;
    // NaN compares false with any limit, so a simple "greater than" test would let it through; it
    // has to end up as out of range.
    QTest::newRow("nan") << std::nan("") << OutOfRange << OutOfRange << OutOfRange << OutOfRange;
}

void TestAmountCapital::capital() {
    QFETCH(double, amount);
    QFETCH(QString, simplifiedAmount);
    QFETCH(QString, simplifiedInteger);
    QFETCH(QString, traditionalAmount);
    QFETCH(QString, traditionalInteger);

    QCOMPARE(AmountToCapital(amount, CapitalSimplifiedAmount), simplifiedAmount);
    QCOMPARE(AmountToCapital(amount, CapitalSimplifiedInteger), simplifiedInteger);
    QCOMPARE(AmountToCapital(amount, CapitalTraditionalAmount), traditionalAmount);
    QCOMPARE(AmountToCapital(amount, CapitalTraditionalInteger), traditionalInteger);
}

void TestAmountCapital::fill_data() {
    QTest::addColumn<double>("amount");
    // The number passed on as the style of the sentence: in these rows 0 gives the simplified
    // amount, 1 the simplified integer and 2 the traditional amount.
    QTest::addColumn<int>("style");
    QTest::addColumn<QString>("total");
    QTest::addColumn<QStringList>("numbers");
    QTest::addColumn<QString>("capitals");
    QTest::addColumn<QString>("capitalDigits");
    QTest::addColumn<QString>("sentence");

    // The text 1234.56 has six digits, which fill Total6 down to Total1. The sign goes into the
    // next box, Total7, and the three above stay empty, while the capital boxes show 零 in all
    // four.
    QTest::newRow("1234.56") << 1234.56 << 0 << "1234.56" << boxes("– – – ￥ 1 2 3 4 5 6")
                             << "零零零零壹贰叁肆伍陆"
                             << "零零零零壹贰叁肆伍陆"
                             << "壹仟贰佰叁拾肆元伍角陆分";
    QTest::newRow("100000.05") << 100000.05 << 0 << "100000.05" << boxes("– ￥ 1 0 0 0 0 0 0 5")
                               << "零零壹零零零零零零伍"
                               << "零零壹零零零零零零伍"
                               << "壹拾万元零伍分";
    // The zero before the decimal point takes a box as well: 0.50 fills three, with the sign in
    // Total4.
    QTest::newRow("0.5") << 0.5 << 0 << "0.50" << boxes("– – – – – – ￥ 0 5 0") << "零零零零零零零零伍零"
                         << "零零零零零零零零伍零"
                         << "伍角";
    QTest::newRow("5") << 5.0 << 0 << "5.00" << boxes("– – – – – – ￥ 5 0 0") << "零零零零零零零伍零零"
                       << "零零零零零零零伍零零"
                       << "伍元整";
    // The boxes keep simplified digits whatever the sentence's style.
    QTest::newRow("traditional") << 1234.56 << 2 << "1234.56" << boxes("– – – ￥ 1 2 3 4 5 6")
                                 << "零零零零壹贰叁肆伍陆"
                                 << "零零零零壹贰叁肆伍陆"
                                 << "壹仟貳佰叁拾肆圓伍角陸分";
    // The style shortens the sentence only; the boxes and the total keep jiao and fen.
    QTest::newRow("integer style") << 1234.56 << 1 << "1234.56" << boxes("– – – ￥ 1 2 3 4 5 6")
                                   << "零零零零壹贰叁肆伍陆"
                                   << "零零零零壹贰叁肆伍陆"
                                   << "壹仟贰佰叁拾肆";

    // The two-decimal text rounds the exact value half away from zero, unlike the sentence's fen.
    QTest::newRow("exact half") << 0.125 << 0 << "0.13" << boxes("– – – – – – ￥ 0 1 3")
                                << "零零零零零零零零壹叁"
                                << "零零零零零零零零壹叁"
                                << "壹角贰分";
    // Here both ways of rounding agree: 37.5 goes to 38 as the even neighbour and also away from
    // zero.
    QTest::newRow("exact half, odd") << 0.375 << 0 << "0.38" << boxes("– – – – – – ￥ 0 3 8")
                                     << "零零零零零零零零叁捌"
                                     << "零零零零零零零零叁捌"
                                     << "叁角捌分";
    // 1.005 is stored just below the half.
    QTest::newRow("just below half") << 1.005 << 0 << "1.00" << boxes("– – – – – – ￥ 1 0 0")
                                     << "零零零零零零零壹零零"
                                     << "零零零零零零零壹零零"
                                     << "壹元整";
    // 2.675 is just below the half, yet its product with 100 rounds to 267.5 and then to 268 fen.
    QTest::newRow("text and sentence differ")
        << 2.675 << 0 << "2.67" << boxes("– – – – – – ￥ 2 6 7") << "零零零零零零零贰陆柒"
        << "零零零零零零零贰陆柒"
        << "贰元陆角捌分";

    // Ten digits fill the ten boxes, so the sign moves on to Total11, which highBoxes() checks.
    QTest::newRow("eight integer digits")
        << 12345678.9 << 0 << "12345678.90" << boxes("1 2 3 4 5 6 7 8 9 0") << "壹贰叁肆伍陆柒捌玖零"
        << "壹贰叁肆伍陆柒捌玖零"
        << "壹仟贰佰叁拾肆万伍仟陆佰柒拾捌元玖角";
    // Beyond the boxes, both sets show the same lowest ten places and no "￥".
    QTest::newRow("nine integer digits")
        << 123456789.12 << 0 << "123456789.12" << boxes("2 3 4 5 6 7 8 9 1 2") << "贰叁肆伍陆柒捌玖壹贰"
        << "壹贰叁肆伍陆柒捌玖壹贰"
        << "壹亿贰仟叁佰肆拾伍万陆仟柒佰捌拾玖元壹角贰分";
    // Total and capital digits are still written for an amount that the sentence reports as out of
    // range.
    QTest::newRow("sixteen fen digits")
        << 1e13 << 0 << "10000000000000.00" << boxes("0 0 0 0 0 0 0 0 0 0") << "零零零零零零零零零零"
        << "壹零零零零零零零零零零零零零零零" << OutOfRange;

    // Capital digits are built from the absolute value; only Total carries the sign.
    QTest::newRow("negative") << -5.0 << 0 << "-5.00" << boxes("– – – – – ￥ - 5 0 0")
                              << "零零零零零零零伍零零"
                              << "零零零零零零零伍零零" << Negative;
    QTest::newRow("negative zero") << -0.0 << 0 << "0.00" << boxes("– – – – – – ￥ 0 0 0")
                                   << "零零零零零零零零零零"
                                   << "零零零零零零零零零零" << Empty;
    // There is no number to write, so all the boxes stay empty, the sign and the filling 零
    // included.
    QTest::newRow("nan") << std::nan("") << 0 << Empty << boxes("– – – – – – – – – –") << Empty << Empty
                         << OutOfRange;
}

void TestAmountCapital::fill() {
    QFETCH(double, amount);
    QFETCH(int, style);
    QFETCH(QString, total);
    QFETCH(QStringList, numbers);
    QFETCH(QString, capitals);
    QFETCH(QString, capitalDigits);
    QFETCH(QString, sentence);

    // A new record for each row, so that nothing from an earlier amount can hide a field left
    // unfilled.
    TReceiptMain receipt;
    FillReceiptAmount(receipt, amount, style);

    QCOMPARE(receipt.Total, total);
    QCOMPARE(numberBoxes(receipt), numbers);
    QCOMPARE(capitalBoxes(receipt), capitals);
    QCOMPARE(receipt.TotalBig_TD, capitalDigits);
    // The record's digit text and the separate function must agree, whatever the style.
    QCOMPARE(AmountToCapitalDigits(amount), capitalDigits);
    QCOMPARE(receipt.TotalBig, sentence);
}

// The entry window refills the same record on every change of the amount.
void TestAmountCapital::fillOverwritesEarlierAmount() {
    TReceiptMain receipt;
    // Eleven digits occupy all ten boxes compared below. The 5 that follows needs only Total4 to
    // Total1, so the higher boxes pass only if they are cleared again.
    FillReceiptAmount(receipt, 123456789.12, 0);
    FillReceiptAmount(receipt, 5, 0);

    QCOMPARE(receipt.Total, QStringLiteral("5.00"));
    QCOMPARE(numberBoxes(receipt), boxes(QStringLiteral("– – – – – – ￥ 5 0 0")));
    QCOMPARE(capitalBoxes(receipt), QStringLiteral("零零零零零零零伍零零"));
}

// The boxes from 亿 up, highest first (Total15 … Total11), and their capitals: every place an amount
// the program accepts can have, so that the boxes never show fewer digits than the figures.
void TestAmountCapital::highBoxes_data() {
    QTest::addColumn<double>("amount");
    QTest::addColumn<QStringList>("numbers");
    QTest::addColumn<QString>("capitals");
    // Counts digits without the currency sign: 1234.50 needs 6, and 123456789.50 needs 11.
    QTest::addColumn<int>("needed"); // boxes the digits fill
    QTest::newRow("small") << 1234.5 << boxes("– – – – –") << "零零零零零" << 6;
    QTest::newRow("eight integer digits: ￥ in the 亿 box")
        << 12345678.9 << boxes("– – – – ￥") << "零零零零零" << 10;
    QTest::newRow("nine integer digits") << 123456789.5 << boxes("– – – ￥ 1") << "零零零零壹" << 11;
    // Fifteen digits take up the last box, so no place is left for the sign.
    QTest::newRow("largest") << 9999999999999.99 << boxes("9 9 9 9 9") << "玖玖玖玖玖" << 15;
    // The 0 marks an amount without text and makes highBoxes() stop after comparing the boxes.
    QTest::newRow("nan") << std::nan("") << boxes("– – – – –") << Empty << 0;
}

void TestAmountCapital::highBoxes() {
    QFETCH(double, amount);
    QFETCH(QStringList, numbers);
    QFETCH(QString, capitals);
    QFETCH(int, needed);
    TReceiptMain r;
    FillReceiptAmount(r, amount, 0);
    // The extra parentheses keep the commas inside the braces from being taken as separate macro
    // arguments.
    QCOMPARE((QStringList{r.Total15, r.Total14, r.Total13, r.Total12, r.Total11}), numbers);
    QCOMPARE(r.TotalBig15 + r.TotalBig14 + r.TotalBig13 + r.TotalBig12 + r.TotalBig11, capitals);
    if (needed == 0)
        return;
    QCOMPARE(AmountBoxesNeeded(r.Total), needed);
    // All fifteen boxes read back the amount, and the capital boxes say the same digits.
    QString digits, capitalDigits;
    // From the highest box down, so that the digits line up in reading order.
    for (int box = AmountBoxCount; box >= 1; --box) {
        const QString d = AmountNumberBox(r.Total, box);
        // The sign is skipped and empty boxes add nothing, which leaves the bare digits: "1234.50"
        // gives 123450.
        if (d != QStringLiteral("￥"))
            digits += d;
        capitalDigits += AmountCapitalBox(r.Total, box);
    }
    // Works on a copy, because remove() changes the string it is called on.
    QCOMPARE(digits, QString(r.Total).remove(u'.'));
    // Only the ends are compared because the lengths differ: for 1234.5 the boxes give fifteen
    // characters with leading 零, the record's text ten. The explicit type lets qMin compare the
    // literal with a size.
    QVERIFY(capitalDigits.endsWith(r.TotalBig_TD.right(qMin<qsizetype>(15, r.TotalBig_TD.size()))));
}

// The conversions need no application object or event loop, so none is created.
QTEST_APPLESS_MAIN(TestAmountCapital)
#include "tst_amountcapital.moc"
