#pragma once

#include <QList>
#include <QString>

#include <utility>

// Where a shared office database lives. [Main] DBMode is Local (the file beside the program, the
// default) or Server (one PostgreSQL database for every desk). The server's password is never kept in
// Config.ini: it lives in Data/pgpass, libpq's password file, or in the environment as libpq allows.
enum class DbMode { Local, Server };

struct ServerSettings {
    QString host;
    int port = 5432;
    QString database;
    QString user;
    QString sslMode = QStringLiteral("prefer"); // libpq's sslmode values
    bool operator==(const ServerSettings&) const = default;
};

DbMode CurrentDbMode();
ServerSettings CurrentServerSettings();
// The [Main] keys that hold the mode and the server's fields, with their values as written.
QList<std::pair<QString, QString>> ServerSettingsValues(DbMode mode, const ServerSettings& settings);
// Writes DBMode and the server's fields; false when Config.ini could not be written (already told).
bool WriteServerSettings(DbMode mode, const ServerSettings& settings);
// Why the settings cannot be used, in the words of the settings window; empty when they can.
QString ServerSettingsRefusal(const ServerSettings& settings);
// "host:port/database", as the status bar names the database.
QString ServerSettingsName(const ServerSettings& settings);

// What the settings window saves: the password first (when one was typed), so that a password file
// that cannot be written leaves Config.ini as it was. Empty when saved, otherwise why not.
QString SaveDatabaseSettings(DbMode mode, const ServerSettings& settings, const QString& password);
// Whether Data/pgpass holds a password for exactly this host, port, database and user.
bool HasStoredServerPassword(const ServerSettings& settings);

// Data/pgpass.
QString PasswordFilePath();
// Why the password file may not be used (others may read it), with what to do about it; empty when it
// may be used or does not exist.
QString PasswordFileRefusal(const QString& path);
// Sets the password of the settings' host, port, database and user in the password file, keeping its
// other lines; creates the file readable by its owner only. False with *error when it failed.
bool StoreServerPassword(const ServerSettings& settings, const QString& password, QString* error);
// One field of a password file line: ':' and '\' escaped as libpq reads them.
QString PasswordFileField(const QString& value);
