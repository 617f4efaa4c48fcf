/*
 * Passes messages for the user to one replaceable service. The Show functions ask Messages() for
 * it on each call, so a newly installed service takes effect at once. While none is installed, the
 * text goes to standard error.
 */
#include "storage/MessageBoxes.h"

#include <cstdio>

namespace {

// Used where no window exists, such as kelvane-initdb: the text goes to standard error.
class ConsoleMessages final : public MessageService {
    static void put(const char* caption, const QString& text) {
        std::fprintf(stderr, "%s: %s\n", caption, text.toUtf8().constData());
    }

public:
    void done(const QString& text) override { put("完成", text); }
    void error(const QString& text) override { put("错误", text); }
    // Nobody can answer here, so a question counts as refused; retry and choose, not overridden,
    // give false and -1 through the base class.
    bool confirm(const QString& text) override {
        put("确认", text);
        return false;
    }
    void tips(const QString& text) override { put("提示", text); }
};

ConsoleMessages g_console;
MessageService* g_service = nullptr;

} // namespace

void SetMessageService(MessageService* service) {
    // Only the pointer is kept, so a service must be replaced, if only by nullptr, before it is
    // destroyed.
    g_service = service;
}
MessageService& Messages() {
    return g_service ? *g_service : g_console;
}

void ShowDone(const QString& text) {
    Messages().done(text);
}
void ShowError(const QString& text) {
    Messages().error(text);
}
bool ShowConfirm(const QString& text) {
    return Messages().confirm(text);
}
void ShowTips(const QString& text) {
    Messages().tips(text);
}
bool ShowRetry(const QString& text, const QString& giveUp) {
    return Messages().retry(text, giveUp);
}
int ShowChoice(const QString& text, const QStringList& buttons) {
    return Messages().choose(text, buttons);
}

QString MethodErrorText(const QString& method, const QString& detail) {
    return QStringLiteral("【方法】") + method + QStringLiteral("\r\n\r\n【详情】\r\n") + detail;
}

void ShowMethodError(const QString& method, const QString& detail) {
    ShowError(MethodErrorText(method, detail));
}
