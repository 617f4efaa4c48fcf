/*
 * Drives the two windows that edit row 2 of tb_Translate. TfrmTranslate lists the StandardTexts
 * entries in a grid and saves the wanted wordings together, while TfrmEditTranslate stores one
 * column and then applies the wording again to the windows given to SetTranslatedWindows. The
 * tests work through clicks, keys and cell edits, then compare the widgets with what stored()
 * reads from the database. The grid is filled on construction and again on showing, so database
 * changes have to come before that. The registered windows are shared state, which the tests that
 * set it clear before they end.
 */
#include "forms/admin/EditTranslateFrm.h"
#include "forms/admin/Translate.h"
#include "forms/admin/TranslateFrm.h"
#include "storage/Database.h"
#include "storage/Schema.h"
#include "support/TestSupport.h"

#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTableWidget>
#include <QtTest>

namespace {

// The grid window shows this text as it stands; the single-text window adds the time of saving
// after it.
const QString Saved = QStringLiteral("提示: 保存成功，重新打开软件生效");

// The column goes into the statement as a bracketed identifier, so it has to be a real column
// name; only the id is bound.
QString stored(int id, const QString& column) {
    return ScalarText(QStringLiteral("select [%1] from tb_Translate where Id=?").arg(column), {id});
}

// Joins the row 2 value of each StandardTexts column, so a single comparison reveals a change in
// any of them. With row 2 deleted it consists of empty values.
QString row2Snapshot() {
    QStringList values;
    for (const auto& t : StandardTexts())
        values << stored(2, t.first);
    return values.join(u'|');
}

// Searches the hidden column 1, which holds names in upper case. Callers pass the result straight
// to item(), so the name must exist: -1 would give them a null item.
int rowOf(const TfrmTranslate& f, const QString& upperName) {
    for (int r = 0; r < f.sg->rowCount(); ++r)
        if (f.sg->item(r, 1)->text() == upperName)
            return r;
    return -1;
}

// A cell without a foreground setting yields a default brush, whose colour is black, and therefore
// counts as not red.
bool isRed(const TfrmTranslate& f, int row, int col) {
    return f.sg->item(row, col)->data(Qt::ForegroundRole).value<QBrush>().color() == QColor(Qt::red);
}

// As a real second click arrives: a press followed by the double-click, with no release between.
// QTest::mouseDClick puts a release there, which an item view takes as the end of the press.
void doubleClickAt(QWidget* target, const QPoint& at) {
    QTest::mouseClick(target, Qt::LeftButton, {}, at);
    QTest::mousePress(target, Qt::LeftButton, {}, at);
    const QPointF global = target->mapToGlobal(QPointF(at));
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(at), global, Qt::LeftButton, Qt::LeftButton, {});
    // sendEvent delivers the event before it returns, so an object on the stack is enough.
    QApplication::sendEvent(target, &dbl);
    QTest::mouseRelease(target, Qt::LeftButton, {}, at);
}

// An item view gets its mouse events on the viewport, and visualItemRect uses the same
// coordinates. The window has to be shown first for the cell to have a usable position.
void doubleClickCell(QTableWidget* grid, int row, int col) {
    doubleClickAt(grid->viewport(), grid->visualItemRect(grid->item(row, col)).center());
}

} // namespace

// In these tests the form is declared after TestAppFolder and FakeMessages, so it is destroyed
// while both still exist.
class TestTranslateFrm : public QObject {
    Q_OBJECT

private slots:
    void loadsEveryText() {
        TestAppFolder app;
        FakeMessages boxes;
        // Comes before the form is built, because the constructor already reads the table.
        Db::exec("update tb_Translate set Payer='缴款单位' where Id=2");
        TfrmTranslate f;
        QCOMPARE(f.windowTitle(), QStringLiteral("更改界面文字"));
        QCOMPARE(f.sg->rowCount(), int(StandardTexts().size()));
        QVERIFY(f.sg->isColumnHidden(1));
        for (int r = 0; r < f.sg->rowCount(); ++r) {
            QCOMPARE(f.sg->item(r, 0)->text(), QString::number(r + 1));
            QCOMPARE(f.sg->item(r, 1)->text(), StandardTexts()[r].first.toUpper());
            QCOMPARE(f.sg->item(r, 2)->text(), StandardTexts()[r].second);
            // Number, name and standard wording are read-only; the wanted wording in column 3 is
            // the one the user may type into.
            for (int c = 0; c < 3; ++c)
                QVERIFY(!(f.sg->item(r, c)->flags() & Qt::ItemIsEditable));
            QVERIFY(f.sg->item(r, 3)->flags() & Qt::ItemIsEditable);
        }
        const int payer = rowOf(f, "PAYER");
        QCOMPARE(f.sg->item(payer, 3)->text(), QStringLiteral("缴款单位"));
        QVERIFY(!isRed(f, payer, 0));
        // The red mark covers the name, the standard wording and the wanted wording, but not the
        // row number.
        for (int c = 1; c <= 3; ++c)
            QVERIFY(isRed(f, payer, c));
        QVERIFY(!isRed(f, rowOf(f, "TITLE"), 3));

        // The mark follows edits both ways.
        f.sg->item(payer, 3)->setText(QStringLiteral("交款单位"));
        // The cell equals the standard wording again, so the mark goes without a reload or a save.
        QVERIFY(!isRed(f, payer, 2));
        f.sg->item(payer, 3)->setText(QStringLiteral("付款人"));
        QVERIFY(isRed(f, payer, 2));
        QCOMPARE(boxes.shown.size(), 0);
    }

    // A double-click on the number or the standard wording copies the standard into column 3. On
    // column 3 itself it must not, since that would wipe out the text being edited.
    void doubleClick_data() {
        QTest::addColumn<int>("col");
        QTest::addColumn<bool>("copies");
        QTest::newRow("number") << 0 << true;
        QTest::newRow("standard wording") << 2 << true;
        QTest::newRow("wanted wording") << 3 << false;
    }

    void doubleClick() {
        QFETCH(int, col);
        QFETCH(bool, copies);
        TestAppFolder app;
        FakeMessages boxes;
        TfrmTranslate f;
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        const int remark = rowOf(f, "REMARK");
        // Starts from a wording unlike the standard 备注, otherwise a copy could not be told from no
        // action.
        f.sg->item(remark, 3)->setText(QStringLiteral("说明"));
        doubleClickCell(f.sg, remark, col);
        QCOMPARE(f.sg->item(remark, 3)->text(), copies ? QStringLiteral("备注") : QStringLiteral("说明"));
    }

    void doubleClickOnHeaderChangesNothing() {
        TestAppFolder app;
        FakeMessages boxes;
        TfrmTranslate f;
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        // Gives the rows different texts (新0, 新1 and so on), so a copy into any one of them would
        // show.
        for (int r = 0; r < f.sg->rowCount(); ++r)
            f.sg->item(r, 3)->setText(QStringLiteral("新%1").arg(r));
        QHeaderView* header = f.sg->horizontalHeader();
        // These are the two columns whose cells do copy. The point lies five pixels inside the
        // section, away from the border used for resizing.
        for (int c : {0, 2})
            doubleClickAt(header->viewport(),
                          QPoint(header->sectionViewportPosition(c) + 5, header->height() / 2));
        for (int r = 0; r < f.sg->rowCount(); ++r)
            QCOMPARE(f.sg->item(r, 3)->text(), QStringLiteral("新%1").arg(r));
    }

    void typingAndEnterMovesOn() {
        TestAppFolder app;
        FakeMessages boxes;
        TfrmTranslate f;
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        f.sg->setFocus();
        f.sg->setCurrentCell(0, 3);
        // Making the cell current is expected to open its editor at once, so focus must be on a
        // widget other than the grid.
        QWidget* editor = QApplication::focusWidget();
        QVERIFY(editor && editor != f.sg);
        // Selects the existing text, so that the typed word replaces it instead of being added to
        // it.
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor, QStringLiteral("Receipt"));
        QTest::keyClick(editor, Qt::Key_Return);
        // Retries while events are processed, as the move to the next row need not have happened
        // when the key call returns.
        QTRY_COMPARE(f.sg->currentRow(), 1);
        QCOMPARE(f.sg->currentColumn(), 3);
        QCOMPARE(f.sg->item(0, 3)->text(), QStringLiteral("Receipt"));
        QVERIFY(isRed(f, 0, 2));
        // Enter belongs to the grid, never to the save button.
        QCOMPARE(f.lblMsgEdit->text(), QStringLiteral("提示"));
        // An edit stays in the grid until it is saved, so the database still holds the old Title.
        QCOMPARE(stored(2, "Title"), QStringLiteral("Kelvane"));
    }

    void saveWritesRowTwo() {
        TestAppFolder app;
        FakeMessages boxes;
        TfrmTranslate f;
        const int payer = rowOf(f, "PAYER");
        const int remark = rowOf(f, "REMARK");
        // The grid trims on saving: the spaces around 缴款单位 are gone when the stored value is
        // compared below.
        f.sg->item(payer, 3)->setText(QStringLiteral("  缴款单位 "));
        // The hidden name column is shown, never trusted: the name comes from the table's own columns.
        f.sg->item(payer, 1)->setText(QStringLiteral("PAYTYPE"));
        // An emptied text is refused, and with it the whole save.
        f.sg->item(remark, 3)->setText(QStringLiteral("   "));
        QTest::mouseClick(f.btnSave, Qt::LeftButton);
        QCOMPARE(f.lblMsgEdit->text(), QStringLiteral("提示: 文字不能为空"));
        // The refused save also moves to the row that caused it, so the user sees which text is
        // empty.
        QCOMPARE(f.sg->currentRow(), remark);
        // Payer had an acceptable new text, so its old value here shows that a refused save writes
        // nothing at all.
        QCOMPARE(stored(2, "Payer"), QStringLiteral("交款单位"));
        f.sg->item(remark, 3)->setText(QStringLiteral("备注"));
        QTest::mouseClick(f.btnSave, Qt::LeftButton);

        QCOMPARE(f.lblMsgEdit->text(), Saved);
        QCOMPARE(stored(2, "Payer"), QStringLiteral("缴款单位"));
        // Had the altered name cell been used, this column would now hold the text meant for
        // Payer.
        QCOMPARE(stored(2, "Paytype"), QStringLiteral("收款方式"));
        QCOMPARE(stored(2, "Remark"), QStringLiteral("备注"));
        // Row 1 is the wording that captions are matched against, so saving must leave it alone.
        QCOMPARE(stored(1, "Payer"), QStringLiteral("交款单位"));
        QCOMPARE(boxes.shown.size(), 0);
    }

    void saveReportsFailure_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("errors");
        QTest::addColumn<QString>("paytype");
        // An update that finds no row is not an SQL error, hence no error box. The form has to
        // notice it anyway and name both edited texts by their standard wording.
        QTest::newRow("row 2 missing")
            << "delete from tb_Translate where Id=2"
            << "提示: 保存失败，以下文字未能保存：交款单位、收款方式" << 0 << "<none>";
        // The trigger fires only for updates that set Payer. That one fails with an error box,
        // while Paytype is still saved, so one failure does not undo or stop the others.
        QTest::newRow("one update refused")
            << "create trigger refuse before update of Payer on tb_Translate begin select raise(abort, "
               "'拒绝'); end"
            << "提示: 保存失败，以下文字未能保存：交款单位" << 1 << "付款方式";
    }

    void saveReportsFailure() {
        QFETCH(QString, sql);
        QFETCH(QString, message);
        QFETCH(int, errors);
        QFETCH(QString, paytype);
        TestAppFolder app;
        FakeMessages boxes;
        Db::exec(sql);
        TfrmTranslate f;
        f.sg->item(rowOf(f, "PAYER"), 3)->setText(QStringLiteral("缴款单位"));
        f.sg->item(rowOf(f, "PAYTYPE"), 3)->setText(QStringLiteral("付款方式"));
        QTest::mouseClick(f.btnSave, Qt::LeftButton);

        QCOMPARE(f.lblMsgEdit->text(), message);
        QCOMPARE(boxes.count("error"), errors);
        const QString p = stored(2, "Paytype");
        // A missing row reads as empty and is turned into the marker used in the data table.
        QCOMPARE(p.isEmpty() ? QStringLiteral("<none>") : p, paytype);
    }

    // Showing the form reads the table afresh: the unsaved 收据 is dropped, its mark goes, and the
    // Payer value changed while the form was hidden appears.
    void showingAgainDropsEdits() {
        TestAppFolder app;
        FakeMessages boxes;
        TfrmTranslate f;
        f.show();
        const int title = rowOf(f, "TITLE");
        f.sg->item(title, 3)->setText(QStringLiteral("收据"));
        f.hide();
        Db::exec("update tb_Translate set Payer='缴款单位' where Id=2");
        f.show();
        QCOMPARE(f.sg->item(title, 3)->text(), QStringLiteral("Kelvane"));
        QCOMPARE(f.sg->item(rowOf(f, "PAYER"), 3)->text(), QStringLiteral("缴款单位"));
        QVERIFY(!isRed(f, title, 3));
    }

    void editTextSavesAndReapplies() {
        TestAppFolder app;
        FakeMessages boxes;
        // Fixes the time, so the ending 09:08:07 of the saved message can be compared exactly.
        FakeClock clock(QDateTime(QDate(2018, 5, 20), QTime(9, 8, 7)));

        QWidget mainWindow;
        auto* menuLabel = new QLabel(QStringLiteral("交款单位"), &mainWindow);
        QWidget listWindow;
        // Declared after its parent and so destroyed first; otherwise the parent would try to
        // delete an object on the stack.
        QTableView listView(&listWindow);
        QStandardItemModel model(0, 1);
        model.setHorizontalHeaderLabels({QStringLiteral("交款单位")});
        listView.setModel(&model);
        QWidget editWindow;
        auto* lblPayer = new QLabel(QStringLiteral("交款单位"), &editWindow);
        // The main window, the list's header and the edit window each show the Payer wording, so
        // the checks after saving cover all of the registered places.
        SetTranslatedWindows(&mainWindow, &listWindow, &listView, &editWindow);

        TfrmEditTranslate dlg;
        QCOMPARE(dlg.windowTitle(), QStringLiteral("修改文字"));
        // isHidden reports an explicit hide even before the dialog is shown, when isVisible would
        // be false for any child.
        QVERIFY(dlg.lblField->isHidden());
        dlg.editText(QStringLiteral("Payer"), lblPayer->text());
        // editText opens the window itself; the test makes no call to show().
        QVERIFY(dlg.isVisible());
        QCOMPARE(dlg.lblMsg->text(), QStringLiteral("提示: "));
        QCOMPARE(dlg.Memo1->toPlainText(), QStringLiteral("交款单位"));
        dlg.Memo1->setPlainText(QStringLiteral(" 缴款单位 "));
        QTest::mouseClick(dlg.btnSave, Qt::LeftButton);

        QCOMPARE(dlg.lblMsg->text(), Saved + QStringLiteral("09:08:07"));
        // This window stores the text as typed, spaces included, unlike the grid window, which
        // trims it.
        QCOMPARE(stored(2, "Payer"), QStringLiteral(" 缴款单位 "));
        QCOMPARE(stored(1, "Payer"), QStringLiteral("交款单位"));
        QCOMPARE(lblPayer->text(), QStringLiteral(" 缴款单位 "));
        QCOMPARE(menuLabel->text(), QStringLiteral(" 缴款单位 "));
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral(" 缴款单位 "));
        QCOMPARE(boxes.shown.size(), 0);
        // The pointers refer to local windows, so they are cleared before those go out of scope.
        SetTranslatedWindows(nullptr, nullptr, nullptr, nullptr);
    }

    void editTextRefused_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("message");
        const QString refused = QStringLiteral("提示: 没有这个文字字段，未保存：");
        QTest::newRow("unknown") << "NoSuch"
                                 << "" << refused + "NoSuch";
        // Id and the Logo of the next row are refused with the same message as an unknown name, so
        // only text fields can be written here.
        QTest::newRow("key") << "Id"
                             << "" << refused + "Id";
        QTest::newRow("picture") << "Logo"
                                 << "" << refused + "Logo";
        // Placed in an update statement, this would become two assignments. It is treated as one
        // unknown field name instead.
        QTest::newRow("statement text") << "Payer='x', Title"
                                        << "" << refused + "Payer='x', Title";
        // The field is acceptable but there is no row to change, so the label keeps its opening
        // text and reports no success.
        QTest::newRow("row 2 missing") << "Payer"
                                       << "delete from tb_Translate where Id=2"
                                       << "提示: ";
        QTest::newRow("empty text") << "Payer"
                                    << ""
                                    << "提示: 文字不能为空";
    }

    void editTextRefused() {
        QFETCH(QString, field);
        QFETCH(QString, sql);
        QFETCH(QString, message);
        TestAppFolder app;
        FakeMessages boxes;
        if (!sql.isEmpty())
            Db::exec(sql);
        // Makes the stored Payer differ from the standard wording. If the wording were applied
        // again after a refusal, lblPayer would turn into 缴款单位 and the check below would fail.
        // Where row 2 was deleted, this changes nothing.
        Db::exec("update tb_Translate set Payer='缴款单位' where Id=2");
        const QString before = row2Snapshot();
        QWidget editWindow;
        auto* lblPayer = new QLabel(QStringLiteral("交款单位"), &editWindow);
        SetTranslatedWindows(nullptr, nullptr, nullptr, &editWindow);

        TfrmEditTranslate dlg;
        // The data tag selects the text: only the "empty text" row passes blanks and a line break,
        // which must count as empty.
        dlg.editText(field, QString::fromLatin1(QTest::currentDataTag()) == QLatin1String("empty text")
                                ? QStringLiteral(" \n ")
                                : QStringLiteral("新文字"));
        QTest::mouseClick(dlg.btnSave, Qt::LeftButton);
        QCOMPARE(dlg.lblMsg->text(), message);
        QCOMPARE(row2Snapshot(), before);
        QCOMPARE(lblPayer->text(), QStringLiteral("交款单位")); // nothing applied again
        QCOMPARE(boxes.shown.size(), 0);
        SetTranslatedWindows(nullptr, nullptr, nullptr, nullptr);
    }

    void editWindowCloses_data() {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("Esc") << true;
        QTest::newRow("关闭") << false;
    }

    void editWindowCloses() {
        QFETCH(bool, byKey);
        TestAppFolder app;
        FakeMessages boxes;
        TfrmEditTranslate dlg;
        dlg.editText(QStringLiteral("Payer"), QStringLiteral("交款单位"));
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        if (byKey)
            QTest::keyClick(dlg.Memo1, Qt::Key_Escape);
        else
            QTest::mouseClick(dlg.btnClose, Qt::LeftButton);
        QVERIFY(!dlg.isVisible());
        QCOMPARE(stored(2, "Payer"), QStringLiteral("交款单位"));
    }
};

QTEST_MAIN(TestTranslateFrm)
#include "tst_translatefrm.moc"
