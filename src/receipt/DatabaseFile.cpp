#include "receipt/DatabaseFile.h"

#include "receipt/AuditTrail.h"
#include "storage/AppPaths.h"
#include "storage/Database.h"

#include <QFileInfo>

namespace DatabaseFile {

namespace {
// The menu is offered at login, before anyone has logged in: the row says where it came from.
void recordRekey(const QString& action, const QString& done) {
    AuditTrail::record({action,
                        0,
                        {},
                        {},
                        {},
                        QStringLiteral("开发者菜单：数据库文件 %1 %2")
                            .arg(QFileInfo(AppPaths::databaseFile()).fileName(), done)});
}
} // namespace

void encrypt() {
    EncryptSQLite([] { recordRekey(AuditTrail::EncryptDatabase, QStringLiteral("已加密")); });
}

void decrypt() {
    DecryptSQLite([] { recordRekey(AuditTrail::DecryptDatabase, QStringLiteral("已解密")); });
}

} // namespace DatabaseFile
