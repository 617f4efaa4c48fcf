#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The layout file of one grid: section [view] holds the column order, the sort and the grouping, and a
// section [view.column] each column's width, visibility and summary. Read and written a key at a time
// through IniFile, so that a line it does not know stays as it is. Values pass as they are written: the
// grid checks each one against its columns and skips what does not fit.
struct GridLayout {
    struct Column {
        QString name;
        std::optional<QString> width;
        std::optional<QString> visible;
        std::optional<QString> summary;
    };
    std::optional<QString> columns; // names in shown order, separated by ','
    std::optional<QString> sortColumn;
    std::optional<QString> sortOrder;
    std::optional<QString> groupColumn;
    QList<Column> perColumn;

    // Writes the keys whose value differs from the file's, so that saving an unchanged layout writes
    // nothing. False when a write failed.
    bool write(const QString& file, const QString& view) const;
    // Nothing when the file is missing or cannot be read; else what it holds for the named columns.
    static std::optional<GridLayout> read(const QString& file, const QString& view,
                                          const QStringList& columnNames);
};
