#pragma once

#include "forms/admin/PictureFrm.h"

class QLineEdit;
class QPushButton;

// A QR code of the text as a picture: 8 px per module and a quiet zone of 4 modules, so that it
// prints sharply. False with a Chinese reason when the text cannot be encoded (empty, too long).
bool MakeQRCodeImage(const QString& text, QImage* image, QString* error);

// The QR code printed on receipts (column QRCode of tb_Translate): chosen from a picture file, or
// made from a typed text or web address.
class TfrmQRCode : public TfrmPicture {
    Q_OBJECT
public:
    explicit TfrmQRCode(QWidget* parent = nullptr);

    QLineEdit* edtText = nullptr;
    QPushButton* btnMake = nullptr;

public slots:
    void btnMakeClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
