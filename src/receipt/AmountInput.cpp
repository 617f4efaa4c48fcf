/*
 * Turns typed amount text into a rounded amount with a state that says whether it can be saved,
 * and writes whole fen as text. One function brings full-width input to ASCII; another parses an
 * amount and rounds it on its decimal digits, so that text, double and fen all come from one digit
 * string. The refusal notice is chosen from the state.
 */
#include "receipt/AmountInput.h"

#include "receipt/ReceiptNo.h"

#include <QRegularExpression>

#include <cstdlib>

// Pads to three digits so that there is a yuan digit to split off: a count of -5 becomes 005 and
// then -0.05. The magnitude is unsigned because the smallest qint64 has no positive counterpart.
QString Fen::text() const {
    const quint64 magnitude = count < 0 ? quint64(0) - quint64(count) : quint64(count);
    const QString digits = QString::number(magnitude).rightJustified(3, u'0');
    return (count < 0 ? QStringLiteral("-") : QString()) + digits.left(digits.size() - 2) + u'.' +
           digits.right(2);
}

double Fen::yuan() const {
    return std::strtod(text().toLatin1().constData(), nullptr);
}

AmountInput ParseAmountInput(const QString& typed) {
    AmountInput r;
    const QString t = typed.trimmed();
    if (t.isEmpty())
        return r;
    static const QRegularExpression number(QStringLiteral("^([+-]?)([0-9]*)(?:\\.([0-9]*))?$"));
    const auto m = number.match(t);
    if (!m.hasMatch() || (m.captured(2).isEmpty() && m.captured(3).isEmpty())) {
        r.state = AmountInputState::Invalid;
        return r;
    }
    const bool negative = m.captured(1) == QLatin1String("-");
    QString whole = m.captured(2);
    QString frac = m.captured(3);
    // Round the typed decimal text itself, halves away from zero: what the cashier typed is what counts,
    // not its nearest binary double.
    const bool roundUp = frac.size() > 2 && frac[2] >= u'5';
    // "0.125" is cut to 12 here and becomes 012 with its yuan digit; the third decimal, looked at
    // before the cut, then raises it to 013, which reads 0.13.
    frac = QString(frac + QStringLiteral("00")).left(2);
    QString digits = (whole.isEmpty() ? QStringLiteral("0") : whole) + frac;
    if (roundUp)
        digits = NextDigits(digits);
    while (digits.size() > 3 && digits[0] == u'0')
        digits.remove(0, 1);
    while (digits.size() < 3)
        digits.prepend(u'0');
    const QString magnitude = digits.left(digits.size() - 2) + u'.' + digits.right(2);
    const bool isZero = digits.count(u'0') == digits.size();
    r.text = (negative && !isZero ? QStringLiteral("-") : QString()) + magnitude;
    r.value = std::strtod(r.text.toLatin1().constData(), nullptr);
    // Seventeen digits fit a qint64. A longer amount has at least sixteen yuan digits, far above
    // the largest receipt amount, and leaves the fen at 0.
    if (digits.size() <= 17)
        r.fen.count = (negative ? -1 : 1) * digits.toLongLong();
    // Zero is tested before the sign, so -0.004 counts as zero and not as negative.
    if (isZero)
        r.state = AmountInputState::Zero;
    else if (negative)
        r.state = AmountInputState::Negative;
    else if (r.value > MaxReceiptAmount)
        r.state = AmountInputState::TooLarge;
    else
        r.state = AmountInputState::Ok;
    return r;
}

QString NormalizeAmountText(const QString& text, bool* ok) {
    QString t;
    t.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0xFF10 && u <= 0xFF19)
            t += QChar(u'0' + (u - 0xFF10));
        else if (u == 0xFF0E || u == 0x3002)
            t += u'.';
        else if (u == 0xFF0D || u == 0x2212)
            t += u'-';
        else if (u == 0xFF0C)
            t += u',';
        else if (u == 0x3000)
            t += u' ';
        else
            t += c;
    }
    t = t.trimmed();
    static const QRegularExpression grouped(QStringLiteral("^-?[0-9]{1,3}(,[0-9]{3})+(\\.[0-9]*)?$"));
    // Commas are dropped when they group thousands properly; "1,00" keeps its comma and fails the
    // pattern below.
    if (grouped.match(t).hasMatch())
        t.remove(u',');
    static const QRegularExpression allowed(QStringLiteral("^-?[0-9]*(\\.[0-9]*)?$"));
    *ok = allowed.match(t).hasMatch();
    return *ok ? t : text;
}

QString AmountRefusal(AmountInputState state) {
    switch (state) {
    case AmountInputState::Ok:
        return QString();
    case AmountInputState::Negative:
        return QStringLiteral("金额不能为负数");
    case AmountInputState::TooLarge:
        return QStringLiteral("金额超出范围，最大为 9999999999999.99");
    // Empty and invalid input share this notice with zero.
    default:
        return QStringLiteral("金额不能为零");
    }
}
