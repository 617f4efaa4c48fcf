/*
 * Draws a label whose text can shrink to fit its box and turns left clicks, double clicks and
 * activation keys into two signals. In shrink mode, painting asks for a fitted pixel size, found
 * by measuring the text with the same area and flags that later draw it. The size hints use the
 * full-size font instead, so the layout settles the box first and the font follows.
 */
#include "forms/entry/ClickLabel.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

ClickLabel::ClickLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setCursor(Qt::PointingHandCursor);
}

void ClickLabel::setKeyAction(KeyAction action) {
    m_keyAction = action;
    setFocusPolicy(action == KeyAction::None ? Qt::NoFocus : Qt::StrongFocus);
}

void ClickLabel::setShrinkToFit(bool on, int minimumPixelSize, bool claimTextWidth) {
    m_shrink = on;
    m_minimumPixelSize = minimumPixelSize;
    m_claimTextWidth = claimTextWidth;
    // Ignored makes the layout disregard the hinted width, so the text's width counts only when it
    // is claimed.
    setSizePolicy(on && !claimTextWidth ? QSizePolicy::Ignored : QSizePolicy::Preferred,
                  sizePolicy().verticalPolicy());
    updateGeometry();
    update();
}

int ClickLabel::textFlags() const {
    return int(alignment()) | Qt::TextWrapAnywhere;
}

bool ClickLabel::fits(int pixelSize) const {
    QFont f = font();
    f.setPixelSize(pixelSize);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const QRect need = QFontMetrics(f).boundingRect(area, textFlags(), text());
    return need.width() <= area.width() && need.height() <= area.height();
}

int ClickLabel::fittedPixelSize() const {
    const int base = font().pixelSize() > 0 ? font().pixelSize() : QFontInfo(font()).pixelSize();
    if (!m_shrink || text().isEmpty())
        return base;
    int size = base;
    // Tries one pixel less each time and stops at the minimum even if the text still does not fit.
    // From 20 with a minimum of 10, text that first fits at 14 ends at 14.
    while (size > m_minimumPixelSize && !fits(size))
        --size;
    return size;
}

QSize ClickLabel::sizeHint() const {
    if (!m_shrink)
        return QLabel::sizeHint();
    // Height for one line of the full-size font.
    const QFontMetrics fm(font());
    const int width = m_claimTextWidth ? fm.horizontalAdvance(text()) + 4 : fm.averageCharWidth() * 4;
    return QSize(width + 2 * (frameWidth() + margin()), fm.height() + 2 * (frameWidth() + margin()));
}

QSize ClickLabel::minimumSizeHint() const {
    // Zero width lets the layout squeeze the label; the height stays at one full-size line.
    return m_shrink ? QSize(0, sizeHint().height()) : QLabel::minimumSizeHint();
}

void ClickLabel::paintEvent(QPaintEvent* event) {
    if (!m_shrink) {
        QLabel::paintEvent(event);
    } else {
        QFrame::paintEvent(event);
        QPainter p(this);
        QFont f = font();
        f.setPixelSize(fittedPixelSize());
        p.setFont(f);
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
        const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
        p.drawText(area, textFlags(), text());
    }
    if (hasFocus()) {
        QPainter p(this);
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = rect().adjusted(1, 1, -1, -1);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, this);
    }
}

void ClickLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    // A release outside the label cancels the click. A double click brings two releases, so
    // clicked is emitted around doubleClicked as well.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && isEnabled())
        emit clicked();
}

void ClickLabel::mouseDoubleClickEvent(QMouseEvent* event) {
    QLabel::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton && isEnabled())
        emit doubleClicked();
}

void ClickLabel::keyPressEvent(QKeyEvent* event) {
    const bool activate =
        event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space;
    // Unused keys go to the base class, so a parent can still handle them.
    if (!activate || m_keyAction == KeyAction::None || !isEnabled()) {
        QLabel::keyPressEvent(event);
        return;
    }
    event->accept();
    if (m_keyAction == KeyAction::Click)
        emit clicked();
    else
        emit doubleClicked();
}
