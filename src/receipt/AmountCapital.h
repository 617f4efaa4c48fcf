#pragma once

#include <QString>

struct TReceiptMain;

// Capital styles, in the order of the style box and of [Main] CNType.
enum AmountCapitalStyle {
    CapitalSimplifiedAmount = 0,  // "简体金额": yuan, jiao and fen, ends in 整 when whole
    CapitalSimplifiedInteger = 1, // "简体整数": yuan digits only, no 元, no 整
    CapitalTraditionalAmount = 2, // "繁体金额"
    CapitalTraditionalInteger = 3 // "繁体整数"
};

// The amount as a sentence in capital numerals, e.g. 1234.56 -> 壹仟贰佰叁拾肆元伍角陆分.
// Negative amounts give "不能为负数"; amounts beyond fifteen fen digits or not finite give "金额超出范围".
QString AmountToCapital(double amount, int style);

// The two-decimal amount (at least eight integer places) with every digit as a simplified capital digit,
// e.g. 1234.56 -> 零零零零壹贰叁肆伍陆. Empty for values that are not finite.
QString AmountToCapitalDigits(double amount);

// The k-th character from the right of amountText (k = 1 is the last), "￥" just left of it, empty further
// left.
QString AmountDigitAt(const QString& amountText, int k);

// Digit boxes, counted from the right: box 1 fen, 2 jiao, 3 yuan, … 10 ten millions (the ten boxes
// Total1 … Total10), and above them 11 (亿) to 15 (万亿), so that every amount a receipt can carry has a
// box for each of its digits.
inline constexpr int AmountBoxCount = 15;

// What number box `box` shows of a two-decimal amount text such as "1234.50": its digit, "￥" in the box
// just left of the highest digit, empty further left.
QString AmountNumberBox(const QString& total, int box);
// The same place as a simplified capital digit; 零 left of the highest digit, as the boxes have always
// been padded. Empty for an empty total.
QString AmountCapitalBox(const QString& total, int box);
// How many boxes from the right the amount's digits fill: its integer digits plus jiao and fen.
int AmountBoxesNeeded(const QString& total);
// "123,456,789.50": the amount text with its integer digits grouped by thousands, for messages.
QString GroupedAmount(const QString& total);

// Sets Total, Total15..Total1, TotalBig, TotalBig_TD and TotalBig15..TotalBig1 of the receipt from the
// amount.
void FillReceiptAmount(TReceiptMain& receipt, double amount, int style);
// The same from an amount already rounded to fen: Total is exactly its text, and the boxes and capitals
// say that same amount.
void FillReceiptAmount(TReceiptMain& receipt, struct Fen amount, int style);
