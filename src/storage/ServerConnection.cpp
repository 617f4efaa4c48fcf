/*
 * Opens libpq connections to the PostgreSQL server and puts failures into words a user can act on.
 * ConnectToServer does the connecting: it checks the settings and the password file before any
 * network traffic, then returns an open connection that the caller must close with PQfinish, or
 * throws DbError. TestServerConnection and ProbeServer call it and hand the error back as text
 * instead of throwing. A probe then goes to ServerProbeText, which compares the version found with
 * SchemaVersion.
 */
#include "storage/ServerConnection.h"

#include "storage/Migrations.h"
#include "storage/SqlEngine.h"

#include <QFileInfo>
#include <QList>

#include <libpq-fe.h>

namespace {

// What a cashier or an administrator can act on, before libpq's own words.
QString hint(const QString& message) {
    // The first match wins, so specific texts stand above general ones. A "no pg_hba.conf entry"
    // message may end in "SSL off" and must be caught before the SSL row. The needles are English;
    // a message in another language gets no hint, but is still shown in full by ConnectToServer.
    static const QList<std::pair<const char*, const char*>> hints{
        {"password authentication failed", "用户名或密码不正确。"},
        {"no password supplied", "没有找到这个用户的密码：请在“数据库设置”中保存密码。"},
        {"Connection refused",
         "服务器没有在这个地址和端口上接受连接：服务器可能没有启动，或地址、端口不对。"},
        {"timeout expired", "在限定时间内没有连上服务器：请检查网络和服务器地址。"},
        {"could not translate host name", "找不到这个服务器地址。"},
        {"does not exist", "服务器上没有这个数据库或用户。"},
        {"no pg_hba.conf entry", "服务器不接受从这台电脑的连接（pg_hba.conf）。"},
        {"SSL", "加密连接（SSL）未能建立：请检查加密方式的设置。"},
    };
    for (const auto& [needle, text] : hints)
        if (message.contains(QLatin1String(needle), Qt::CaseInsensitive))
            return QString::fromUtf8(text);
    return {};
}

} // namespace

PGconn* ConnectToServer(const ServerSettings& s, int timeoutSeconds, const QString& password) {
    if (const QString refusal = ServerSettingsRefusal(s); !refusal.isEmpty())
        throw DbError(refusal);
    const QString passFile = PasswordFilePath();
    if (const QString refusal = PasswordFileRefusal(passFile); !refusal.isEmpty())
        throw DbError(refusal);

    // Keywords and values apart: no value can change what the connection string says.
    const QByteArray host = s.host.trimmed().toUtf8(), port = QByteArray::number(s.port),
                     db = s.database.trimmed().toUtf8(), user = s.user.trimmed().toUtf8(),
                     ssl = s.sslMode.toUtf8(), timeout = QByteArray::number(qMax(1, timeoutSeconds)),
                     pass = QFile::encodeName(passFile), typed = password.toUtf8();
    // The two lists must stay parallel. They hold bare pointers into the byte arrays above, which
    // therefore have to outlive the connect call.
    QList<const char*> keys{"host",
                            "port",
                            "dbname",
                            "user",
                            "sslmode",
                            "connect_timeout",
                            "client_encoding",
                            "application_name"};
    // The timeout is raised to at least 1 second, because libpq takes 0 as waiting without limit.
    QList<const char*> values{host.constData(), port.constData(),    db.constData(), user.constData(),
                              ssl.constData(),  timeout.constData(), "UTF8",         "kelvane"};
    // A typed password wins over the file. With neither, libpq looks in its own places, such as
    // the environment.
    if (!typed.isEmpty()) {
        keys << "password";
        values << typed.constData();
    } else if (QFileInfo::exists(passFile)) {
        keys << "passfile";
        values << pass.constData();
    }
    // libpq finds the end of the lists by the null keyword.
    keys << nullptr;
    values << nullptr;
    // The last argument, 0, keeps libpq from expanding a database name that looks like a
    // connection string.
    PGconn* conn = PQconnectdbParams(keys.constData(), values.constData(), 0);
    if (conn && PQstatus(conn) == CONNECTION_OK) {
        // The server's notices ("…does not exist, skipping") would otherwise go to the terminal.
        PQsetNoticeProcessor(
            conn, [](void*, const char*) {}, nullptr);
        return conn;
    }
    // The message belongs to the connection, so it is copied before PQfinish frees it. A null
    // connection means libpq had no memory for one; PQfinish accepts it.
    const QString message =
        conn ? QString::fromUtf8(PQerrorMessage(conn)).trimmed() : QStringLiteral("out of memory");
    PQfinish(conn);
    throw DbError(QStringLiteral("无法连接数据库服务器 %1：").arg(ServerSettingsName(s)) + hint(message) +
                  u'\n' + message);
}

QString TestServerConnection(const ServerSettings& s, int timeoutSeconds) {
    try {
        PQfinish(ConnectToServer(s, timeoutSeconds));
        return {};
    } catch (const DbError& e) {
        return e.message();
    }
}

ServerProbe ProbeServer(const ServerSettings& s, const QString& password, int timeoutSeconds) {
    ServerProbe probe;
    PGconn* conn = nullptr;
    try {
        conn = ConnectToServer(s, timeoutSeconds, password);
    } catch (const DbError& e) {
        probe.error = e.message();
        return probe;
    }
    // From PostgreSQL 10 on the number is major * 10000 + minor: 150010 gives 150010 / 10000 = 15
    // and 150010 % 10000 = 10, so "15.10". An older server's number is shown as it comes.
    const int server = PQserverVersion(conn);
    probe.serverVersion = server >= 100000 ? QStringLiteral("%1.%2").arg(server / 10000).arg(server % 10000)
                                           : QString::number(server);
    // Our own text, no values. The version is asked only of a table that is there: the server checks
    // every table a statement names before it runs any of it.
    auto ask = [&](const char* sql, QByteArray* value) {
        PGresult* r = PQexec(conn, sql);
        const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1;
        if (ok)
            *value = PQgetisnull(r, 0, 0) ? QByteArray() : QByteArray(PQgetvalue(r, 0, 0));
        else
            probe.error =
                QStringLiteral("已连上服务器 %1，但无法读取数据库的版本：").arg(ServerSettingsName(s)) +
                QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
        // The value or message has been copied by now; PQclear frees the memory it came from.
        PQclear(r);
        return ok;
    };
    QByteArray made, version;
    // Booleans arrive as the text "t" or "f". On "f" the second question is not asked and the
    // version stays 0 with no error. max() over an empty table gives one NULL row, which also ends
    // as 0.
    if (ask("select to_regclass('kelvane_schema') is not null", &made) && made == "t" &&
        ask("select max(version) from kelvane_schema", &version))
        probe.schemaVersion = version.toInt();
    PQfinish(conn);
    return probe;
}

// The error is tested first, because a failed probe also has version 0. Version 0 is tested before
// "older", or a database without tables would be told to upgrade.
QString ServerProbeText(const ServerSettings& s, const ServerProbe& probe) {
    if (!probe.error.isEmpty())
        return probe.error;
    const QString connected =
        QStringLiteral("连接成功：%1（PostgreSQL %2）。").arg(ServerSettingsName(s), probe.serverVersion);
    if (probe.schemaVersion == 0)
        return connected +
               QStringLiteral("这个数据库中还没有收据表，请先在服务器上用 kelvane-initdb --server "
                              "建立，或用 --copy-to-server 把本机的数据复制过去。");
    if (probe.schemaVersion > SchemaVersion)
        return connected + QStringLiteral("数据库由较新版本的程序建立（数据库版本 %1），请先升级本程序。")
                               .arg(probe.schemaVersion);
    if (probe.schemaVersion < SchemaVersion)
        return connected + QStringLiteral("数据库版本 %1 较旧，请用 kelvane-initdb --server --upgrade 升级。")
                               .arg(probe.schemaVersion);
    return connected +
           QStringLiteral("数据库中已有收据表（数据库版本 %1），可以使用。").arg(probe.schemaVersion);
}
