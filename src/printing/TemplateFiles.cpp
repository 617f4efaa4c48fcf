/*
 * Lists the template files of a folder and keeps which of them is current. One shared state,
 * created on first use, holds the listing, the index and whether it was loaded; reading or
 * changing the index loads it if that has not happened yet. The index is a position in that
 * listing, so a template added to the folder later is not seen until the templates are loaded
 * again.
 */
#include "printing/TemplateFiles.h"

#include "receipt/ProgramSettings.h"
#include "storage/AppPaths.h"
#include "storage/IniFile.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

void SearchFile(QStringList& list, const QString& folder, const QString& extension, bool withoutExtension) {
    list.clear();
    // No name filter: QDir's filters ignore case on some systems, and "Receipt.FR3" is not a template.
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (!extension.isEmpty() && !name.endsWith(extension, Qt::CaseSensitive))
            continue;
        list << (withoutExtension ? name.left(name.size() - extension.size()) : name);
    }
    // Plain code-point order: a locale's collation would list the same folder differently per system.
    std::sort(list.begin(), list.end());
}

namespace Templates {
namespace {
const QString IndexKey = QStringLiteral("TemplateIndex");

struct State {
    bool loaded = false;
    QStringList names;
    int index = 0;
};
State& state() {
    static State s;
    return s;
}
} // namespace

void LoadTemplates() {
    State& s = state();
    s.index = ConfigReadInteger(IndexKey, 0);
    SearchFile(s.names, AppPaths::templateDir(), QString::fromLatin1(Extension), true);
    s.loaded = true;
    // An empty folder also comes here, since index 0 is not below a size of 0; currentPath() then
    // gives an empty text.
    if (s.index < 0 || s.index >= s.names.size()) {
        s.index = 0;
        ConfigWriteInteger(IndexKey, 0);
    }
}

QStringList names() {
    if (!state().loaded)
        LoadTemplates();
    return state().names;
}

int currentIndex() {
    if (!state().loaded)
        LoadTemplates();
    return state().index;
}

Outcome setCurrentIndex(int index) {
    if (!state().loaded)
        LoadTemplates();
    const Outcome outcome = ProgramSettings::change(
        {IndexKey, QString::number(index), QStringLiteral("0"), QStringLiteral("当前模板"), state().names});
    // Memory follows the stored setting: after a refused change the old index stays in force here
    // too.
    if (outcome.ok())
        state().index = index;
    return outcome;
}

QString currentPath() {
    const QStringList list = names();
    const int index = currentIndex();
    if (index < 0 || index >= list.size())
        return QString();
    return QDir(AppPaths::templateDir()).filePath(list.at(index) + QString::fromLatin1(Extension));
}

} // namespace Templates
