#include "storage/ServerConnection.h"

#include "storage/SqlEngine.h"

#include <QFileInfo>
#include <QList>

#include <libpq-fe.h>

namespace {

// What a cashier or an administrator can act on, before libpq's own words.
QString hint(const QString& message) {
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

PGconn* ConnectToServer(const ServerSettings& s, int timeoutSeconds) {
    if (const QString refusal = ServerSettingsRefusal(s); !refusal.isEmpty())
        throw DbError(refusal);
    const QString passFile = PasswordFilePath();
    if (const QString refusal = PasswordFileRefusal(passFile); !refusal.isEmpty())
        throw DbError(refusal);

    // Keywords and values apart: no value can change what the connection string says.
    const QByteArray host = s.host.trimmed().toUtf8(), port = QByteArray::number(s.port),
                     db = s.database.trimmed().toUtf8(), user = s.user.trimmed().toUtf8(),
                     ssl = s.sslMode.toUtf8(), timeout = QByteArray::number(qMax(1, timeoutSeconds)),
                     pass = QFile::encodeName(passFile);
    QList<const char*> keys{"host",
                            "port",
                            "dbname",
                            "user",
                            "sslmode",
                            "connect_timeout",
                            "client_encoding",
                            "application_name"};
    QList<const char*> values{host.constData(), port.constData(),    db.constData(), user.constData(),
                              ssl.constData(),  timeout.constData(), "UTF8",         "kelvane"};
    if (QFileInfo::exists(passFile)) {
        keys << "passfile";
        values << pass.constData();
    }
    keys << nullptr;
    values << nullptr;
    PGconn* conn = PQconnectdbParams(keys.constData(), values.constData(), 0);
    if (conn && PQstatus(conn) == CONNECTION_OK)
        return conn;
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
