#pragma once

#include "receipt/Outcome.h"

#include <QDate>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class SqlConnection;

// The trail of what was done to the receipt book: who, when, at which PC, and the receipt as it was
// before and after. Each row is written by the service that makes the change, in the same
// transaction, so the trail holds exactly what was stored. Rows are only ever added: each is sealed
// with a SHA-256 hash over its own content and the previous row's hash, and verify() walks that chain.
namespace AuditTrail {

// The actions as the trail names them.
inline const QString NewReceipt = QStringLiteral("新增收据");
inline const QString ChangeReceipt = QStringLiteral("修改收据");
inline const QString VoidReceipt = QStringLiteral("作废收据");
inline const QString RestoreReceipt = QStringLiteral("恢复收据");
inline const QString DeleteReceipt = QStringLiteral("删除收据");
inline const QString DeleteAllReceipts = QStringLiteral("删除全部收据");
inline const QString PrintReceipts = QStringLiteral("打印收据");
inline const QString ImportReceipts = QStringLiteral("导入收据");
inline const QString RestoreDeleted = QStringLiteral("恢复已删除收据");
inline const QString ExportPdf = QStringLiteral("导出PDF");
inline const QString ChangeNumberRule = QStringLiteral("修改编号规则");
inline const QString AddUser = QStringLiteral("增加用户");
inline const QString ChangeUser = QStringLiteral("修改用户");
inline const QString RemoveUser = QStringLiteral("删除用户");
inline const QString ChangePassword = QStringLiteral("修改密码");
inline const QString ChangeBaseData = QStringLiteral("修改基础资料");
inline const QString ChangeTexts = QStringLiteral("更改界面文字");
inline const QString ChangePicture = QStringLiteral("更改图片");
inline const QString SaveTemplate = QStringLiteral("保存模板");
inline const QString ChangeSettings = QStringLiteral("修改设置");
inline const QString MakeBackup = QStringLiteral("备份数据库");
inline const QString RestoreBackup = QStringLiteral("恢复备份");
inline const QString EncryptDatabase = QStringLiteral("加密数据库");
inline const QString DecryptDatabase = QStringLiteral("解密数据库");

// Every action above, in the order the log window's filter lists them.
QStringList actions();

struct Entry {
    QString action;
    qint64 receiptId = 0; // 0 when the action concerns no one receipt
    QString receiptNo;
    QString before; // the row as JSON before the action, empty when there was none
    QString after;  // and after it
    QString detail; // what else the action needs said (the keys printed, counts)
};

// Appends one row, stamped with now, the logged-in user and this PC. Must run inside the caller's
// Db::Transaction: its write lock keeps two desks from sealing onto the same previous row. Throws
// DbError.
void record(const Entry& entry);

// A stored receipt as JSON, its columns in the table's order; empty when no receipt has that key.
QString receiptJson(qint64 key);
// One row of a query as the same JSON, its columns in our spelling, without the columns named in
// `leaveOut` (a password hash never reaches the trail); empty when there is no such row.
QString rowJson(const TQuery& query, int row = 0, const QStringList& leaveOut = {});
// The same row as an object.
QJsonObject rowObject(const TQuery& query, int row = 0, const QStringList& leaveOut = {});
// An object or a list as the trail keeps it: compact JSON; empty when it is empty.
QString json(const QJsonValue& value);
// Who may read the trail: administrators. Nobody changes it; the program only ever adds rows.
bool MayView(const QString& power);

// What the log window lists: any combination of a day range, a user, an action and (part of) a
// receipt number, newest first.
struct Filter {
    std::optional<QDate> from, to;
    QString user;
    QString action;
    QString receiptNo;
};
QString Statement(const Filter& filter, SqlParams* params);

struct Row {
    qint64 id = 0;
    QString time, user, pc, action;
    qint64 receiptId = 0;
    QString receiptNo, before, after, detail;
};
Read<Row> row(qint64 id);

// One field of a row before and after the action.
struct Field {
    QString name;
    QString before, after;
    bool changed = false;
};
// Every field either side holds: those named in `order` first, in that order (names compared without
// regard to case), then the others by name. A side that is not a JSON object holds no fields.
QList<Field> Compare(const QString& beforeJson, const QString& afterJson, const QStringList& order = {});

struct Check {
    qint64 rows = 0;
    qint64 firstBad = 0; // Id of the first row whose seal does not match; 0 when all do
    // Id of the newest row this desk remembers sealing when the trail no longer holds it as sealed (its
    // last rows cut off); 0 when it does
    qint64 headMissing = 0;
    QString text; // the answer in a sentence
};
// The newest row this desk sealed on the current database, remembered outside it (id 0 when none).
struct Head {
    qint64 id = 0;
    QString seal;
};
Head rememberedHead();

// Walks the whole trail from its first row, on `connection` (a reader of its own when the walk runs on
// a worker), and looks for `head` among its rows. progress, when given, hears the rows walked so far every
// few thousand rows and may answer false to stop: the read then fails with the cancel's message.
Read<Check> verify(SqlConnection& connection, const std::function<bool(qint64 rows)>& progress = {},
                   const Head& head = {});
// The same on a reader connection of its own over the current database.
Read<Check> verify();

// The seal of one row: SHA-256, in hex, over the previous row's seal and the row's fields.
QString seal(const QString& previous, const QStringList& fields);

} // namespace AuditTrail
