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

bool writeKey(const QString& section, const QString& key, const std::optional<QString>& value,
              const QString& file) {
    if (!value || IniReadString(section, key, kMissing, file) == *value)
        return true;
    return IniWriteString(section, key, *value, file);
}

} // namespace

bool GridLayout::write(const QString& file, const QString& view) const {
    bool ok = writeKey(view, QStringLiteral("Version"), QStringLiteral("1"), file);
    ok = writeKey(view, QStringLiteral("Columns"), columns, file) && ok;
    ok = writeKey(view, QStringLiteral("SortColumn"), sortColumn, file) && ok;
    ok = writeKey(view, QStringLiteral("SortOrder"), sortOrder, file) && ok;
    ok = writeKey(view, QStringLiteral("GroupColumn"), groupColumn, file) && ok;
    for (const Column& c : perColumn) {
        const QString section = view + u'.' + c.name;
        ok = writeKey(section, QStringLiteral("Width"), c.width, file) && ok;
        ok = writeKey(section, QStringLiteral("Visible"), c.visible, file) && ok;
        ok = writeKey(section, QStringLiteral("Summary"), c.summary, file) && ok;
    }
    return ok;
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
