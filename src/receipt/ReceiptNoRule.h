#pragma once

#include "receipt/Outcome.h"

#include <QString>

// The rule new receipt numbers are composed by (tb_ReceiptNO): a prefix of our own, today's date
// "yyyyMMdd" when preDate, and the running number. See NextReceiptNo for the number it gives.
struct ReceiptNoRule {
    QString preCustom;
    bool preDate = false;
    QString beginNum;
};

// The stored rule; an empty one when none is stored.
Read<ReceiptNoRule> ReadReceiptNoRule();
// Stores the rule, the texts trimmed, with the trail's row (the rule before and after); nothing to do
// when it is stored already. Refused "起始编号不能为空"
// without a running number, and without words of its own when no rule is stored to change (the window
// says its own "保存失败"). Shows nothing.
Outcome SaveReceiptNoRule(const ReceiptNoRule& rule);
