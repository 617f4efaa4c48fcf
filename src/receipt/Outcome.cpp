/*
 * Turns an Outcome into one message box: when both the caller's words and the reason exist, they
 * are joined by a line break, otherwise whichever is present is shown alone.
 */
#include "receipt/Outcome.h"

#include "storage/MessageBoxes.h"

QString OutcomeText(const Outcome& outcome, const QString& failedText) {
    if (outcome.ok())
        return {};
    if (outcome.message.isEmpty())
        return failedText;
    if (failedText.isEmpty())
        return outcome.message;
    return failedText + QStringLiteral("\r\n") + outcome.message;
}

bool ShowOutcome(const Outcome& outcome, const QString& failedText) {
    if (outcome.ok())
        return true;
    const QString text = OutcomeText(outcome, failedText);
    if (outcome.isRefused())
        ShowTips(text);
    else
        ShowError(text);
    return false;
}
