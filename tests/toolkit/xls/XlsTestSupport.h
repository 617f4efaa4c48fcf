#pragma once

// Reads workbooks back with python3-xlrd, the independent check that our files parse as others expect.

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

namespace xlstest {

// The first python3 that can import xlrd (Debian's lives beside the system python, which a user's own
// python on PATH may hide), or empty.
inline QString pythonWith(const char* module) {
    QStringList candidates{QStandardPaths::findExecutable(QStringLiteral("python3")),
                           QStringLiteral("/usr/bin/python3")};
    for (const QString& py : candidates) {
        if (py.isEmpty())
            continue;
        QProcess p;
        p.start(py, {QStringLiteral("-c"), QStringLiteral("import %1").arg(QLatin1String(module))});
        if (p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            return py;
    }
    return QString();
}

inline QString xlrdPython() {
    static const QString py = pythonWith("xlrd");
    return py;
}

// Every sheet as {name, nrows, ncols, rows}; each cell is [ctype, value, fontWeight, formatString]
// (the last two only for .xls). Sheets past 1,000 rows give their first three rows and the last one.
inline QJsonArray readWithXlrd(const QString& path, QString* failure) {
    static const char* script = R"(
import sys, json, xlrd
path = sys.argv[1]
fmt = not path.lower().endswith('.xlsx')
b = xlrd.open_workbook(path, formatting_info=fmt)
out = []
for s in b.sheets():
    def cell(r, c):
        x = s.cell(r, c)
        weight, nf = None, None
        if fmt:
            xf = b.xf_list[x.xf_index]
            weight = b.font_list[xf.font_index].weight
            nf = b.format_map[xf.format_key].format_str
        return [x.ctype, x.value, weight, nf]
    rows = range(s.nrows) if s.nrows <= 1000 else [0, 1, 2, s.nrows - 1]
    out.append({'name': s.name, 'nrows': s.nrows, 'ncols': s.ncols,
                'rows': [[cell(r, c) for c in range(s.ncols)] for r in rows]})
json.dump(out, sys.stdout)
)";
    QProcess p;
    p.start(xlrdPython(), {QStringLiteral("-c"), QString::fromUtf8(script), path});
    if (!p.waitForFinished(300000) || p.exitCode() != 0) {
        *failure = QString::fromUtf8(p.readAllStandardError());
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).array();
}

// xlrd's cell types
enum { Empty = 0, Text = 1, Number = 2, Date = 3, Boolean = 4, Error = 5, Blank = 6 };

} // namespace xlstest
