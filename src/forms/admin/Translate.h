#pragma once

#include <QList>
#include <QString>

class QAbstractItemView;
class QWidget;

// Replaces, in a window and the grid views passed, every caption that still reads a standard wording
// (row 1 of tb_Translate) by the wanted wording (row 2).
void ApplyTranslate(QWidget* window, const QList<QAbstractItemView*>& views = {});

// The windows that the single-text editor applies the texts to again after a save: the main window,
// the history list (with its list view) and the entry window. Any of them may be null.
void SetTranslatedWindows(QWidget* mainWindow, QWidget* listWindow, QAbstractItemView* listView,
                          QWidget* editWindow);
void ReapplyTranslateToMainWindows();
