/*
 * Reads, checks and saves the choice between a local and a server database, and keeps the server's
 * password in a libpq password file. Configuration values are gathered into one struct, which the
 * save path checks before it writes the password file and then the configuration. A password line
 * is found by host, port, database and user, trimmed just as the configuration values are, so that
 * both name the same server. No state is kept here between calls.
 */
#include "storage/ServerSettings.h"

#include "storage/AppPaths.h"
#include "storage/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Compared exactly, so "Prefer" is not a match; CurrentServerSettings lowers the case of what it
// reads for that reason.
const QStringList kSslModes{QStringLiteral("disable"),   QStringLiteral("allow"),
                            QStringLiteral("prefer"),    QStringLiteral("require"),
                            QStringLiteral("verify-ca"), QStringLiteral("verify-full")};

// The fields of a password file line, unescaped; empty for a comment or a line of fewer fields.
QStringList passwordFileFields(const QString& line) {
    if (line.startsWith(u'#'))
        return {};
    QStringList fields{QString()};
    // A backslash takes the next character literally, and after the fourth separator a colon is
    // plain text: pg\:1:5432:shop:ann:a:b gives pg:1, 5432, shop, ann and a:b. A lone backslash at
    // the end of the line stays as it is.
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == u'\\' && i + 1 < line.size())
            fields.last() += line.at(++i);
        else if (c == u':' && fields.size() < 5)
            fields << QString();
        else
            fields.last() += c;
    }
    return fields.size() == 5 ? fields : QStringList();
}

} // namespace

DbMode CurrentDbMode() {
    // Only "Server", in upper or lower case, selects the server; a missing or misspelt value falls
    // back to Local.
    return ConfigReadString(QStringLiteral("DBMode"), QStringLiteral("Local"))
                       .compare(QLatin1String("Server"), Qt::CaseInsensitive) == 0
               ? DbMode::Server
               : DbMode::Local;
}

ServerSettings CurrentServerSettings() {
    ServerSettings s;
    s.host = ConfigReadString(QStringLiteral("DBHost"), QString());
    s.port = ConfigReadInteger(QStringLiteral("DBPort"), 5432);
    s.database = ConfigReadString(QStringLiteral("DBName"), QString());
    s.user = ConfigReadString(QStringLiteral("DBUser"), QString());
    s.sslMode = ConfigReadString(QStringLiteral("DBSSLMode"), QStringLiteral("prefer")).toLower();
    return s;
}

// The server's fields are listed in Local mode too, so switching to the local file does not lose
// them.
QList<std::pair<QString, QString>> ServerSettingsValues(DbMode mode, const ServerSettings& s) {
    return {
        {QStringLiteral("DBMode"),
         mode == DbMode::Server ? QStringLiteral("Server") : QStringLiteral("Local")},
        {QStringLiteral("DBHost"), s.host.trimmed()},
        {QStringLiteral("DBPort"), QString::number(s.port)},
        {QStringLiteral("DBName"), s.database.trimmed()},
        {QStringLiteral("DBUser"), s.user.trimmed()},
        {QStringLiteral("DBSSLMode"), s.sslMode},
    };
}

bool WriteServerSettings(DbMode mode, const ServerSettings& s) {
    // One write: a desk never starts with the new server's name and the old one's port.
    return ConfigWriteStrings(ServerSettingsValues(mode, s));
}

// The first failing check decides the message. Blanks around a name are ignored here because they
// are trimmed on writing.
QString ServerSettingsRefusal(const ServerSettings& s) {
    if (s.host.trimmed().isEmpty())
        return QStringLiteral("请填写数据库服务器的地址");
    if (s.port < 1 || s.port > 65535)
        return QStringLiteral("端口应在 1 到 65535 之间");
    if (s.database.trimmed().isEmpty())
        return QStringLiteral("请填写数据库名");
    if (s.user.trimmed().isEmpty())
        return QStringLiteral("请填写数据库用户名");
    // Both values go into one arg() call, which fills the places in a single pass, so a "%2" typed
    // as the mode is not itself replaced.
    if (!kSslModes.contains(s.sslMode))
        return QStringLiteral("加密方式“%1”无效，应为 %2 之一")
            .arg(s.sslMode, kSslModes.join(QStringLiteral("、")));
    return {};
}

QString ServerSettingsName(const ServerSettings& s) {
    return QStringLiteral("%1:%2/%3").arg(s.host).arg(s.port).arg(s.database);
}

QString PasswordFilePath() {
    return QDir(AppPaths::dataDir()).filePath(QStringLiteral("pgpass"));
}

QString PasswordFileRefusal(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    if (!info.isFile())
        return QStringLiteral("密码文件 %1 不是普通文件，不能使用。").arg(QDir::toNativeSeparators(path));
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                        QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // One bit for group or others is enough to refuse: 0640 fails, 0600 passes. Saving the
    // password again helps because StoreServerPassword puts a newly created file in place of the
    // old one.
    if (info.permissions() & others)
        return QStringLiteral("密码文件 %1 其他用户也能读取，为保护数据库密码，程序不使用它。"
                              "请把它改为只有本人可读写（chmod 600），或在“数据库设置”中重新保存密码。")
            .arg(QDir::toNativeSeparators(path));
    return {};
}

// The reverse of passwordFileFields: a:b\c becomes a\:b\\c.
QString PasswordFileField(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        if (c == u'\\' || c == u':')
            out += u'\\';
        out += c;
    }
    return out;
}

namespace {

QStringList passwordFileKey(const ServerSettings& s) {
    return {s.host.trimmed(), QString::number(s.port), s.database.trimmed(), s.user.trimmed()};
}

// A missing and an unreadable file both give no lines. That is enough for a lookup, but
// StoreServerPassword must tell them apart and so reads the file itself.
QStringList passwordFileLines(const QString& path) {
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(in.readAll()).split(u'\n');
}

} // namespace

bool HasStoredServerPassword(const ServerSettings& s) {
    const QStringList key = passwordFileKey(s);
    for (const QString& line : passwordFileLines(PasswordFilePath())) {
        const QStringList f = passwordFileFields(line);
        // The comparison is literal, so a line with libpq's "*" wildcard does not count as a
        // match.
        if (!f.isEmpty() && f.mid(0, 4) == key)
            return true;
    }
    return false;
}

QString SaveDatabaseSettings(DbMode mode, const ServerSettings& s, const QString& password) {
    if (mode == DbMode::Server)
        if (const QString refusal = ServerSettingsRefusal(s); !refusal.isEmpty())
            return refusal;
    // An empty password means that none was typed, and leaves the password file alone. A typed one
    // needs complete settings even in Local mode, since they form the key of its line.
    if (!password.isEmpty()) {
        if (const QString refusal = ServerSettingsRefusal(s); !refusal.isEmpty())
            return refusal; // a password belongs to one server, database and user
        QString error;
        if (!StoreServerPassword(s, password, &error))
            return error;
    }
    // Said here, in the window's words: the settings file's own notice would only repeat it.
    if (!ConfigWriteStringsQuietly(ServerSettingsValues(mode, s)))
        return QStringLiteral("无法写入设置文件 %1，设置未保存。")
            .arg(QDir::toNativeSeparators(QStringLiteral("Data/Config.ini")));
    return {};
}

bool StoreServerPassword(const ServerSettings& s, const QString& password, QString* error) {
    const QString path = PasswordFilePath();
    // The file holds one entry per line, and a line break has no escape.
    if (password.contains(u'\n') || password.contains(u'\r')) {
        *error = QStringLiteral("密码中不能有换行");
        return false;
    }
    QStringList lines;
    QFile in(path);
    if (in.exists()) {
        // Going on without the old lines would replace the file with one that holds only the new
        // entry.
        if (!in.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("无法读取密码文件 %1：%2")
                         .arg(QDir::toNativeSeparators(path), in.errorString());
            return false;
        }
        lines = QString::fromUtf8(in.readAll()).split(u'\n');
        // The final newline leaves an empty last element, which would otherwise add a blank line
        // at every save.
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
    }
    const QStringList mine = passwordFileKey(s);
    QStringList kept;
    for (const QString& line : lines) {
        const QStringList f = passwordFileFields(line);
        // Comments and incomplete lines parse to an empty list and are kept word for word. Every
        // duplicate of this key is dropped, so one entry remains.
        if (!f.isEmpty() && f.mid(0, 4) == mine)
            continue; // replaced below
        kept << line;
    }
    QStringList fields;
    for (const QString& f : mine)
        fields << PasswordFileField(f);
    fields << PasswordFileField(password);
    kept << fields.join(u':');

    QDir().mkpath(AppPaths::dataDir());
    // Readable by its owner only from the first byte on, as libpq asks of the file; then put in place
    // in one step, so that a failure leaves the old file as it was.
    const QString temporary = path + QStringLiteral(".new");
    // NewOnly below fails on an existing file, so a leftover from an interrupted save has to go
    // first.
    QFile::remove(temporary);
    QFile out(temporary);
    // The reason is worked out before the call, while the file's error and errno are still those
    // of the failed step; close() and remove() may change them.
    const auto failed = [&](const QString& reason) {
        out.close();
        QFile::remove(temporary);
        *error = QStringLiteral("无法写入密码文件 %1：%2").arg(QDir::toNativeSeparators(path), reason);
        return false;
    };
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return failed(out.errorString());
    const QByteArray bytes = (kept.join(u'\n') + u'\n').toUtf8();
    // write() may only fill a buffer; flush() brings out an error such as a full disk while the
    // old file is still in place.
    if (out.write(bytes) != bytes.size() || !out.flush())
        return failed(out.errorString());
    out.close();
    // The temporary file lies in the same directory, because a rename cannot cross file systems.
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0)
        return failed(QString::fromLocal8Bit(std::strerror(errno)));
    return true;
}
