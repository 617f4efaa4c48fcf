/*
 * Implements a combo box whose popup rows are ticked rather than chosen. The ticks live in the
 * item model, while text() returns either the joined ticked texts or a stored string kept word for
 * word. Clicks and the space key are caught in an event filter and change the model, whose
 * dataChanged signal drops the stored string. Changes made by code raise m_settingChecks first, so
 * that the same signal is not taken for the user's. Both ways end in refresh(), which repaints,
 * tells assistive tools and emits textChanged when the text differs from the last one.
 */
#include "toolkit/widgets/CheckComboBox.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QStylePainter>
#include <QStyledItemDelegate>

namespace {

// QComboBox's own accessible object reports the current item as name and value, which here is only
// the row under the popup's cursor. This one answers the caller's accessibleName and what the box shows,
// also as read-only text so that tools which read texts see the ticked entries.
class CheckComboBoxAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit CheckComboBoxAccessible(CheckComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    CheckComboBox* box() const { return static_cast<CheckComboBox*>(widget()); }

    // Qt finds the extra interfaces of an accessible object through this call, so without the text
    // branch the read-only text would stay invisible to tools.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Name:
            // A box without an accessibleName is named by its shown text, so it is not left
            // nameless.
            return box()->accessibleName().isEmpty() ? box()->displayText() : box()->accessibleName();
        case QAccessible::Value:
            return box()->displayText();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    // The single child is the popup's list view, through which tools reach the rows; indexOfChild
    // must agree with child() on index 0.
    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 ? QAccessible::queryAccessibleInterface(box()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && child->object() == box()->view() ? 0 : -1;
    }

    QStringList actionNames() const override {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (name == showMenuAction() || name == pressAction()) {
            // Both actions toggle the popup: it closes when its list is visible and opens
            // otherwise.
            if (box()->view()->isVisible())
                box()->hidePopup();
            else
                box()->showPopup();
            return;
        }
        QAccessibleWidget::doAction(name);
    }

    QString text(int startOffset, int endOffset) const override {
        // The end offset is exclusive: offsets 2 and 5 give the three characters at 2, 3 and 4.
        return box()->displayText().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(box()->displayText().size()); }
    // No selection or cursor is offered: the getters answer zero or empty and the setters do
    // nothing, since the text cannot be edited in place.
    void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = offset;
        return {};
    }
};

// Qt calls this with a class name and the object; nullptr means "not mine" and lets it try other
// factories or the base class. Qt takes ownership of the returned object.
QAccessibleInterface* accessibleFactory(const QString& key, QObject* object) {
    if (key == QLatin1String("CheckComboBox"))
        if (auto* box = qobject_cast<CheckComboBox*>(object))
            return new CheckComboBoxAccessible(box);
    return nullptr;
}

} // namespace

CheckComboBox::CheckComboBox(QWidget* parent) : QComboBox(parent), m_model(new QStandardItemModel(this)) {
    // The initialiser of a function-local static runs once, so the factory is installed with the
    // first box and not again for later ones.
    static const bool factoryInstalled = (QAccessible::installFactory(accessibleFactory), true);
    Q_UNUSED(factoryInstalled);

    setEditable(false);
    setModel(m_model);
    setView(new QListView(this));
    // The menu-like delegate some styles pick draws the current row as checked; this one draws the ticks.
    setItemDelegate(new QStyledItemDelegate(this));
    // Installed after the popup's own filter, so ours sees clicks first and can keep the popup open.
    view()->viewport()->installEventFilter(this);
    // Mouse events arrive at the viewport but key events at the view itself, hence a filter on
    // both.
    view()->installEventFilter(this);

    connect(m_model, &QStandardItemModel::dataChanged, this,
            [this](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
                // An empty role list means that anything may have changed, so it counts as a
                // change of ticks too.
                if (!m_settingChecks && (roles.isEmpty() || roles.contains(Qt::CheckStateRole)))
                    checksChangedByUser();
            });
}

void CheckComboBox::addCheckItem(const QString& text) {
    auto* item = new QStandardItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    // Items added after a stored text follow it; the text itself stays as stored.
    const bool named = m_useStored && m_stored.split(separator()).contains(text);
    // The tick is set before the item joins the model, so no dataChanged fires and a stored text
    // survives. With "A、B" stored, adding "B" gives a ticked row and adding "C" an unticked one;
    // text() is the same after either.
    item->setData(named ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    m_model->appendRow(item);
}

void CheckComboBox::clearItems() {
    m_settingChecks = true;
    m_model->clear();
    m_settingChecks = false;
    m_useStored = false;
    m_stored.clear();
    // With no rows and no stored text the text is now empty, so textChanged is emitted if the box
    // had a text before.
    refresh();
}

QStringList CheckComboBox::checkedTexts() const {
    QStringList texts;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QStandardItem* item = m_model->item(row);
        if (item->checkState() == Qt::Checked)
            texts << item->text();
    }
    return texts;
}

// Unlike setText(), names without a row are lost here: {"A", "X"} on a list of A and B gives the
// text "A".
void CheckComboBox::setCheckedTexts(const QStringList& texts) {
    setChecks(texts);
    m_useStored = false;
    m_stored.clear();
    refresh();
}

void CheckComboBox::clearChecks() {
    setCheckedTexts({});
}

QString CheckComboBox::text() const {
    return m_useStored ? m_stored : checkedTexts().join(separator());
}

void CheckComboBox::setText(const QString& stored) {
    // The ticks are set before the stored text takes over, and refresh() comes last so that
    // listeners see both in their final state.
    setChecks(stored.split(separator()));
    m_useStored = true;
    m_stored = stored;
    refresh();
}

QString CheckComboBox::displayText() const {
    const QString shown = text();
    return shown.isEmpty() ? placeholder() : shown;
}

void CheckComboBox::setChecks(const QStringList& texts) {
    // Each setCheckState may emit dataChanged. Without the flag the first one would be handled as
    // a user's change, discarding the stored text and emitting textChanged for a half-set list.
    m_settingChecks = true;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        QStandardItem* item = m_model->item(row);
        item->setCheckState(texts.contains(item->text()) ? Qt::Checked : Qt::Unchecked);
    }
    m_settingChecks = false;
}

// Deliberately leaves m_settingChecks alone, so the change of state reaches checksChangedByUser()
// through dataChanged. A row outside the model has no item and is ignored.
void CheckComboBox::toggleRow(int row) {
    QStandardItem* item = m_model->item(row);
    if (!item || !item->isEnabled())
        return;
    item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

// From here the ticks make the text. With "A、X" stored on a list of A and B, ticking B gives
// "A、B": X has no row and drops out.
void CheckComboBox::checksChangedByUser() {
    m_useStored = false;
    m_stored.clear();
    refresh();
}

void CheckComboBox::refresh() {
    const QString now = text();
    // Keeps textChanged from repeating an unchanged text. m_lastText starts out empty, so
    // refreshing a new box with nothing ticked emits nothing.
    if (now == m_lastText)
        return;
    m_lastText = now;
    update();
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, displayText());
        QAccessible::updateAccessibility(&event);
    }
    emit textChanged(now);
}

// The base class would paint the current row, which here is merely where the popup's cursor
// stands. The style option is filled as usual, then its icon and text are replaced.
void CheckComboBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    option.currentIcon = QIcon();
    option.iconSize = QSize();
    const QRect field =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    option.currentText = fontMetrics().elidedText(displayText(), Qt::ElideRight, field.width() - 2);
    // Tests text() and not displayText(), which is not empty even when the placeholder is shown;
    // the placeholder gets the palette's paler colour.
    if (text().isEmpty())
        option.palette.setBrush(QPalette::ButtonText, option.palette.placeholderText());
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

bool CheckComboBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view()->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        // The second press of a fast pair arrives as a double click. Recording it as well lets two
        // quick clicks on a row toggle it twice.
        case QEvent::MouseButtonDblClick: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // Outside the rows indexAt() gives an invalid index, whose row is -1, the same value
            // that stands for no press.
            m_pressedRow =
                mouse->button() == Qt::LeftButton ? view()->indexAt(mouse->position().toPoint()).row() : -1;
            break;
        }
        case QEvent::MouseButtonRelease: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton)
                break;
            const QModelIndex index = view()->indexAt(mouse->position().toPoint());
            // A release without a press on the same row ends the drag that opened the popup.
            if (index.isValid() && index.row() == m_pressedRow)
                toggleRow(index.row());
            m_pressedRow = -1;
            // Consumed even when nothing was toggled: passed on, the release would let the popup
            // choose the row and close, or the delegate flip the tick a second time.
            return true;
        }
        default:
            break;
        }
    } else if (watched == view() && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Handled here and consumed, because the list's delegate also toggles a checkable row on
        // these keys and would undo the change. Other keys go on to QComboBox.
        if ((key->key() == Qt::Key_Space || key->key() == Qt::Key_Select) &&
            key->modifiers() == Qt::NoModifier) {
            if (view()->currentIndex().isValid())
                toggleRow(view()->currentIndex().row());
            return true;
        }
    }
    return QComboBox::eventFilter(watched, event);
}
