#pragma once

#include <QList>
#include <QString>

#include <utility>

// Settings in Windows private-profile form: each call reads or writes the file once, so a hand edit
// is seen by the next read, and a write leaves every other line exactly as it was, byte for byte.
// UTF-8 (BOM tolerated); a file that is not valid UTF-8 is ANSI from the earlier Windows program and
// is read and written as GB18030.
// The file name goes through AppPaths::resolve.

QString IniReadString(const QString& section, const QString& key, const QString& def,
                      const QString& fileName);
int IniReadInteger(const QString& section, const QString& key, int def, const QString& fileName);
bool IniReadBool(const QString& section, const QString& key, bool def, const QString& fileName);
bool IniWriteString(const QString& section, const QString& key, const QString& value,
                    const QString& fileName);
bool IniWriteInteger(const QString& section, const QString& key, int value, const QString& fileName);
bool IniWriteBool(const QString& section, const QString& key, bool value, const QString& fileName);
// Several keys with one read and one write of the file (a layout of many columns); keys that already
// hold their value are left alone, and a file that would not change is not written.
struct IniEntry {
    QString section, key, value;
};
bool IniWriteStrings(const QList<IniEntry>& entries, const QString& fileName);
bool IniDeleteKey(const QString& section, const QString& key, const QString& fileName);

// The program's own file, "Data\Config.ini", section Main. Unlike the routines above, a file that
// cannot be read gives the caller's default; that, and a file that cannot be written, is told to the
// user once a run.
QString ConfigReadString(const QString& key, const QString& def);
int ConfigReadInteger(const QString& key, int def);
bool ConfigReadBool(const QString& key, bool def);
bool ConfigWriteString(const QString& key, const QString& value);
bool ConfigWriteInteger(const QString& key, int value);
bool ConfigWriteBool(const QString& key, bool value);
bool ConfigDeleteKey(const QString& key);
// Several keys of [Main] in one write: all of them or, when the file cannot be written, none.
bool ConfigWriteStrings(const QList<std::pair<QString, QString>>& keyValues);
// The same without the once-a-run notice, for a caller that says itself what was not saved (and may
// hold a transaction, during which no box may wait for the user).
bool ConfigWriteStringsQuietly(const QList<std::pair<QString, QString>>& keyValues);
// How many times this program wrote Config.ini: what is cached from it is read again after a write.
quint64 ConfigWriteCount();

// Lets the once-a-run notice about the settings file be shown again (tests).
void ResetSettingsNotice();
