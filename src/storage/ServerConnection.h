#pragma once

#include "storage/ServerSettings.h"

// Connects to the server the settings name, with the password from Data/pgpass (or from the
// environment, as libpq allows), and disconnects. Empty when it worked; otherwise what went wrong in
// Chinese, naming the server, followed by the server's own message. Never waits longer than
// `timeoutSeconds` for the server to answer.
QString TestServerConnection(const ServerSettings& settings, int timeoutSeconds = 5);

// What the settings window tells an administrator who pressed 测试连接.
struct ServerProbe {
    QString error;         // empty when the server accepted the connection
    int schemaVersion = 0; // our tables' version; 0 when the database has none of our tables yet
    QString serverVersion; // as the server names itself, "15.10"
};
// Connects like TestServerConnection, with `password` when it is not empty (typed, not yet saved),
// and reads which version of our tables the database holds.
ServerProbe ProbeServer(const ServerSettings& settings, const QString& password, int timeoutSeconds = 5);
// The probe in one sentence for the settings window.
QString ServerProbeText(const ServerSettings& settings, const ServerProbe& probe);
