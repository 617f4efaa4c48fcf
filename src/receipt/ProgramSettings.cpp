/*
 * Saves settings a user changes, pairing the write to the settings file with an audit row in the
 * database. Both entry points compare old values with new, leave early when nothing differs, and
 * pass an audit entry to writeWithRow. That helper keeps the order the pairing depends on: row
 * first, file second, commit last. A file cannot join a database transaction, so the old values
 * travel along for the case where the commit fails.
 */
#include "receipt/ProgramSettings.h"

#include "receipt/AuditTrail.h"
#include "storage/IniFile.h"

#include <QDir>
#include <QJsonObject>

#include <functional>

namespace ProgramSettings {

namespace {

QString notWrittenText() {
    return QStringLiteral("无法写入设置文件 %1，设置未保存。")
        .arg(QDir::toNativeSeparators(QStringLiteral("Data/Config.ini")));
}

// With words for 0 and 1, "1" yields the second word, while "2", "-1" and "abc" come back
// unchanged, as does any value when the list is empty.
QString word(const Change& c, const QString& value) {
    bool index = false;
    const int i = value.toInt(&index);
    return index && i >= 0 && i < c.words.size() ? c.words.at(i) : value;
}

// Records `entry` and writes `after` in one step: the transaction is committed only once the file
// holds the values, and `before` is written back when the commit fails. The file's refusal is said in
// the window's words.
Outcome writeWithRow(const AuditTrail::Entry& entry, const QList<std::pair<QString, QString>>& before,
                     const QList<std::pair<QString, QString>>& after,
                     const std::function<QString()>& write = {}) {
    return Attempt([&] {
        Db::Transaction transaction;
        AuditTrail::record(entry);
        // A given `write` replaces the plain write of `after` and reports failure as a non-empty
        // text. Either refusal returns before the commit, so the recorded row is rolled back with
        // the transaction.
        if (write) {
            if (const QString error = write(); !error.isEmpty())
                return Outcome::refused(error);
        } else if (!ConfigWriteStringsQuietly(after)) {
            return Outcome::refused(notWrittenText());
        }
        try {
            transaction.commit();
        } catch (const DbError&) {
            ConfigWriteStringsQuietly(before);
            throw;
        }
        return Outcome::done();
    });
}

} // namespace

Outcome change(const Change& c) {
    // A missing key reads as its default, so choosing the default for it writes neither file nor
    // row.
    const QString old = ConfigReadString(c.key, c.defaultValue);
    if (old == c.value)
        return Outcome::nothingToDo();
    return writeWithRow({AuditTrail::ChangeSettings,
                         0,
                         {},
                         AuditTrail::json(QJsonObject{{c.key, old}}),
                         AuditTrail::json(QJsonObject{{c.key, c.value}}),
                         QStringLiteral("%1：%2 → %3").arg(c.caption, word(c, old), word(c, c.value))},
                        {{c.key, old}}, {{c.key, c.value}});
}

Outcome saveDatabase(DbMode mode, const ServerSettings& settings, const QString& password) {
    if (mode == DbMode::Server || !password.isEmpty())
        if (const QString refusal = ServerSettingsRefusal(settings); !refusal.isEmpty())
            return Outcome::refused(refusal);
    const auto before = ServerSettingsValues(CurrentDbMode(), CurrentServerSettings());
    const auto after = ServerSettingsValues(mode, settings);
    QJsonObject was, now;
    QStringList changed;
    // Pairs are compared by position, which relies on ServerSettingsValues listing the same keys
    // in the same order for both calls.
    for (qsizetype i = 0; i < after.size(); ++i)
        if (before[i].second != after[i].second) {
            was.insert(before[i].first, before[i].second);
            now.insert(after[i].first, after[i].second);
            changed << after[i].first;
        }
    if (changed.isEmpty() && password.isEmpty())
        return Outcome::nothingToDo();
    // The password is named as changed, never shown: it goes to Data/pgpass only.
    if (!password.isEmpty())
        changed << QStringLiteral("密码");
    // The lambda does the writing here; `before` still serves to restore the file if the commit
    // fails.
    return writeWithRow({AuditTrail::ChangeSettings,
                         0,
                         {},
                         AuditTrail::json(was),
                         AuditTrail::json(now),
                         QStringLiteral("数据库设置：") + changed.join(QStringLiteral("、"))},
                        before, after, [&] { return SaveDatabaseSettings(mode, settings, password); });
}

} // namespace ProgramSettings
