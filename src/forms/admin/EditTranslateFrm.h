#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// Edits the wanted wording of one interface text, opened by a double-click on a caption of the
// entry window. Not a TfrmBase: it handles Esc itself.
class TfrmEditTranslate : public QDialog {
    Q_OBJECT
public:
    explicit TfrmEditTranslate(QWidget* parent = nullptr);

    // Puts a caption and the name of its text column into the window and shows it without blocking.
    void editText(const QString& fieldName, const QString& text);

    QPlainTextEdit* Memo1 = nullptr;
    QLabel* lblMsg = nullptr;
    QLabel* lblField = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnClose = nullptr;

public slots:
    void btnSaveClick();
    void btnCloseClick();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FormShow();
    void FormKeyDown(QKeyEvent* event);
};
