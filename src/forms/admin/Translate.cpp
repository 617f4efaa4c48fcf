/*
 * Swaps standard captions for the wanted wordings in live windows and grid headers. ApplyTranslate
 * reads the text table, turns it into pairs of standard and wanted text, and lets a Translator
 * walk the widget tree, the menus and the views passed. A caption is found by its present text
 * alone, not by the widget's name. The windows registered through SetTranslatedWindows are kept so
 * that ReapplyTranslateToMainWindows can run the same pass over them later.
 */
#include "forms/admin/Translate.h"

#include "receipt/InterfaceTexts.h"
#include "toolkit/widgets/WidgetServices.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QRadioButton>
#include <QSet>
#include <QStatusBar>
#include <QTableWidget>
#include <QTableWidgetItem>

#include <utility>

namespace {

using Pairs = QList<std::pair<QString, QString>>;

// Every pair is tried on the text as the earlier pairs left it, so a chain of wordings is followed
// within one run.
bool translate(const Pairs& pairs, QString& text) {
    // The order of the pairs matters: with A to B followed by B to C, the text A ends as C, but
    // with B to C first it stops at B.
    const QString before = text;
    for (const auto& [standard, wanted] : pairs)
        if (text == standard)
            text = wanted;
    // Pairs that lead back to the start, such as A to B and B to A, count as no change, so the
    // caller leaves the widget untouched.
    return text != before;
}

// Holds the pairs by reference, so the list must outlive the object. The set of handled actions
// lasts as long as the object, which makes one instance one pass.
class Translator {
public:
    explicit Translator(const Pairs& pairs) : m_pairs(pairs) {}

    void window(QWidget* window) {
        QString title = window->windowTitle();
        if (translate(m_pairs, title))
            window->setWindowTitle(title);
        // The walk starts at the children, so the test that skips inner windows is not applied to
        // the window that was passed in.
        children(window);
    }

    void view(QAbstractItemView* view) {
        QAbstractItemModel* model = view->model();
        if (!model)
            return;
        for (int c = 0; c < model->columnCount(); ++c) {
            QString caption = model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
            if (translate(m_pairs, caption))
                model->setHeaderData(c, Qt::Horizontal, caption, Qt::DisplayRole);
        }
    }

private:
    void children(QObject* parent) {
        for (QObject* child : parent->children()) {
            auto* w = qobject_cast<QWidget*>(child);
            if (!w)
                continue;
            // Status-bar panels show state, not fixed wordings.
            if (qobject_cast<QStatusBar*>(w))
                continue;
            if (auto* bar = qobject_cast<QMenuBar*>(w)) {
                actions(bar->actions());
                continue;
            }
            // This test has to come before the isWindow() test below: a menu is a popup window and
            // would be skipped there.
            if (auto* menu = qobject_cast<QMenu*>(w)) {
                actions(menu->actions());
                continue;
            }
            // A window held inside this one (an embedded tab window, an owned dialog) has its own
            // controls and translates them itself; a second pass would follow chains of wordings twice.
            if (w->isWindow() || qobject_cast<QDialog*>(w))
                continue;
            widget(w);
            children(w);
        }
    }

    void actions(const QList<QAction*>& list) {
        for (QAction* a : list) {
            // One action can be reached by several ways, for instance through the menu bar and
            // again through a menu that is a child widget. Translating it twice could carry it
            // along a chain of wordings.
            if (a->isSeparator() || m_actions.contains(a))
                continue;
            m_actions.insert(a);
            QString text = a->text();
            if (translate(m_pairs, text))
                a->setText(text);
            if (a->menu())
                actions(a->menu()->actions());
        }
    }

    void widget(QWidget* w) {
        if (auto* box = qobject_cast<QGroupBox*>(w)) {
            QString text = box->title();
            if (translate(m_pairs, text))
                box->setTitle(text);
        } else if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
            // Check boxes and radio buttons both derive from QAbstractButton, so one cast serves
            // the two.
            auto* button = static_cast<QAbstractButton*>(w);
            QString text = button->text();
            if (translate(m_pairs, text))
                button->setText(text);
        } else if (auto* label = qobject_cast<QLabel*>(w)) {
            // A label showing a picture has no caption; setting text would drop the picture.
            if (label->property("styledLabel").toBool() || !label->pixmap().isNull() || label->movie())
                return;
            QString text = label->text();
            if (translate(m_pairs, text))
                label->setText(text);
        } else if (auto* grid = qobject_cast<QTableWidget*>(w)) {
            for (int c = 0; c < grid->columnCount(); ++c) {
                // Null for a column that was given no header item; there is no text to replace
                // then.
                QTableWidgetItem* item = grid->horizontalHeaderItem(c);
                if (!item)
                    continue;
                QString text = item->text();
                if (translate(m_pairs, text))
                    item->setText(text);
            }
        }
    }

    const Pairs& m_pairs;
    QSet<QAction*> m_actions;
};

// QPointer turns null when its widget is destroyed, so a window closed and deleted since
// registration is simply passed over.
QPointer<QWidget> g_mainWindow;
QPointer<QWidget> g_listWindow;
QPointer<QAbstractItemView> g_listView;
QPointer<QWidget> g_editWindow;

} // namespace

void ApplyTranslate(QWidget* window, const QList<QAbstractItemView*>& views) {
    const Read<InterfaceTexts::Table> texts = InterfaceTexts::read();
    if (!texts.ok()) {
        ShowOutcome(texts.outcome, QString());
        return;
    }
    const InterfaceTexts::Table& t = texts.value;
    // Without wanted texts there is nothing to replace, and the index loop below would read past
    // the end of the empty list.
    if (t.wanted.isEmpty())
        return;
    Pairs pairs;
    for (qsizetype i = 0; i < t.columns.size(); ++i)
        pairs.append({t.standard[i], t.wanted[i]});

    Translator translator(pairs);
    if (window) {
        translator.window(window);
        // Called after the captions are replaced, so the labels already carry their final wording.
        NameInputsByTheirLabels(window);
    }
    for (QAbstractItemView* view : views)
        if (view)
            translator.view(view);
}

void SetTranslatedWindows(QWidget* mainWindow, QWidget* listWindow, QAbstractItemView* listView,
                          QWidget* editWindow) {
    g_mainWindow = mainWindow;
    g_listWindow = listWindow;
    g_listView = listView;
    g_editWindow = editWindow;
}

void ReapplyTranslateToMainWindows() {
    if (g_mainWindow)
        ApplyTranslate(g_mainWindow);
    // The list view can outlive or lack its window; ApplyTranslate accepts a null window and then
    // handles the view alone.
    if (g_listWindow || g_listView) {
        QList<QAbstractItemView*> views;
        if (g_listView)
            views << g_listView.data();
        ApplyTranslate(g_listWindow, views);
    }
    if (g_editWindow)
        ApplyTranslate(g_editWindow);
}
