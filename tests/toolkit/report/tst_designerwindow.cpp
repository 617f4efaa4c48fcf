#include "SampleReceipt.h"

#include "toolkit/report/ReportFile.h"
#include "toolkit/report/designer/DesignerCanvas.h"
#include "toolkit/report/designer/ReportDesigner.h"
#include "toolkit/widgets/WidgetServices.h"

#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

class FakePrompts : public DesignerPromptService {
public:
    QList<int> answers;
    QStringList asked;
    FakePrompts() { SetDesignerPromptService(this); }
    ~FakePrompts() override { SetDesignerPromptService(nullptr); }
    int ask(QWidget*, const QString& text, const QStringList&) override {
        asked << text;
        return answers.isEmpty() ? -1 : answers.takeFirst();
    }
};

class FakeFileDialogs : public FileDialogService {
public:
    QString answer;
    QString proposed;
    FakeFileDialogs() { SetFileDialogService(this); }
    ~FakeFileDialogs() override { SetFileDialogService(nullptr); }
    QString saveFileName(QWidget*, const QString&, const QString& offered, const QStringList&) override {
        proposed = offered;
        return answer;
    }
};

QByteArray json(const Report& r) {
    return QJsonDocument(ReportToJson(r)).toJson(QJsonDocument::Compact);
}

QByteArray fileJson(const QString& file) {
    Report r;
    QString error;
    return LoadReport(file, &r, &error) ? json(r) : QByteArray();
}

DesignerFields fields() {
    return {{"Payer", "ReceiptNO"}, {"Title", "Logo"}, {"t.Logo"}};
}

} // namespace

class TestDesignerWindow : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_file;

private slots:
    void init() {
        m_file = m_dir.filePath("收据.fr3");
        QFile::remove(m_file);
        QString error;
        QVERIFY(SaveReport(sample::receiptTemplate(), m_file, &error));
    }

    void missingFileOpensAnEmptyA5Template() {
        const QString file = m_dir.filePath("新模板.fr3");
        ReportDesigner designer(file, m_dir.path(), fields(), sample::receiptData(1));
        QCOMPARE(designer.windowTitle(), QStringLiteral("模板设计 - 新模板.fr3[*]"));
        QCOMPARE(designer.document()->report().page.paper, ReportPaper::A5);
        QVERIFY(designer.document()->report().band(ReportBandKind::Detail));
        QVERIFY(designer.save());
        QVERIFY(QFile::exists(file));
    }

    // A mouse drag is one command on release, and the template saved is the one shown.
    void dragMovesAndSaves() {
        ReportDesigner designer(m_file, m_dir.path(), fields(), sample::receiptData(1));
        designer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&designer));
        DesignerCanvas* canvas = designer.canvas();
        DesignerDocument* doc = designer.document();
        const QString id = doc->itemIds().at(1);
        const QRectF before = doc->item(id)->geometry;
        const QPointF origin = doc->bandOrigin(doc->bandOf(id));
        const QPoint from = canvas->mapFromScene(before.center() + origin);
        const QPoint to = canvas->mapFromScene(before.center() + origin + QPointF(10, 5));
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
        QCOMPARE(doc->undoStack()->count(), 2);
        QCOMPARE(doc->item(id)->geometry.topLeft(), before.topLeft() + QPointF(10.1, 6));

        QVERIFY(designer.isWindowModified());
        QVERIFY(designer.save());
        QVERIFY(!designer.isWindowModified());
        QCOMPARE(fileJson(m_file), json(doc->report()));
    }

    // Work another program saved into the file meanwhile is replaced only when the user says so.
    void fileChangedMeanwhileIsNotSilentlyOverwritten_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("overwritten");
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
        QVERIFY(SaveReport(other, m_file, &error));

        QCOMPARE(designer.save(), overwritten);
        QCOMPARE(prompts.asked.size(), 1);
        QCOMPARE(fileJson(m_file), overwritten ? json(designer.document()->report()) : json(other));
        if (overwritten) {
            QVERIFY(designer.save()); // now the file is ours: no question
            QCOMPARE(prompts.asked.size(), 1);
        }
    }

    void closingWithChangesAsks_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("saved");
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

    void saveAsWritesANewTemplateAndTellsTheCaller() {
        FakeFileDialogs dialogs;
        dialogs.answer = m_dir.filePath("套打");
        ReportDesigner designer(m_file, m_dir.path(), fields(), sample::receiptData(1));
        QSignalSpy spy(&designer, &ReportDesigner::savedAs);
        designer.document()->setRowsPerPage(1);
        QVERIFY(designer.saveAs());
        QCOMPARE(QFileInfo(dialogs.proposed).absolutePath(), QFileInfo(m_dir.path()).absoluteFilePath());
        const QString saved = m_dir.filePath("套打.fr3");
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.first().first().toString(), saved);
        QCOMPARE(designer.fileName(), saved);
        QCOMPARE(designer.windowTitle(), QStringLiteral("模板设计 - 套打.fr3[*]"));
        QVERIFY(fileJson(m_file) != fileJson(saved));
    }
};

QTEST_MAIN(TestDesignerWindow)
#include "tst_designerwindow.moc"
