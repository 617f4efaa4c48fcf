#pragma once

#include <QLabel>

// A caption that reacts to the mouse: the receipt face's labels open editors on a click or a
// double click. With a key action it also takes focus with Tab and acts on Enter or Space, so that
// what the mouse opens can be reached from the keyboard too.
class ClickLabel : public QLabel {
    Q_OBJECT
public:
    enum class KeyAction { None, Click, DoubleClick };

    explicit ClickLabel(const QString& text, QWidget* parent = nullptr);

    void setKeyAction(KeyAction action);
    KeyAction keyAction() const { return m_keyAction; }

    // The text wraps (inside a word too, for long numbers) and its font shrinks until it fits the
    // label, so a long text is never cut off. The label asks the layout for its text's width when
    // `claimTextWidth`, and otherwise takes what it is given without pushing its neighbours aside.
    void setShrinkToFit(bool on, int minimumPixelSize = 9, bool claimTextWidth = false);
    // The pixel size the text is drawn with now (the font's own size unless shrunk).
    int fittedPixelSize() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void clicked();
    void doubleClicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int textFlags() const;
    bool fits(int pixelSize) const;

    KeyAction m_keyAction = KeyAction::None;
    bool m_shrink = false;
    bool m_claimTextWidth = false;
    int m_minimumPixelSize = 9;
};
