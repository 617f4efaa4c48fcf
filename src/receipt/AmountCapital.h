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

// Sets Total, Total10..Total1, TotalBig, TotalBig_TD and TotalBig10..TotalBig1 of the receipt from the
// amount.
void FillReceiptAmount(TReceiptMain& receipt, double amount, int style);
