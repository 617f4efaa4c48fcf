#pragma once

#include "toolkit/grid/GridSql.h"

#include <QString>
#include <QVariantList>

#include <optional>

enum class Summary { None, Sum, Min, Max, Count, Average }; // 无, 合计, 最小值, 最大值, 计数, 平均值

// A footer summary: its name in the layout file, its caption in the menu, the total it reads, and the
// text the footer shows for what was read.
namespace GridSummary {

inline constexpr Summary All[] = {Summary::None, Summary::Sum,   Summary::Min,
                                  Summary::Max,  Summary::Count, Summary::Average};

QString key(Summary s);                             // "Sum"
std::optional<Summary> fromKey(const QString& key); // any case
QString caption(Summary s);                         // "合计"
bool fitsText(Summary s);                           // also for a text column
GridSql::Aggregate aggregate(Summary s);
// "合计：12.50". values: a row of GridSql::totals, this summary's first value at `first`. Amounts are in
// fen there and are shown with two decimals, as is an average; an average is rounded half away from
// zero, as the receipt rounds amounts.
QString text(Summary s, bool amount, const QVariantList& values, int first);

} // namespace GridSummary
