#include "toolkit/grid/GridLayout.h"

#include "storage/IniFile.h"

#include <QFileInfo>

namespace {

// No value a layout file holds: IniFile trims what it reads, and our values are names and numbers.
const QString kMissing = QString(QChar(1));

std::optional<QString> readKey(const QString& section, const QString& key, const QString& file) {
    const QString value = IniReadString(section, key, kMissing, file);
    if (value == kMissing)
        return std::nullopt;
    return value;
}

void add(QList<IniEntry>& entries, const QString& section, const QString& key,
         const std::optional<QString>& value) {
    if (value)
        entries << IniEntry{section, key, *value};
}

} // namespace

bool GridLayout::write(const QString& file, const QString& view) const {
    // One read and one write of the file, however many columns the list has.
    QList<IniEntry> entries;
    add(entries, view, QStringLiteral("Version"), QStringLiteral("1"));
    add(entries, view, QStringLiteral("Columns"), columns);
    add(entries, view, QStringLiteral("SortColumn"), sortColumn);
    add(entries, view, QStringLiteral("SortOrder"), sortOrder);
    add(entries, view, QStringLiteral("GroupColumn"), groupColumn);
    for (const Column& c : perColumn) {
        const QString section = view + u'.' + c.name;
        add(entries, section, QStringLiteral("Width"), c.width);
        add(entries, section, QStringLiteral("Visible"), c.visible);
        add(entries, section, QStringLiteral("Summary"), c.summary);
    }
    return IniWriteStrings(entries, file);
}

std::optional<GridLayout> GridLayout::read(const QString& file, const QString& view,
                                           const QStringList& columnNames) {
    // An unreadable file reads as empty values, which would clear the sort: it is no layout at all.
    const QFileInfo info(file);
    if (!info.isFile() || !info.isReadable())
        return std::nullopt;
    GridLayout layout;
    layout.columns = readKey(view, QStringLiteral("Columns"), file);
    layout.sortColumn = readKey(view, QStringLiteral("SortColumn"), file);
    layout.sortOrder = readKey(view, QStringLiteral("SortOrder"), file);
    layout.groupColumn = readKey(view, QStringLiteral("GroupColumn"), file);
    for (const QString& name : columnNames) {
        const QString section = view + u'.' + name;
        layout.perColumn << Column{name, readKey(section, QStringLiteral("Width"), file),
                                   readKey(section, QStringLiteral("Visible"), file),
                                   readKey(section, QStringLiteral("Summary"), file)};
    }
    return layout;
}
