#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QAbstractItemView;
class QWidget;
class TQuery;

// Replaces, in a window and the grid views passed, every caption that still reads a standard wording
// (row 1 of tb_Translate) by the wanted wording (row 2).
void ApplyTranslate(QWidget* window, const QList<QAbstractItemView*>& views = {});

// The windows that the single-text editor applies the texts to again after a save: the main window,
// the history list (with its list view) and the entry window. Any of them may be null.
void SetTranslatedWindows(QWidget* mainWindow, QWidget* listWindow, QAbstractItemView* listView,
                          QWidget* editWindow);
void ReapplyTranslateToMainWindows();

// Reads tb_Translate in row order, every column. A failure is shown in the error box and answers false.
bool ReadTranslateTable(TQuery& query);

// The text columns among a read of tb_Translate, in the table's order: every column after the key
// except the two pictures.
QStringList TranslateTextColumns(const QStringList& columns);

// A column name of tb_Translate written for a statement ("[Payer]"), or empty when the name cannot be
// written safely. Only names taken from the table's own column list may be passed.
QString TranslateColumnSql(const QString& column);
