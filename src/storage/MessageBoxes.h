#pragma once

#include <QString>
#include <QStringList>

// The four message boxes. The program installs a service that shows real boxes; tests install one
// that records what was shown and answers from a script, so no test waits on a modal box.
class MessageService {
public:
    virtual ~MessageService() = default;
    virtual void done(const QString& text) = 0;
    virtual void error(const QString& text) = 0;
    virtual bool confirm(const QString& text) = 0;
    virtual void tips(const QString& text) = 0;
    // An "错误" box with 重试 and 取消 (or `giveUp` when given, e.g. 退出): true for 重试.
    virtual bool retry(const QString& text, const QString& giveUp = QString()) {
        Q_UNUSED(giveUp)
        error(text);
        return false;
    }
    // A "完成" box with buttons of its own, the first the default: the index of the one pressed, -1
    // when the box was closed otherwise.
    virtual int choose(const QString& text, const QStringList& buttons) {
        Q_UNUSED(buttons)
        done(text);
        return -1;
    }
};

// Replaces the service in use; nullptr returns to the console fallback. The caller keeps ownership.
void SetMessageService(MessageService* service);
MessageService& Messages();

void ShowDone(const QString& text);                              // "完成"
void ShowError(const QString& text);                             // "错误"
bool ShowConfirm(const QString& text);                           // "确认", true for Yes
void ShowTips(const QString& text);                              // "提示"
int ShowChoice(const QString& text, const QStringList& buttons); // "完成", see MessageService::choose
bool ShowRetry(const QString& text, const QString& giveUp = QString()); // "错误" with 重试 / 取消

// "【方法】name", an empty line, "【详情】" and the failure's own text, in the error box.
void ShowMethodError(const QString& method, const QString& detail);
QString MethodErrorText(const QString& method, const QString& detail);
