#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

// The values a report prints: named datasets, each a list of rows keyed by field name. Dataset and
// field names are found without regard to case, as the program's column names are written in more
// than one spelling. Text fields hold text, picture fields QByteArray with the image file's bytes.
class ReportData {
public:
    void setRows(const QString& dataset, QList<QVariantMap> rows);
    void setRow(const QString& dataset, QVariantMap row) { setRows(dataset, {std::move(row)}); }

    bool hasDataset(const QString& dataset) const;
    int rowCount(const QString& dataset) const; // 0 for an unknown dataset
    // The value, or an invalid QVariant with *found false when the dataset, the row or the field is
    // missing. A dataset of one row (such as "t") answers for every row number.
    QVariant value(const QString& dataset, int row, const QString& field, bool* found = nullptr) const;

private:
    struct Dataset {
        QList<QVariantMap> rows;
    };
    const Dataset* find(const QString& dataset) const;
    QHash<QString, Dataset> m_sets; // by lower-case name
};

// Where an expression is evaluated: the row of each dataset it reads and the page numbers.
struct ReportContext {
    const ReportData* data = nullptr;
    QString rowDataset; // the detail band's dataset; other datasets are read at row 0
    int row = 0;        // row of rowDataset, 0-based
    int page = 1;       // 1-based
    int pages = 1;
};

// Problems found while laying out, such as "未知字段 [d.Foo]", each named once, in the order first met.
class ReportWarnings {
public:
    void add(const QString& text) {
        if (!m_seen.contains(text)) {
            m_seen.insert(text);
            m_list.append(text);
        }
    }
    const QStringList& list() const { return m_list; }

private:
    QSet<QString> m_seen;
    QStringList m_list;
};

// A template text such as "收款单位：[t.Payer]  第[Page]页/共[Pages]页", parsed once and evaluated per
// row and page. In brackets: a field "dataset.Field", or one of the variables Page, Pages and Line
// (the 1-based row number in the detail dataset). A bracket that holds anything else, such as
// "[备注]" or "[ ]", is plain text. An unknown field or variable gives an empty value and a warning.
class ReportExpression {
public:
    ReportExpression() = default;
    explicit ReportExpression(const QString& text);

    QString evaluate(const ReportContext& ctx, ReportWarnings* warnings) const;
    // For an expression that is exactly one field, that field's raw value (a picture's bytes);
    // otherwise the evaluated text.
    QVariant evaluateValue(const ReportContext& ctx, ReportWarnings* warnings) const;
    bool isEmpty() const { return m_parts.isEmpty(); }

private:
    enum class Kind { Literal, Field, Page, Pages, Line, Unknown };
    struct Part {
        Kind kind;
        QString text; // literal text, the field name, or the unknown variable
        QString dataset;
    };
    QVariant fieldValue(const Part& part, const ReportContext& ctx, ReportWarnings* warnings) const;
    QList<Part> m_parts;
};
