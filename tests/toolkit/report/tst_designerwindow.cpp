/*
 * Drives the whole designer window the way a user does, with mouse, wheel, keys, drops and the
 * clipboard, and checks the document, the selection and the file on disk. Before each test init()
 * writes the sample template anew, and a ReportDesigner is opened on a file in the shared
 * temporary folder. Prompts, file dialogs and message boxes are replaced by fakes that hand out
 * prepared answers and record what was asked, so no test waits for a person. Undo counts tell
 * whether a gesture became one command, and compact JSON tells whether file and document agree.
 */
#include "SampleReceipt.h"
#include "support/TestSupport.h"
#include "support/WidgetFakes.h"

#include "toolkit/report/ReportFile.h"
#include "toolkit/report/designer/DesignerCanvas.h"
#include "toolkit/report/designer/ReportDesigner.h"
#include "toolkit/widgets/WidgetServices.h"

#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QGraphicsScene>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

// Installs itself as the prompt service for as long as it lives and clears the service when
// destroyed. It is therefore declared before the designer that will ask, so that it outlives it,
// and only one should exist at a time.
class FakePrompts : public DesignerPromptService {
public:
    // Button indexes, used up from the front, one per question. When none is left, ask() returns
    // -1, which stands for a box closed without a choice.
    QList<int> answers;
    QStringList asked;
    FakePrompts() { SetDesignerPromptService(this); }
    ~FakePrompts() override { SetDesignerPromptService(nullptr); }
    int ask(QWidget*, const QString& text, const QStringList&) override {
        asked << text;
        return answers.isEmpty() ? -1 : answers.takeFirst();
    }
};

QByteArray json(const Report& r) {
    return QJsonDocument(ReportToJson(r)).toJson(QJsonDocument::Compact);
}

// An empty array means the file could not be loaded, which never equals the JSON of a real report.
QByteArray fileJson(const QString& file) {
    Report r;
    QString error;
    return LoadReport(file, &r, &error) ? json(r) : QByteArray();
}

DesignerFields fields() {
    return {{"Payer", "ReceiptNO"}, {"Title", "Logo"}, {"t.Logo"}};
}

// The designer on a template file, shown as a user sees it.
struct ShownDesigner {
    // The window comes first because members are initialised in declaration order and the two
    // pointers below are taken from it. They belong to the window and are valid only while this
    // struct lives.
    ReportDesigner window;
    DesignerCanvas* canvas;
    DesignerDocument* doc;
    // Kept as a flag for the test to verify: a QVERIFY inside the constructor would only leave the
    // constructor, and the test would carry on with a window that never appeared.
    bool exposed;
    ShownDesigner(const QString& file, const QString& folder)
        : window(file, folder, fields(), sample::receiptData(1)), canvas(window.canvas()),
          doc(window.document()) {
        window.show();
        exposed = QTest::qWaitForWindowExposed(&window);
    }
};

// A left-button drag in scene millimetres, moved in steps as a hand would.
void drag(DesignerCanvas* canvas, QPointF fromMm, QPointF toMm, Qt::KeyboardModifiers mods = {}) {
    QWidget* vp = canvas->viewport();
    // Millimetres become whole viewport pixels here, under the current zoom and scroll position.
    // Callers therefore set the zoom and scroll the target into view before they drag.
    const QPoint from = canvas->mapFromScene(fromMm);
    const QPoint to = canvas->mapFromScene(toMm);
    QTest::mousePress(vp, Qt::LeftButton, mods, from);
    for (int i = 1; i <= 5; ++i) {
        // Multiplying before dividing keeps the steps from falling short. For 7 pixels they are 1,
        // 3, 4, 6 and 7; dividing first would give 1 per step and end at 5.
        const QPoint at = from + (to - from) * i / 5;
        // A move changes no button but has the left one held down, so the two button arguments
        // differ. That is what tells a drag from plain hovering.
        QMouseEvent move(QEvent::MouseMove, at, vp->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, mods);
        QApplication::sendEvent(vp, &move);
    }
    QTest::mouseRelease(vp, Qt::LeftButton, mods, to);
}

// Item geometry is relative to its band, so the band's origin is added to get the place on the
// page. The id must exist in the document.
QRectF sceneRect(DesignerDocument* doc, const QString& id) {
    return doc->item(id)->geometry.translated(doc->bandOrigin(doc->bandOf(id)));
}

} // namespace

class TestDesignerWindow : public QObject {
    Q_OBJECT

private:
    // One folder for the whole class. Files a test adds stay there for later tests and rows unless
    // they are removed.
    QTemporaryDir m_dir;
    QString m_file;

private slots:
    // Runs before every test and every data row, so a template changed or damaged by one does not
    // reach the next.
    void init() {
        m_file = m_dir.filePath("收据.fr3");
        QFile::remove(m_file);
        QString error;
        QVERIFY(SaveReport(sample::receiptTemplate(), m_file, &error));
    }

    void missingFileOpensAnEmptyA5Template() {
        const QString file = m_dir.filePath("新模板.fr3");
        ReportDesigner designer(file, m_dir.path(), fields(), sample::receiptData(1));
        // windowTitle() returns the text as set, with the [*] placeholder that Qt shows as the
        // modified mark.
        QCOMPARE(designer.windowTitle(), QStringLiteral("模板设计 - 新模板.fr3[*]"));
        QCOMPARE(designer.document()->report().page.paper, ReportPaper::A5);
        QVERIFY(designer.document()->report().band(ReportBandKind::Detail));
        // Saving works although nothing was edited, and creates the file that was missing.
        QVERIFY(designer.save());
        QVERIFY(QFile::exists(file));
    }

    // A file the designer cannot read is not what it shows, so nothing it offers writes over that file:
    // 保存 is off and sends to 另存为, which refuses the same name; another name is written as usual.
    void unreadableFileOpensReadOnly_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        // Three ways to fail: JSON cut off in the middle, a version above the one the other rows
        // use, and well-formed JSON with an impossible height. Each needs its own reason in the
        // banner.
        QTest::newRow("damaged") << QByteArray(R"({"format": "kelvane-report", "version": 1, "bands": [)")
                                 << QStringLiteral("已损坏");
        QTest::newRow("newer version")
            << QByteArray(R"({"format": "kelvane-report", "version": 2, "bands": [], "layers": []})")
            << QStringLiteral("更新版本");
        QTest::newRow("number out of range")
            << QByteArray(
                   R"({"format": "kelvane-report", "version": 1, "bands": [{"type": "detail", "height": 1e9}]})")
            << QStringLiteral("明细高度");
    }
    void unreadableFileOpensReadOnly() {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        QFile f(m_file);
        // Replaces the valid template from init(). The file is closed before the designer opens
        // it, so the content is complete on disk.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        f.close();
        FakePrompts prompts;
        FakeFileDialogs dialogs;
        {
            ShownDesigner shown(m_file, m_dir.path());
            QVERIFY(shown.exposed);
            ReportDesigner& designer = shown.window;
            QVERIFY(designer.isReadOnly());
            QVERIFY(designer.windowTitle().contains(QStringLiteral("只读")));
            auto* banner = designer.findChild<QLabel*>(QStringLiteral("readOnlyBanner"));
            QVERIFY(banner && banner->isVisible());
            QVERIFY2(banner->text().contains(reason), qPrintable(banner->text()));
            QAction* save = nullptr;
            // The action is looked up by its visible text; if that text changes, the pointer stays
            // null and the check below fails.
            for (QAction* a : designer.actions())
                if (a->text() == QStringLiteral("保存"))
                    save = a;
            QVERIFY(save && !save->isEnabled());

            // Makes the document modified, so that closing the window further down has something
            // to ask about.
            shown.doc->setRowsPerPage(2);
            // The fake dialog has no answer yet, which counts as cancelled.
            QVERIFY(!designer.save()); // 另存为 cancelled
            // The proposed name differs from the unreadable file's, so accepting the proposal
            // would not hit that file.
            QCOMPARE(dialogs.proposed, m_dir.filePath("收据_副本.fr3"));
            // Now the user picks the very file that could not be read, and the save has to be
            // refused.
            dialogs.answer = m_file;
            QVERIFY(!designer.saveAs());
            // Closing: 保存 goes to 另存为, cancelled again, so the window stays; then 不保存.
            dialogs.answer.clear();
            prompts.answers << 0 << 1;
            designer.reject();
            QVERIFY(designer.isVisible());
            designer.reject();
            QVERIFY(!designer.isVisible());
            QVERIFY(!designer.wasSaved());
        }
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Compared as raw bytes, because this content cannot be loaded as a report. It must have
        // survived save, save as and closing.
        QCOMPARE(f.readAll(), content);
        f.close();

        ReportDesigner designer(m_file, m_dir.path(), fields(), sample::receiptData(1));
        designer.document()->setRowsPerPage(2);
        // Chosen without an extension; the designer adds .fr3, as the path below expects.
        dialogs.answer = m_dir.filePath("新收据");
        QVERIFY(designer.save());
        const QString saved = m_dir.filePath("新收据.fr3");
        QCOMPARE(fileJson(saved), json(designer.document()->report()));
        // After writing to another name the designer works on that file and is no longer
        // read-only. The unreadable file still has its old bytes.
        QVERIFY(!designer.isReadOnly());
        QCOMPARE(designer.fileName(), saved);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), content);
        f.close();
        // The next row uses the same folder and must not find this file already there.
        QFile::remove(saved);
    }

    // Enter in a property box applies the value and opens nothing: no dialog without its own button.
    void enterInPropertiesOpensNoDialog() {
        ShownDesigner d(m_file, m_dir.path());
        QVERIFY(d.exposed);
        const QString id = d.doc->report().bands.first().items.first().id;
        // With an item selected, its property boxes are shown and take part in the loop.
        d.canvas->selectIds({id});
        QStringList opened;
        int tried = 0;
        for (QLineEdit* box : d.window.findChildren<QLineEdit*>()) {
            if (!box->isVisible() || box->isReadOnly())
                continue;
            ++tried;
            box->setFocus();
            // A dialog opened by mistake runs its own loop: close it from there and note it.
            QTimer::singleShot(0, [&opened, &d] {
                QWidget* modal = QApplication::activeModalWidget();
                if (modal && modal != &d.window) {
                    opened << QString::fromLatin1(modal->metaObject()->className()) + u':' +
                                  modal->windowTitle();
                    modal->close();
                }
            });
            QTest::keyClick(box, Qt::Key_Return);
            QCoreApplication::processEvents();
        }
        // Without a minimum, the test would also pass if no box had been visible and nothing had
        // been tried.
        QVERIFY(tried >= 3);
        QVERIFY2(opened.isEmpty(), qPrintable(opened.join(u',')));
        // Which button a dialog makes its default depends on the focus chain when it is shown; none
        // may be one, so that Enter never presses a button the user did not choose.
        for (QPushButton* button : d.window.findChildren<QPushButton*>())
            QVERIFY2(!button->isDefault() && !button->autoDefault(), qPrintable(button->text()));
        // Enter must not have closed the designer itself either.
        QVERIFY(d.window.isVisible());
    }

    // 方向 names the page's shape: the 241 × 93 form as fed is 横向; turning it to 纵向 turns the page.
    void orientationFollowsThePapersSides() {
        Report report = sample::receiptTemplate();
        report.page.paper = ReportPaper::Form241;
        // Portrait means the form as fed, which is 241 wide and 93 high. The stored value and the
        // word shown thus differ on this paper.
        report.page.orientation = ReportOrientation::Portrait;
        QString error;
        QVERIFY(SaveReport(report, m_file, &error));
        ShownDesigner d(m_file, m_dir.path());
        QComboBox* orientation = nullptr;
        // The box is recognised by one of its entries.
        for (QComboBox* box : d.window.findChildren<QComboBox*>())
            if (box->findText(QStringLiteral("横向")) >= 0)
                orientation = box;
        QVERIFY(orientation);
        QCOMPARE(orientation->currentText(), QStringLiteral("横向"));
        orientation->setCurrentIndex(orientation->findText(QStringLiteral("纵向")));
        // Setting the index from code does not emit activated, which Qt reserves for a choice by
        // the user, so the signal is sent by hand.
        emit orientation->activated(orientation->currentIndex());
        QCOMPARE(d.doc->report().page.pageSize(), QSizeF(93, 241));
        QCOMPARE(orientation->currentText(), QStringLiteral("纵向"));
        d.doc->undoStack()->undo();
        QCOMPARE(d.doc->report().page.orientation, ReportOrientation::Portrait);
        // Undo changes the document only; the box has to follow it.
        QCOMPARE(orientation->currentText(), QStringLiteral("横向"));
    }

    // A mouse drag is one command on release, and the template saved is the one shown.
    void dragMovesAndSaves() {
        ShownDesigner shown(m_file, m_dir.path());
        QVERIFY(shown.exposed);
        DesignerCanvas* canvas = shown.canvas;
        DesignerDocument* doc = shown.doc;
        const QString id = doc->itemIds().at(1);
        const QRectF before = doc->item(id)->geometry;
        const QPointF origin = doc->bandOrigin(doc->bandOf(id));
        const QPoint from = canvas->mapFromScene(before.center() + origin);
        const QPoint to = canvas->mapFromScene(before.center() + origin + QPointF(10, 5));
        // The steps are written out instead of calling drag(), because the undo stack has to be
        // looked at before the button is released.
        QTest::mousePress(canvas->viewport(), Qt::LeftButton, {}, from);
        for (int i = 1; i <= 5; ++i) {
            const QPoint at = from + (to - from) * i / 5;
            QMouseEvent move(QEvent::MouseMove, at, canvas->viewport()->mapToGlobal(at), Qt::NoButton,
                             Qt::LeftButton, {});
            QApplication::sendEvent(canvas->viewport(), &move);
        }
        QCOMPARE(doc->undoStack()->count(), 0);
        QTest::mouseRelease(canvas->viewport(), Qt::LeftButton, {}, to);
        QCOMPARE(doc->undoStack()->count(), 1);
        QCOMPARE(doc->item(id)->geometry, before.translated(10, 5));
        QCOMPARE(canvas->selectedIds(), QStringList{id});

        QTest::keyClick(canvas, Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyClick(canvas, Qt::Key_Down);
        // Shift+Right moves 0.1 mm and Down 1 mm. The two join into one step but not with the
        // drag, hence 2. The total offset is (10 + 0.1, 5 + 1) = (10.1, 6).
        QCOMPARE(doc->undoStack()->count(), 2);
        QCOMPARE(doc->item(id)->geometry.topLeft(), before.topLeft() + QPointF(10.1, 6));

        QVERIFY(shown.window.isWindowModified());
        QVERIFY(shown.window.save());
        QVERIFY(!shown.window.isWindowModified());
        QCOMPARE(fileJson(m_file), json(doc->report()));
    }

    // Work another program saved into the file meanwhile is replaced only when the user says so.
    void fileChangedMeanwhileIsNotSilentlyOverwritten_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("overwritten");
        // Answer 0 overwrites; both 2 and a closed box (-1) must leave the other program's file in
        // place.
        QTest::newRow("覆盖") << 0 << true;
        QTest::newRow("取消") << 2 << false;
        QTest::newRow("box closed") << -1 << false;
    }
    void fileChangedMeanwhileIsNotSilentlyOverwritten() {
        QFETCH(int, answer);
        QFETCH(bool, overwritten);
        FakePrompts prompts;
        prompts.answers << answer;
        ReportDesigner designer(m_file, m_dir.path(), fields(), sample::receiptData(1));
        designer.document()->setRowsPerPage(2);
        Report other = sample::receiptTemplate();
        other.title = "别处改过";
        QString error;
        // Written after the designer has read the file, so at save time the file differs from what
        // was opened.
        QVERIFY(SaveReport(other, m_file, &error));

        QCOMPARE(designer.save(), overwritten);
        QCOMPARE(prompts.asked.size(), 1);
        QCOMPARE(fileJson(m_file), overwritten ? json(designer.document()->report()) : json(other));
        if (overwritten) {
            // No answer is left, so another question would get -1 and the save would fail.
            QVERIFY(designer.save()); // now the file is ours: no question
            QCOMPARE(prompts.asked.size(), 1);
        }
    }

    void closingWithChangesAsks_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("saved");
        // Button 0 saves and closes, 1 closes without saving, 2 keeps the window open and the file
        // unchanged.
        QTest::newRow("保存") << 0 << true << true;
        QTest::newRow("不保存") << 1 << true << false;
        QTest::newRow("取消") << 2 << false << false;
    }
    void closingWithChangesAsks() {
        QFETCH(int, answer);
        QFETCH(bool, closed);
        QFETCH(bool, saved);
        FakePrompts prompts;
        prompts.answers << answer;
        const QByteArray original = fileJson(m_file);
        ReportDesigner designer(m_file, m_dir.path(), fields(), sample::receiptData(1));
        designer.show();
        designer.document()->editPage("offset", [](ReportPageSetup& p) { p.printOffset = {1, 2}; });
        designer.reject();
        QCOMPARE(prompts.asked.size(), 1);
        QCOMPARE(designer.isVisible(), !closed);
        QCOMPARE(fileJson(m_file) != original, saved);
    }

    // Handles, the rubber band and a band's lower edge: each a single command, undone back to the
    // identical template.
    void mouseResizeRubberBandAndBandEdge() {
        ShownDesigner shown(m_file, m_dir.path());
        QVERIFY(shown.exposed);
        DesignerCanvas* canvas = shown.canvas;
        // At twice the size there are more pixels per millimetre, which makes the small handles
        // and edges easier to hit exactly.
        canvas->setZoom(2);
        DesignerDocument* doc = shown.doc;
        const QByteArray original = json(doc->report());
        const QString id = doc->itemIds().at(1);
        canvas->selectIds({id});
        canvas->ensureVisible(sceneRect(doc, id));

        const QRectF before = doc->item(id)->geometry;
        drag(canvas, sceneRect(doc, id).bottomRight(), sceneRect(doc, id).bottomRight() + QPointF(6, 3));
        QCOMPARE(doc->undoStack()->count(), 1);
        // Only the dragged corner moves: the size grows by 6 by 3 and the top left stays.
        QCOMPARE(doc->item(id)->geometry, before.adjusted(0, 0, 6, 3));
        // The left handle moves the left edge only; the item keeps at least 1 mm.
        const QRectF wider = doc->item(id)->geometry;
        const QRectF r = sceneRect(doc, id);
        // Pulled 20 mm past the right edge. The item does not flip over but stops at 1 mm: one
        // reaching from 10 to 40 would end up at 39 with width 1.
        drag(canvas, QPointF(r.left(), r.center().y()), QPointF(r.right() + 20, r.center().y()));
        QCOMPARE(doc->item(id)->geometry, QRectF(wider.right() - 1, wider.top(), 1, wider.height()));

        // From the page's empty corner below the first receipts over the payer row: exactly the items
        // whose shape the band touches.
        const QPointF origin = doc->bandOrigin(ReportBandKind::Detail);
        canvas->selectIds({});
        canvas->ensureVisible(QRectF(origin + QPointF(0, 20), QSizeF(10, 20)));
        // Starts 5 mm left of the detail band, in the margin, so that the press begins a rubber
        // band instead of moving an item.
        drag(canvas, origin + QPointF(-5, 28), origin + QPointF(60, 30));
        QStringList expected;
        for (const QString& each : doc->itemIds()) {
            const QRectF g = sceneRect(doc, each);
            if (g.intersects(QRectF(origin + QPointF(-5, 28), origin + QPointF(60, 30))))
                expected << each;
        }
        // Keeps the comparison meaningful: the band has to touch at least two items.
        QVERIFY(expected.size() >= 2);
        QStringList got = canvas->selectedIds();
        // Only the set matters, so both lists are sorted before they are compared.
        got.sort();
        expected.sort();
        QCOMPARE(got, expected);
        // Still the two resizes; selecting is not a command.
        QCOMPARE(doc->undoStack()->count(), 2);

        // The detail band's lower edge, dragged 7 mm down, away from any item.
        canvas->selectIds({});
        const double height = doc->report().band(ReportBandKind::Detail)->height;
        const QPointF edge = origin + QPointF(1, height);
        // An item at this point would take the press, and the band's edge would not move.
        QVERIFY(!canvas->scene()->itemAt(edge, canvas->transform()));
        canvas->ensureVisible(QRectF(edge, QSizeF(1, 10)));
        drag(canvas, edge, edge + QPointF(0, 7));
        QCOMPARE(doc->report().band(ReportBandKind::Detail)->height, height + 7);
        QCOMPARE(doc->undoStack()->count(), 3);

        while (doc->undoStack()->canUndo())
            doc->undoStack()->undo();
        // Undoing all three commands must give back the starting template byte for byte.
        QCOMPARE(json(doc->report()), original);
    }

    // An empty frame drawn over texts leaves them within reach; a filled one hides them.
    void clickInsideAFramePicksWhatItFrames_data() {
        QTest::addColumn<bool>("filled");
        QTest::newRow("frame") << false;
        QTest::newRow("filled") << true;
    }
    void clickInsideAFramePicksWhatItFrames() {
        QFETCH(bool, filled);
        ShownDesigner shown(m_file, m_dir.path());
        QVERIFY(shown.exposed);
        DesignerCanvas* canvas = shown.canvas;
        canvas->setZoom(2);
        DesignerDocument* doc = shown.doc;
        const QString text = doc->itemIds().at(1);
        const QRectF inner = doc->item(text)->geometry;
        ReportItem frame = NewDesignerItem(ReportItemKind::Rectangle, QPointF());
        // 5 mm larger than the text on every side. It is inserted last and so lies on top of the
        // text.
        frame.geometry = inner.adjusted(-5, -5, 5, 5);
        if (filled)
            frame.background = Qt::yellow;
        const QString rect = doc->insertItem(ReportBandKind::Detail, frame);
        const QPointF origin = doc->bandOrigin(ReportBandKind::Detail);
        canvas->ensureVisible(frame.geometry.translated(origin));

        const auto clickAt = [&](QPointF mm) {
            // Cleared first, so that the result comes from this click alone.
            canvas->selectIds({});
            QTest::mouseClick(canvas->viewport(), Qt::LeftButton, {}, canvas->mapFromScene(origin + mm));
            return canvas->selectedIds();
        };
        QCOMPARE(clickAt(inner.center()), QStringList{filled ? rect : text});
        // On the frame's own left line the rectangle is picked in both rows, filled or not.
        QCOMPARE(clickAt(QPointF(frame.geometry.left(), inner.center().y())), QStringList{rect});
    }

    // A field from the list lands where it is dropped, as the right kind of item.
    void droppedFieldsBecomeTextsOrPictures_data() {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kind");
        QTest::newRow("d.Payer") << QByteArray("d.Payer") << "[d.Payer]" << int(ReportItemKind::Text);
        QTest::newRow("t.Logo") << QByteArray("t.Logo") << "[t.Logo]" << int(ReportItemKind::Picture);
        QTest::newRow("t.Title") << QByteArray("t.Title") << "[t.Title]" << int(ReportItemKind::Text);
    }
    void droppedFieldsBecomeTextsOrPictures() {
        QFETCH(QByteArray, field);
        QFETCH(QString, text);
        QFETCH(int, kind);
        ShownDesigner shown(m_file, m_dir.path());
        QVERIFY(shown.exposed);
        DesignerCanvas* canvas = shown.canvas;
        DesignerDocument* doc = shown.doc;
        const QPointF origin = doc->bandOrigin(ReportBandKind::Detail);
        canvas->ensureVisible(QRectF(origin + QPointF(50, 60), QSizeF(10, 10)));
        const QStringList before = doc->itemIds();

        QMimeData mime;
        mime.setData(QString::fromLatin1(DesignerFieldMime), field);
        // Slightly off whole millimetres on purpose, so that the grid has something to correct:
        // 50.2 and 60.4 become 50 and 60.
        const QPointF at = canvas->mapFromScene(origin + QPointF(50.2, 60.4));
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, {});
        // The enter event goes first, as in a real drag, and its acceptance shows that the canvas
        // knows the format.
        QApplication::sendEvent(canvas->viewport(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(canvas->viewport(), &drop);

        QCOMPARE(doc->itemIds().size(), before.size() + 1);
        const QString id = doc->itemIds().last();
        QCOMPARE(canvas->selectedIds(), QStringList{id});
        QCOMPARE(doc->item(id)->text, text);
        QCOMPARE(int(doc->item(id)->kind), kind);
        QCOMPARE(doc->bandOf(id), ReportBandKind::Detail);
        QCOMPARE(doc->item(id)->geometry.topLeft(), QPointF(50, 60)); // snapped to the 1 mm grid

        // Anything else dragged over the canvas is refused.
        QMimeData other;
        // The same kind of expression, but as plain text: the format decides, not the wording.
        other.setText(QStringLiteral("[d.Payer]"));
        QDragEnterEvent refused(at.toPoint(), Qt::CopyAction, &other, Qt::LeftButton, {});
        // Starts out as not accepted, so a true value afterwards could only come from handling the
        // event.
        refused.setAccepted(false);
        QApplication::sendEvent(canvas->viewport(), &refused);
        QVERIFY(!refused.isAccepted());
    }

    // Copy and paste through the clipboard; cut leaves the clipboard's copy behind; each one command.
    void copyCutAndPaste() {
        ShownDesigner shown(m_file, m_dir.path());
        QVERIFY(shown.exposed);
        DesignerCanvas* canvas = shown.canvas;
        DesignerDocument* doc = shown.doc;
        const QStringList ids = doc->itemIds().mid(1, 2);
        canvas->selectIds(ids);
        // Key presses only reach the canvas's shortcuts while it has the focus.
        canvas->setFocus();
        const int count = int(doc->itemIds().size());

        QTest::keyClick(canvas, Qt::Key_C, Qt::ControlModifier);
        QTest::keyClick(canvas, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(doc->itemIds().size(), count + 2);
        // Pasting selects the new items, in the order of their sources, so index i pairs a copy
        // with its original.
        const QStringList pasted = canvas->selectedIds();
        QCOMPARE(pasted.size(), 2);
        for (int i = 0; i < 2; ++i) {
            QVERIFY(!ids.contains(pasted[i]));
            const ReportItem* copy = doc->item(pasted[i]);
            const ReportItem* source = doc->item(ids[i]);
            QCOMPARE(copy->text, source->text);
            QCOMPARE(copy->font.pointSize, source->font.pointSize);
            // Copies are set off by 2 mm both ways, so they do not cover their originals.
            QCOMPARE(copy->geometry, source->geometry.translated(2, 2));
        }
        // Copying leaves no step, and pasting two items is one.
        QCOMPARE(doc->undoStack()->count(), 1);

        canvas->selectIds({ids.first()});
        // Read before the cut, after which the item can no longer be looked up.
        const QString cutText = doc->item(ids.first())->text;
        QTest::keyClick(canvas, Qt::Key_X, Qt::ControlModifier);
        QVERIFY(!doc->item(ids.first()));
        QTest::keyClick(canvas, Qt::Key_V, Qt::ControlModifier);
        // Two were pasted, one was cut and one pasted again: count + 2 - 1 + 1.
        QCOMPARE(doc->itemIds().size(), count + 2);
        QCOMPARE(doc->item(canvas->selectedIds().value(0))->text, cutText);
        QCOMPARE(doc->undoStack()->count(), 3);

        // Something else on the clipboard pastes nothing.
        QApplication::clipboard()->setText(QStringLiteral("[d.Payer]"));
        QTest::keyClick(canvas, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(doc->undoStack()->count(), 3);
    }

    void ctrlWheelZooms() {
        ShownDesigner shown(m_file, m_dir.path());
        QVERIFY(shown.exposed);
        DesignerCanvas* canvas = shown.canvas;
        canvas->setZoom(1);
        const QPoint at = canvas->viewport()->rect().center();
        const auto wheel = [&](int delta, Qt::KeyboardModifiers mods) {
            QWheelEvent e(at, canvas->viewport()->mapToGlobal(at), {}, {0, delta}, Qt::NoButton, mods,
                          Qt::NoScrollPhase, false);
            QApplication::sendEvent(canvas->viewport(), &e);
        };
        wheel(120, Qt::ControlModifier);
        // One notch of 120 multiplies the zoom by 1.15.
        QCOMPARE(canvas->zoom(), 1.15);
        wheel(-240, Qt::ControlModifier);
        // Two notches back from 1.15 give 1.15 / 1.15 / 1.15, about 0.87. The division may be
        // rounded differently, hence the tolerance.
        QVERIFY(qAbs(canvas->zoom() - 1.15 / 1.15 / 1.15) < 1e-9);
        const double zoom = canvas->zoom();
        wheel(-120, {}); // scrolls the page
        QCOMPARE(canvas->zoom(), zoom);
        for (int i = 0; i < 40; ++i)
            wheel(120, Qt::ControlModifier);
        // Forty notches from 0.87 would reach about 233, so the zoom has to stop at its upper
        // limit of 8.
        QCOMPARE(canvas->zoom(), 8.0);
    }

    void saveAsWritesANewTemplateAndTellsTheCaller() {
        FakeFileDialogs dialogs;
        dialogs.answer = m_dir.filePath("套打");
        ReportDesigner designer(m_file, m_dir.path(), fields(), sample::receiptData(1));
        QSignalSpy spy(&designer, &ReportDesigner::savedAs);
        // Makes the new file differ from the old one, which the last check uses to show that the
        // original was not overwritten.
        designer.document()->setRowsPerPage(1);
        QVERIFY(designer.saveAs());
        QCOMPARE(QFileInfo(dialogs.proposed).absolutePath(), QFileInfo(m_dir.path()).absoluteFilePath());
        const QString saved = m_dir.filePath("套打.fr3");
        QCOMPARE(spy.size(), 1);
        // The caller gets the final path with the extension added, not the name as typed.
        QCOMPARE(spy.first().first().toString(), saved);
        QCOMPARE(designer.fileName(), saved);
        QCOMPARE(designer.windowTitle(), QStringLiteral("模板设计 - 套打.fr3[*]"));
        QVERIFY(fileJson(m_file) != fileJson(saved));
    }

    // The caller is asked after each file written; a save it refuses is taken back (the file as it was,
    // a new file gone), says the caller's reason and leaves the work unsaved.
    void aSaveTheCallerRefusesIsTakenBack() {
        FakeMessages boxes;
        FakeFileDialogs dialogs;
        ReportDesigner designer(m_file, m_dir.path(), fields(), sample::receiptData(1));
        QStringList asked;
        bool accept = false;
        // The check holds accept and asked by reference, so switching accept later changes the
        // answer without installing a new check. It sets the message even when it agrees.
        designer.setSaveCheck([&](const QString& file, QString* error) {
            asked << file;
            *error = QStringLiteral("保存模板失败\r\n操作日志无法写入");
            return accept;
        });
        const QByteArray original = fileJson(m_file);
        designer.document()->setRowsPerPage(2);
        QVERIFY(!designer.save());
        // The check runs once the file is written, so the former content has to be put back.
        QCOMPARE(fileJson(m_file), original);
        QCOMPARE(boxes.lastKind(), QStringLiteral("error"));
        QCOMPARE(boxes.last(), QStringLiteral("保存模板失败\r\n操作日志无法写入"));
        dialogs.answer = m_dir.filePath("另一模板");
        QVERIFY(!designer.saveAs());
        QVERIFY(!QFile::exists(m_dir.filePath("另一模板.fr3")));
        QVERIFY(designer.document()->isModified());
        QVERIFY(!designer.wasSaved());

        accept = true;
        QVERIFY(designer.save());
        // The third path is the first file again: the refused save under another name did not
        // switch the designer to it.
        QCOMPARE(asked, (QStringList{m_file, m_dir.filePath("另一模板.fr3"), m_file}));
        QCOMPARE(fileJson(m_file), json(designer.document()->report()));
        // Two refusals, two boxes. The accepted save also received a message from the check but
        // must not show it.
        QCOMPARE(boxes.count(QStringLiteral("error")), 2);
    }
};

// Unlike the document tests these need a full QApplication, for widgets, clipboard and focus.
QTEST_MAIN(TestDesignerWindow)
#include "tst_designerwindow.moc"
