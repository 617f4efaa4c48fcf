/*
 * Turns a footer summary into its layout name, its menu caption, the aggregate to query and the
 * finished footer text. The aggregate goes into GridSql::totals, and the row that comes back is
 * read by text, starting at the position the caller gives. Amounts stay whole fen until formatFen
 * writes them, so no floating point is involved.
 */
#include "toolkit/grid/GridSummary.h"

namespace {

QString formatFen(qint64 fen) {
    const bool negative = fen < 0;
    // Adding 1 before negating keeps the smallest qint64 from overflowing. For -5 this gives 4 + 1
    // = 5, printed as -0.05.
    const quint64 a = negative ? quint64(-(fen + 1)) + 1 : quint64(fen);
    return (negative ? QStringLiteral("-") : QString()) + QString::number(a / 100) + u'.' +
           QString::number(a % 100).rightJustified(2, u'0');
}

qint64 divideRounded(qint64 a, qint64 b) {
    // b must be positive. Integer division drops the fraction, so half of b is added to the
    // magnitude first: 5 / 2 gives 3 and -5 / 2 gives -3.
    return a >= 0 ? (a + b / 2) / b : -((-a + b / 2) / b);
}

} // namespace

namespace GridSummary {

QString key(Summary s) {
    switch (s) {
    case Summary::Sum:
        return QStringLiteral("Sum");
    case Summary::Min:
        return QStringLiteral("Min");
    case Summary::Max:
        return QStringLiteral("Max");
    case Summary::Count:
        return QStringLiteral("Count");
    case Summary::Average:
        return QStringLiteral("Average");
    case Summary::None:
        break;
    }
    return QStringLiteral("None");
}

std::optional<Summary> fromKey(const QString& text) {
    for (const Summary s : All)
        if (text.compare(key(s), Qt::CaseInsensitive) == 0)
            return s;
    // An unknown name is kept apart from "None", which is a valid choice.
    return std::nullopt;
}

QString caption(Summary s) {
    switch (s) {
    case Summary::Sum:
        return QStringLiteral("合计");
    case Summary::Min:
        return QStringLiteral("最小值");
    case Summary::Max:
        return QStringLiteral("最大值");
    case Summary::Count:
        return QStringLiteral("计数");
    case Summary::Average:
        return QStringLiteral("平均值");
    case Summary::None:
        break;
    }
    return QStringLiteral("无");
}

bool fitsText(Summary s) {
    return s != Summary::Sum && s != Summary::Average;
}

GridSql::Aggregate aggregate(Summary s) {
    switch (s) {
    case Summary::Sum:
        return GridSql::Aggregate::Sum;
    case Summary::Min:
        return GridSql::Aggregate::Min;
    case Summary::Max:
        return GridSql::Aggregate::Max;
    case Summary::Average:
        return GridSql::Aggregate::Average;
    case Summary::Count:
    case Summary::None:
        break;
    }
    // None also maps to Count, so it still takes one value in the totals row.
    return GridSql::Aggregate::Count;
}

QString text(Summary s, bool amount, const QVariantList& values, int first) {
    const QVariant v = values.value(first);
    QString value;
    switch (s) {
    case Summary::Count:
        value = QString::number(v.toLongLong());
        break;
    case Summary::Sum:
        value = amount ? formatFen(v.toLongLong()) : QString::number(v.toLongLong());
        break;
    case Summary::Min:
    case Summary::Max:
        // Over no values the minimum is null and the footer shows the caption alone, whereas a
        // null sum is shown as zero.
        if (!v.isNull())
            value = amount ? formatFen(v.toLongLong()) : v.toString();
        break;
    case Summary::Average: {
        const qint64 n = values.value(first + 1).toLongLong();
        // Plain integers are scaled by 100 to get two decimals: a sum of 10 over 3 values becomes
        // 1000 / 3 = 333, shown as 3.33. Amounts are in fen already. With no values the text stays
        // blank, which also avoids dividing by zero.
        if (n > 0)
            value = formatFen(divideRounded(v.toLongLong() * (amount ? 1 : 100), n));
        break;
    }
    case Summary::None:
        break;
    }
    return caption(s) + QStringLiteral("：") + value;
}

} // namespace GridSummary
