#pragma once

#include <QDateTime>

// "Now" for everything that stamps or composes a date, so that tests can pick any day.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const { return QDateTime::currentDateTime(); }
};

void SetClock(const Clock* clock); // nullptr returns to the system clock; the caller keeps ownership
QDateTime Now();

// The program's fixed text forms.
inline constexpr const char* DateFormat = "yyyy-MM-dd";
inline constexpr const char* TimeFormat = "HH:mm:ss";
inline constexpr const char* DateTimeFormat = "yyyy-MM-dd HH:mm:ss";
QString FormatDateTime(const QDateTime& t);
