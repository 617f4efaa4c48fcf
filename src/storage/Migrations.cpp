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
    // 2 → 3: nothing on the file; the server learned to search receipts by trigrams.
    "",
};
static_assert(std::size(kSteps) == SchemaVersion, "one step per version");

// The receipt columns the lists search, as one text: what the search index holds. The lists ask
// this same expression first, so the server answers from the index, then each column exactly.
#define KELVANE_RECEIPT_TEXT                                                                                 \
    "kelvane_receipt_text(Status, ReceiptNO, ReceiptDate, Payer, Paytype, Reason1, Reason2, Total, Remark, " \
    "Creator, Payee, cast(PrintTimes as text), LastPrint, LastEditor, LastEditTime, VoidDate)"

// Each step's statements, ending with a null.
const char* const kServerSteps[][5] = {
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
    // 2 → 3: searching a million receipts for a few characters anywhere in their texts reads a trigram
    // index instead of every row. The unit separator between the columns is never searched for, so the
    // whole text matches exactly when some column does.
    {"create extension if not exists pg_trgm",
     "create or replace function kelvane_receipt_text(text, text, text, text, text, text, text, text, text,"
     " text, text, text, text, text, text, text) returns text language sql immutable parallel safe as $$"
     " select concat_ws(chr(31), coalesce($1, ''), coalesce($2, ''), coalesce($3, ''), coalesce($4, ''),"
     " coalesce($5, ''), coalesce($6, ''), coalesce($7, ''), coalesce($8, ''), coalesce($9, ''),"
     " coalesce($10, ''), coalesce($11, ''), coalesce($12, ''), coalesce($13, ''), coalesce($14, ''),"
     " coalesce($15, ''), coalesce($16, '')) $$",
     "create index if not exists ix_receiptmain_search on tb_ReceiptMain using gin (" KELVANE_RECEIPT_TEXT
     " gin_trgm_ops)",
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

const char* ReceiptSearchText() {
    return KELVANE_RECEIPT_TEXT;
}

QStringList ReceiptSearchColumns() {
    return {"Status",    "ReceiptNO",  "ReceiptDate",  "Payer",   "Paytype", "Reason1",
            "Reason2",   "Total",      "Remark",       "Creator", "Payee",   "PrintTimes",
            "LastPrint", "LastEditor", "LastEditTime", "VoidDate"};
}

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
