/*
 * Holds the rows a report prints from and fills in the bracketed fields and variables of its
 * texts. ReportExpression splits a text into parts once, when it is constructed; evaluate then
 * walks those parts for each context and looks fields up through ReportData::value. Dataset and
 * field names match in any case. A name that cannot be resolved adds a warning and prints as
 * nothing, so the rest of the text still comes out.
 */
#include "toolkit/report/ReportData.h"

#include <QRegularExpression>

void ReportData::setRows(const QString& dataset, QList<QVariantMap> rows) {
    // Setting a dataset again replaces its rows, also when the name differs only in case.
    m_sets.insert(dataset.toLower(), Dataset{std::move(rows)});
}

// Null means the dataset was never set; one set with no rows still gives a pointer. The pointer
// leads into m_sets, so it should not be kept across setRows.
const ReportData::Dataset* ReportData::find(const QString& dataset) const {
    const auto it = m_sets.constFind(dataset.toLower());
    return it == m_sets.constEnd() ? nullptr : &it.value();
}

bool ReportData::hasDataset(const QString& dataset) const {
    return find(dataset) != nullptr;
}

int ReportData::rowCount(const QString& dataset) const {
    const Dataset* set = find(dataset);
    return set ? int(set->rows.size()) : 0;
}

QVariant ReportData::value(const QString& dataset, int row, const QString& field, bool* found) const {
    if (found)
        *found = false;
    const Dataset* set = find(dataset);
    if (!set || set->rows.isEmpty())
        return {};
    // A dataset with a single row answers for any row number, so its fields can be used beside
    // every line of another dataset.
    if (set->rows.size() == 1)
        row = 0;
    if (row < 0 || row >= set->rows.size())
        return {};
    const QVariantMap& values = set->rows.at(row);
    auto it = values.constFind(field);
    // The exact name is tried first because it is a quick lookup. Failing that, the first key in
    // map order that matches in any case wins.
    if (it == values.constEnd()) {
        for (it = values.constBegin(); it != values.constEnd(); ++it)
            if (it.key().compare(field, Qt::CaseInsensitive) == 0)
                break;
        if (it == values.constEnd())
            return {};
    }
    // found tells a field that holds null from a field that does not exist.
    if (found)
        *found = true;
    return it.value();
}

ReportExpression::ReportExpression(const QString& text) {
    // Brackets that do not fit the pattern, such as [1] or [a b], stay in the text as literals.
    static const QRegularExpression bracket(QStringLiteral("\\[([A-Za-z_]\\w*)(?:\\.([A-Za-z_]\\w*))?\\]"));
    qsizetype pos = 0;
    const auto literal = [&](qsizetype end) {
        if (end > pos)
            m_parts.append({Kind::Literal, text.mid(pos, end - pos), {}});
    };
    for (auto it = bracket.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // The text before the match is added while pos still marks the end of the previous one.
        // "No [A.b]/[Page]" becomes the literal "No ", a field, the literal "/" and the page
        // number.
        literal(m.capturedStart());
        pos = m.capturedEnd();
        if (m.capturedLength(2) > 0) {
            m_parts.append({Kind::Field, m.captured(2), m.captured(1)});
            continue;
        }
        const QString name = m.captured(1);
        Kind kind = Kind::Unknown;
        if (name.compare(QLatin1String("Page"), Qt::CaseInsensitive) == 0)
            kind = Kind::Page;
        else if (name.compare(QLatin1String("Pages"), Qt::CaseInsensitive) == 0)
            kind = Kind::Pages;
        else if (name.compare(QLatin1String("Line"), Qt::CaseInsensitive) == 0)
            kind = Kind::Line;
        m_parts.append({kind, name, {}});
    }
    literal(text.size());
}

QVariant ReportExpression::fieldValue(const Part& part, const ReportContext& ctx,
                                      ReportWarnings* warnings) const {
    bool found = false;
    QVariant v;
    if (ctx.data) {
        // Only the dataset being repeated follows the current row; any other is read at its first
        // row.
        const int row = part.dataset.compare(ctx.rowDataset, Qt::CaseInsensitive) == 0 ? ctx.row : 0;
        v = ctx.data->value(part.dataset, row, part.text, &found);
        // An empty dataset has no rows to look in; its fields are still known to the template.
        if (!found && ctx.data->hasDataset(part.dataset) && ctx.data->rowCount(part.dataset) == 0)
            found = true;
    }
    if (!found && warnings)
        warnings->add(QStringLiteral("未知字段 [%1.%2]").arg(part.dataset, part.text));
    return v;
}

QString ReportExpression::evaluate(const ReportContext& ctx, ReportWarnings* warnings) const {
    QString out;
    for (const Part& part : m_parts) {
        switch (part.kind) {
        case Kind::Literal:
            out += part.text;
            break;
        case Kind::Field: {
            const QVariant v = fieldValue(part, ctx, warnings);
            // Picture bytes have no text form worth printing.
            if (v.typeId() != QMetaType::QByteArray)
                out += v.toString();
            break;
        }
        case Kind::Page:
            out += QString::number(ctx.page);
            break;
        case Kind::Pages:
            out += QString::number(ctx.pages);
            break;
        case Kind::Line:
            // Rows count from 0, printed lines from 1.
            out += QString::number(ctx.row + 1);
            break;
        case Kind::Unknown:
            if (warnings)
                warnings->add(QStringLiteral("未知变量 [%1]").arg(part.text));
            break;
        }
    }
    return out;
}

QVariant ReportExpression::evaluateValue(const ReportContext& ctx, ReportWarnings* warnings) const {
    // A lone field keeps its own type, so picture bytes come through whole. Even one space beside
    // the bracket makes a second part, and the result is then text without the bytes.
    if (m_parts.size() == 1 && m_parts.constFirst().kind == Kind::Field)
        return fieldValue(m_parts.constFirst(), ctx, warnings);
    return evaluate(ctx, warnings);
}
