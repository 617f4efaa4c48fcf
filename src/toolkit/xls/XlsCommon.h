#pragma once

// Shared by the writers and the reader; not part of the public interface.

#include <QString>
#include <QVariant>

#include <cstdio>

namespace xls {

// Excel refuses longer cell texts.
constexpr int MaxCellChars = 32767;

struct CellValue {
    enum Kind { Empty, Text, Number } kind = Empty;
    QString text;
    double number = 0;
};

CellValue classifyCell(const QVariant& value, bool numberColumn);

// `base` empty: "Sheet1", "Sheet2" …; otherwise base plus the number, cleaned of the characters Excel
// forbids in sheet names and kept within its 31 characters.
QString sheetName(const QString& base, int number);

// "无法保存文件“…”：<reason>" with the reason taken from errno.
QString saveErrorMessage(const QString& path, int err);
QString errnoReason(int err);

// A fresh file beside `path` that later replaces it. The file is removed again unless commit()
// succeeds, so a failed save never leaves anything under or beside `path`.
class ReplacementFile {
public:
    explicit ReplacementFile(const QString& path);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    bool open(); // creates the file; on failure error() holds errno
    const QByteArray& tempName() const { return m_tempName; }
    int fd() const { return m_fd; }
    void closeFd();
    // fsyncs, closes and renames over the target.
    bool commit();
    int error() const { return m_error; }

private:
    QString m_path;
    QByteArray m_tempName;
    int m_fd = -1;
    int m_error = 0;
    bool m_committed = false;
};

// An unnamed scratch file in `folder` (unlinked right after creation, so a crash leaves nothing behind).
std::FILE* openScratchFile(const QString& folder, int* err);

} // namespace xls
