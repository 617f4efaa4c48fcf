/*
 * Lets the user choose, preview, store and remove one picture kept in a column of the interface
 * texts. Chosen files and stored bytes both pass through ReadPictureAsJpeg, which limits the size
 * and yields an image for the preview plus JPEG bytes for storage. showPicture and clearPicture
 * keep FPicture and the preview in step, and btnSaveClick stores what FPicture holds. Choosing a
 * file therefore changes nothing in storage until it is saved.
 */
#include "forms/admin/PictureFrm.h"

#include "forms/admin/AdminGrid.h"
#include "forms/admin/Translate.h"
#include "receipt/InterfaceTexts.h"
#include "storage/Clock.h"
#include "toolkit/widgets/WidgetServices.h"

#include <QBuffer>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// In pixels; showPicture takes 4 off each side, leaving 396 by 256 for the picture.
const QSize PictureBoxSize(400, 260);

} // namespace

// Draws the image on white and encodes that at quality 95. An empty result means that writing
// failed, which the caller must test.
QByteArray EncodeJpeg(const QImage& image) {
    // JPEG has no transparency: a transparent PNG would otherwise turn black where it is clear.
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    {
        // The inner scope ends the painter before flat is encoded.
        QPainter p(&flat);
        p.drawImage(0, 0, image);
    }
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(95);
    return writer.write(flat) ? out : QByteArray();
}

// Fills image and jpeg on success and leaves both untouched on failure. tooLarge may be null;
// otherwise it is reset first, so it is meaningful after either result.
bool ReadPictureAsJpeg(const QByteArray& bytes, QImage* image, QByteArray* jpeg, bool* tooLarge) {
    if (tooLarge)
        *tooLarge = false;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // A phone's photo is turned by its orientation tag; the copy stored loses the tag, so it is read
    // turned already.
    reader.setAutoTransform(true);
    const QByteArray format = reader.format();
    // Read before decoding, as the scaling has to be set before read(). An invalid size means no
    // scaling. Taking the longer side keeps the limit right for pictures that are turned as well:
    // with a limit of 2000, 8000 by 6000 would be read as 2000 by 1500.
    const QSize size = reader.size();
    // Read at the size a receipt can print, which also keeps a 48-megapixel photo's memory small:
    // the JPEG decoder scales while it decodes.
    const bool scaled = size.isValid() && qMax(size.width(), size.height()) > MaxPictureSide;
    if (scaled)
        reader.setScaledSize(size.scaled(MaxPictureSide, MaxPictureSide, Qt::KeepAspectRatio));
    QImage read = reader.read();
    // A picture over the limit that can't be read even scaled down is reported as too large; a
    // smaller one counts as unreadable.
    if (read.isNull()) {
        if (tooLarge)
            *tooLarge = scaled;
        return false;
    }
    // A JPEG within the limit is kept byte for byte, which avoids a second lossy compression. A
    // PNG, or anything scaled down, is encoded anew.
    QByteArray stored = format == "jpeg" && !scaled ? bytes : EncodeJpeg(read);
    if (stored.isEmpty())
        return false;
    *image = std::move(read);
    *jpeg = std::move(stored);
    return true;
}

// The column is fixed for the life of the window, and loading, saving and deleting all use it. The
// window's size is left open here and set on the first show.
TfrmPicture::TfrmPicture(const QString& columnName, const QString& caption, QWidget* parent)
    : TfrmBase(parent), Column(columnName) {
    setWindowTitle(caption);

    dxLayoutGroupPreview = new QGroupBox(QStringLiteral("预览"), this);
    dxLayoutGroupPreview->setObjectName(QStringLiteral("dxLayoutGroupPreview"));
    Image1 = new QLabel(dxLayoutGroupPreview);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setFixedSize(PictureBoxSize);
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setFrameShape(QFrame::StyledPanel);
    Image1->setBackgroundRole(QPalette::Base);
    Image1->setAutoFillBackground(true);
    Image1->setCursor(Qt::PointingHandCursor);
    Image1->setAccessibleName(QStringLiteral("预览图片"));
    Image1->setToolTip(QStringLiteral("点击选择图片"));
    // A QLabel has no clicked signal, so eventFilter watches for the mouse.
    Image1->installEventFilter(this);
    auto* preview = new QVBoxLayout(dxLayoutGroupPreview);
    preview->addWidget(Image1, 0, Qt::AlignCenter);

    dxLayoutGroupEdit = new QGroupBox(QStringLiteral("编辑"), this);
    dxLayoutGroupEdit->setObjectName(QStringLiteral("dxLayoutGroupEdit"));
    edtPic = new QLineEdit(dxLayoutGroupEdit);
    edtPic->setObjectName(QStringLiteral("edtPic"));
    edtPic->setReadOnly(true);
    btnSelect = new QPushButton(dxLayoutGroupEdit);
    btnSelect->setObjectName(QStringLiteral("btnSelect"));
    btnSelect->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    btnSelect->setAccessibleName(QStringLiteral("选择图片"));
    btnSelect->setToolTip(QStringLiteral("选择图片"));
    btnSelect->setAutoDefault(false);
    lblMsg = NewMessageLine(dxLayoutGroupEdit);
    btnSave = new QPushButton(QStringLiteral("保存"), dxLayoutGroupEdit);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnSave->setDefault(true);
    btnSave->setMinimumWidth(72);
    btnDelete = new QPushButton(QStringLiteral("删除"), dxLayoutGroupEdit);
    btnDelete->setObjectName(QStringLiteral("btnDelete"));
    btnDelete->setAutoDefault(false);
    btnDelete->setMinimumWidth(72);

    // Kept as a member, so rows can still be added after this constructor has run.
    m_form = new QFormLayout;
    auto* picLabel = new QLabel(QStringLiteral("图片"), dxLayoutGroupEdit);
    picLabel->setBuddy(edtPic);
    edtPic->setAccessibleName(picLabel->text());
    auto* picRow = new QHBoxLayout;
    picRow->addWidget(edtPic, 1);
    picRow->addWidget(btnSelect);
    m_form->addRow(picLabel, picRow);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnSave);
    buttons->addWidget(btnDelete);
    auto* edit = new QVBoxLayout(dxLayoutGroupEdit);
    edit->addLayout(m_form);
    edit->addWidget(lblMsg);
    edit->addLayout(buttons);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(dxLayoutGroupPreview);
    layout->addWidget(dxLayoutGroupEdit);

    // The path box is read-only: the first thing to do in the window is choosing a picture.
    btnSelect->setFocus();

    connect(btnSelect, &QPushButton::clicked, this, &TfrmPicture::btnSelectClick);
    connect(btnSave, &QPushButton::clicked, this, &TfrmPicture::btnSaveClick);
    connect(btnDelete, &QPushButton::clicked, this, &TfrmPicture::btnDeleteClick);
}

void TfrmPicture::showEvent(QShowEvent* event) {
    // Fixed at the size the rows need, once the window has added its own rows.
    if (!m_sized) {
        m_sized = true;
        setFixedSize(sizeHint());
    }
    TfrmBase::showEvent(event);
    FormShow();
}

// Releasing the left button on the preview does the same as btnSelect, and the event ends there.
// Other events go to the base class.
bool TfrmPicture::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Image1 && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        btnSelectClick();
        return true;
    }
    return TfrmBase::eventFilter(watched, event);
}

// Keeps the full JPEG for saving and scales just the preview, so the box size never affects what
// is stored.
void TfrmPicture::showPicture(const QImage& image, const QByteArray& jpeg) {
    FPicture = jpeg;
    // Scaled into the box with its proportions kept, so that a logo is not shown stretched.
    QImage shown = image;
    // Smaller pictures are shown at their own size. An 800 by 800 picture exceeds 396 by 256 and
    // is shown at 256 by 256.
    if (image.width() > Image1->width() - 4 || image.height() > Image1->height() - 4)
        shown = image.scaled(Image1->size() - QSize(4, 4), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    Image1->setPixmap(QPixmap::fromImage(shown));
}

// With FPicture empty, btnSaveClick asks for a picture instead of storing one.
void TfrmPicture::clearPicture() {
    FPicture.clear();
    Image1->clear();
}

void TfrmPicture::FormShow() {
    ApplyTranslate(this);
    const Read<QByteArray> stored = InterfaceTexts::picture(Column);
    // When the read fails, the preview and FPicture stay as they were, so a failure is not
    // mistaken for an empty column.
    if (!stored.ok()) {
        ShowOutcome(stored.outcome, QString());
        return;
    }
    QImage image;
    QByteArray jpeg;
    // A stored value that is no readable picture shows as none rather than failing.
    if (stored.value.isNull() || !ReadPictureAsJpeg(stored.value, &image, &jpeg))
        clearPicture();
    else
        showPicture(image, jpeg);
}

// Reads into local variables and takes them over at the end, so cancelling or choosing an
// unreadable file leaves the former picture ready to save.
void TfrmPicture::btnSelectClick() {
    const QString current = edtPic->text();
    // The dialog starts in the folder of the last picture chosen, or in the home folder the first
    // time.
    const QString folder = current.isEmpty() ? QDir::homePath() : QFileInfo(current).absolutePath();
    const QString file = FileDialogs().openFileName(this, QStringLiteral("选择图片"), folder,
                                                    {QStringLiteral("图片文件 (*.jpg *.jpeg *.png)")});
    if (file.isEmpty())
        return;
    if (!QFileInfo(file).isFile()) {
        lblMsg->setText(QStringLiteral("提示: 图片不存在"));
        return;
    }
    QFile f(file);
    QImage image;
    QByteArray jpeg;
    bool tooLarge = false;
    // If the file can't be opened, the second test is skipped and tooLarge stays false, which
    // gives the "unreadable" message.
    if (!f.open(QIODevice::ReadOnly) || !ReadPictureAsJpeg(f.readAll(), &image, &jpeg, &tooLarge)) {
        lblMsg->setText(tooLarge ? QStringLiteral("提示: 图片太大") : QStringLiteral("提示: 图片无法读取"));
        return;
    }
    edtPic->setText(QDir::toNativeSeparators(file));
    showPicture(image, jpeg);
    lblMsg->setText(QStringLiteral("提示"));
}

void TfrmPicture::btnSaveClick() {
    // FormShow fills FPicture too, so saving without a new choice writes the loaded picture again.
    if (FPicture.isEmpty()) {
        lblMsg->setText(QStringLiteral("提示: 请选择图片"));
        return;
    }
    const QString said = TellOutcome(InterfaceTexts::storePicture(Column, FPicture),
                                     QStringLiteral("保存成功"), QStringLiteral("保存失败"));
    lblMsg->setText(QStringLiteral("提示: ") + said + u' ' + Now().toString(QString::fromLatin1(TimeFormat)));
}

void TfrmPicture::btnDeleteClick() {
    const Outcome outcome = InterfaceTexts::removePicture(Column);
    // The preview is emptied after a successful removal only; otherwise it would show none while
    // the picture is still stored.
    if (outcome.ok())
        clearPicture();
    lblMsg->setText(QStringLiteral("提示: ") +
                    TellOutcome(outcome, QStringLiteral("删除成功"), QStringLiteral("删除失败")));
}
