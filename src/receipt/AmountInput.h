#pragma once

#include <QString>
#include <QtGlobal>

// Reading the amount a cashier types. The typed text is rounded as text (0.125 -> 0.13, halves away
// from zero), and every amount field of a receipt is then filled from that one value, so the figures
// and the capitals of a receipt always agree.

enum class AmountInputState {
    Empty,    // nothing typed (or blanks)
    Invalid,  // not (yet) a number: "-", ".", "1-"
    Zero,     // rounds to 0.00
    Negative, // below zero
    TooLarge, // more than the capital sentence can write (9 999 999 999 999.99)
    Ok
};

// An amount in whole fen: the one value a receipt's Total, capitals and digit boxes are all made from,
// carried unchanged from the box, the workbook cell or the row.
struct Fen {
    qint64 count = 0;
    QString text() const; // "1234.50", "-0.05": two decimals, no grouping, no sign on zero
    double yuan() const;  // exact to the fen for every amount a receipt can carry
    bool operator==(const Fen&) const = default;
};

struct AmountInput {
    AmountInputState state = AmountInputState::Empty;
    QString text;       // the rounded amount, "0.00" form; empty unless the text is a number
    double value = 0.0; // the value of `text`
    Fen fen;            // the same in fen, when the amount has at most 17 digits (always unless TooLarge)
};

AmountInput ParseAmountInput(const QString& typed);

// What the amount box may hold, brought to ASCII: full-width digits, point and minus (an input method
// in full-width mode) and the ideographic full stop become "0"-"9", "." and "-"; blanks around the
// text and thousands separators ("1,000.50") are dropped. The result has at most one leading "-" and
// one "."; *ok is false (and the text is returned unchanged) when anything else is left.
QString NormalizeAmountText(const QString& text, bool* ok);

// The notice shown when an amount cannot be saved; empty for a savable amount.
QString AmountRefusal(AmountInputState state);

// The largest amount a receipt can carry.
inline constexpr double MaxReceiptAmount = 9999999999999.99;
