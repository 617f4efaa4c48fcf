#include "receipt/AmountCapital.h"

#include "receipt/AmountInput.h"
#include "receipt/ReceiptMain.h"

#include <QtGlobal>

#include <cmath>
#include <cstdio>
#include <utility>

namespace {

struct CapitalCharset {
    const char16_t* digits; // 0..9
    const char16_t* units;  // one per position of the fifteen-character fen field, highest first
    char16_t yuan;
    char16_t wan;
    char16_t yi;
};

constexpr char16_t SimplifiedDigits[] = u"零壹贰叁肆伍陆柒捌玖";

constexpr CapitalCharset Simplified{SimplifiedDigits, u"万仟佰拾亿仟佰拾万仟佰拾元角分", u'元', u'万', u'亿'};
constexpr CapitalCharset Traditional{u"零壹貳叁肆伍陸柒捌玖", u"萬仟佰拾億仟佰拾萬仟佰拾圓角分", u'圓', u'萬',
                                     u'億'};

constexpr int FenPositions = 15;
constexpr int YuanPositions = 13;
// Fifteen positions hold fen values up to 999 999 999 999 999.
constexpr double FenLimit = 1e15;

QString ch(char16_t c) {
    return QString(QChar(c));
}

// A finite, non-negative value with exactly two decimals, rounded half away from zero on its exact binary
// value. printf already rounds the exact value correctly except on exact ties, which it sends to the even
// neighbour; the only doubles that tie at the third decimal are the odd multiples of 1/8 (0.125, 0.375, ...).
QString twoDecimals(double value) {
    const double eighths = value * 8; // exact: a power-of-two scale
    if (std::fmod(eighths, 2.0) == 1.0) {
        const qint64 q = static_cast<qint64>(eighths); // odd and below 2^53
        const qint64 cents = (q * 25 + 1) / 2;         // q/8 in hundredths, the half rounded up
        return QString::number(cents / 100) + u'.' + QString::number(cents % 100).rightJustified(2, u'0');
    }
    char buffer[400]; // DBL_MAX has 309 integer digits
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return QString::fromLatin1(buffer);
}

} // namespace

QString AmountToCapital(double amount, int style) {
    if (amount < 0)
        return QStringLiteral("不能为负数");

    // The fen value is rounded once, half to even, from the double product: 0.125 gives 12 fen, 0.375
    // gives 38.
    const double fen = std::nearbyint(amount * 100);
    if (!(fen < FenLimit)) // also NaN and infinity
        return QStringLiteral("金额超出范围");

    // A style number from a hand-edited settings file falls back to the first style.
    if (style < CapitalSimplifiedAmount || style > CapitalTraditionalInteger)
        style = CapitalSimplifiedAmount;
    const bool traditional = style == CapitalTraditionalAmount || style == CapitalTraditionalInteger;
    const bool integerOnly = style == CapitalSimplifiedInteger || style == CapitalTraditionalInteger;
    const CapitalCharset& set = traditional ? Traditional : Simplified;

    char field[32];
    std::snprintf(field, sizeof field, "%15lld", static_cast<long long>(fen));

    // Integer styles stop before the jiao and fen places, so they drop them without rounding the yuan.
    const int positions = integerOnly ? YuanPositions : FenPositions;
    QString text;
    for (int p = 0; p < positions; ++p) {
        if (field[p] == ' ')
            continue;
        text += QChar(set.digits[field[p] - '0']);
        text += QChar(set.units[p]);
    }

    const QString zero = QStringLiteral("零");
    const QString yuan = ch(set.yuan);
    const QString wan = ch(set.wan);
    const QString yi = ch(set.yi);
    const QString zeroYuan = zero + yuan;
    const QString zeroWan = zero + wan;
    const QString zeroYi = zero + yi;
    const QString yiWan = yi + wan;
    // The order matters: the second pass of 零万, 零亿, 亿万 and 零元 tidies what the runs of 零 left behind
    // (1 000 100 000 000 would otherwise read 壹万零壹亿零万零元整).
    const std::pair<QString, QString> collapse[] = {
        {zeroYuan, yuan},
        {QStringLiteral("零拾"), zero},
        {QStringLiteral("零佰"), zero},
        {QStringLiteral("零仟"), zero},
        {zeroWan, wan},
        {zeroYi, yi},
        {yiWan, yi},
        {QStringLiteral("零零零"), zero},
        {QStringLiteral("零零"), zero},
        {zeroWan, wan},
        {zeroYi, yi},
        {yiWan, yi},
        {zeroYuan, yuan},
    };
    // QString::replace scans left to right, non-overlapping, never rescanning what it put in.
    for (const auto& [pattern, replacement] : collapse)
        text.replace(pattern, replacement);

    const QString zeroFen = QStringLiteral("零分");
    const QString zeroJiao = QStringLiteral("零角");
    // A whole amount ends in 整; a zero jiao before a non-zero fen is read as 零.
    if (text.contains(zeroFen))
        text.replace(zeroJiao, QStringLiteral("整"));
    else
        text.replace(zeroJiao, zero);
    text.remove(zeroFen);

    if (integerOnly)
        text.remove(yuan);
    return text;
}

QString AmountToCapitalDigits(double amount) {
    if (!std::isfinite(amount))
        return {};
    // Built from the absolute value: the ten capital boxes hold digits only, never a "负" sign.
    QString text = twoDecimals(std::fabs(amount)).rightJustified(11, u'0');
    text.remove(u'.');
    for (QChar& c : text)
        c = QChar(SimplifiedDigits[c.unicode() - u'0']);
    return text;
}

QString AmountDigitAt(const QString& amountText, int k) {
    const qsizetype length = amountText.size();
    if (k >= 1 && k <= length)
        return amountText.mid(length - k, 1);
    if (k == length + 1)
        return QStringLiteral("￥");
    return {};
}

namespace {

// The place of a box counted from the right of "…d.dd": the decimal point is place 3 and has no box.
int boxPlace(int box) {
    return box <= 2 ? box : box + 1;
}

QStringView unsignedAmount(const QString& total) {
    return total.startsWith(u'-') ? QStringView(total).mid(1) : QStringView(total);
}

} // namespace

QString AmountNumberBox(const QString& total, int box) {
    return box >= 1 && box <= AmountBoxCount ? AmountDigitAt(total, boxPlace(box)) : QString();
}

QString AmountCapitalBox(const QString& total, int box) {
    // Built from the magnitude: the capital boxes hold digits only, never a "负" sign.
    const QStringView digits = unsignedAmount(total);
    if (digits.isEmpty() || box < 1 || box > AmountBoxCount)
        return {};
    const int place = boxPlace(box);
    if (place > digits.size())
        return QString(QChar(SimplifiedDigits[0]));
    const QChar c = digits.at(digits.size() - place);
    return c.isDigit() ? QString(QChar(SimplifiedDigits[c.unicode() - u'0'])) : QString();
}

int AmountBoxesNeeded(const QString& total) {
    const QStringView digits = unsignedAmount(total);
    const qsizetype point = digits.indexOf(u'.');
    return int(point < 0 ? digits.size() : point) + 2;
}

QString GroupedAmount(const QString& total) {
    const bool negative = total.startsWith(u'-');
    QString digits = unsignedAmount(total).toString();
    qsizetype point = digits.indexOf(u'.');
    if (point < 0)
        point = digits.size();
    for (qsizetype at = point - 3; at > 0; at -= 3)
        digits.insert(at, u',');
    return negative ? u'-' + digits : digits;
}

namespace {

// Total and every digit box from one two-decimal text; an empty text (no amount) empties them all.
void fillTotal(TReceiptMain& receipt, const QString& total) {
    QString* const numberBoxes[AmountBoxCount] = {
        &receipt.Total1,  &receipt.Total2,  &receipt.Total3,  &receipt.Total4,  &receipt.Total5,
        &receipt.Total6,  &receipt.Total7,  &receipt.Total8,  &receipt.Total9,  &receipt.Total10,
        &receipt.Total11, &receipt.Total12, &receipt.Total13, &receipt.Total14, &receipt.Total15};
    QString* const capitalBoxes[AmountBoxCount] = {
        &receipt.TotalBig1,  &receipt.TotalBig2,  &receipt.TotalBig3,  &receipt.TotalBig4,
        &receipt.TotalBig5,  &receipt.TotalBig6,  &receipt.TotalBig7,  &receipt.TotalBig8,
        &receipt.TotalBig9,  &receipt.TotalBig10, &receipt.TotalBig11, &receipt.TotalBig12,
        &receipt.TotalBig13, &receipt.TotalBig14, &receipt.TotalBig15};
    receipt.Total = total;
    for (int i = 0; i < AmountBoxCount; ++i) {
        *numberBoxes[i] = total.isEmpty() ? QString() : AmountNumberBox(total, i + 1);
        *capitalBoxes[i] = AmountCapitalBox(total, i + 1);
    }
}

} // namespace

void FillReceiptAmount(TReceiptMain& receipt, double amount, int style) {
    receipt.TotalBig = AmountToCapital(amount, style);
    receipt.TotalBig_TD = AmountToCapitalDigits(amount);
    if (!std::isfinite(amount)) {
        // Not an amount of money: no number to print, and TotalBig says why.
        fillTotal(receipt, QString());
        return;
    }
    const QString magnitude = twoDecimals(std::fabs(amount));
    // An amount that rounds to zero carries no sign, so -0.001 reads 0.00 and not -0.00.
    const bool showMinus = amount < 0 && magnitude != QLatin1String("0.00");
    fillTotal(receipt, showMinus ? u'-' + magnitude : magnitude);
}

void FillReceiptAmount(TReceiptMain& receipt, Fen amount, int style) {
    receipt.TotalBig = AmountToCapital(amount.yuan(), style);
    receipt.TotalBig_TD = AmountToCapitalDigits(amount.yuan());
    // The figures come from the fen themselves, never from a double's formatting.
    fillTotal(receipt, amount.text());
}
