#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

struct TReceiptMain;

// Reading receipts from the rows of an import workbook and storing them. Every row is checked before
// anything is stored, and the good rows of one run are stored together or not at all.

// Sheet columns of the import workbook, A to J; I (the issuer) is read by nobody: the issuer of an
// imported receipt is always the user who imports it.
enum ImportColumn {
    ImportNumber = 0, // A
    ImportDate,       // B
    ImportPayer,      // C
    ImportPaytype,    // D
    ImportReason1,    // E
    ImportReason2,    // F
    ImportAmount,     // G
    ImportRemark,     // H
    ImportCreator,    // I
    ImportPayee,      // J
    ImportColumnCount
};

// The captions of columns A to J, as the template's header row has them.
QStringList ImportColumnCaptions();

// A written receipt date as "yyyy-MM-dd HH:mm:ss": 2024-05-01, 2024/5/1, 2024.5.1 or 2024年5月1日,
// each alone (midnight) or followed by a time such as 8:05 or 08:05:09. Empty when the text is not
// a real date in one of these forms.
QString NormalizeImportDate(const QString& text);

// Fills `receipt` from one sheet row (cells from column A; missing cells read as empty), with the
// amount fields in the capital style given and `creator` as the issuer. Empty when the row can be
// stored, else every reason it cannot, joined by "；".
QString ReadReceiptRow(const QStringList& cells, int capitalStyle, const QString& creator,
                       TReceiptMain& receipt);

struct ImportRow {
    int row = 0; // the sheet row number the user sees
    QStringList cells;
};

// Sample: the example row the shipped workbook template carries, left in by mistake.
enum class ImportOutcome { Stored, Duplicate, Refused, Sample };

struct ImportRowResult {
    int row = 0;
    ImportOutcome outcome = ImportOutcome::Stored;
    QString reason; // for duplicates and refused rows
};

// total = stored + duplicates + refused + empty + samples.
struct ImportResult {
    int total = 0;
    int stored = 0;
    int duplicates = 0;
    int refused = 0;
    int empty = 0;                    // rows without any text, skipped
    int samples = 0;                  // the template's example row, skipped
    QList<ImportRowResult> notStored; // duplicates, refused rows and samples, in sheet order
    bool cancelled = false;           // nothing stored
    bool failed = false;              // the database failed: nothing stored
    QString error;                    // the engine's text; empty when the failure was shown already
};

// Called now and then with the steps done and the steps in all; false stops the import and stores
// nothing.
using ImportProgress = std::function<bool(int done, int steps)>;

// Checks every row, then stores the good ones in one transaction. A number already stored, or stored
// earlier in the same run, is a duplicate and stores nothing. The audit trail names `workbook` and the
// counts.
ImportResult ImportReceipts(const QList<ImportRow>& rows, int capitalStyle, const QString& creator,
                            const ImportProgress& progress = {}, const QString& workbook = {});

// "导入结果: 总数 N，成功 S，重复 D，有误 E", then "，空行 K" and "，示例行 M" when there were any; or
// what happened instead when nothing could be stored.
QString ImportResultText(const ImportResult& result);

// Whether a row is the example row of the workbook template, which is never imported.
bool IsImportSampleRow(const QStringList& cells);

// Writes the import workbook template (the header row and one example row) to `path`.
bool WriteImportTemplate(const QString& path, QString* error);
// Writes it to AppPaths::importTemplateFile() unless a file is there already.
bool EnsureImportTemplate(QString* error);
