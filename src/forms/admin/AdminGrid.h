#pragma once

#include "receipt/Outcome.h"

#include <QList>
#include <QString>

class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;
class QWidget;

// The string grids of the administration windows: a header row, rows 30 px high, whole rows
// selected, columns resizable, a click on a header sorts. Cells are read-only.
QTableWidget* NewAdminGrid(const QStringList& headers, QWidget* parent);
QTableWidgetItem* ReadOnlyItem(const QString& text, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter);
// A running number that sorts as a number.
QTableWidgetItem* NumberItem(int number);

// A masked password box.
QLineEdit* NewPasswordBox(const char* objectName, QWidget* parent);
// The red outcome line of an administration window ("提示: …").
QLabel* NewMessageLine(QWidget* parent);
// A button of an administration window's button row (never pressed by Enter unless made default).
QPushButton* NewAdminButton(const QString& caption, const char* objectName, QWidget* parent);
// The edit group of a list window: its fields, the message line under them, the buttons centred below.
void LayOutAdminEditGroup(QWidget* group, QLayout* fields, QLabel* message,
                          const QList<QPushButton*>& buttons);

// The words for an outcome on a window's message line: doneText when what was asked for holds, a
// refusal in its own words (failedText when it has none), failedText for a failure of the database,
// which is also shown in the error box with the engine's reason: the one box for that failure.
QString TellOutcome(const Outcome& outcome, const QString& doneText, const QString& failedText);
