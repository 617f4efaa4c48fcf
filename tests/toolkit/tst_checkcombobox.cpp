/*
 * Checks a combo box whose items can be ticked, and above all the relation between its two sources
 * of text: the ticks, joined in list order with "、", and a stored string set from outside, which
 * is kept as it came. A stored string ticks the items it names but stays the text until the ticks
 * are changed, at which point the text is rebuilt from them. The tests go through the setters,
 * through mouse and keyboard in the open popup, and through the accessibility interface.
 */
#include "toolkit/widgets/CheckComboBox.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QSignalSpy>
#include <QtTest>

namespace {
// The order matters: expected texts follow it, and the rows clicked below are indexes into it,
// with 现金 at 0 and 微信 at 3.
const QStringList Items{QStringLiteral("现金"), QStringLiteral("支票"), QStringLiteral("转账"),
                        QStringLiteral("微信")};

void fill(CheckComboBox& box) {
    for (const QString& item : Items)
        box.addCheckItem(item);
}

// Clicks a row of the open popup as a user would.
void clickRow(CheckComboBox& box, int row) {
    // The popup must already be open, so that the view is laid out and the row has a visible
    // rectangle. That rectangle is in viewport coordinates, hence the click goes to the viewport
    // and not to the view.
    QAbstractItemView* view = box.view();
    const QRect rect = view->visualRect(box.model()->index(row, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
}
} // namespace

class TestCheckComboBox : public QObject {
    Q_OBJECT

private slots:
    void textFollowsTicksInListOrder_data() {
        QTest::addColumn<QStringList>("ticks");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");

        // With nothing ticked the text is empty, while the displayed text is the prompt; code that
        // stores the value must not pick up the prompt.
        QTest::newRow("none") << QStringList{} << QString() << QStringLiteral("请选择");
        QTest::newRow("one") << QStringList{"支票"} << QStringLiteral("支票") << QStringLiteral("支票");
        QTest::newRow("several, ticked out of list order")
            << QStringList{"微信", "现金", "转账"} << QStringLiteral("现金、转账、微信")
            << QStringLiteral("现金、转账、微信");
        QTest::newRow("unknown names tick nothing")
            << QStringList{"支付宝"} << QString() << QStringLiteral("请选择");
    }
    void textFollowsTicksInListOrder() {
        QFETCH(QStringList, ticks);
        QFETCH(QString, text);
        QFETCH(QString, shown);

        CheckComboBox box;
        fill(box);
        box.setCheckedTexts(ticks);
        QCOMPARE(box.text(), text);
        QCOMPARE(box.displayText(), shown);
        QCOMPARE(box.checkedTexts().join("、"), text);
    }

    void storedTextIsGivenBackUnchanged_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("ticked");

        QTest::newRow("names of the list") << QStringLiteral("现金、支票") << QStringList{"现金", "支票"};
        QTest::newRow("other order than the list")
            << QStringLiteral("转账、现金") << QStringList{"现金", "转账"};
        QTest::newRow("a name not in the list") << QStringLiteral("现金、支付宝") << QStringList{"现金"};
        // Only "、" separates names. With a comma the whole string counts as one unknown name, so
        // nothing is ticked, but the text is still returned as given.
        QTest::newRow("another separator") << QStringLiteral("现金,支票") << QStringList{};
        QTest::newRow("blanks kept") << QStringLiteral(" 现金 ") << QStringList{};
    }
    void storedTextIsGivenBackUnchanged() {
        QFETCH(QString, stored);
        QFETCH(QStringList, ticked);

        CheckComboBox box;
        fill(box);
        // A tick set beforehand shows that setText replaces the ticks: 微信 is missing from every
        // expected list. The spy comes after it, so the one signal counted is setText's own.
        box.setCheckedTexts({"微信"});
        QSignalSpy changed(&box, &CheckComboBox::textChanged);
        box.setText(stored);
        QCOMPARE(box.text(), stored);
        QCOMPARE(box.displayText(), stored);
        QCOMPARE(box.checkedTexts(), ticked);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().first().toString(), stored);
    }

    void userTickAfterStoredTextUsesTheTicks() {
        CheckComboBox box;
        fill(box);
        box.resize(200, 30);
        box.show();
        box.setText(QStringLiteral("现金、支付宝"));
        QSignalSpy changed(&box, &CheckComboBox::textChanged);

        box.showPopup();
        QVERIFY(box.view()->isVisible());
        // The stored text ticked only 现金, as 支付宝 is not in the list. Ticking 支票 rebuilds the text
        // from the ticks, giving 现金、支票, and the unlisted name is dropped.
        clickRow(box, 1);
        QVERIFY2(box.view()->isVisible(), "the popup must stay open while ticking");
        QCOMPARE(box.text(), QStringLiteral("现金、支票"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.last().first().toString(), QStringLiteral("现金、支票"));

        clickRow(box, 0);
        QCOMPARE(box.text(), QStringLiteral("支票"));

        // Space toggles the current row, so the row is made current first; pressing it twice ticks
        // 微信 and unticks it again, with the popup staying open.
        box.view()->setCurrentIndex(box.model()->index(3, 0));
        QTest::keyClick(box.view(), Qt::Key_Space);
        QVERIFY(box.view()->isVisible());
        QCOMPARE(box.text(), QStringLiteral("支票、微信"));
        QTest::keyClick(box.view(), Qt::Key_Space);
        QCOMPARE(box.text(), QStringLiteral("支票"));
        box.hidePopup();
    }

    void clearingEmptiesTheText() {
        CheckComboBox box;
        fill(box);
        box.setText(QStringLiteral("现金、支付宝"));
        QSignalSpy changed(&box, &CheckComboBox::textChanged);
        // Clearing must drop the stored text too, including the name that had no tick, and
        // announce it with a single signal.
        box.clearChecks();
        QCOMPARE(box.text(), QString());
        QCOMPARE(box.displayText(), QStringLiteral("请选择"));
        QVERIFY(box.checkedTexts().isEmpty());
        QCOMPARE(changed.count(), 1);

        box.setText(QStringLiteral("支票"));
        box.clearItems();
        QCOMPARE(box.count(), 0);
        QCOMPARE(box.text(), QString());
        // Adding the same names again shows that no tick outlives clearItems, not even for 支票,
        // which was ticked before.
        fill(box);
        QVERIFY(box.checkedTexts().isEmpty());
    }

    void accessibleNameAndValue() {
        CheckComboBox box;
        fill(box);
        box.setAccessibleName(QStringLiteral("收款方式"));
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&box);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::ComboBox);
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("收款方式"));
        QCOMPARE(iface->text(QAccessible::Value), QStringLiteral("请选择"));

        // The interface was fetched before this change, so its value has to be read from the box
        // on each request and not remembered.
        box.setCheckedTexts({"现金", "转账"});
        QCOMPARE(iface->text(QAccessible::Value), QStringLiteral("现金、转账"));
        QAccessibleTextInterface* text = iface->textInterface();
        QVERIFY(text);
        // The end offset is exclusive, so 0 to characterCount() covers the whole text, five
        // characters here.
        QCOMPARE(text->text(0, text->characterCount()), QStringLiteral("现金、转账"));
        QCOMPARE(iface->childCount(), 1);
        QCOMPARE(iface->child(0)->object(), box.view());
    }
};

QTEST_MAIN(TestCheckComboBox)
#include "tst_checkcombobox.moc"
