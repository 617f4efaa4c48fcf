/*
 * Composes the grid's read statements as text, each with the list of values to bind to it. The
 * statements for shown rows and totals go through fromFiltered, which resets params to the base
 * values and then appends the search patterns. orderBy follows it where order matters and binds
 * nothing, so the values keep the order of their question marks. The statements that fetch by key
 * or list the base keys leave out both the search and the order. Sorting and totals share
 * orderValue, so both read an amount in the same way.
 */
#include "toolkit/grid/GridSql.h"

namespace GridSql {

QString fen(const QString& f, bool server) {
    // Null stays null, so sums and counts of values skip it. "12.50" fits the first pattern and
    // loses its point to give 1250; "12.5" fits the second and is multiplied, also giving 1250;
    // "abc" gives 0.
    if (server)
        // The server converts no text that is not a number: anything else counts as nothing, as on the file.
        return QStringLiteral(
                   "(case when %1 is null then null"
                   " when %1 ~ '^-?[0-9]+[.][0-9][0-9]$' then cast(replace(%1,'.','') as bigint)"
                   " when %1 ~ '^-?[0-9]+([.][0-9]*)?$' then cast(round(cast(%1 as numeric)*100) as bigint)"
                   " else 0 end)")
            .arg(f);
    // A null fails the glob and passes through round as null, the same result as on the server.
    return QStringLiteral("(case when %1 glob '*.[0-9][0-9]' then cast(replace(%1,'.','') as integer)"
                          " else cast(round(%1*100) as integer) end)")
        .arg(f);
}

QString orderValue(const Field& f, bool server) {
    switch (f.kind) {
    case FieldKind::Amount:
        return fen(f.name, server);
    case FieldKind::Integer:
        return (server ? QStringLiteral("cast(%1 as bigint)") : QStringLiteral("cast(%1 as integer)"))
            .arg(f.name);
    case FieldKind::Text:
        break;
    }
    return f.name;
}

QString likePattern(const QString& text) {
    QString escaped;
    escaped.reserve(text.size() + 4);
    for (const QChar c : text) {
        // The backslash needs escaping as well, because the statements name it as their escape
        // character: 50%_a becomes %50\%\_a%.
        if (c == u'\\' || c == u'%' || c == u'_')
            escaped += u'\\';
        escaped += c;
    }
    return u'%' + escaped + u'%';
}

QString fromFiltered(const View& v, SqlParams* params) {
    *params = v.baseParams;
    QString sql = QStringLiteral("from (\n") + v.baseSql + QStringLiteral("\n) as b");
    const QString text = v.searchText.trimmed();
    // A blank search, or one with no field to look in, keeps every base row instead of matching
    // none.
    if (text.isEmpty() || v.searchFields.isEmpty())
        return sql;
    const QString pattern = likePattern(text);
    // The index's text joins the columns with a unit separator, which a search for one cannot match.
    // A trigram index knows nothing of one or two characters: such a search reads the rows themselves,
    // which is quicker than reading the whole index.
    bool indexed = v.server && !v.serverSearchIndex.isEmpty() && !text.contains(QChar(0x1f)) &&
                   text.toUcs4().size() >= 3;
    // One searched field outside the index's columns turns the index off; otherwise rows that
    // match only in that field would be lost.
    for (const Field& f : v.searchFields)
        indexed = indexed && v.serverSearchColumns.contains(f.name, Qt::CaseInsensitive);
    // The index condition comes before the field terms in the text, so its pattern is bound first.
    // With two searched fields, the pattern follows the base values three times.
    if (indexed)
        *params << pattern;
    QStringList terms;
    for (const Field& f : v.searchFields) {
        // The file's like ignores the case of Latin letters; the server's ilike does so too, and compares
        // numbers as their text.
        terms << (v.server ? QStringLiteral("cast(%1 as text) ilike ? escape '\\'")
                           : QStringLiteral("%1 like ? escape '\\'"))
                     .arg(f.name);
        *params << pattern;
    }
    // The index condition only narrows the rows, and the field terms still decide. The brackets
    // are needed because "and" binds tighter than "or".
    if (indexed)
        return sql + QStringLiteral("\nwhere %1 ilike ? escape '\\' and (").arg(v.serverSearchIndex) +
               terms.join(QStringLiteral(" or ")) + u')';
    return sql + QStringLiteral("\nwhere ") + terms.join(QStringLiteral(" or "));
}

QString orderBy(const View& v) {
    QStringList terms;
    if (!v.group.name.isEmpty()) {
        const QString dir = v.groupDescending ? QStringLiteral(" desc") : QString();
        terms << orderValue(v.group, v.server) + dir;
        // 12.5 and 12.50 are equal in fen, so the stored value breaks the tie and keeps rows with
        // the same group value together.
        if (v.group.kind != FieldKind::Text)
            terms << v.group.name + dir;
    }
    // Sorting by the group's own field would add nothing, so the group's direction wins there.
    if (!v.sort.name.isEmpty() && v.sort.name.compare(v.group.name, Qt::CaseInsensitive) != 0)
        terms << orderValue(v.sort, v.server) + (v.descending ? QStringLiteral(" desc") : QString());
    // Without a group or a sort no clause is written, not even the key, which would override the
    // base statement's order.
    if (terms.isEmpty())
        return {};
    terms << v.key;
    return QStringLiteral("\norder by ") + terms.join(QStringLiteral(", "));
}

namespace {
QString keyAndFields(const View& v, const QStringList& fields) {
    return fields.isEmpty() ? v.key : v.key + QStringLiteral(", ") + fields.join(QStringLiteral(", "));
}
} // namespace

QString firstRows(const View& v, const QStringList& fields, int limit, SqlParams* params) {
    return QStringLiteral("select %1\n").arg(keyAndFields(v, fields)) + fromFiltered(v, params) + orderBy(v) +
           QStringLiteral("\nlimit %1").arg(limit);
}

QString shownKeys(const View& v, SqlParams* params) {
    return QStringLiteral("select %1\n").arg(v.key) + fromFiltered(v, params) + orderBy(v);
}

// The group value is selected as stored, not in fen, while the order still goes by orderValue.
QString groupedKeys(const View& v, SqlParams* params) {
    return QStringLiteral("select %1, %2\n").arg(v.key, v.group.name) + fromFiltered(v, params) + orderBy(v);
}

// The result has no set order, so rows have to be matched by the key in the first column. Search
// text is ignored. PostgreSQL accepts no empty "in ()" list, so a server view needs at least one
// key.
QString rowsByKey(const View& v, const QStringList& fields, const QList<qint64>& keys, SqlParams* params) {
    *params = v.baseParams;
    QStringList list;
    list.reserve(keys.size());
    for (const qint64 k : keys)
        list << QString::number(k);
    // baseSql is joined on after arg has run, so a %1 inside it is left as it stands.
    return QStringLiteral("select %1\nfrom (\n").arg(keyAndFields(v, fields)) + v.baseSql +
           QStringLiteral("\n) as b\nwhere %1 in (%2)").arg(v.key, list.join(u','));
}

QString baseKeys(const View& v, SqlParams* params) {
    *params = v.baseParams;
    return QStringLiteral("select %1\nfrom (\n").arg(v.key) + v.baseSql + QStringLiteral("\n) as b");
}

// The key is not added here, so fields must name at least one column.
QString shownRows(const View& v, const QStringList& fields, SqlParams* params) {
    return QStringLiteral("select %1\n").arg(fields.join(QStringLiteral(", "))) + fromFiltered(v, params) +
           orderBy(v);
}

QString valueByKey(const View& v, const QString& field, qint64 key, SqlParams* params) {
    *params = v.baseParams;
    *params << key;
    // The key's question mark follows the base statement, which is why its value was appended
    // last.
    return QStringLiteral("select %1\nfrom (\n").arg(field) + v.baseSql +
           QStringLiteral("\n) as b\nwhere %1 = ?").arg(v.key);
}

int totalWidth(const Total& t) {
    return t.aggregate == Aggregate::Average ? 2 : 1;
}

QString totals(const View& v, const QList<Total>& totals, SqlParams* params) {
    QStringList exprs;
    for (const Total& t : totals) {
        const QString value = orderValue(t.field, v.server);
        switch (t.aggregate) {
        case Aggregate::Count:
            exprs << QStringLiteral("count(*)");
            break;
        case Aggregate::Sum:
            exprs << QStringLiteral("sum(%1)").arg(value);
            break;
        case Aggregate::Min:
            exprs << QStringLiteral("min(%1)").arg(value);
            break;
        case Aggregate::Max:
            exprs << QStringLiteral("max(%1)").arg(value);
            break;
        case Aggregate::Average:
            // count(value) skips nulls just as sum does, so the divisor fits the sum. For Sum,
            // Average, Count the values sit at 0, at 1 and 2, and at 3; totalWidth must stay in
            // step with this.
            exprs << QStringLiteral("sum(%1)").arg(value) << QStringLiteral("count(%1)").arg(value);
            break;
        }
    }
    return QStringLiteral("select ") + exprs.join(QStringLiteral(", ")) + u'\n' + fromFiltered(v, params);
}

} // namespace GridSql
