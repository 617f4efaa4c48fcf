/*
 * Fills an encrypted receipt database with synthetic rows that depend only on the row index, so
 * the same count gives the same generated fields on each run. The file is opened and keyed first,
 * then rows go through one prepared insert in one transaction, and the handle is closed last. A
 * failed open, key, prepare, step or commit ends the process through BenchStop, so callers get no
 * error to check.
 */
#pragma once

// Receipts as desks write them, for the benchmarks that need a large file of them.

#include "receipt/AmountCapital.h"
#include "receipt/AmountInput.h"
#include "receipt/ReceiptMain.h"
#include "storage/Database.h"

#include <QFile>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <sqlite3.h>

[[noreturn]] inline void BenchStop(const QString& why) {
    std::fprintf(stderr, "%s\n", qPrintable(why));
    std::exit(1);
}

// N receipts into the open file `db`, in one transaction through one prepared insert.
inline void InsertBenchReceipts(sqlite3* db, qint64 count) {
    // One transaction spares a commit per row; a stop midway leaves nothing committed.
    if (sqlite3_exec(db, "begin", nullptr, nullptr, nullptr) != SQLITE_OK)
        BenchStop(QString::fromUtf8(sqlite3_errmsg(db)));
    sqlite3_stmt* st = nullptr;
    const QByteArray insert = ReceiptInsertSql().toUtf8();
    if (sqlite3_prepare_v2(db, insert.constData(), -1, &st, nullptr) != SQLITE_OK)
        BenchStop(QString::fromUtf8(sqlite3_errmsg(db)));
    const QStringList payers{QStringLiteral("北京某某科技有限公司"), QStringLiteral("上海某某贸易有限公司"),
                             QStringLiteral("广州某某物业管理处"), QStringLiteral("张三"),
                             QStringLiteral("李四")};
    for (qint64 i = 0; i < count; ++i) {
        TReceiptMain r;
        r.Selected = QStringLiteral("0");
        r.Status = i % 97 == 0 ? QStringLiteral("作废") : QStringLiteral("有效");
        r.ReceiptNO = QStringLiteral("NO%1").arg(i + 1, 8, 10, QLatin1Char('0'));
        // Days stop at 28 so that every month has them. The year moves on every 200,000 rows: i =
        // 200000 gives 2019-09-25 08:20:00.
        r.ReceiptDate = QStringLiteral("20%1-%2-%3 %4:%5:00")
                            .arg(18 + i / 200000)
                            .arg(1 + i % 12, 2, 10, QLatin1Char('0'))
                            .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                            .arg(8 + i % 10, 2, 10, QLatin1Char('0'))
                            .arg(i % 60, 2, 10, QLatin1Char('0'));
        // 500 is a multiple of the five payers, so the names repeat after 500 rows.
        r.Payer = payers[int(i % payers.size())] + QString::number(i % 500);
        r.Paytype = i % 3 ? QStringLiteral("现金") : QStringLiteral("转账");
        r.Reason1 = QStringLiteral("物业费");
        r.Reason2 = i % 5 ? QString("") : QStringLiteral("2024年第%1季度").arg(1 + i % 4);
        r.Remark = i % 7 ? QString() : QStringLiteral("备注 %1").arg(i);
        r.Creator = QStringLiteral("超级管理员");
        r.Payee = QStringLiteral("收款人");
        r.PrintTimes = QString::number(i % 3);
        // Amounts run from 1 to 10,000,000 fen: i = 0 gives 1, i = 1 gives 7920.
        FillReceiptAmount(r, Fen{1 + (i * 7919) % 10000000}, CapitalSimplifiedAmount);
        const QVariantList values = ReceiptInsertValues(r);
        for (int c = 0; c < values.size(); ++c) {
            const QVariant& v = values[c];
            // Integers keep their type instead of going in as text. Parameters count from 1, hence
            // c + 1.
            if (v.typeId() == QMetaType::LongLong) {
                sqlite3_bind_int64(st, c + 1, v.toLongLong());
            } else if (v.isNull()) {
                sqlite3_bind_null(st, c + 1);
            } else {
                const QByteArray text = v.toString().toUtf8();
                // SQLite must take its own copy, as `text` is gone before the step runs.
                sqlite3_bind_text(st, c + 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            }
        }
        if (sqlite3_step(st) != SQLITE_DONE)
            BenchStop(QString::fromUtf8(sqlite3_errmsg(db)));
        // A stepped statement takes new bindings only after a reset.
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    if (sqlite3_exec(db, "commit", nullptr, nullptr, nullptr) != SQLITE_OK)
        BenchStop(QString::fromUtf8(sqlite3_errmsg(db)));
}

// A database file of ours, opened with the built-in key.
inline sqlite3* OpenBenchDatabase(const QString& file) {
    sqlite3* db = nullptr;
    const QByteArray key = DefaultDatabaseKey().toUtf8();
    // Without the create flag a missing file is an error, not a new empty database. The key has to
    // be set before the first read.
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
            SQLITE_OK ||
        sqlite3_key(db, key.constData(), int(key.size())) != SQLITE_OK)
        BenchStop(QString::fromUtf8(sqlite3_errmsg(db)));
    return db;
}

// N receipts into such a file, closed afterwards.
inline void FillBenchReceipts(const QString& file, qint64 count) {
    sqlite3* db = OpenBenchDatabase(file);
    InsertBenchReceipts(db, count);
    sqlite3_close(db);
}
