#pragma once

#include "storage/Database.h"

#include <QString>
#include <QStringList>

// Statements the grid composes around the caller's base statement. Identifiers come only from the
// columns the caller gave (checked with Db::isIdentifier before they get here); every value is bound.
// The base statement's own values come first, ours after, because "?" numbers follow the text.
namespace GridSql {

enum class FieldKind { Text, Amount, Integer };

struct Field {
    QString name; // a checked identifier
    FieldKind kind = FieldKind::Text;
};

struct View {
    QString baseSql;
    SqlParams baseParams;
    QString key;               // checked identifier of the integer key
    QList<Field> searchFields; // the visible columns the search box looks in
    QString searchText;        // as typed; blank means no search
    Field sort;                // empty name: the base statement's own order
    bool descending = false;
    Field group; // empty name: no grouping
    bool groupDescending = false;
    bool server = false; // composed in a PostgreSQL server's words rather than the file's
    // On a server: an expression over the base statement's columns that matches whenever one of the
    // searched columns does and that an index answers; asked first so the server reads only its rows.
    QString serverSearchIndex;
    QStringList serverSearchColumns; // the columns that expression covers; others searched go without it
};

// An amount stored as text with two decimals, as a whole number of fen: dropping the point keeps the
// value exact. A value of another shape ("12.5", "12") is rounded to the fen, which is exact too for
// any amount below 10^13; only whole fen are ever summed.
QString fen(const QString& field, bool server = false);
// The value a column sorts and groups by: fen for amounts, integers for integers, text otherwise.
QString orderValue(const Field& f, bool server = false);
// '%text%' with the LIKE wildcards of the text escaped by '\'.
QString likePattern(const QString& text);

// "from (base) as b where <search>" and its values.
QString fromFiltered(const View& v, SqlParams* params);
// "order by ..." of the shown rows: group first, then sort, then key so that the order is total.
QString orderBy(const View& v);

QString firstRows(const View& v, const QStringList& fields, int limit, SqlParams* params);
QString shownKeys(const View& v, SqlParams* params);
QString groupedKeys(const View& v, SqlParams* params); // key and group value, in shown order
QString rowsByKey(const View& v, const QStringList& fields, const QList<qint64>& keys, SqlParams* params);
QString baseKeys(const View& v, SqlParams* params);
QString shownRows(const View& v, const QStringList& fields, SqlParams* params);
// One field of the row with this key, whether a column shows it or not.
QString valueByKey(const View& v, const QString& field, qint64 key, SqlParams* params);

enum class Aggregate { Count, Sum, Min, Max, Average };
struct Total {
    Field field;
    Aggregate aggregate = Aggregate::Count;
};
// One row over the shown rows: a value per total in their order, except that an average takes two,
// the sum and the count of values, so that it is divided exactly. Sums, minimums and maximums of
// amounts are in fen.
QString totals(const View& v, const QList<Total>& totals, SqlParams* params);
// How many values totals() gives for this total.
int totalWidth(const Total& t);

} // namespace GridSql
