#include "receipt/ReceiptStore.h"

#include "receipt/ReceiptNo.h"
#include "storage/AppState.h"
#include "storage/Clock.h"

namespace ReceiptStore {

QString GoneText() {
    return QStringLiteral("这张收据已不存在（可能已被删除），请刷新列表后再试");
}

Outcome create(TReceiptMain& receipt, PayerMemory payers) {
    return Attempt([&] {
        // Taking the write lock first makes test, insert and advance one step for every running copy.
        Db::Transaction transaction;
        TReceiptMain stored = receipt;
        stored.ReceiptNO = ReceiptNumbers::free(stored.ReceiptNO);
        if (stored.ReceiptNO.isEmpty())
            return Outcome::refused(NoFreeReceiptNumberText());
        const qint64 id = Db::insert(ReceiptInsertSql(), ReceiptInsertValues(stored));
        if (id <= 0)
            return Outcome::failed(QStringLiteral("收据没有写入数据库"));
        if (!ReceiptNumbers::advance())
            return Outcome::refused(NoFreeReceiptNumberText());
        const QString payer = stored.Payer;
        if (payers == RememberPayer && !payer.isEmpty() &&
            Db::query(QStringLiteral("select Id from tb_Payer where Name = ? limit 1"), {payer}).isEmpty())
            Db::exec(QStringLiteral("insert into tb_Payer(Name) values(?)"), {payer});
        transaction.commit();
        stored.Id = QString::number(id);
        receipt = stored;
        return Outcome::done();
    });
}

Outcome change(const TReceiptMain& receipt, qint64 key) {
    if (key <= 0)
        return Outcome::refused(GoneText());
    return Attempt([&] {
        return Db::exec(ReceiptUpdateSql(), ReceiptUpdateValues(receipt, key)) > 0
                   ? Outcome::done()
                   : Outcome::refused(GoneText());
    });
}

Outcome setStatus(qint64 key, bool valid) {
    if (key <= 0)
        return Outcome::nothingToDo();
    return Attempt([&] {
        const int changed =
            valid
                ? Db::exec(
                      QStringLiteral("update tb_ReceiptMain set Status = ?, VoidDate = null where Id = ?"),
                      {StatusValid, key})
                : Db::exec(QStringLiteral("update tb_ReceiptMain set Status = ?, VoidDate = ? where Id = ?"),
                           {StatusVoid, FormatDateTime(Now()), key});
        return changed > 0 ? Outcome::done() : Outcome::nothingToDo();
    });
}

Outcome remove(qint64 key) {
    if (key <= 0)
        return Outcome::nothingToDo();
    return Attempt([&] {
        return Db::exec(QStringLiteral("delete from tb_ReceiptMain where Id = ?"), {key}) > 0
                   ? Outcome::done()
                   : Outcome::nothingToDo();
    });
}

Outcome removeAll() {
    return Attempt([] {
        return Db::exec(QStringLiteral("delete from tb_ReceiptMain")) > 0 ? Outcome::done()
                                                                          : Outcome::nothingToDo();
    });
}

Read<TQuery> load(qint64 key) {
    Read<TQuery> read = AttemptRead<TQuery>(
        [&] { return Db::query(QStringLiteral("select * from tb_ReceiptMain where Id = ?"), {key}); });
    if (read.ok() && read.value.isEmpty())
        read.outcome = Outcome::refused(GoneText());
    return read;
}

Read<qint64> newestKey() {
    return AttemptRead<qint64>([] {
        const TQuery q = Db::query(QStringLiteral("select Id from tb_ReceiptMain order by Id desc limit 1"));
        return q.isEmpty() ? qint64(0) : q.value(0, QStringLiteral("Id")).toLongLong();
    });
}

Read<QStringList> columnsOf(const QString& table) {
    if (!Db::isIdentifier(table))
        return {Outcome::refused(QStringLiteral("无效的表名")), {}};
    return AttemptRead<QStringList>(
        [&] { return Db::query(QStringLiteral("select * from %1 limit 0").arg(table)).columns; });
}

} // namespace ReceiptStore

QString DayStart(const QDate& d) {
    return d.toString(QLatin1String(DateFormat)) + QStringLiteral(" 00:00:00");
}

QString DayEnd(const QDate& d) {
    return d.toString(QLatin1String(DateFormat)) + QStringLiteral(" 23:59:59");
}

QString HistoryStatement(const HistoryFilter& filter, SqlParams* params) {
    QString sql = QStringLiteral("select * from tb_ReceiptMain where 1 = 1");
    if (!filter.allDates) {
        sql += QStringLiteral(" and ReceiptDate between ? and ?");
        *params << DayStart(filter.from) << DayEnd(filter.to);
    }
    if (!filter.status.isEmpty()) {
        sql += QStringLiteral(" and Status = ?");
        *params << filter.status;
    }
    return sql + QStringLiteral(" order by id desc");
}

QString StatStatement(const StatFilter& filter, SqlParams* params) {
    QStringList sql{QStringLiteral(" select * "), QStringLiteral(" from  tb_ReceiptMain "),
                    QStringLiteral(" where 1 = 1 ")};
    auto equal = [&](const std::optional<QString>& value, const char* field) {
        if (!value)
            return;
        sql << QStringLiteral(" and %1 = ? ").arg(QLatin1String(field));
        *params << *value;
    };
    if (filter.from) {
        sql << QStringLiteral(" and ReceiptDate >= ? ");
        *params << DayStart(*filter.from);
    }
    if (filter.to) {
        sql << QStringLiteral(" and ReceiptDate <= ? ");
        *params << DayEnd(*filter.to);
    }
    equal(filter.payer, "Payer");
    if (filter.paytype && !filter.paytypeAny.isEmpty()) {
        // Whole names between separators, so that 现金 does not find 现金支票.
        QStringList any;
        for (const QString& m : filter.paytypeAny) {
            any << Db::holds(QStringLiteral("'、' || Paytype || '、'"), QStringLiteral("'、' || ? || '、'"));
            *params << m;
        }
        sql << QStringLiteral(" and (") + any.join(QStringLiteral(" or ")) + QStringLiteral(") ");
    } else {
        equal(filter.paytype, "Paytype");
    }
    equal(filter.reason1, "Reason1");
    equal(filter.reason2, "Reason2");
    equal(filter.creator, "Creator");
    equal(filter.payee, "Payee");
    equal(filter.status, "Status");
    return sql.join(u'\n');
}
