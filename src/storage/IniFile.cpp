#include "storage/IniFile.h"

#include "storage/AppPaths.h"
#include "storage/MessageBoxes.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <optional>

namespace {

struct IniText {
    bool bom = false;
    QStringList lines;   // without their line ends
    QStringList endings; // the line end each line had ("" for a last line without one)
};

enum class Load { Ok, Missing, Failed };

Load loadFile(const QString& path, IniText& out) {
    QFile f(path);
    if (!f.exists())
        return Load::Missing;
    if (!f.open(QIODevice::ReadOnly))
        return Load::Failed;
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return Load::Failed;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        out.bom = true;
        bytes.remove(0, 3);
    }
    const QString text = QString::fromUtf8(bytes);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype nl = text.indexOf(QLatin1Char('\n'), start);
        if (nl < 0) {
            out.lines << text.mid(start);
            out.endings << QString();
            break;
        }
        qsizetype end = nl;
        QString ending = QStringLiteral("\n");
        if (end > start && text.at(end - 1) == QLatin1Char('\r')) {
            --end;
            ending = QStringLiteral("\r\n");
        }
        out.lines << text.mid(start, end - start);
        out.endings << ending;
        start = nl + 1;
    }
    return Load::Ok;
}

bool isSectionLine(const QString& line, QString* name) {
    const QString t = line.trimmed();
    if (!t.startsWith(QLatin1Char('[')))
        return false;
    const qsizetype close = t.indexOf(QLatin1Char(']'));
    if (close < 0)
        return false;
    if (name)
        *name = t.mid(1, close - 1).trimmed();
    return true;
}

bool keyOf(const QString& line, QString* key, QString* value) {
    const QString t = line.trimmed();
    if (t.isEmpty() || t.startsWith(QLatin1Char(';')))
        return false;
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
        return false;
    *key = line.left(eq).trimmed();
    if (value)
        *value = line.mid(eq + 1).trimmed();
    return true;
}

// Line range [begin, end) of a section's body; begin = -1 when the section is absent.
void findSection(const IniText& ini, const QString& section, int* header, int* end) {
    *header = -1;
    *end = int(ini.lines.size());
    for (int i = 0; i < ini.lines.size(); ++i) {
        QString name;
        if (!isSectionLine(ini.lines[i], &name))
            continue;
        if (*header >= 0) {
            *end = i;
            return;
        }
        if (name.compare(section, Qt::CaseInsensitive) == 0)
            *header = i;
    }
}

int findKey(const IniText& ini, int header, int end, const QString& key, QString* value) {
    for (int i = header + 1; i < end; ++i) {
        QString k;
        if (keyOf(ini.lines[i], &k, value) && k.compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Ok with found = false when the file, section or key is missing.
Load readValue(const QString& section, const QString& key, const QString& fileName, QString* value,
               bool* found) {
    *found = false;
    IniText ini;
    const Load l = loadFile(AppPaths::resolve(fileName), ini);
    if (l != Load::Ok)
        return l;
    int header, end;
    findSection(ini, section, &header, &end);
    if (header < 0)
        return Load::Ok;
    *found = findKey(ini, header, end, key, value) >= 0;
    return Load::Ok;
}

QString defaultEnding(const IniText& ini) {
    for (const QString& e : ini.endings)
        if (!e.isEmpty())
            return e;
#ifdef Q_OS_WIN
    return QStringLiteral("\r\n");
#else
    return QStringLiteral("\n");
#endif
}

bool save(const QString& path, const IniText& ini) {
    QFileInfo info(path);
    // A read-only settings file stays as it is, also for an administrator account.
    if (info.exists() && !(info.permissions() & QFileDevice::WriteOwner))
        return false;
    QString text;
    for (int i = 0; i < ini.lines.size(); ++i)
        text += ini.lines[i] + ini.endings[i];
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    if (ini.bom)
        f.write("\xEF\xBB\xBF");
    f.write(text.toUtf8());
    return f.commit();
}

// Changes one key; value == nullptr deletes it.
bool change(const QString& section, const QString& key, const QString* value, const QString& fileName) {
    if (section.isEmpty() || key.isEmpty())
        return false;
    const QString path = AppPaths::resolve(fileName);
    IniText ini;
    if (loadFile(path, ini) == Load::Failed)
        return false;
    int header, end;
    findSection(ini, section, &header, &end);
    const int at = header >= 0 ? findKey(ini, header, end, key, nullptr) : -1;
    if (!value) {
        if (at < 0)
            return true;
        ini.lines.removeAt(at);
        ini.endings.removeAt(at);
        return save(path, ini);
    }
    // A line break inside a value would start new keys in the file.
    QString v = *value;
    v.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString line = key + QLatin1Char('=') + v;
    const QString nl = defaultEnding(ini);
    if (at >= 0) {
        ini.lines[at] = line;
    } else if (header >= 0) {
        int insertAt = end;
        while (insertAt > header + 1 && ini.lines[insertAt - 1].trimmed().isEmpty())
            --insertAt;
        if (ini.endings[insertAt - 1].isEmpty())
            ini.endings[insertAt - 1] = nl;
        ini.lines.insert(insertAt, line);
        ini.endings.insert(insertAt, nl);
    } else {
        if (!ini.lines.isEmpty() && ini.endings.last().isEmpty())
            ini.endings.last() = nl;
        ini.lines << QLatin1Char('[') + section + QLatin1Char(']') << line;
        ini.endings << nl << nl;
    }
    return save(path, ini);
}

std::optional<int> toInteger(const QString& text) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return v;
}

const QString kMain = QStringLiteral("Main");
const QString kConfig = QString::fromLatin1(AppPaths::ConfigName);

} // namespace

QString IniReadString(const QString& section, const QString& key, const QString& def,
                      const QString& fileName) {
    QString value;
    bool found;
    switch (readValue(section, key, fileName, &value, &found)) {
    case Load::Failed:
        return QString();
    case Load::Missing:
        return def;
    case Load::Ok:
        break;
    }
    return found ? value : def;
}

int IniReadInteger(const QString& section, const QString& key, int def, const QString& fileName) {
    QString value;
    bool found;
    const Load l = readValue(section, key, fileName, &value, &found);
    if (l == Load::Failed)
        return -1;
    if (l == Load::Missing || !found)
        return def;
    return toInteger(value).value_or(def);
}

bool IniReadBool(const QString& section, const QString& key, bool def, const QString& fileName) {
    QString value;
    bool found;
    const Load l = readValue(section, key, fileName, &value, &found);
    if (l == Load::Failed)
        return false;
    if (l == Load::Missing || !found)
        return def;
    const auto v = toInteger(value);
    return v ? *v != 0 : def;
}

bool IniWriteString(const QString& section, const QString& key, const QString& value,
                    const QString& fileName) {
    return change(section, key, &value, fileName);
}

bool IniWriteInteger(const QString& section, const QString& key, int value, const QString& fileName) {
    const QString text = QString::number(value);
    return change(section, key, &text, fileName);
}

bool IniWriteBool(const QString& section, const QString& key, bool value, const QString& fileName) {
    const QString text = value ? QStringLiteral("1") : QStringLiteral("0");
    return change(section, key, &text, fileName);
}

bool IniDeleteKey(const QString& section, const QString& key, const QString& fileName) {
    return change(section, key, nullptr, fileName);
}

namespace {
// A settings file that cannot be written is reported once a run: the program goes on with what it
// has in memory, and the next change would only say the same again.
bool configWritten(bool ok) {
    static bool warned = false;
    if (!ok && !warned) {
        warned = true;
        ShowTips(QStringLiteral(
            "设置文件 Data\\Config.ini 无法写入（文件只读或文件夹不存在），本次更改的设置不会被保存。"));
    }
    return ok;
}
} // namespace

QString ConfigReadString(const QString& key, const QString& def) {
    return IniReadString(kMain, key, def, kConfig);
}
int ConfigReadInteger(const QString& key, int def) {
    return IniReadInteger(kMain, key, def, kConfig);
}
bool ConfigReadBool(const QString& key, bool def) {
    return IniReadBool(kMain, key, def, kConfig);
}
bool ConfigWriteString(const QString& key, const QString& value) {
    return configWritten(IniWriteString(kMain, key, value, kConfig));
}
bool ConfigWriteInteger(const QString& key, int value) {
    return configWritten(IniWriteInteger(kMain, key, value, kConfig));
}
bool ConfigWriteBool(const QString& key, bool value) {
    return configWritten(IniWriteBool(kMain, key, value, kConfig));
}
bool ConfigDeleteKey(const QString& key) {
    return configWritten(IniDeleteKey(kMain, key, kConfig));
}
