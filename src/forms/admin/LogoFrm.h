#pragma once

#include "forms/admin/PictureFrm.h"

// The logo printed on receipts (column Logo of tb_Translate).
class TfrmLogo : public TfrmPicture {
    Q_OBJECT
public:
    explicit TfrmLogo(QWidget* parent = nullptr);
};
