#pragma once

#include "receipt/Outcome.h"

#include <QString>
#include <QStringList>

// The names of the files directly inside `folder` whose name ends in exactly `extension` (case as
// the file system has it; every file when the extension is empty), sorted by name so that the
// template menu is the same on every system. With `withoutExtension` the extension's length is cut
// off each name. A missing folder gives an empty list. The list is emptied first.
void SearchFile(QStringList& list, const QString& folder, const QString& extension, bool withoutExtension);

// The templates of the template folder and which one is current. The listing is the one of the last
// LoadTemplates(); the current index names a position in it and is kept as [Main] TemplateIndex.
namespace Templates {
inline constexpr const char* Extension = ".fr3";

// Reads [Main] TemplateIndex and lists the template folder; an index that names no template becomes
// 0, in memory and in the settings file.
void LoadTemplates();
// The last listing, loaded on first use.
QStringList names();
int currentIndex();
// Makes the template at `index` current, as the user chose it: [Main] TemplateIndex and the trail's row
// together, or neither (see ProgramSettings::change).
Outcome setCurrentIndex(int index);
// The file of the current template from the last listing; empty when the folder holds no template.
QString currentPath();
} // namespace Templates
