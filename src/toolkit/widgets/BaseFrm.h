#pragma once

#include <QDialog>

// The common window: a dialog that closes (hides) on Esc and presses its default button on Enter.
// The two windows embedded in the main window's tabs are built as embedded: Esc and Enter then do
// nothing of their own.
class TfrmBase : public QDialog {
    Q_OBJECT
public:
    explicit TfrmBase(QWidget* parent = nullptr);
    void setEmbedded(bool embedded);
    bool isEmbedded() const { return m_embedded; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool m_embedded = false;
};
