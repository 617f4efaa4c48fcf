#include "storage/IniFile.h"

#include "storage/AppPaths.h"
#include "storage/MessageBoxes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringConverter>

#include <QStringList>
#include <atomic>

#include <optional>

namespace {

// Files written by the earlier Windows program are ANSI (GB18030 on Chinese systems); anything that
// is not valid UTF-8 is read as that. Lines keep their original bytes so that a write re-encodes only
// the line it changes and every other line stays byte for byte as it was.
enum class Encoding { Utf8, Gb18030 };

struct IniText {
    bool bom = false;
    Encoding encoding = Encoding::Utf8;
    QList<QByteArray> raw;     // each line's bytes as read, without its line end
    QStringList lines;         // the same lines decoded
    QList<QByteArray> endings; // the line end each line had ("" for a last line without one)

    void setLine(int i, const QString& line) {
        lines[i] = line;
        raw[i] = encode(line);
    }
    void insertLine(int i, const QString& line, const QByteArray& ending) {
        lines.insert(i, line);
        raw.insert(i, encode(line));
        endings.insert(i, ending);
    }
    void removeLine(int i) {
        lines.removeAt(i);
        raw.removeAt(i);
        endings.removeAt(i);
    }
    QByteArray encode(const QString& text) const {
        if (encoding == Encoding::Utf8)
            return text.toUtf8();
        QStringEncoder enc("GB18030");
        return enc.isValid() ? QByteArray(enc(text)) : text.toUtf8();
    }
};

bool isValidUtf8(const QByteArray& bytes) {
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = dec.decode(bytes); // the decoder runs only when its result is taken
    return !dec.hasError();
}

// Each line on its own: a line that ends inside a multi-byte character must not take the start of the
// next line with it.
QString decodeGb18030(const QByteArray& line) {
    QStringDecoder gb("GB18030", QStringDecoder::Flag::Stateless);
    return gb.isValid() ? QString(gb.decode(line)) : QString::fromUtf8(line);
}

// Some GB18030 texts are valid UTF-8 as well: 茅 is C3 A9, which UTF-8 reads as é. This program's
// settings hold Chinese and ASCII, so UTF-8 that decodes to Latin letters with accents (and nothing
// else outside ASCII) while GB18030 decodes it cleanly is GB18030 written by us or the old program.
bool isGb18030ReadAsUtf8(const QByteArray& bytes) {
    const QString utf8 = QString::fromUtf8(bytes);
    bool latin = false;
    for (const QChar c : utf8) {
        const char16_t u = c.unicode();
        if (u < 0x80)
            continue;
        if (u > 0x2FF)
            return false; // a real UTF-8 text: CJK, punctuation, symbols
        latin = true;
    }
    if (!latin)
        return false;
    return !decodeGb18030(bytes).contains(QChar::ReplacementCharacter);
}

enum class Load { Ok, Missing, Failed };

Load loadFile(const QString& path, IniText& out) {
    QFile f(path);
    if (!f.exists())
        return Load::Missing;
    if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly))
        return Load::Failed;
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return Load::Failed;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        out.bom = true;
        bytes.remove(0, 3);
    }
    out.encoding =
        out.bom || (isValidUtf8(bytes) && !isGb18030ReadAsUtf8(bytes)) ? Encoding::Utf8 : Encoding::Gb18030;
    const auto decode = [&](const QByteArray& line) {
        return out.encoding == Encoding::Gb18030 ? decodeGb18030(line) : QString::fromUtf8(line);
    };
    // '\n' and '\r' never occur inside a multi-byte character of either encoding.
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype nl = bytes.indexOf('\n', start);
        if (nl < 0) {
            out.raw << bytes.mid(start);
            out.endings << QByteArray();
            break;
        }
        qsizetype end = nl;
        QByteArray ending("\n");
        if (end > start && bytes.at(end - 1) == '\r') {
            --end;
            ending = "\r\n";
        }
        out.raw << bytes.mid(start, end - start);
        out.endings << ending;
        start = nl + 1;
    }
    for (const QByteArray& line : std::as_const(out.raw))
        out.lines << decode(line);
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

QByteArray defaultEnding(const IniText& ini) {
    for (const QByteArray& e : ini.endings)
        if (!e.isEmpty())
            return e;
#ifdef Q_OS_WIN
    return QByteArrayLiteral("\r\n");
#else
    return QByteArrayLiteral("\n");
#endif
}

bool save(const QString& path, const IniText& ini) {
    QFileInfo info(path);
    // A read-only settings file stays as it is, also for an administrator account.
    if (info.exists() && !(info.permissions() & QFileDevice::WriteOwner))
        return false;
    QByteArray bytes;
    if (ini.bom)
        bytes += "\xEF\xBB\xBF";
    for (int i = 0; i < ini.raw.size(); ++i)
        bytes += ini.raw[i] + ini.endings[i];
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(bytes);
    return f.commit();
}

// Changes one key in the text (value == nullptr deletes it); false when the text was already so.
bool apply(IniText& ini, const QString& section, const QString& key, const QString* value) {
    int header, end;
    findSection(ini, section, &header, &end);
    QString current;
    const int at = header >= 0 ? findKey(ini, header, end, key, &current) : -1;
    if (!value) {
        if (at < 0)
            return false;
        ini.removeLine(at);
        return true;
    }
    // A line break inside a value would start new keys in the file.
    QString v = *value;
    v.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString line = key + QLatin1Char('=') + v;
    const QByteArray nl = defaultEnding(ini);
    if (at >= 0) {
        if (current == v.trimmed())
            return false;
        ini.setLine(at, line);
    } else if (header >= 0) {
        int insertAt = end;
        while (insertAt > header + 1 && ini.lines[insertAt - 1].trimmed().isEmpty())
            --insertAt;
        if (ini.endings[insertAt - 1].isEmpty())
            ini.endings[insertAt - 1] = nl;
        ini.insertLine(insertAt, line, nl);
    } else {
        if (!ini.lines.isEmpty() && ini.endings.last().isEmpty())
            ini.endings.last() = nl;
        const int n = int(ini.lines.size());
        ini.insertLine(n, QLatin1Char('[') + section + QLatin1Char(']'), nl);
        ini.insertLine(n + 1, line, nl);
    }
    return true;
}

// Changes one key; value == nullptr deletes it.
bool change(const QString& section, const QString& key, const QString* value, const QString& fileName) {
    if (section.isEmpty() || key.isEmpty())
        return false;
    const QString path = AppPaths::resolve(fileName);
    IniText ini;
    if (loadFile(path, ini) == Load::Failed)
        return false;
    // A write always writes, as it always has; a delete of what is not there does not.
    if (!apply(ini, section, key, value) && !value)
        return true;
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

bool IniWriteStrings(const QList<IniEntry>& entries, const QString& fileName) {
    for (const IniEntry& e : entries)
        if (e.section.isEmpty() || e.key.isEmpty())
            return false;
    const QString path = AppPaths::resolve(fileName);
    IniText ini;
    if (loadFile(path, ini) == Load::Failed)
        return false;
    bool changed = false;
    for (const IniEntry& e : entries)
        changed = apply(ini, e.section, e.key, &e.value) || changed;
    return !changed || save(path, ini);
}

bool IniDeleteKey(const QString& section, const QString& key, const QString& fileName) {
    return change(section, key, nullptr, fileName);
}

namespace {
// A settings file that cannot be read or written is reported once a run: the program goes on with
// the defaults and what it has in memory, and every later read or write would only say the same.
bool g_settingsNoticeShown = false;

QString configShownName() {
    return QDir::toNativeSeparators(QStringLiteral("Data/Config.ini"));
}

void settingsNotice(const QString& text) {
    if (g_settingsNoticeShown)
        return;
    g_settingsNoticeShown = true;
    ShowTips(text);
}

std::atomic<quint64> g_configWrites{0};

bool configWritten(bool ok) {
    ++g_configWrites;
    if (!ok)
        settingsNotice(QStringLiteral("设置文件 ") + configShownName() +
                       QStringLiteral(" 无法写入（文件只读或文件夹不存在），本次更改的设置不会被保存。"));
    return ok;
}

// The stored text of a [Main] key; nullopt when missing. An unreadable file counts as missing, so the
// caller's default applies (for DBKey the built-in key, not an empty one that would make a good
// database look damaged).
std::optional<QString> configValue(const QString& key) {
    QString value;
    bool found = false;
    if (readValue(kMain, key, kConfig, &value, &found) == Load::Failed) {
        settingsNotice(QStringLiteral("设置文件 ") + configShownName() +
                       QStringLiteral(" 无法读取，程序将使用默认设置运行，更改的设置也不会被保存。"));
        return std::nullopt;
    }
    return found ? std::optional<QString>(value) : std::nullopt;
}
} // namespace

quint64 ConfigWriteCount() {
    return g_configWrites.load();
}

void ResetSettingsNotice() {
    g_settingsNoticeShown = false;
}

QString ConfigReadString(const QString& key, const QString& def) {
    return configValue(key).value_or(def);
}
int ConfigReadInteger(const QString& key, int def) {
    const auto v = configValue(key);
    return v ? toInteger(*v).value_or(def) : def;
}
bool ConfigReadBool(const QString& key, bool def) {
    const auto v = configValue(key);
    if (!v)
        return def;
    const auto n = toInteger(*v);
    return n ? *n != 0 : def;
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
namespace {
bool writeMainStrings(const QList<std::pair<QString, QString>>& keyValues) {
    QList<IniEntry> entries;
    for (const auto& [key, value] : keyValues)
        entries.append({kMain, key, value});
    return IniWriteStrings(entries, kConfig);
}
} // namespace
bool ConfigWriteStrings(const QList<std::pair<QString, QString>>& keyValues) {
    return configWritten(writeMainStrings(keyValues));
}
bool ConfigWriteStringsQuietly(const QList<std::pair<QString, QString>>& keyValues) {
    const bool ok = writeMainStrings(keyValues);
    ++g_configWrites;
    return ok;
}
bool ConfigDeleteKey(const QString& key) {
    return configWritten(IniDeleteKey(kMain, key, kConfig));
}
