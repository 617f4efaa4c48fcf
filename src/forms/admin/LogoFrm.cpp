/*
 * Binds the general picture window to the column Logo.
 */
#include "forms/admin/LogoFrm.h"

TfrmLogo::TfrmLogo(QWidget* parent)
    : TfrmPicture(QStringLiteral("Logo"), QStringLiteral("设置 Logo"), parent) {
    setObjectName(QStringLiteral("frmLogo"));
}
