/*
 * Gives the current time from a replaceable clock, falling back to the system's.
 */
#include "storage/Clock.h"

namespace {
const Clock g_system;
const Clock* g_clock = nullptr;
} // namespace

void SetClock(const Clock* clock) {
    g_clock = clock;
}
QDateTime Now() {
    return (g_clock ? g_clock : &g_system)->now();
}
QString FormatDateTime(const QDateTime& t) {
    return t.toString(QLatin1String(DateTimeFormat));
}
