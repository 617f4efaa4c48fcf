#pragma once

#include "toolkit/widgets/BaseFrm.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

// 验证收据: a receipt's scanned or typed code, or a photo or scan of the paper, checked against this
// installation's key and book. Any logged-in user may check; nothing is changed.
class TfrmVerify : public TfrmBase {
    Q_OBJECT
public:
    explicit TfrmVerify(QWidget* parent = nullptr);

    QPlainTextEdit* edtCode = nullptr;
    QPushButton* btnOpenImage = nullptr;
    QPushButton* btnVerify = nullptr;
    QPushButton* btnClose = nullptr;
    QLabel* lblAnswer = nullptr;
    QLabel* lblDetails = nullptr;
    QLabel* lblFingerprint = nullptr;

    // Reads the picture on a worker (a 12-megapixel photo takes a moment), then checks its codes; the
    // signal tells a test that the answer is shown.
    void openImage(const QString& path);

public slots:
    void btnVerifyClick();
    void btnOpenImageClick();

signals:
    void imageChecked();

protected:
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void showFingerprint();
    void imageRead(const QString& path, const QStringList& codes, const QString& message);
    void setBusy(bool busy);
    QString m_folder; // where the last picture came from, for the next file dialog
};
