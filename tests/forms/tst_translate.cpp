/*
 * Checks that ApplyTranslate turns captions matching row 1 of tb_Translate into the wording of the
 * same column in row 2. A case opens a fresh TestAppFolder, changes the rows through setTexts or
 * plain SQL, builds its controls, applies once and reads the captions back. The rows have to be
 * set before the apply call. Probe serves the cases about control kinds, while the cases about
 * matching and column order need just one label. FakeMessages records message boxes, so a case can
 * also tell a silent outcome from a reported error.
 */
#include "forms/admin/Translate.h"
#include "storage/Database.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtTest>

#include <functional>

namespace {

// The Payer wording that a fresh database holds in row 1. Cases that write only row 2 rely on it
// to match.
const QString Standard = QStringLiteral("交款单位");
const QString Wanted = QStringLiteral("缴款单位");

// "Column=value" items; column names are the test's own.
void setTexts(int id, const QStringList& assignments) {
    for (const QString& a : assignments) {
        // Only the first '=' splits, so a value may itself contain one. "BottomRemark=" gives the
        // column BottomRemark and an empty value.
        const qsizetype eq = a.indexOf(u'=');
        // The column name is put into the statement text because a bound parameter cannot stand
        // for an identifier; the value and the id are bound.
        Db::exec(QStringLiteral("update tb_Translate set [%1]=? where Id=?").arg(a.left(eq)),
                 {a.mid(eq + 1), id});
    }
}

// A window with one control of every kind, each showing the same caption. text(name) reads a control
// back by the name used in the test table.
class Probe {
public:
    explicit Probe(const QString& caption) {
        window.setWindowTitle(caption);
        auto* layout = new QVBoxLayout(&window);
        auto* bar = new QMenuBar(&window);
        layout->setMenuBar(bar);
        QMenu* menu = bar->addMenu(caption);
        QAction* item = menu->addAction(caption);
        // A separator has no text of its own, so it must stay blank even when the empty text is a
        // wording to replace.
        QAction* separator = menu->addSeparator();
        QMenu* sub = menu->addMenu(caption);
        QAction* subItem = sub->addAction(caption);
        // This menu is a child of the window but not part of the menu bar, so walking the bar
        // alone would miss it.
        auto* popup = new QMenu(&window);
        QAction* popupItem = popup->addAction(caption);

        auto* label = new QLabel(caption);
        auto* styled = new QLabel(caption);
        // The property is the only difference from the plain label above, yet this label is
        // expected to keep its text.
        styled->setProperty("styledLabel", true);
        auto* check = new QCheckBox(caption);
        auto* radio = new QRadioButton(caption);
        auto* group = new QGroupBox(caption);
        // Sits one level deeper than the other labels, so looking at the window's direct children
        // is not enough to find it.
        auto* inGroup = new QLabel(caption, group);
        auto* button = new QPushButton(caption);
        auto* edit = new QLineEdit(caption);
        auto* combo = new QComboBox;
        combo->addItem(caption);
        auto* grid = new QTableWidget(1, 2);
        grid->setHorizontalHeaderLabels({caption, QStringLiteral("其他")});
        auto* tabs = new QTabWidget;
        auto* onTab = new QLabel(caption);
        // The caption appears twice here: the label on the page is expected to change, the tab's
        // own title is not.
        tabs->addTab(onTab, caption);
        auto* status = new QStatusBar;
        auto* panel = new QLabel(caption);
        status->addWidget(panel);
        auto* embedded = new QDialog;
        // A QDialog is a top-level window by default. The Qt::Widget flag lets it sit in the
        // layout as a child, and its label must still be left alone.
        embedded->setWindowFlags(Qt::Widget);
        auto* inEmbedded = new QLabel(caption, embedded);
        // Two identical views are built, but only this one is handed to ApplyTranslate, so a
        // difference between them comes from the argument.
        passedView = makeView(caption);
        auto* otherView = makeView(caption);
        // Adding a widget to the layout makes the window its parent, so the window deletes it and
        // the pointers captured below last as long as the Probe.
        for (QWidget* w :
             std::initializer_list<QWidget*>{label, styled, check, radio, group, button, edit, combo, grid,
                                             tabs, embedded, passedView, otherView, status})
            layout->addWidget(w);

        auto header = [](QTableView* v) { return v->model()->headerData(0, Qt::Horizontal).toString(); };
        // The readers fetch the current text when called, not when stored, so they show the state
        // after apply(). Some capture this, which ties them to this one object.
        texts = {
            {"caption", [this] { return window.windowTitle(); }},
            {"menu", [menu] { return menu->title(); }},
            {"menu item", [item] { return item->text(); }},
            {"separator", [separator] { return separator->text(); }},
            {"submenu", [sub] { return sub->title(); }},
            {"submenu item", [subItem] { return subItem->text(); }},
            {"popup item", [popupItem] { return popupItem->text(); }},
            {"label", [label] { return label->text(); }},
            {"styled label", [styled] { return styled->text(); }},
            {"check box", [check] { return check->text(); }},
            {"radio button", [radio] { return radio->text(); }},
            {"group box", [group] { return group->title(); }},
            {"label in group", [inGroup] { return inGroup->text(); }},
            {"push button", [button] { return button->text(); }},
            {"edit", [edit] { return edit->text(); }},
            {"combo box", [combo] { return combo->itemText(0); }},
            {"string grid header", [grid] { return grid->horizontalHeaderItem(0)->text(); }},
            {"tab caption", [tabs] { return tabs->tabText(0); }},
            {"label on tab", [onTab] { return onTab->text(); }},
            {"status panel", [panel] { return panel->text(); }},
            {"embedded window", [inEmbedded] { return inEmbedded->text(); }},
            {"passed view", [this, header] { return header(passedView); }},
            {"other view", [otherView, header] { return header(otherView); }},
        };
    }

    // The name must match a key exactly: an unknown one yields an empty std::function, and calling
    // that throws.
    QString text(const QString& name) const { return texts.value(name)(); }
    void apply() { ApplyTranslate(&window, {passedView}); }

    QDialog window;
    QTableView* passedView = nullptr;
    QHash<QString, std::function<QString()>> texts;

private:
    static QTableView* makeView(const QString& caption) {
        auto* view = new QTableView;
        // The model gets the view as parent because setModel does not take ownership.
        auto* model = new QStandardItemModel(1, 2, view);
        model->setHorizontalHeaderLabels({caption, QStringLiteral("其他")});
        view->setModel(model);
        return view;
    }
};

} // namespace

class TestTranslate : public QObject {
    Q_OBJECT

private slots:
    // A slot ending in _data supplies rows to the slot of the same name, which Qt Test runs once
    // per row. Here touched says whether the control takes the new wording.
    void kinds_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("touched");
        for (const char* name : {"caption", "menu", "menu item", "submenu", "submenu item", "popup item",
                                 "label", "check box", "radio button", "group box", "label in group",
                                 "string grid header", "label on tab", "passed view"})
            QTest::newRow(name) << QString::fromLatin1(name) << true;
        // These controls show the very same caption and must still keep it.
        for (const char* name : {"styled label", "push button", "edit", "combo box", "tab caption",
                                 "status panel", "embedded window", "other view"})
            QTest::newRow(name) << QString::fromLatin1(name) << false;
    }

    void kinds() {
        QFETCH(QString, control);
        QFETCH(bool, touched);
        TestAppFolder app;
        FakeMessages boxes;
        setTexts(2, {QStringLiteral("Payer=") + Wanted});
        Probe probe(Standard);
        probe.apply();
        QCOMPARE(probe.text(control), touched ? Wanted : Standard);
        QCOMPARE(boxes.shown.size(), 0);
    }

    // An empty list leaves that row as the fresh database has it; before and after are the label's
    // text around the apply call.
    void pairOrder_data() {
        QTest::addColumn<QStringList>("row1");
        QTest::addColumn<QStringList>("row2");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("rows equal") << QStringList() << QStringList() << Standard << Standard;
        QTest::newRow("other caption") << QStringList() << QStringList{"Payer=" + Wanted}
                                       << QStringLiteral("交款") << QStringLiteral("交款");
        // The label is the standard wording plus a colon, so a search within the text would
        // wrongly change it.
        QTest::newRow("only whole texts") << QStringList() << QStringList{"Payer=" + Wanted}
                                          << QStringLiteral("交款单位：") << QStringLiteral("交款单位：");
        // The label differs from the stored Title wording only in its first letter's case, and
        // that is enough to prevent a match.
        QTest::newRow("case counts") << QStringList() << QStringList{"Title=Receipt"}
                                     << QStringLiteral("kelvane") << QStringLiteral("kelvane");
        // Both Reason1 and Reason2 now have 收款事由 as standard wording. Reason1 comes first and
        // gives 事由甲, which no longer matches Reason2, so 事由乙 is not used.
        QTest::newRow("same standard, earlier column wins")
            << QStringList{"Reason2=收款事由"} << QStringList{"Reason1=事由甲", "Reason2=事由乙"}
            << QStringLiteral("收款事由") << QStringLiteral("事由甲");
        // Reason1 is the same in both rows and so changes nothing, which leaves the text for
        // Reason2 to turn into 事由乙.
        QTest::newRow("same standard, earlier unchanged")
            << QStringList{"Reason2=收款事由"} << QStringList{"Reason1=收款事由", "Reason2=事由乙"}
            << QStringLiteral("收款事由") << QStringLiteral("事由乙");
        // Pairs work on the current text in column order: Payer turns 交款单位 into 收款方式, which is the
        // Paytype standard, and Paytype then turns that into 付款方式.
        QTest::newRow("chain forward") << QStringList() << QStringList{"Payer=收款方式", "Paytype=付款方式"}
                                       << Standard << QStringLiteral("付款方式");
        // Payer does not match 收款方式 and is passed. Paytype then produces 交款单位, but there is no
        // second round, so it does not become 缴款单位.
        QTest::newRow("no chain backward")
            << QStringList() << QStringList{"Payer=缴款单位", "Paytype=交款单位"}
            << QStringLiteral("收款方式") << Standard;
    }

    void pairOrder() {
        QFETCH(QStringList, row1);
        QFETCH(QStringList, row2);
        QFETCH(QString, before);
        QFETCH(QString, after);
        TestAppFolder app;
        FakeMessages boxes;
        setTexts(1, row1);
        setTexts(2, row2);
        QWidget window;
        auto* label = new QLabel(before, &window);
        ApplyTranslate(&window);
        QCOMPARE(label->text(), after);
    }

    void nothingToApply_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("errors");
        // Without a second row there is nothing to compare with, and that passes silently; only a
        // missing table counts as an error.
        QTest::newRow("one row") << "delete from tb_Translate where Id=2" << 0;
        QTest::newRow("no rows") << "delete from tb_Translate" << 0;
        QTest::newRow("no table") << "drop table tb_Translate" << 1;
    }

    void nothingToApply() {
        QFETCH(QString, sql);
        QFETCH(int, errors);
        TestAppFolder app;
        FakeMessages boxes;
        setTexts(2, {"Payer=" + Wanted});
        // Runs after setTexts, so a changed wording did exist before the rows or the table were
        // removed.
        Db::exec(sql);
        Probe probe(Standard);
        probe.apply();
        for (auto it = probe.texts.cbegin(); it != probe.texts.cend(); ++it)
            QCOMPARE(it.value()(), it.key() == QLatin1String("separator") ? QString() : Standard);
        QCOMPARE(boxes.count("error"), errors);
    }

    // An empty standard wording matches controls with no text, which then receive 空白. The
    // exceptions are the point of this test.
    void emptyStandardWording() {
        TestAppFolder app;
        FakeMessages boxes;
        setTexts(1, {"BottomRemark="});
        setTexts(2, {"BottomRemark=空白"});
        Probe probe{QString()};
        // A label showing a picture also has empty text, and QLabel::setText would discard the
        // pixmap. Both the picture and the empty text are therefore checked afterwards.
        QPixmap picture(8, 8);
        picture.fill(Qt::blue);
        auto* image = new QLabel(&probe.window);
        image->setPixmap(picture);
        auto* named = new QLabel(Standard, &probe.window);
        probe.apply();
        for (const char* name :
             {"caption", "label", "check box", "group box", "string grid header", "menu item"})
            QCOMPARE(probe.text(name), QStringLiteral("空白"));
        QCOMPARE(probe.text("separator"), QString());
        QCOMPARE(probe.text("push button"), QString());
        QVERIFY(!image->pixmap().isNull());
        QCOMPARE(image->text(), QString());
        QCOMPARE(named->text(), Standard);
    }
};

QTEST_MAIN(TestTranslate)
#include "tst_translate.moc"
