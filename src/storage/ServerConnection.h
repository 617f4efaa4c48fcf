#pragma once

#include "storage/ServerSettings.h"

// Connects to the server the settings name, with the password from Data/pgpass (or from the
// environment, as libpq allows), and disconnects. Empty when it worked; otherwise what went wrong in
// Chinese, naming the server, followed by the server's own message. Never waits longer than
// `timeoutSeconds` for the server to answer.
QString TestServerConnection(const ServerSettings& settings, int timeoutSeconds = 5);
