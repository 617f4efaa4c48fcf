#pragma once

#include "toolkit/report/ReportModel.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// Templates are JSON: {"format": "kelvane-report", "version": 1, "title", "page", "printer",
// "bands": [{"type", "height", …, "items": [{"type", "x", "y", "width", "height", …}]}]}.
// Lengths in mm, font sizes in pt, colours "#rrggbb" or "#aarrggbb", embedded pictures base64.
// Keys this version does not know are kept at every level and written back unchanged.
// The program's own templates end in ".fr3".

inline constexpr int ReportFormatVersion = 1;
inline constexpr char ReportFileSuffix[] = "fr3";
// A template with its pictures is a few megabytes at most; a larger file is refused before it is parsed.
inline constexpr qsizetype MaxTemplateBytes = 32 * 1024 * 1024;

// Reads a template. On failure returns false and sets *error to a Chinese message that names the file
// with native separators: unreadable, damaged, written by another report program, written by a
// newer version of this one, or holding a number past the bounds in ReportModel.h (the message then
// names the field as the designer does). Never throws.
bool LoadReport(const QString& fileName, Report* report, QString* error);
// The same for a template's bytes already read; `fileName` names it in messages.
bool LoadReportData(const QByteArray& bytes, const QString& fileName, Report* report, QString* error);

// Writes atomically: the old file stays as it was unless the new one was completely written. A
// template that LoadReport would refuse (a number out of range, too large with its pictures) is not
// written, and *error says why.
bool SaveReport(const Report& report, const QString& fileName, QString* error);

// The same conversions in memory. ReportFromJson's *error has no file name; LoadReport adds it.
QJsonObject ReportToJson(const Report& report);
bool ReportFromJson(const QJsonObject& json, Report* report, QString* error);
