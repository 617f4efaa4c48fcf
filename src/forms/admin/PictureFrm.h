#pragma once

#include "toolkit/widgets/BaseFrm.h"

#include <QByteArray>
#include <QImage>
#include <QString>

class QFormLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// Reads the bytes of a picture file (JPEG, PNG or any format Qt reads) into the image and the JPEG
// bytes that are stored: JPEG bytes are kept as they are, anything else is encoded as JPEG on a white
// ground, because the report templates read the picture columns as JPEG. A picture larger than a
// receipt can print (a phone photo) is read scaled down to MaxPictureSide on its long side and stored
// at that size. False when the bytes are no readable picture; *tooLarge then says whether it was its
// size.
inline constexpr int MaxPictureSide = 2000;
bool ReadPictureAsJpeg(const QByteArray& bytes, QImage* image, QByteArray* jpeg, bool* tooLarge = nullptr);
QByteArray EncodeJpeg(const QImage& image);

// The common window of the two pictures of tb_Translate (the logo and the QR code): each shows,
// stores and deletes its own picture column in every row of the table and leaves the other alone.
class TfrmPicture : public TfrmBase {
    Q_OBJECT
public:
    // column: our own name of the picture column; it is also the statement's parameter name.
    TfrmPicture(const QString& column, const QString& caption, QWidget* parent = nullptr);

    const QString Column;
    // The JPEG bytes of the picture the box shows, which 保存 stores; empty when none is shown.
    const QByteArray& picture() const { return FPicture; }

    QGroupBox* dxLayoutGroupPreview = nullptr;
    QLabel* Image1 = nullptr;
    QGroupBox* dxLayoutGroupEdit = nullptr;
    QLineEdit* edtPic = nullptr;
    QPushButton* btnSelect = nullptr;
    QLabel* lblMsg = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnDelete = nullptr;

public slots:
    void btnSelectClick();
    void btnSaveClick();
    void btnDeleteClick();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Rows that a window adds to the edit frame go in above the outcome line.
    QFormLayout* editForm() const { return m_form; }
    void showPicture(const QImage& image, const QByteArray& jpeg);
    void clearPicture();

private:
    void FormShow();

    QFormLayout* m_form = nullptr;
    QByteArray FPicture;
    bool m_sized = false;
};
