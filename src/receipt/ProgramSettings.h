#pragma once

#include "receipt/Outcome.h"
#include "storage/ServerSettings.h"

#include <QString>
#include <QStringList>

// Settings the user changes on purpose, in [Main] of Config.ini, each with its row in the audit trail:
// the row's transaction commits only once the file holds the new values, and a row that cannot be
// committed puts the old values back, so the file and the trail never tell two stories. What the
// program merely remembers (a window's layout, the last login) is no such change. Shows nothing.
namespace ProgramSettings {

struct Change {
    QString key;          // of [Main]
    QString value;        // as the file keeps it
    QString defaultValue; // what a missing key stands for
    QString caption;      // the setting in words: "大写样式"
    QStringList words;    // the words for the values 0, 1, …, when the value is an index; else the value
};
// Nothing to do when the file holds the value already. Refused, in the window's words, when the file
// cannot be written.
Outcome change(const Change& change);

// What 保存 in 数据库设置 does (see SaveDatabaseSettings): the row names the fields that changed, before
// and after, and says that a password was stored without a word of it. Refused with that function's
// reasons; nothing to do when no field changed and no password was typed.
Outcome saveDatabase(DbMode mode, const ServerSettings& settings, const QString& password);

} // namespace ProgramSettings
