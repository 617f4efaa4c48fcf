#pragma once

#include "app/BaseFrm.h"

// The receipt entry window (placeholder until the entry window lands).
class TfrmEdit : public TfrmBase {
    Q_OBJECT
public:
    explicit TfrmEdit(QWidget* parent = nullptr);
};
