/*
 * Checks the routines that fill a combo box from a database table or select an item by its text,
 * using a real test database and recorded message boxes. One TestAppFolder serves the whole run,
 * so the cases share a database, and init empties the three name tables they fill. Data-driven
 * cases list their rows in a _data slot; the matching slot fetches them by column name, calls the
 * routine, then compares items, current index and recorded boxes.
 */
#include "forms/history/GridSupport.h"
#include "storage/Database.h"
#include "support/TestSupport.h"
#include "toolkit/widgets/CheckComboBox.h"

#include <QComboBox>
#include <QtTest>

#include <memory>

namespace {
// The table name is pasted into the statement because a placeholder cannot stand for an
// identifier, so pass plain names here. The names themselves are bound as values.
void addNames(const QString& table, const QStringList& names) {
    for (const QString& name : names)
        Db::exec(QStringLiteral("insert into %1 (Name) values (?)").arg(table), {name});
}

QStringList items(const QComboBox& list) {
    QStringList texts;
    for (int i = 0; i < list.count(); ++i)
        texts << list.itemText(i);
    return texts;
}

// The routine names of the error boxes shown, in order.
QStringList errorMethods(const FakeMessages& messages) {
    QStringList methods;
    for (const auto& shown : messages.shown) {
        // The first line of an error box carries the routine name after a four-character mark,
        // hence mid(4). Any other box is kept as kind and full text, so an unexpected one fails
        // the compare with its content readable.
        const QString head = shown.text.section(QStringLiteral("\r\n"), 0, 0);
        methods << (shown.kind == QLatin1String("error") && head.startsWith(QStringLiteral("【方法】"))
                        ? head.mid(4)
                        : shown.kind + QLatin1Char(':') + shown.text);
    }
    return methods;
}
} // namespace

class TestGridSupport : public QObject {
    Q_OBJECT

    std::unique_ptr<TestAppFolder> m_app;

private slots:
    // A failed QVERIFY here makes Qt Test skip the test functions, so none of them runs without
    // its folder.
    void initTestCase() {
        m_app = std::make_unique<TestAppFolder>();
        QVERIFY(m_app->ok());
    }
    // Qt Test calls this before each data row as well as each plain test, so names added by one
    // row cannot show up in the next. tb_User is left alone because failures() counts on its one
    // row.
    void init() {
        for (const char* table : {"tb_Payer", "tb_Paytype", "tb_Payee"})
            Db::exec(QStringLiteral("delete from %1").arg(QLatin1String(table)));
    }
    void cleanupTestCase() { m_app.reset(); }

    void bindBaseData_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("expected");

        // SQLite orders text by its UTF-8 bytes: 支 < 现 < 转.
        const QStringList stored{"转账", "现金", "支票"};
        // Exactly the reverse of the stored order, so a bind that returned rows as inserted would
        // fail.
        const QStringList ordered{"支票", "现金", "转账"};
        for (const char* kind : {"plain", "editable", "check"}) {
            QTest::addRow("%s, rows ordered by Name", kind) << kind << stored << ordered;
            QTest::addRow("%s, empty table", kind) << kind << QStringList{} << QStringList{};
        }
    }
    void bindBaseData() {
        QFETCH(QString, kind);
        QFETCH(QStringList, stored);
        QFETCH(QStringList, expected);

        FakeMessages messages;
        addNames(QStringLiteral("tb_Paytype"), stored);

        if (kind == QLatin1String("check")) {
            CheckComboBox list;
            // The old item is checked before the bind, so the compares below show that both the
            // item and its check mark are dropped.
            list.addCheckItem(QStringLiteral("旧项"));
            list.setCheckedTexts({QStringLiteral("旧项")});
            BindBaseDataCheckComboBox(QStringLiteral("tb_Paytype"), &list);
            QCOMPARE(items(list), expected);
            QCOMPARE(list.currentIndex(), expected.isEmpty() ? -1 : 0);
            QVERIFY(list.checkedTexts().isEmpty());
            QCOMPARE(list.text(), QString());
            // With nothing checked, text() is empty while displayText() gives the prompt. Code
            // that needs the chosen values has to read the former.
            QCOMPARE(list.displayText(), QStringLiteral("请选择"));
            // Binding again over a filled list returns the row count, 3 or 0 here, and not a
            // running total.
            QCOMPARE(BindComboBox(&list, QStringLiteral("select * from tb_Paytype"), QStringLiteral("Name")),
                     int(expected.size()));
        } else {
            QComboBox list;
            list.setEditable(kind == QLatin1String("editable"));
            list.addItem(QStringLiteral("旧项"));
            list.setCurrentIndex(0);
            BindBaseDataComboBox(QStringLiteral("tb_Paytype"), &list);
            QCOMPARE(items(list), expected);
            QCOMPARE(list.currentIndex(), expected.isEmpty() ? -1 : 0);
            // An editable list reports the text of its line edit, so this also catches an old
            // entry left there after the items went. value(0) yields an empty string for the empty
            // table.
            QCOMPARE(list.currentText(), expected.value(0));
            QCOMPARE(BindComboBox(&list, QStringLiteral("select * from tb_Paytype"), QStringLiteral("Name")),
                     int(expected.size()));
        }
        QCOMPARE(errorMethods(messages), QStringList{});
    }

    void failures_data() {
        QTest::addColumn<bool>("check");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QStringList>("methods");
        QTest::addColumn<bool>("emptied");

        for (const bool check : {false, true}) {
            const QString bindTable =
                check ? QStringLiteral("BindTableCheckComboBox") : QStringLiteral("BindTableComboBox");
            const char* form = check ? "check" : "plain";
            // A name that is well formed but missing fails when the query runs: GetQuery reports
            // first, BindComboBox second, and the old item is gone.
            QTest::addRow("%s, no such table", form)
                << check << "tb_Nothing"
                << "Name" << QStringList{"GetQuery", "BindComboBox"} << true;
            QTest::addRow("%s, no such column", form)
                << check << "tb_Payer"
                << "Nothing" << QStringList{"GetQuery", "BindComboBox"} << true;
            // An argument that is more than a bare name is refused by the bind routine itself,
            // with one box and the list left as it was. The clause case below follows the same
            // path.
            QTest::addRow("%s, statement as table name", form) << check << "tb_Payer; drop table tb_User"
                                                               << "Name" << QStringList{bindTable} << false;
            QTest::addRow("%s, clause as column name", form)
                << check << "tb_Payer"
                << "Name desc" << QStringList{bindTable} << false;
        }
    }
    void failures() {
        QFETCH(bool, check);
        QFETCH(QString, table);
        QFETCH(QString, column);
        QFETCH(QStringList, methods);
        QFETCH(bool, emptied);

        FakeMessages messages;
        // Two rows are present, so an empty list in the "no such column" case comes from the
        // failure and not from an empty table.
        addNames(QStringLiteral("tb_Payer"), {"甲单位", "乙单位"});

        QComboBox plain;
        CheckComboBox checks;
        plain.addItem(QStringLiteral("旧项"));
        checks.addCheckItem(QStringLiteral("旧项"));
        // Both boxes start with one old item, and this points at the one being bound so that the
        // count check serves both variants.
        QComboBox* list = check ? static_cast<QComboBox*>(&checks) : &plain;
        if (check)
            BindTableCheckComboBox(table, column, &checks);
        else
            BindTableComboBox(table, column, &plain);

        QCOMPARE(errorMethods(messages), methods);
        QCOMPARE(list->count(), emptied ? 0 : 1);
        // Fails if the second half of "tb_Payer; drop table tb_User" was ever run.
        QCOMPARE(ScalarText(QStringLiteral("select count(*) from tb_User")), QStringLiteral("1"));
    }

    void bindComboBoxCountsRowsAndNeedsTheField() {
        FakeMessages messages;
        addNames(QStringLiteral("tb_Payee"), {"张三", "李四"});

        QComboBox list;
        // The field is asked for as "name" while the query returns "Name", so the lookup has to
        // ignore case. Ordering by Id gives the names back as inserted.
        QCOMPARE(BindComboBox(&list, QStringLiteral("select Name from tb_Payee order by Id"),
                              QStringLiteral("name")),
                 2);
        QCOMPARE(items(list), QStringList({"张三", "李四"}));
        QVERIFY(messages.shown.isEmpty());

        // The statement succeeds but has no Name field, so GetQuery stays silent and the one box
        // is from BindComboBox. The two names of the first bind are removed all the same.
        QCOMPARE(BindComboBox(&list, QStringLiteral("select Id from tb_Payee"), QStringLiteral("Name")), 0);
        QCOMPARE(errorMethods(messages), QStringList{"BindComboBox"});
        QCOMPARE(list.count(), 0);
    }

    void setComboBox_data() {
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<bool>("editable");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("index");

        const QStringList powers{"普通用户", "管理员", "超级管理员"};
        QTest::newRow("found") << powers << false << "超级管理员" << 2;
        QTest::newRow("found, editable") << powers << true << "管理员" << 1;
        // "管理" occurs in two of the items but equals neither, so the first item is selected.
        QTest::newRow("part of an item") << powers << false << "管理" << 0;
        QTest::newRow("not found") << powers << false << "访客" << 0;
        // A search that ignored case would stop at "abc", index 0; index 1 shows that case counts.
        // In the next row "abc" stands at 1, so 0 can only be the fallback.
        QTest::newRow("other case") << QStringList{"abc", "ABC"} << false << "ABC" << 1;
        QTest::newRow("other case only") << QStringList{"x", "abc"} << false << "ABC" << 0;
        QTest::newRow("empty list") << QStringList{} << false << "管理员" << -1;
    }
    void setComboBox() {
        QFETCH(QStringList, items);
        QFETCH(bool, editable);
        QFETCH(QString, value);
        QFETCH(int, index);

        FakeMessages messages;
        QComboBox list;
        list.setEditable(editable);
        list.addItems(items);
        // Starting on the last item makes a fallback to index 0 a visible change. For the empty
        // list this is -1, which is also the expected result.
        list.setCurrentIndex(int(items.size()) - 1);
        SetComboBox(&list, value);
        QCOMPARE(list.currentIndex(), index);
        QCOMPARE(list.currentText(), items.value(index));
        QVERIFY(messages.shown.isEmpty());
    }
};

// The Q_OBJECT class is defined in this .cpp, so its moc output has to be included below for the
// program to link.
QTEST_MAIN(TestGridSupport)
#include "tst_gridsupport.moc"
