/*
 * Checks receipt codes and shows the answer, with details and the installation's fingerprint
 * below. Codes typed or dropped as text go from the box straight to btnVerifyClick. A picture goes
 * through openImage, which scans it on a worker thread, and then imageRead, which puts the codes
 * found into the same box and calls btnVerifyClick. Both ways therefore share one check and one
 * set of labels. setBusy brackets the scan: openImage turns it on and imageRead turns it off on
 * both of its ways out.
 */
#include "forms/admin/VerifyFrm.h"

#include "receipt/ReceiptVerification.h"
#include "toolkit/scan/CodeScan.h"
#include "toolkit/widgets/WidgetServices.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QThread>
#include <QVBoxLayout>

#include <memory>

namespace {

// The first local file among what is dragged onto the window, if any.
QString droppedFile(const QMimeData* mime) {
    // Gives an empty string when there is no file, which dropEvent takes as the sign to try the
    // dragged text.
    if (!mime || !mime->hasUrls())
        return {};
    // isFile() passes over folders and paths that do not exist, so a later entry in the drag can
    // still be chosen.
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile())
            return url.toLocalFile();
    return {};
}

} // namespace

TfrmVerify::TfrmVerify(QWidget* parent) : TfrmBase(parent) {
    setObjectName(QStringLiteral("frmVerify"));
    setWindowTitle(QStringLiteral("验证收据"));
    resize(600, 560);

    auto* caption = new QLabel(QStringLiteral("防伪码(&M)："), this);
    edtCode = new QPlainTextEdit(this);
    edtCode->setObjectName(QStringLiteral("edtCode"));
    edtCode->setPlaceholderText(
        QStringLiteral("扫描收据上的二维码，或把防伪码文字粘贴到这里；也可以打开收据的照片或扫描件"));
    edtCode->setTabChangesFocus(true);
    edtCode->setAccessibleName(QStringLiteral("防伪码"));
    edtCode->setMaximumHeight(90);
    caption->setBuddy(edtCode);
    // A photo dropped on the box is opened as a picture by the window, not pasted as its file name.
    edtCode->setAcceptDrops(false);
    setAcceptDrops(true);

    btnOpenImage = new QPushButton(QStringLiteral("打开图片(&O)…"), this);
    btnOpenImage->setObjectName(QStringLiteral("btnOpenImage"));
    // In a dialog, a focused auto-default button takes over the Enter key; with this off here and
    // on 关闭, Enter stays with 验证.
    btnOpenImage->setAutoDefault(false);
    btnOpenImage->setToolTip(QStringLiteral("打开收据的照片或扫描件（PNG、JPEG），读出其中的二维码并验证"));

    btnVerify = new QPushButton(QStringLiteral("验证"), this);
    btnVerify->setObjectName(QStringLiteral("btnVerify"));
    btnVerify->setDefault(true);
    btnClose = new QPushButton(QStringLiteral("关闭"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setAutoDefault(false);

    lblAnswer = new QLabel(this);
    lblAnswer->setObjectName(QStringLiteral("lblAnswer"));
    // A label is read out by its text; the description says what the text is.
    lblAnswer->setAccessibleDescription(QStringLiteral("验证结果"));
    QFont large = lblAnswer->font();
    // Scaled from the label's own font so it follows the system's text size: a 10-point font gives
    // a 22-point answer.
    large.setPointSizeF(large.pointSizeF() * 2.2);
    large.setBold(true);
    lblAnswer->setFont(large);
    lblDetails = new QLabel(this);
    lblDetails->setObjectName(QStringLiteral("lblDetails"));
    lblDetails->setAccessibleDescription(QStringLiteral("详细信息"));
    lblDetails->setWordWrap(true);
    lblDetails->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblDetails->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblFingerprint = new QLabel(this);
    lblFingerprint->setObjectName(QStringLiteral("lblFingerprint"));
    lblFingerprint->setAccessibleDescription(QStringLiteral("本单位指纹"));
    lblFingerprint->setWordWrap(true);
    lblFingerprint->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnOpenImage);
    buttons->addStretch();
    buttons->addWidget(btnVerify);
    buttons->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(caption);
    layout->addWidget(edtCode);
    layout->addLayout(buttons);
    layout->addWidget(lblAnswer);
    // A page of receipts or a changed one has many lines: they scroll, the code box keeps its room.
    auto* details = new QScrollArea(this);
    details->setWidget(lblDetails);
    details->setWidgetResizable(true);
    details->setFrameShape(QFrame::NoFrame);
    layout->addWidget(details, 1);
    layout->addWidget(lblFingerprint);

    connect(btnVerify, &QPushButton::clicked, this, &TfrmVerify::btnVerifyClick);
    connect(btnOpenImage, &QPushButton::clicked, this, &TfrmVerify::btnOpenImageClick);
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
}

void TfrmVerify::showEvent(QShowEvent* event) {
    TfrmBase::showEvent(event);
    // Read at each showing, not once in the constructor, because the fingerprint may come into
    // being while the program runs.
    showFingerprint();
    edtCode->setFocus();
}

void TfrmVerify::showFingerprint() {
    const Read<QString> fp = ReceiptVerification::publishedFingerprint();
    // A failed read and an empty value are different answers: the first shows the error, the
    // second says that no fingerprint exists yet.
    if (!fp.ok())
        lblFingerprint->setText(QStringLiteral("本单位指纹：无法读取（%1）").arg(fp.outcome.message));
    else if (fp.value.isEmpty())
        lblFingerprint->setText(QStringLiteral("本单位指纹：尚未生成（打印第一张收据时生成）"));
    else
        lblFingerprint->setText(QStringLiteral("本单位指纹（可公布，供他人核对）：%1").arg(fp.value));
}

// Checks the codes found in the box one after another and collects the results before a label
// changes, so the answer covers the whole set.
void TfrmVerify::btnVerifyClick() {
    QStringList codes = ReceiptSignature::codesInText(edtCode->toPlainText());
    // With no code in the text, one empty code is checked instead, so the wording comes from the
    // same check and results.first() below has an element to return.
    if (codes.isEmpty())
        codes << QString();
    QList<ReceiptVerification::Result> results;
    for (const QString& code : std::as_const(codes)) {
        const Read<ReceiptVerification::Result> read = ReceiptVerification::check(code);
        // One failed read ends the whole check, and results already collected are dropped. The
        // message speaks of the receipt book, so the failure is not taken for a verdict on the
        // receipt.
        if (!read.ok()) {
            lblAnswer->setStyleSheet(QStringLiteral("color: #c00000;"));
            lblAnswer->setText(QStringLiteral("无法验证"));
            lblDetails->setText(QStringLiteral("读取收据簿失败：") + read.outcome.message);
            return;
        }
        results << read.value;
    }
    // Green needs all results to be genuine. With three codes of which two are genuine, both flags
    // end false: the answer is red and says that the 3 results differ. Three that fail in the same
    // way keep allSame true and show that answer with the count, still in red.
    bool allGenuine = true, allSame = true;
    for (const ReceiptVerification::Result& r : std::as_const(results)) {
        allGenuine = allGenuine && r.answer == ReceiptVerification::Answer::Genuine;
        allSame = allSame && r.answer == results.first().answer;
    }
    lblAnswer->setStyleSheet(allGenuine ? QStringLiteral("color: #1a7f37;")
                                        : QStringLiteral("color: #c00000;"));
    if (results.size() == 1) {
        lblAnswer->setText(ReceiptVerification::answerText(results.first().answer));
        lblDetails->setText(results.first().details);
        return;
    }
    // Several receipts at once (a page of them photographed): each answered, numbered as they were read.
    lblAnswer->setText(allSame ? QStringLiteral("%1（共 %2 张）")
                                     .arg(ReceiptVerification::answerText(results.first().answer))
                                     .arg(results.size())
                               : QStringLiteral("%1 张收据的结果不同").arg(results.size()));
    QStringList parts;
    // The number is filled in first, then answer and details in a single arg() call, so a percent
    // sign followed by a digit in the answer is not taken for a place to fill. The index starts at
    // 0 and the shown number at 1.
    for (int i = 0; i < results.size(); ++i)
        parts << QStringLiteral("第 %1 张：%2\n%3")
                     .arg(i + 1)
                     .arg(ReceiptVerification::answerText(results[i].answer), results[i].details);
    lblDetails->setText(parts.join(QStringLiteral("\n\n")));
}

void TfrmVerify::btnOpenImageClick() {
    const QString folder = m_folder.isEmpty() ? QDir::homePath() : m_folder;
    const QString path = FileDialogs().openFileName(this, QStringLiteral("选择收据的照片或扫描件"), folder,
                                                    {CodeScan::fileFilter()});
    if (!path.isEmpty())
        openImage(path);
}

void TfrmVerify::openImage(const QString& path) {
    // Remembered before the scan, so the next file dialog starts in this folder even if the
    // picture holds no code. Dropped pictures count too.
    m_folder = QFileInfo(path).absolutePath();
    setBusy(true);
    lblAnswer->setStyleSheet(QString());
    lblAnswer->setText(QStringLiteral("正在读取图片…"));
    lblDetails->setText(QDir::toNativeSeparators(path));
    // Shared by the worker's function and the finished handler, so the result outlives whichever
    // goes first. No lock is needed: the worker writes it before finished is emitted, and the
    // window reads it afterwards.
    auto result = std::make_shared<CodeScan::Result>();
    QThread* worker = QThread::create([path, result] { *result = CodeScan::scanFile(path); });
    // The thread removes itself; a window closed meanwhile no longer hears of it.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    // Naming the window as context makes the handler run on the window's thread, where labels may
    // be touched.
    connect(worker, &QThread::finished, this,
            [this, path, result] { imageRead(path, result->codes, result->message); });
    worker->start();
}

// Ends what openImage began. Both ways out lift the busy state first and emit imageChecked last,
// when the labels are final.
void TfrmVerify::imageRead(const QString& path, const QStringList& codes, const QString& message) {
    setBusy(false);
    if (codes.isEmpty()) {
        // The box would otherwise still show the code of the picture before, as if it were this one's.
        edtCode->clear();
        lblAnswer->setStyleSheet(QStringLiteral("color: #c00000;"));
        lblAnswer->setText(ReceiptVerification::answerText(ReceiptVerification::Answer::Unreadable));
        lblDetails->setText(QStringLiteral("%1\n图片：%2").arg(message, QDir::toNativeSeparators(path)));
        emit imageChecked();
        return;
    }
    // The codes are written one to a line into the box, because btnVerifyClick takes its input
    // from there.
    edtCode->setPlainText(ReceiptSignature::receiptCodesAmong(codes).join(u'\n'));
    btnVerifyClick();
    // Must follow btnVerifyClick, which replaces the details text. The picture's path is added
    // below whatever it left there, a read failure included.
    lblDetails->setText(
        QStringLiteral("%1\n\n图片：%2").arg(lblDetails->text(), QDir::toNativeSeparators(path)));
    emit imageChecked();
}

// The box turns read-only instead of disabled, so its text can still be selected. 关闭 stays
// enabled: the window can be closed during a scan.
void TfrmVerify::setBusy(bool busy) {
    btnOpenImage->setEnabled(!busy);
    btnVerify->setEnabled(!busy);
    edtCode->setReadOnly(busy);
    if (busy)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

void TfrmVerify::dragEnterEvent(QDragEnterEvent* event) {
    // The button's enabled state doubles as the busy flag, so nothing can be dropped while a
    // picture is being read. If setBusy stops disabling this button, a second scan could start
    // over the first.
    if (btnOpenImage->isEnabled() &&
        (!droppedFile(event->mimeData()).isEmpty() || event->mimeData()->hasText()))
        event->acceptProposedAction();
}

void TfrmVerify::dropEvent(QDropEvent* event) {
    const QString file = droppedFile(event->mimeData());
    // The file is tried before the text because Qt also reports text for a list of URLs; the other
    // way round, a photo's address would land in the box as if it were a code.
    if (!file.isEmpty()) {
        event->acceptProposedAction();
        openImage(file);
    } else if (event->mimeData()->hasText()) {
        event->acceptProposedAction();
        edtCode->setPlainText(event->mimeData()->text());
        btnVerifyClick();
    }
}
