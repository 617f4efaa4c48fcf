#include "storage/Migrations.h"

#include "storage/Connection.h"

#include <QDir>

#include <sqlite3.h>

namespace {

// The steps, in order: step i brings version i to version i + 1. A step is our own text, never
// built from anything read; a step that needs values does its work in code.
const char* const kSteps[] = {
    // 0 → 1: the tables as the first releases wrote them; from now on the version is kept.
    "",
    // 1 → 2: nothing on the file; the server learned to tell the other desks about changed receipts.
    "",
};
static_assert(std::size(kSteps) == SchemaVersion, "one step per version");

// Each step's statements, ending with a null.
const char* const kServerSteps[][4] = {
    // 0 → 1: the tables.
    {nullptr},
    // 1 → 2: every statement that changes receipts tells the other desks once it commits, so that
    // their open lists read again; once per statement, so an import of many receipts is one message.
    {"create or replace function kelvane_receipts_changed() returns trigger language plpgsql as $$"
     " begin perform pg_notify('kelvane_receipts', ''); return null; end $$",
     "drop trigger if exists tr_receiptmain_changed on tb_ReceiptMain",
     "create trigger tr_receiptmain_changed after insert or update or delete or truncate"
     " on tb_ReceiptMain for each statement execute function kelvane_receipts_changed()",
     nullptr},
};
static_assert(std::size(kServerSteps) == SchemaVersion, "one server step per version");

void run(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw DbError(EngineMessage(db));
}

int storedVersion(sqlite3* db) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "pragma user_version", -1, &st, nullptr) != SQLITE_OK)
        throw DbError(EngineMessage(db));
    const int rc = sqlite3_step(st);
    const int version = rc == SQLITE_ROW ? sqlite3_column_int(st, 0) : 0;
    sqlite3_finalize(st);
    if (rc != SQLITE_ROW)
        throw DbError(EngineMessage(db));
    return version;
}

void refuseNewer(int version) {
    if (version > SchemaVersion)
        throw DbError(
            QStringLiteral("数据库文件 %1 由较新版本的程序写入（数据库版本 %2，本程序只认识到版本 %3），"
                           "本程序不能使用它，也不会改动它。请使用新版本的程序。")
                .arg(QDir::toNativeSeparators(QStringLiteral("Data/Data.dll")))
                .arg(version)
                .arg(SchemaVersion));
}

} // namespace

const char* const* ServerSchemaStep(int from) {
    static const char* const none[] = {nullptr};
    return from >= 0 && from < SchemaVersion ? kServerSteps[from] : none;
}

void BringSchemaForward(sqlite3* db) {
    int version = storedVersion(db);
    refuseNewer(version);
    if (version == SchemaVersion)
        return;
    // Taking the write lock first: a second copy starting at the same moment waits, then finds the
    // file already brought forward.
    run(db, "BEGIN IMMEDIATE");
    try {
        version = storedVersion(db);
        refuseNewer(version);
        for (int v = version; v < SchemaVersion; ++v)
            if (*kSteps[v])
                run(db, kSteps[v]);
        const QByteArray mark = "pragma user_version = " + QByteArray::number(SchemaVersion);
        run(db, mark.constData());
        run(db, "COMMIT");
    } catch (...) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}
