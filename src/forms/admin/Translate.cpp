#include "forms/admin/Translate.h"

void ApplyTranslate(QWidget*, const QList<QAbstractItemView*>&) {}
void SetTranslatedWindows(QWidget*, QWidget*, QAbstractItemView*, QWidget*) {}
void ReapplyTranslateToMainWindows() {}
