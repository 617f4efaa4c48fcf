/*
 * Checks the report designer's document model without any window: the edits made through
 * DesignerDocument, the undo steps they leave, saving and loading, and the items made for new
 * content. A test loads a report with setReport, reads the item ids from the document, names items
 * by those ids in its edits, and then looks at geometry, fonts, ids or the undo stack. Where whole
 * reports are compared, they are compared as compact JSON, so such a check covers what
 * ReportToJson writes. The table in edits() feeds a data-driven test that runs one row per entry.
 */
#include "SampleReceipt.h"

#include "toolkit/report/ReportFile.h"
#include "toolkit/report/designer/DesignerDocument.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

using Edit = std::function<void(DesignerDocument&, const QStringList& ids)>;

// Two reports count as equal when these bytes are equal. The compact form leaves out whitespace,
// so a difference comes from the content alone.
QByteArray json(const Report& r) {
    return QJsonDocument(ReportToJson(r)).toJson(QJsonDocument::Compact);
}

// Every kind of edit, by name, on the sample template; `ids` are its first three items.
const QHash<QString, Edit>& edits() {
    // Built on the first call and then shared, so the row names and the lookup in the test come
    // from the same table. An entry runs on a freshly loaded document and must change the template
    // and leave exactly one undo step, or its row fails.
    static const QHash<QString, Edit> table = {
        {"insert",
         [](DesignerDocument& d, const QStringList&) {
             d.insertItem(ReportBandKind::Detail, NewDesignerItem(ReportItemKind::Text, {5, 5}));
         }},
        {"insert into a missing band",
         [](DesignerDocument& d, const QStringList&) {
             d.insertItem(ReportBandKind::PageFooter, NewDesignerItem(ReportItemKind::Line, {0, 1}));
         }},
        {"delete", [](DesignerDocument& d, const QStringList& ids) { d.deleteItems(ids.mid(0, 2)); }},
        {"move",
         [](DesignerDocument& d, const QStringList& ids) {
             // One call moves all three items. If each item became a command of its own, the undo
             // count would be 3 instead of 1.
             d.moveItems(ids, {3.5, -1});
         }},
        {"nudge three times",
         [](DesignerDocument& d, const QStringList& ids) {
             // Three calls on the same selection have to join into one step. Their offsets add up
             // to (1.1, 1), and a single undo takes all of it back.
             d.nudgeItems(ids, {1, 0});
             d.nudgeItems(ids, {0.1, 0});
             d.nudgeItems(ids, {0, 1});
         }},
        {"resize",
         [](DesignerDocument& d, const QStringList& ids) {
             d.setGeometry(ids[1], {1, 2, 33, 9});
         }},
        {"align left",
         [](DesignerDocument& d, const QStringList& ids) { d.align(ids, DesignerDocument::Align::Left); }},
        {"align bottom",
         [](DesignerDocument& d, const QStringList& ids) { d.align(ids, DesignerDocument::Align::Bottom); }},
        {"same width", [](DesignerDocument& d, const QStringList& ids) { d.sameWidth(ids); }},
        {"to front", [](DesignerDocument& d, const QStringList& ids) { d.bringToFront(ids.mid(0, 1)); }},
        {"to back", [](DesignerDocument& d, const QStringList& ids) { d.sendToBack(ids.mid(2, 1)); }},
        {"typing into one field",
         [](DesignerDocument& d, const QStringList& ids) {
             // The same item and the same key three times, as keystrokes arrive. They join, so one
             // undo goes from "No." straight back to the template's own text.
             for (const char* t : {"N", "No", "No."})
                 d.editItems(ids.mid(1, 1), "text", [&](ReportItem& i) { i.text = QString::fromUtf8(t); });
         }},
        {"band height",
         [](DesignerDocument& d, const QStringList&) { d.setBandHeight(ReportBandKind::Detail, 80); }},
        {"page",
         [](DesignerDocument& d, const QStringList&) {
             // Two properties set in one callback are one step, and undo has to restore both
             // together.
             d.editPage("paper", [](ReportPageSetup& p) {
                 p.paper = ReportPaper::Form241;
                 p.orientation = ReportOrientation::Landscape;
             });
         }},
        {"print offset",
         [](DesignerDocument& d, const QStringList&) {
             d.editPage("offset", [](ReportPageSetup& p) { p.printOffset = {1.5, -2}; });
         }},
        {"rows per page", [](DesignerDocument& d, const QStringList&) { d.setRowsPerPage(2); }},
    };
    return table;
}

} // namespace

class TestDesigner : public QObject {
    Q_OBJECT

private slots:
    // Each edit is one undo step, and undo and redo give back exactly the template before and after.
    void undoRedoRestoreTheModel_data() {
        QTest::addColumn<QString>("edit");
        // QHash keeps no fixed order, so the names are sorted to give the rows the same order on
        // every run.
        QStringList names = edits().keys();
        names.sort();
        for (const QString& n : names)
            QTest::newRow(qPrintable(n)) << n;
    }
    void undoRedoRestoreTheModel() {
        QFETCH(QString, edit);
        DesignerDocument doc;
        doc.setReport(sample::receiptTemplate());
        // Items are listed back to front. The entry that brings to front therefore takes the first
        // of the three and the one that sends to back takes the third; an item already at its end
        // would not change anything.
        const QStringList ids = doc.itemIds().mid(0, 3);
        const QByteArray before = json(doc.report());
        // Loading a report is not an edit. This unmodified state is the one the undo below has to
        // return to.
        QVERIFY(!doc.isModified());

        edits()[edit](doc, ids);
        const QByteArray after = json(doc.report());
        // Guards the checks that follow: with an edit that did nothing, undo and redo would match
        // trivially.
        QVERIFY(after != before);
        QCOMPARE(doc.undoStack()->count(), 1);
        QVERIFY(doc.isModified());

        doc.undoStack()->undo();
        QCOMPARE(json(doc.report()), before);
        QVERIFY(!doc.isModified());
        doc.undoStack()->redo();
        QCOMPARE(json(doc.report()), after);
        // Undoing once more after the redo shows that redoing did not disturb the stored earlier
        // state.
        doc.undoStack()->undo();
        QCOMPARE(json(doc.report()), before);
    }

    void editsAndTheirResults() {
        DesignerDocument doc;
        doc.setReport(sample::receiptTemplate());
        const QStringList ids = doc.itemIds();
        const QRectF first = doc.item(ids[0])->geometry;
        const QRectF second = doc.item(ids[1])->geometry;

        doc.moveItems(ids.mid(0, 1), {2, 3});
        QCOMPARE(doc.item(ids[0])->geometry, first.translated(2, 3));

        // The first id in the list is the reference. Item 0 was just moved 2 to the right, so item
        // 1's right edge must land on first.right() + 2 while its top stays where it was.
        doc.align(ids.mid(0, 2), DesignerDocument::Align::Right);
        QCOMPARE(doc.item(ids[1])->geometry.right(), first.right() + 2);
        QCOMPARE(doc.item(ids[1])->geometry.top(), second.top());

        doc.bringToFront(ids.mid(0, 1));
        QCOMPARE(doc.itemIds().last(), ids[0]);
        doc.sendToBack(ids.mid(0, 1));
        QCOMPARE(doc.itemIds().first(), ids[0]);
        // Move, align, to front and to back: four different edits, so four steps with nothing
        // joined.
        QCOMPARE(doc.undoStack()->count(), 4);
    }

    // Items of different bands line up on the page, not by their band-relative numbers.
    void alignAcrossBands() {
        DesignerDocument doc;
        Report r;
        r.page.margins = QMarginsF(10, 10, 10, 10);
        ReportBand header;
        header.kind = ReportBandKind::PageHeader;
        header.height = 15;
        header.items << sample::text("A", {0, 5, 20, 5});
        ReportBand detail;
        // The kind is not set here; the test counts on a band being a detail band by default.
        detail.items << sample::text("B", {0, 0, 20, 5});
        r.bands << header << detail;
        doc.setReport(r);
        const QStringList ids = doc.itemIds();
        // B is named first, so it is the reference. Its top on the page is 10 (margin) + 15
        // (header height) + 0 = 25. A's band starts at 10, so A's top becomes 25 - 10 = 15 within
        // its band. Comparing the band-relative numbers would have given 0.
        doc.align({ids[1], ids[0]}, DesignerDocument::Align::Top);
        QCOMPARE(doc.item(ids[0])->geometry.top(), 15.0);
        QCOMPARE(doc.bandOrigin(ReportBandKind::Detail), QPointF(10, 25));
    }

    // Small steps join the command before them only while they continue the same edit.
    void mergingStopsAtAnotherEdit() {
        DesignerDocument doc;
        doc.setReport(sample::receiptTemplate());
        const QStringList ids = doc.itemIds(); // a picture, then texts
        QUndoStack* undo = doc.undoStack();

        doc.nudgeItems(ids.mid(0, 2), {1, 0});
        doc.nudgeItems({ids[1], ids[0]}, {1, 0}); // the same selection in another order
        QCOMPARE(undo->count(), 1);
        doc.nudgeItems(ids.mid(0, 1), {1, 0}); // another selection
        QCOMPARE(undo->count(), 2);

        doc.editItems(ids.mid(1, 1), "text", [](ReportItem& i) { i.text = "a"; });
        doc.editItems(ids.mid(1, 1), "text", [](ReportItem& i) { i.text = "ab"; });
        QCOMPARE(undo->count(), 3);
        doc.editItems(ids.mid(1, 1), "font.size", [](ReportItem& i) { i.font.pointSize = 30; });
        QCOMPARE(undo->count(), 4);
        // The next edit has the same item and key as the last one and would join it; endMerge is
        // what makes it a step of its own.
        doc.endMerge();
        doc.editItems(ids.mid(1, 1), "font.size", [](ReportItem& i) { i.font.pointSize = 32; });
        QCOMPARE(undo->count(), 5);

        // Nothing merges into the state last saved: undo must be able to get back to it.
        doc.markSaved();
        // No endMerge this time: the saved mark alone has to keep this edit apart. Had it joined
        // the step before, undo would go from 34 to 30 and skip the saved 32.
        doc.editItems(ids.mid(1, 1), "font.size", [](ReportItem& i) { i.font.pointSize = 34; });
        QCOMPARE(undo->count(), 6);
        undo->undo();
        QVERIFY(!doc.isModified());
        QCOMPARE(doc.item(ids[1])->font.pointSize, 32.0);

        // An edit that changes nothing is no step.
        doc.editItems(ids.mid(1, 1), "font.size", [](ReportItem& i) { i.font.pointSize = 32; });
        QCOMPARE(undo->count(), 6);
        // The index is the telling check. One step is undone, so pushing a new command would drop
        // that step and leave the count at 6, but the index would move from 5 to 6.
        QCOMPARE(undo->index(), 5);
    }

    void savedTemplateLoadsTheSame() {
        DesignerDocument doc;
        doc.setReport(sample::receiptTemplate());
        // Adds a barcode and a page offset with a negative and a fractional part, so the round
        // trip covers more than the sample template holds.
        doc.insertItem(ReportBandKind::PageHeader, NewDesignerItem(ReportItemKind::Barcode, {1, 1}));
        doc.editPage("offset", [](ReportPageSetup& p) { p.printOffset = {-1.2, 3.4}; });
        QTemporaryDir dir;
        const QString file = dir.filePath("收据.fr3");
        QString error;
        QVERIFY2(SaveReport(doc.report(), file, &error), qPrintable(error));
        Report loaded;
        QVERIFY2(LoadReport(file, &loaded, &error), qPrintable(error));
        QCOMPARE(json(loaded), json(doc.report()));
    }

    // Pasting the same items twice must not give two items one id: commands find items by it.
    void insertedItemsGetIdsOfTheirOwn() {
        DesignerDocument doc;
        doc.setReport(sample::receiptTemplate());
        // Copied by value, since the item is inserted twice and its id is compared after the
        // document has changed.
        const ReportItem copy = *doc.item(doc.itemIds().first());
        const QStringList pasted = doc.insertItems(ReportBandKind::Detail, {copy, copy}, "粘贴");
        QCOMPARE(pasted.size(), 2);
        QVERIFY(pasted[0] != copy.id && pasted[1] != copy.id && pasted[0] != pasted[1]);
        QCOMPARE(doc.itemIds().size(), sample::receiptTemplate().bands[0].items.size() + 2);
    }

    // A new text takes the family the template mostly uses; pasted items keep their own.
    void newTextTakesTheTemplatesFont() {
        Report r = sample::receiptTemplate();
        for (ReportItem& i : r.bands[0].items)
            i.font.family = QStringLiteral("Noto Sans CJK SC");
        // One item gets another family, so the template holds two and the new text has to pick the
        // more frequent one.
        r.bands[0].items[0].font.family = QStringLiteral("Noto Serif CJK SC");
        DesignerDocument doc;
        doc.setReport(r);
        const QString id =
            doc.insertItem(ReportBandKind::Detail, NewDesignerItem(ReportItemKind::Text, {1, 1}));
        QCOMPARE(doc.item(id)->font.family, QStringLiteral("Noto Sans CJK SC"));
        // The same kind of new item, but passed to insertItems, which must leave its family alone
        // even though the other one prevails.
        ReportItem serif = NewDesignerItem(ReportItemKind::Text, {1, 1});
        serif.font.family = QStringLiteral("Noto Serif CJK SC");
        const QStringList pasted = doc.insertItems(ReportBandKind::Detail, {serif}, "粘贴");
        QCOMPARE(doc.item(pasted.first())->font.family, QStringLiteral("Noto Serif CJK SC"));
    }

    void droppedFieldMakesItsExpression_data() {
        QTest::addColumn<QString>("dataset");
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("d text") << "d"
                                << "Payer" << int(ReportItemKind::Text) << "[d.Payer]";
        QTest::newRow("t caption") << "t"
                                   << "Title" << int(ReportItemKind::Text) << "[t.Title]";
        QTest::newRow("t logo") << "t"
                                << "Logo" << int(ReportItemKind::Picture) << "[t.Logo]";
        QTest::newRow("t qr, other case") << "t"
                                          << "QRCode" << int(ReportItemKind::Picture) << "[t.QRCode]";
        QTest::newRow("d field named like a picture") << "d"
                                                      << "Logo" << int(ReportItemKind::Text) << "[d.Logo]";
    }
    void droppedFieldMakesItsExpression() {
        QFETCH(QString, dataset);
        QFETCH(QString, field);
        QFETCH(int, kind);
        QFETCH(QString, text);
        // The lists are the fields of d, the fields of t, and the full names of those that hold
        // pictures. "t.QRCode" matches "t.qrcode" regardless of case, while the expression keeps
        // the spelling that was dropped. "d.Logo" is not in the third list, so it becomes a text
        // although "t.Logo" is a picture.
        DesignerFields fields{{"Payer", "Logo"}, {"Title", "Logo", "QRCode"}, {"t.Logo", "t.qrcode"}};
        const ReportItem item = NewFieldItem(fields, dataset, field, {12, 7});
        QCOMPARE(int(item.kind), kind);
        QCOMPARE(item.text, text);
        QCOMPARE(item.geometry.topLeft(), QPointF(12, 7));
        QVERIFY(!item.id.isEmpty());
    }
};

// Starts only a QCoreApplication, so the code tested here must get by without widgets or a screen.
QTEST_GUILESS_MAIN(TestDesigner)
#include "tst_designer.moc"
