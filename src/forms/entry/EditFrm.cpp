#include "forms/entry/EditFrm.h"

TfrmEdit::TfrmEdit(QWidget* parent) : TfrmBase(parent) { setObjectName(QStringLiteral("frmEdit")); }
