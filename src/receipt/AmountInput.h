#pragma once

#include <QString>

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

struct AmountInput {
    AmountInputState state = AmountInputState::Empty;
    QString text;       // the rounded amount, "0.00" form; empty unless the text is a number
    double value = 0.0; // the value of `text`
};

AmountInput ParseAmountInput(const QString& typed);

// The notice shown when an amount cannot be saved; empty for a savable amount.
QString AmountRefusal(AmountInputState state);

// The largest amount a receipt can carry.
inline constexpr double MaxReceiptAmount = 9999999999999.99;
