/*
 * Declares a window of three password boxes, a message line and two buttons, in which btnEditClick
 * submits the change and shows its result.
 */
#pragma once

#include "toolkit/widgets/BaseFrm.h"

class QLabel;
class QLineEdit;
class QPushButton;

// Every user changes his or her own password here.
class TfrmEditPassword : public TfrmBase {
    Q_OBJECT
public:
    explicit TfrmEditPassword(QWidget* parent = nullptr);

    QLineEdit* edtOldPassword = nullptr;
    QLineEdit* edtNewPassword = nullptr;
    QLineEdit* edtConfPassword = nullptr;
    QLabel* lblMsg = nullptr;
    QPushButton* btnEdit = nullptr;
    QPushButton* btnClose = nullptr;

public slots:
    void btnEditClick();
};
