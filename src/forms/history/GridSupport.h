#pragma once

#include "receipt/ReceiptSelection.h"
#include "storage/Database.h"

#include <functional>

#include <QList>
#include <QString>

class QComboBox;
class QWidget;
class CheckComboBox;
class DataGrid;
struct GridColumn;

// Grid routines shared by the history list and the statistics window.

// The receipt columns that the history list and the statistics window show, with the tick column first
// when asked for, set on the grid together with the key, the footer's count and total, and the red
// status of void receipts (found by the field, whatever its caption reads). Widths differ a little
// between the two windows, as their users have always had them.
struct ReceiptGridWidths {
    int receiptDate = 180;
    int reason2 = 150;
};
void SetUpReceiptGrid(DataGrid* grid, bool tickColumn, const ReceiptGridWidths& widths = {});
// Those receipt columns alone, in their order, without the tick column (names and captions of a receipt's
// fields wherever a receipt is shown field by field).
QList<GridColumn> ReceiptGridColumns(const ReceiptGridWidths& widths = {});

// Binds the view to the statement. A failing statement is shown by the grid under "BindcxGrid" and the
// view keeps what it showed; answers whether the statement ran.
bool BindcxGrid(DataGrid* view, const QString& sql, const SqlParams& params = {});
// After a click on a cell: CurrentReceipt.Id becomes the focused row's key ("0" for an empty grid),
// and a click in the tick column flips that row's tick.
void GetcxGridId(DataGrid* view, const QString& clickedField);
// CurrentReceipt.Ids: the keys of every ticked row in loading order, hidden rows included, joined by ",".
// Returns those keys.
QList<qint64> GetcxGridIds(DataGrid* view);
// The ticked rows as a selection, without listing them when every row but some is ticked. Sets
// CurrentReceipt.Ids as GetcxGridIds does for a selection of up to a few hundred keys, else clears it.
ReceiptSelection GetcxGridSelection(DataGrid* view);
// Layout files Data/Grid/<view name>.ini: order, widths, visibility, sorting, grouping, summaries.
void SavecxGridStyle(const QList<DataGrid*>& views);
void RestorecxGridStyle(const QList<DataGrid*>& views);
void DeleteAllcxGridStyle();
// The name offered for an export: stem + "（导出日期yyyy-MM-dd）.xls".
QString ExportFileName(const QString& stem);
// Asks for a file name (starting in the folder used last, else the documents folder) and writes every
// row the grid shows, its visible columns in their order, to an Excel workbook (.xls, or .xlsx when
// chosen) whose sheets are named after the list (`sheet`, or else `stem`); then says where it went,
// offering 打开 (when `openAfterwards`) and 打开所在文件夹.
void ExportcxGrid(const QString& stem, DataGrid* grid, bool openAfterwards, QWidget* parent = nullptr,
                  const QString& sheet = {});
// The writing part of the export, without dialogs: the rows are read and written on the grid's worker
// thread while this one waits, handling events, until the file is written. False with *error set when
// it failed or was cancelled (`progress`, asked every tenth of a second with the rows written so far,
// answers false to cancel).
bool ExportGridToFile(DataGrid* grid, const QString& path, const QString& sheet, QString* error,
                      const std::function<bool(qint64 rows)>& progress = {});

// Drop-down routines: fill a list from a query or from one column of a table, choose a value.
// Failures are shown under their own name ("BindComboBox", "SetComboBox") and give 0 rows.
int BindComboBox(QComboBox* list, const QString& sql, const QString& field);
int BindComboBox(CheckComboBox* list, const QString& sql, const QString& field);
void SetComboBox(QComboBox* list, const QString& value);
// table and column must be names of ours.
void BindTableComboBox(const QString& table, const QString& column, QComboBox* list);
void BindTableCheckComboBox(const QString& table, const QString& column, CheckComboBox* list);
void BindBaseDataComboBox(const QString& table, QComboBox* list);
void BindBaseDataCheckComboBox(const QString& table, CheckComboBox* list);
