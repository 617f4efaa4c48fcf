/*
 * Runs Qt Test cases against a report engine: templates are built in code or loaded from JSON,
 * laid out with data into pages of drawing primitives, and checked by position, text, warnings or
 * rendered output. Positions are in millimetres from the page corner, so expected values add the
 * page margins to a band's place and an item's own offset. The small builders at the top give the
 * tests templates and data whose numbers are known, and `dump` turns a layout into text for
 * comparison. The same executable has a second role: when `KELVANE_REPORT_DUMP` is set, `main`
 * prints one layout and exits, which lets a test compare its own layout with that of a process
 * under other screen settings. Tests that need outside programs to read barcodes or PDFs are
 * skipped when those are not installed.
 */
#include "SampleReceipt.h"
#include "support/TestSupport.h"

#include "toolkit/report/ReportFile.h"
#include "toolkit/report/ReportLayout.h"
#include "toolkit/report/ReportRender.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A header, a detail band with a few texts and a footer: small enough to know every position.
Report smallReport() {
    Report r;
    r.page.paper = ReportPaper::A5;
    // The order is left, top, right, bottom. A5 is 148 mm wide, so 148 - 10 - 10 leaves the 128 mm
    // used as the width of the full-width items below.
    r.page.margins = QMarginsF(10, 8, 10, 8);
    ReportBand header;
    header.kind = ReportBandKind::PageHeader;
    header.height = 12;
    header.items << sample::text(QStringLiteral("[t.Title]"), QRectF(0, 0, 128, 12), 16, Qt::AlignCenter);
    ReportBand detail;
    detail.kind = ReportBandKind::Detail;
    detail.height = 20;
    detail.items << sample::text(QStringLiteral("No.[d.ReceiptNO]"), QRectF(0, 2, 60, 6));
    // `payer` differs in case from the `Payer` key in `smallData` and must still be found, while
    // `Nope` exists nowhere and must produce a warning. The text around both fields has to
    // survive.
    detail.items << sample::text(QStringLiteral("交款单位：[d.payer]（[d.Nope]）"), QRectF(0, 10, 128, 6));
    ReportBand footer;
    footer.kind = ReportBandKind::PageFooter;
    footer.height = 6;
    footer.items << sample::text(QStringLiteral("第[Page]页/共[Pages]页"), QRectF(0, 0, 128, 6), 9,
                                 Qt::AlignRight | Qt::AlignVCenter);
    r.bands << footer << detail << header; // list order must not matter
    return r;
}

// Rows are numbered from 1, so the receipt numbers run from A1 to A followed by `rows`.
ReportData smallData(int rows) {
    QList<QVariantMap> list;
    for (int i = 1; i <= rows; ++i)
        list << QVariantMap{{QStringLiteral("ReceiptNO"), QStringLiteral("A%1").arg(i)},
                            {QStringLiteral("Payer"), QStringLiteral("张三")}};
    ReportData data;
    data.setRows(QStringLiteral("d"), list);
    // The dataset and key are spelled `T` and `title` while the template asks for `[t.Title]`, so
    // the title is found only if both names are matched without regard to case.
    data.setRow(QStringLiteral("T"), {{QStringLiteral("title"), QStringLiteral("收据")}});
    return data;
}

// Keeps the order of the page's primitives, which the callers rely on when they join wrapped lines
// or compare receipt numbers in sequence.
QList<ReportPrimitive> texts(const ReportPageLayout& page) {
    QList<ReportPrimitive> out;
    for (const ReportPrimitive& p : page.primitives)
        if (p.kind == ReportPrimitiveKind::Text)
            out << p;
    return out;
}

// Returns the first text primitive that matches exactly, or null. The pointer refers into
// `page.primitives`, so the document must stay alive and unchanged while it is used, and callers
// check it before reading through it.
const ReportPrimitive* findText(const ReportPageLayout& page, const QString& text) {
    for (const ReportPrimitive& p : page.primitives)
        if (p.kind == ReportPrimitiveKind::Text && p.text == text)
            return &p;
    return nullptr;
}

// Every number that reaches the renderer, so two layouts can be compared as text.
QString dump(const ReportDocument& doc) {
    QString out;
    QTextStream s(&out);
    // The stream's default of six significant digits would hide small differences between two
    // layouts, so nine are written.
    s.setRealNumberPrecision(9);
    for (const ReportPageLayout& page : doc.pages) {
        s << "page " << page.size.width() << ' ' << page.size.height() << '\n';
        for (const ReportPrimitive& p : page.primitives) {
            s << int(p.kind) << ' ' << p.rect.x() << ' ' << p.rect.y() << ' ' << p.rect.width() << ' '
              << p.rect.height() << ' ' << p.font.pointSize << ' ' << p.text << ' ' << p.bars.size() << '\n';
        }
    }
    return out;
}

// A custom 200 × 100 mm page with a picture in the header and a framed text and a line in the detail
// band: every number the loader bounds is in it once.
Report boundedTemplate() {
    Report r;
    r.page.paper = ReportPaper::Custom;
    r.page.customSize = QSizeF(200, 100);
    ReportBand header;
    header.kind = ReportBandKind::PageHeader;
    header.height = 10;
    ReportItem picture;
    picture.kind = ReportItemKind::Picture;
    picture.geometry = QRectF(0, 0, 10, 10);
    header.items << picture;
    ReportBand detail;
    // `kind` is not set here: the band relies on the default being a detail band, which the field
    // names expected by the refusal tests (明细) confirm.
    detail.height = 30;
    detail.rowsPerPage = 2;
    detail.pitch = 40;
    ReportItem framed = sample::cell(QStringLiteral("[d.Payer]"), QRectF(0, 0, 60, 8));
    ReportItem line;
    line.kind = ReportItemKind::Line;
    line.geometry = QRectF(0, 10, 60, 0);
    // The order of items and bands is part of the contract with the tests: paths such as
    // `bands.1.items.0` mean the framed text, and `bands.1.items.1` the line.
    detail.items << framed << line;
    r.bands << header << detail;
    return r;
}

// Sets the value at a path such as "bands.1.items.0.font.size", array indexes as numbers.
QJsonValue withValue(const QJsonValue& at, QStringList path, const QJsonValue& value) {
    // The end of the recursion: with no path left, the new value replaces whatever was there,
    // whether a number, an array or an object.
    if (path.isEmpty())
        return value;
    // `path` is a copy for this call, so taking its first key shortens it for the deeper call
    // without touching the caller's list.
    const QString key = path.takeFirst();
    if (at.isArray()) {
        QJsonArray array = at.toArray();
        // The index must exist already, because `replace` does not extend an array. For
        // `bands.1.height` the key `1` picks the second band, and the changed band is put back in
        // its place.
        const int index = key.toInt();
        array.replace(index, withValue(array.at(index), path, value));
        return array;
    }
    // QJson objects are values, so the changed child has to be inserted again at each level on the
    // way out, and the document passed in by the caller stays as it was. A missing key reads as
    // undefined, becomes an empty object if the path goes deeper, and is then added.
    QJsonObject object = at.toObject();
    object.insert(key, withValue(object.value(key), path, value));
    return object;
}

// Returns standard output alone, after waiting at most 60 seconds. A program that cannot start
// gives an empty string, so the failure shows up in the caller's check of the text.
QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

// Qt Test runs the private slots as tests, and a slot whose name ends in `_data` fills the table
// for the slot it is named after, which then runs once per row. `screenLine` is public and no
// slot, so it is not run as a test but can be called from `main`.
class TestReportEngine : public QObject {
    Q_OBJECT

private slots:
    // The template fuzz run's seeds and findings: each loads or is refused with a message, writes back
    // to a template that loads the same, and lays out.
    void fuzzFindingsAndSeeds() {
        const QFileInfoList inputs = FuzzInputs(QStringLiteral("template"));
        if (inputs.isEmpty())
            QSKIP("KELVANE_SOURCE_DIR not set");
        // Compact output gives one byte sequence per model, so two saves can be compared byte by
        // byte.
        const auto write = [](const Report& r) {
            return QJsonDocument(ReportToJson(r)).toJson(QJsonDocument::Compact);
        };
        for (const QFileInfo& f : inputs) {
            QFile in(f.filePath());
            QVERIFY(in.open(QIODevice::ReadOnly));
            Report report;
            QString error;
            if (!LoadReportData(in.readAll(), f.fileName(), &report, &error)) {
                // A refusal is a valid outcome for an input, provided the message names the file.
                // The round trip below is then left out.
                QVERIFY2(error.contains(f.fileName()), qPrintable(error));
                continue;
            }
            // The comparison is between the second and the third write, not with the input,
            // because the input may have other formatting or key order. Once the engine has
            // written a template, loading and writing it again must change nothing.
            Report again, third;
            QVERIFY2(LoadReportData(write(report), f.fileName(), &again, &error), qPrintable(error));
            const QByteArray saved = write(again);
            QVERIFY2(LoadReportData(saved, f.fileName(), &third, &error), qPrintable(error));
            QCOMPARE(write(third), saved);
            // There is nothing to compare here: the layout of the reloaded template just has to
            // come to an end with two receipts.
            LayoutReport(again, sample::receiptData(2));
        }
        // Fails the test if the input folder has lost most of its files, which the loop alone
        // would not notice.
        QVERIFY(inputs.size() >= 4);
    }

    void smallReportIsLaidOutWhereTheTemplateSays() {
        const ReportDocument doc = LayoutReport(smallReport(), smallData(2));
        QCOMPARE(doc.pages.size(), 1);
        QCOMPARE(doc.pageSize, QSizeF(148, 210));
        const ReportPageLayout& page = doc.pages.first();

        const ReportPrimitive* title = findText(page, QStringLiteral("收据"));
        QVERIFY(title);
        // The template asks for `AlignCenter`, but the primitive keeps the horizontal part alone.
        // The vertical part is already worked into its rectangle, which is why the next checks
        // look at the rectangle's centre.
        QCOMPARE(title->alignment, Qt::AlignHCenter);
        QCOMPARE(title->font.pointSize, 16.0);
        // The header starts at the 8 mm top margin and is 12 mm high, so a vertically centred
        // title has its middle at 8 + 6 = 14 mm.
        QVERIFY(qAbs(title->rect.center().y() - (8 + 6)) < 0.01);
        // Horizontally the rectangle is the item's box reduced by the text padding, not the width
        // of the characters, so its left edge is known exactly even for centred text.
        QVERIFY(qAbs(title->rect.left() - (10 + ReportTextPadding)) < 1e-9);

        // Detail rows follow the header at the band's height; the second row is 20 mm lower.
        const ReportPrimitive* first = findText(page, QStringLiteral("No.A1"));
        const ReportPrimitive* second = findText(page, QStringLiteral("No.A2"));
        QVERIFY(first && second);
        // Top margin 8, header 12, item offset 2 and half of the 6 mm item height: the middle of
        // the first number lies at 25 mm.
        QVERIFY(qAbs(first->rect.center().y() - (8 + 12 + 2 + 3)) < 0.01);
        QVERIFY(qAbs(second->rect.top() - first->rect.top() - 20) < 1e-9);

        // Field names in any case; the unknown field is empty and reported once, without a box.
        QVERIFY(findText(page, QStringLiteral("交款单位：张三（）")));
        // Two rows were printed and both contain the unknown field, so a list with a single entry
        // shows that repeated warnings are merged.
        QCOMPARE(doc.warnings, QStringList{QStringLiteral("未知字段 [d.Nope]")});

        const ReportPrimitive* footer = findText(page, QStringLiteral("第1页/共1页"));
        QVERIFY(footer);
        QCOMPARE(footer->alignment, Qt::AlignRight);
        // The footer hangs from the bottom margin rather than following the last row: 210 - 8 is
        // its lower edge, and half of its 6 mm height puts the middle at 199 mm.
        QVERIFY(qAbs(footer->rect.center().y() - (210 - 8 - 3)) < 0.01);

        // 194 mm inside the margins, less header and footer, hold eight 20 mm rows; the footer counts
        // pages only known at the end.
        const ReportDocument two = LayoutReport(smallReport(), smallData(12));
        // Of the 194 mm, 194 - 12 - 6 = 176 are left for rows, and 176 / 20 = 8.8. A row is not
        // split, so twelve rows become eight and four.
        QCOMPARE(two.pages.size(), 2);
        QVERIFY(findText(two.pages.at(0), QStringLiteral("No.A8")));
        QVERIFY(findText(two.pages.at(0), QStringLiteral("第1页/共2页")));
        QVERIFY(findText(two.pages.at(1), QStringLiteral("No.A9")));
        QVERIFY(findText(two.pages.at(1), QStringLiteral("第2页/共2页")));
    }

    void pictureFitsItsBox_data() {
        QTest::addColumn<int>("fit");
        // `placed` is on the page, so it includes the default 10 mm margins. With the aspect kept,
        // the height limits the square picture to 20 mm, and the spare width (40 - 20) / 2 = 10
        // moves its left edge from 10 to 20.
        QTest::addColumn<QRectF>("placed");

        // A 240 × 240 px picture at 96 dpi is 63.5 mm square; the box is 40 × 20 mm at (10, 10).
        QTest::newRow("keep aspect, centred") << int(ReportPictureFit::KeepAspect) << QRectF(20, 10, 20, 20);
        QTest::newRow("stretch") << int(ReportPictureFit::Stretch) << QRectF(10, 10, 40, 20);
        // The box has its centre at (30, 20), and half of 63.5 is 31.75, so the picture starts at
        // (-1.75, -11.75) and reaches past the box on all four sides.
        QTest::newRow("natural size, centred")
            << int(ReportPictureFit::Centre) << QRectF(30 - 31.75, 20 - 31.75, 63.5, 63.5);
    }
    void pictureFitsItsBox() {
        QFETCH(int, fit);
        QFETCH(QRectF, placed);
        Report r;
        ReportBand d;
        d.kind = ReportBandKind::Detail;
        d.height = 30;
        ReportItem picture;
        picture.kind = ReportItemKind::Picture;
        picture.text = QStringLiteral("[t.Logo]");
        picture.fit = ReportPictureFit(fit);
        picture.geometry = QRectF(0, 0, 40, 20);
        d.items << picture;
        // The copy has the same box but bytes that are no picture. It must leave a warning and no
        // primitive, which is why one item is expected on the page below.
        ReportItem broken = picture;
        broken.text = QStringLiteral("[t.Broken]");
        d.items << broken;
        r.bands << d;
        QImage logo(240, 240, QImage::Format_RGB32);
        logo.fill(Qt::red);
        // Clears the resolution of the image, so that its size in millimetres cannot come from the
        // screen the test runs on.
        logo.setDotsPerMeterX(0);
        logo.setDotsPerMeterY(0);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        logo.save(&buffer, "BMP"); // BMP stores no resolution, so 96 dpi is assumed
        ReportData data;
        // The one row has no fields, but it is needed: a detail band prints once per row, and
        // without a row the pictures would not appear.
        data.setRows(QStringLiteral("d"), {QVariantMap{}});
        data.setRow(QStringLiteral("t"),
                    {{QStringLiteral("Logo"), png}, {QStringLiteral("Broken"), QByteArray("not a picture")}});
        const ReportDocument doc = LayoutReport(r, data);
        const QList<ReportPrimitive>& items = doc.pages.first().primitives;
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.first().kind, ReportPrimitiveKind::Image);
        const QRectF& got = items.first().rect;
        QVERIFY2(
            qAbs(got.x() - placed.x()) < 0.05 && qAbs(got.y() - placed.y()) < 0.05 &&
                qAbs(got.width() - placed.width()) < 0.05 && qAbs(got.height() - placed.height()) < 0.05,
            qPrintable(
                QStringLiteral("%1 %2 %3 %4").arg(got.x()).arg(got.y()).arg(got.width()).arg(got.height())));
        // Clipping is needed just for the centred picture, which is larger than its box. The other
        // two fits stay inside the box and must carry no clip.
        QCOMPARE(items.first().clip.isNull(), ReportPictureFit(fit) != ReportPictureFit::Centre);
        QCOMPARE(doc.warnings, QStringList{QStringLiteral("图片无法识别 [t.Broken]")});
    }

    void expressionsFillTemplates_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("warning");

        // A2 is expected because the test evaluates with row index 1, and the index counts from
        // zero.
        QTest::newRow("fields of both datasets, any case")
            << QStringLiteral("[T.TITLE]：[d.receiptno]") << QStringLiteral("收据：A2") << QString();
        QTest::newRow("page variables and the row number")
            << QStringLiteral("[Page]/[pages] 第[Line]行") << QStringLiteral("3/5 第2行") << QString();
        // None of these has the form of a field or a variable name, so they are printed as they
        // stand and, unlike `[Date]` further down, cause no warning. The unclosed bracket at the
        // end must not swallow the text after it.
        QTest::newRow("brackets that are no field stay text")
            << QStringLiteral("[备注] [ ] [1] [d.] a[b") << QStringLiteral("[备注] [ ] [1] [d.] a[b")
            << QString();
        // The field exists but holds bytes, so it prints as empty text without being reported as
        // unknown.
        QTest::newRow("picture bytes print nothing")
            << QStringLiteral("<[t.Logo]>") << QStringLiteral("<>") << QString();
        QTest::newRow("unknown field") << QStringLiteral("[d.Amount]元") << QStringLiteral("元")
                                       << QStringLiteral("未知字段 [d.Amount]");
        QTest::newRow("unknown dataset")
            << QStringLiteral("[x.Title]") << QString() << QStringLiteral("未知字段 [x.Title]");
        QTest::newRow("unknown variable")
            << QStringLiteral("[Date]") << QString() << QStringLiteral("未知变量 [Date]");
    }
    void expressionsFillTemplates() {
        QFETCH(QString, text);
        QFETCH(QString, result);
        QFETCH(QString, warning);
        ReportData data = smallData(2);
        // `smallData` has already stored a row under `T`. This one, under `t`, has to be the row
        // that is found, since `[t.Logo]` would otherwise be reported as an unknown field.
        data.setRow(QStringLiteral("t"), {{QStringLiteral("Title"), QStringLiteral("收据")},
                                          {QStringLiteral("Logo"), QByteArray("\xff\xd8")}});
        // The numbers are the zero-based row, the page and the page count: `[Line]` prints row 1
        // as 2, and `[Page]/[pages]` gives 3/5. The context points to `data`, which must outlive
        // it.
        const ReportContext ctx{&data, QStringLiteral("d"), 1, 3, 5};
        ReportWarnings warnings;
        QCOMPARE(ReportExpression(text).evaluate(ctx, &warnings), result);
        QCOMPARE(warnings.list(), warning.isEmpty() ? QStringList() : QStringList{warning});
    }

    void pagesFollowRowsAndPitch_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("rowsPerPage");
        QTest::addColumn<int>("pages");
        QTest::addColumn<QStringList>("lastPageNumbers");

        // Seven receipts at three to a page fill two pages and leave one for a third, so the last
        // page shows number 7 alone.
        QTest::newRow("three to an A4 sheet") << 7 << 3 << 3 << QStringList{"SJ2026000007"};
        QTest::newRow("exactly full")
            << 6 << 3 << 2 << QStringList{"SJ2026000004", "SJ2026000005", "SJ2026000006"};
        QTest::newRow("a page per receipt") << 2 << 1 << 2 << QStringList{"SJ2026000002"};
        // An empty dataset still gives a page, so callers may take the first or last page of a
        // document without checking for an empty list.
        QTest::newRow("no receipts, one empty page") << 0 << 3 << 1 << QStringList{};
    }
    void pagesFollowRowsAndPitch() {
        QFETCH(int, rows);
        QFETCH(int, rowsPerPage);
        QFETCH(int, pages);
        QFETCH(QStringList, lastPageNumbers);
        Report r = sample::receiptTemplate();
        // The sample template has a single band, the detail, so index 0 is the one that repeats
        // per receipt.
        r.bands[0].rowsPerPage = rowsPerPage;
        const ReportDocument doc = LayoutReport(r, sample::receiptData(rows));
        QCOMPARE(doc.pages.size(), pages);

        QStringList numbers;
        QList<double> tops;
        for (const ReportPrimitive& p : texts(doc.pages.last())) {
            if (p.text.startsWith(QLatin1String("No."))) {
                // Drops the three characters of the `No.` prefix, leaving the bare number for the
                // comparison.
                numbers << p.text.mid(3);
                tops << p.rect.top();
            }
        }
        QCOMPARE(numbers, lastPageNumbers);
        // Three receipts share the 297 mm height of A4, so neighbours are 297 / 3 = 99 mm apart.
        // With fewer than two receipts on the page the loop does not run.
        for (int i = 1; i < tops.size(); ++i)
            QVERIFY2(qAbs(tops[i] - tops[i - 1] - 99) < 1e-9, "receipts keep the band's pitch");
        QVERIFY(doc.warnings.isEmpty());
    }

    void textShrinksOrWrapsInsideItsBox_data() {
        QTest::addColumn<bool>("wrap");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("lines");

        // The text has 25 full-width characters. At 12 pt each is about 4.23 mm wide, so the line
        // would need about 106 mm in a box of 60 mm.
        QTest::newRow("one line shrinks to the width")
            << false << QStringLiteral("上海浦东新区陆家嘴金融贸易区管理委员会后勤服务中心") << 1;
        // 35 characters at 12 pt need about 148 mm, which is three lines of 60 mm and at least
        // 12.7 mm of height in a 9 mm box. The font has to shrink until two lines are enough.
        QTest::newRow("wrapped text breaks between Chinese characters and shrinks to the height")
            << true
            << QStringLiteral("含教材费、住宿费及校服费，凭此收据于开学后两周内到财务室换取正式发票。") << 2;
    }
    void textShrinksOrWrapsInsideItsBox() {
        QFETCH(bool, wrap);
        QFETCH(QString, text);
        QFETCH(int, lines);
        Report r;
        ReportBand d;
        d.kind = ReportBandKind::Detail;
        d.height = 30;
        ReportItem item = sample::text(QStringLiteral("[d.Text]"), QRectF(0, 0, 60, 9), 12);
        item.wordWrap = wrap;
        item.shrinkToFit = true;
        d.items << item;
        r.bands << d;
        ReportData data;
        data.setRows(QStringLiteral("d"), {{{QStringLiteral("Text"), text}}});
        const ReportDocument doc = LayoutReport(r, data);
        const QList<ReportPrimitive> runs = texts(doc.pages.first());
        QCOMPARE(runs.size(), lines);
        QString joined;
        // The item's geometry moved by the default margins of 10 mm, since the template sets no
        // margins of its own and the band is the first thing on the page.
        const QRectF box(10, 10, 60, 9);
        for (const ReportPrimitive& p : runs) {
            joined += p.text;
            // Proves that shrinking took place. An empty clip on the next line then shows that the
            // text was made to fit rather than cut off.
            QVERIFY(p.font.pointSize < 12);
            QVERIFY(p.clip.isNull());
            QVERIFY(box.contains(p.rect));
            // Measures the text again, apart from the layout's own result, with the reference font
            // at the reference resolution. Multiplying by 25.4 and dividing by the dots per inch
            // turns the width into millimetres.
            const QFontMetricsF fm(ReportReferenceFont(p.font));
            QVERIFY(fm.horizontalAdvance(p.text) * 25.4 / ReportReferenceDpi <= p.rect.width() + 0.01);
        }
        // Line breaking must neither drop nor repeat a character, so the pieces put together give
        // the input again.
        QCOMPARE(joined, text);
    }

    void checkBoxTicksWhenTheValueHoldsTheText() {
        Report r;
        ReportBand d;
        d.kind = ReportBandKind::Detail;
        d.height = 10;
        ReportItem box;
        box.kind = ReportItemKind::CheckBox;
        box.text = QStringLiteral("[d.Paytype]");
        box.checkedText = QStringLiteral("现金");
        box.geometry = QRectF(0, 0, 4, 4);
        d.items << box;
        r.bands << d;
        ReportData data;
        // The first value merely contains 现金 next to another payment type, so the box must be
        // ticked on a partial match. The second value does not contain it and leaves the box
        // empty.
        data.setRows(QStringLiteral("d"), {{{QStringLiteral("Paytype"), QStringLiteral("现金、转账")}},
                                           {{QStringLiteral("Paytype"), QStringLiteral("转账")}}});
        // The page is copied because the document returned by `LayoutReport` is a temporary that
        // ends with this statement.
        const ReportPageLayout page = LayoutReport(r, data).pages.first();
        int lines = 0, squares = 0;
        for (const ReportPrimitive& p : page.primitives) {
            // The comparison adds one for a match and zero otherwise.
            lines += p.kind == ReportPrimitiveKind::Line;
            squares += p.kind == ReportPrimitiveKind::Rect;
        }
        QCOMPARE(squares, 2);
        QCOMPARE(lines, 2); // one tick of two strokes, on the first row only
        // The first row covers 10 to 20 mm on the page and the second starts at 20, so a stroke
        // that begins above 20 belongs to the first row. It comes directly after that row's
        // square.
        QVERIFY(page.primitives.at(1).line.p1().y() < 20);
    }

    // The layout runs again in a child process whose screen has twice the scale and another font
    // DPI; every position and size must come out the same.
    void layoutDoesNotDependOnTheScreen() {
        // Keeps a process that was itself started for a dump from starting another one.
        if (qEnvironmentVariableIsSet("KELVANE_REPORT_DUMP"))
            QSKIP("child process");
        const QString here = dump(LayoutReport(sample::receiptTemplate(), sample::receiptData(4)));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Qt reads the scale and font settings when the application object is created, so they
        // cannot be changed for the running test and need a process of their own. The first
        // variable makes `main` print the layout instead of running tests.
        env.insert(QStringLiteral("KELVANE_REPORT_DUMP"), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
        env.insert(QStringLiteral("QT_FONT_DPI"), QStringLiteral("144"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(60000));
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        // The child's first line describes its screen and the rest is the dump. They must be
        // separated, because the first has to differ from this process and the second has to be
        // equal.
        const QString screen = out.section(QLatin1Char('\n'), 0, 0);
        const QString there = out.section(QLatin1Char('\n'), 1);
        QVERIFY2(screen != screenLine(), qPrintable(screen)); // the two setups really differ
        // Looks for the last of the four receipts, so output that was cut short is noticed with a
        // plain message before the long comparison.
        QVERIFY(there.contains(QStringLiteral("No.SJ2026000004")));
        QCOMPARE(there, here);
    }

    void templateSurvivesLoadAndSave() {
        QTemporaryDir dir;
        Report r = sample::receiptTemplate();
        r.page.printOffset = QPointF(1.5, -2);
        r.printer.printerName = QStringLiteral("票据打印机");
        r.printer.copies = 2;
        r.printer.paperSource = QStringLiteral("Tractor");
        ReportBand header;
        header.kind = ReportBandKind::PageHeader;
        header.height = 5;
        ReportItem embedded;
        embedded.kind = ReportItemKind::Picture;
        embedded.id = NewReportItemId();
        embedded.image = sample::logoJpeg();
        embedded.fit = ReportPictureFit::Stretch;
        embedded.geometry = QRectF(1, 1, 3, 3);
        header.items << embedded;
        ReportItem code = sample::text(QStringLiteral("[d.ReceiptNO]"), QRectF(5, 0, 40, 5));
        code.kind = ReportItemKind::Barcode;
        code.barcode = ReportBarcodeType::Code128;
        code.showText = false;
        header.items << code;
        // The new band takes index 0 and moves the sample's own band to index 1, which is why the
        // JSON edits and the comparisons below use `bands.at(1)` for the receipt.
        r.bands.prepend(header);

        // Keys a newer program might add, at every level.
        QJsonObject json = ReportToJson(r);
        json.insert(QStringLiteral("author"), QStringLiteral("财务室"));
        // Each nested object taken from QJson is a copy. After a change it has to be inserted into
        // its parent, from the innermost outwards: font into item, item into items, items into
        // band, and so on. A missed step would silently lose the added key.
        QJsonObject page = json.value(QStringLiteral("page")).toObject();
        page.insert(QStringLiteral("watermark"), QStringLiteral("样张"));
        QJsonObject margins = page.value(QStringLiteral("margins")).toObject();
        margins.insert(QStringLiteral("gutter"), 3);
        page.insert(QStringLiteral("margins"), margins);
        json.insert(QStringLiteral("page"), page);
        QJsonObject printer = json.value(QStringLiteral("printer")).toObject();
        printer.insert(QStringLiteral("collate"), true);
        json.insert(QStringLiteral("printer"), printer);
        QJsonArray bands = json.value(QStringLiteral("bands")).toArray();
        QJsonObject band = bands.at(1).toObject();
        band.insert(QStringLiteral("keepTogether"), true);
        QJsonArray items = band.value(QStringLiteral("items")).toArray();
        QJsonObject item = items.at(1).toObject();
        item.insert(QStringLiteral("rotation"), 90);
        QJsonObject font = item.value(QStringLiteral("font")).toObject();
        font.insert(QStringLiteral("charset"), 134);
        item.insert(QStringLiteral("font"), font);
        QJsonObject frame = item.value(QStringLiteral("frame")).toObject();
        frame.insert(QStringLiteral("style"), QStringLiteral("dash"));
        item.insert(QStringLiteral("frame"), frame);
        items.replace(1, item);
        band.insert(QStringLiteral("items"), items);
        bands.replace(1, band);
        json.insert(QStringLiteral("bands"), bands);

        const QString file = dir.filePath(QStringLiteral("收据.fr3"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(json).toJson());
        // Closing writes out buffered data, so that the load below sees the whole file.
        f.close();

        Report loaded;
        QString error;
        QVERIFY2(LoadReport(file, &loaded, &error), qPrintable(error));
        QVERIFY2(SaveReport(loaded, file, &error), qPrintable(error));
        Report again;
        QVERIFY2(LoadReport(file, &again, &error), qPrintable(error));
        // The loaded model went through one save in between, so equality with the edited JSON
        // shows that the unknown keys are carried along by the model and written back where they
        // were.
        QCOMPARE(ReportToJson(again), json);
        QCOMPARE(again.bands.size(), 2);
        QCOMPARE(again.bands.at(1).items.size(), r.bands.at(1).items.size());
        QCOMPARE(again.bands.at(0).items.at(0).image, embedded.image);
        // The font in the file had an extra `charset` key, which `r` never had. The two fonts must
        // still compare as equal.
        QCOMPARE(again.bands.at(1).items.at(1).font, r.bands.at(1).items.at(1).font);
        // The added keys, such as the rotation, must have no effect on the layout: `r` does not
        // contain them and has to give the same dump.
        QCOMPARE(dump(LayoutReport(again, sample::receiptData(3))),
                 dump(LayoutReport(r, sample::receiptData(3))));
    }

    void unreadableFilesAreNamedInTheMessage_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("says");

        // The array and the object are never closed, so this is not complete JSON, although it
        // begins like a real template.
        QTest::newRow("damaged") << QByteArray(R"({"format": "kelvane-report", "version": 1, "bands": [)")
                                 << QStringLiteral("已损坏");
        QTest::newRow("another engine's XML")
            << QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport "
                          "Version=\"6.0\"><TfrxReportPage/></TfrxReport>")
            << QStringLiteral("不是本程序的报表模板");
        // Valid JSON without the `format` key is reported as a foreign file, not as a damaged one.
        QTest::newRow("JSON of something else")
            << QByteArray(R"({"name": "x"})") << QStringLiteral("不是本程序的报表模板");
        QTest::newRow("newer version")
            << QByteArray(R"({"format": "kelvane-report", "version": 7, "bands": []})")
            << QStringLiteral("更新版本");
        QTest::newRow("empty file") << QByteArray() << QStringLiteral("已损坏");
        // The format and the version are accepted here, so the message has to name the band type
        // that the program does not know.
        QTest::newRow("unknown band")
            << QByteArray(R"({"format": "kelvane-report", "version": 1, "bands": [{"type": "chart"}]})")
            << QStringLiteral("chart");
    }
    void unreadableFilesAreNamedInTheMessage() {
        QFETCH(QByteArray, content);
        QFETCH(QString, says);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("模板.fr3"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        Report r;
        // A marker to show that a failed load leaves the caller's report as it was. The designer's
        // open template, for instance, would otherwise be half replaced.
        r.title = QStringLiteral("untouched");
        QString error;
        QVERIFY(!LoadReport(file, &r, &error));
        QVERIFY2(error.contains(QDir::toNativeSeparators(file)), qPrintable(error));
        QVERIFY2(error.contains(says), qPrintable(error));
        QCOMPARE(r.title, QStringLiteral("untouched"));
    }

    // A number no real template has is refused, naming the file and the field, before the layout could
    // overflow on it.
    void absurdNumbersAreRefusedByName_data() {
        // Paths count bands and items from zero, while the field names in the messages count items
        // from one: `bands.1.items.1` is item 2 of the detail band.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("field");

        QTest::newRow("page width") << "page.width" << QJsonValue(99999) << "页宽";
        QTest::newRow("page height of nothing") << "page.height" << QJsonValue(0) << "页高";
        QTest::newRow("negative margin") << "page.margins.left" << QJsonValue(-5) << "左边距";
        // 195 alone is less than the 200 mm page width. It is too much only together with the left
        // margin, so the message names the sum and not the right margin.
        QTest::newRow("margins wider than the page")
            << "page.margins.right" << QJsonValue(195) << "左右边距之和";
        QTest::newRow("print offset") << "page.offset.y" << QJsonValue(1e9) << "打印偏移（下移）";
        // 1e12 does not fit a 32-bit int, so the range has to be checked while the number is still
        // a double, before it is converted.
        QTest::newRow("copies past an int") << "printer.copies" << QJsonValue(1e12) << "打印份数";
        QTest::newRow("negative band height") << "bands.1.height" << QJsonValue(-1) << "明细高度";
        // The page is 200 × 100 mm, so 201 exceeds both of its sides.
        QTest::newRow("band taller than the paper") << "bands.0.height" << QJsonValue(201) << "页眉高度";
        QTest::newRow("pitch") << "bands.1.pitch" << QJsonValue(5000) << "每张收据间距";
        QTest::newRow("rows per page past an int")
            << "bands.1.rowsPerPage" << QJsonValue(3e9) << "每页收据张数";
        QTest::newRow("item width") << "bands.0.items.0.width" << QJsonValue(1e300)
                                    << "页眉第 1 个项目的宽度";
        QTest::newRow("item position")
            << "bands.1.items.1.x" << QJsonValue(-1e6) << "明细第 2 个项目的横向位置";
        QTest::newRow("font size") << "bands.1.items.0.font.size" << QJsonValue(0) << "明细第 1 个项目的字号";
        QTest::newRow("frame width") << "bands.1.items.0.frame.width" << QJsonValue(-1)
                                     << "明细第 1 个项目的边框线宽";
        QTest::newRow("line width") << "bands.1.items.1.lineWidth" << QJsonValue(500)
                                    << "明细第 2 个项目的线宽";
        QJsonArray items;
        // The loop includes the limit itself and so makes one item more than is allowed.
        for (int i = 0; i <= ReportMaxItemsPerBand; ++i)
            items.append(QJsonObject{{"type", "line"}});
        QTest::newRow("too many items") << "bands.1.items" << QJsonValue(items) << "明细的项目数";
        // One byte over the limit. The limit applies to the decoded picture, so the bytes are
        // counted before Base64 makes them longer.
        const QByteArray picture(ReportMaxPictureBytes + 1, 'x');
        QTest::newRow("picture") << "bands.0.items.0.image"
                                 << QJsonValue(QString::fromLatin1(picture.toBase64()))
                                 << "页眉第 1 个项目的图片";
    }
    void absurdNumbersAreRefusedByName() {
        QFETCH(QString, path);
        QFETCH(QJsonValue, value);
        QFETCH(QString, field);
        const QString name = QStringLiteral("收据模板.fr3");
        const QJsonObject json = ReportToJson(boundedTemplate());
        Report report;
        QString error;
        // The unchanged template has to load first. This shows that the refusal below is caused by
        // the one value that was replaced.
        QVERIFY2(LoadReportData(QJsonDocument(json).toJson(), name, &report, &error), qPrintable(error));

        const QJsonObject absurd = withValue(json, path.split(u'.'), value).toObject();
        report.title = QStringLiteral("untouched");
        QVERIFY(!LoadReportData(QJsonDocument(absurd).toJson(), name, &report, &error));
        // The name is looked up together with its quotation marks, so a longer name that merely
        // contains it does not count as a match.
        QVERIFY2(error.contains(name) && error.contains(u'“' + field + u'”'), qPrintable(error));
        QCOMPARE(report.title, QStringLiteral("untouched"));
    }

    // What the loader would refuse is not written either, so the designer cannot make a template that
    // no longer opens.
    void unloadableTemplateIsNotSaved() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("收据.fr3"));
        Report r = boundedTemplate();
        // Taller than either side of the 200 × 100 mm page, so the loader's check of the band
        // height applies.
        r.bands[1].height = 250;
        QString error;
        QVERIFY(!SaveReport(r, file, &error));
        QVERIFY2(error.contains(QDir::toNativeSeparators(file)) &&
                     error.contains(QStringLiteral("“明细高度”")),
                 qPrintable(error));
        // The refusal has to come before the file is created, so not even an empty file may be
        // left.
        QVERIFY(!QFile::exists(file));
    }

    // A template built in code is not checked, so the layout bounds what it converts to whole numbers:
    // one page of a sane size, every primitive near it, and a page that renders.
    void absurdModelLaysOutWithinReach() {
        Report r = boundedTemplate();
        r.page.customSize = QSizeF(1e300, 1e300);
        r.page.margins = QMarginsF(-1e300, 0, 0, 0);
        ReportBand& detail = r.bands[1];
        // Dividing any real page height by this pitch gives a number far beyond an int, and the
        // rows per page are already at the largest one. Both must be bounded before rows are
        // counted or placed.
        detail.pitch = 1e-300;
        detail.rowsPerPage = std::numeric_limits<int>::max();
        detail.items[0].font.pointSize = 1e300;
        detail.items[0].frame.width = 1e300;
        detail.items[1].geometry = QRectF(1e300, -1e300, 1e300, 1e300);
        const ReportDocument doc = LayoutReport(r, sample::receiptData(3));
        // With such a paper size and row limit, the three receipts must still end up together on
        // one page.
        QCOMPARE(doc.pages.size(), 1);
        QVERIFY(doc.pageSize.width() <= ReportMaxPaperMm && doc.pageSize.height() <= ReportMaxPaperMm);
        // A square centred on the page origin that reaches four times the largest paper size in
        // each direction. Primitives may lie outside the page, but not beyond this.
        const QRectF reach(-4 * ReportMaxPaperMm, -4 * ReportMaxPaperMm, 8 * ReportMaxPaperMm,
                           8 * ReportMaxPaperMm);
        for (const ReportPrimitive& p : doc.pages.first().primitives) {
            QVERIFY(p.penWidth <= ReportMaxLineMm);
            // A line is described by its end points and not by `rect`, so a rectangle is made from
            // them. Normalizing gives it positive sides whichever way the line runs.
            QVERIFY(reach.contains(p.kind == ReportPrimitiveKind::Line
                                       ? QRectF(p.line.p1(), p.line.p2()).normalized()
                                       : p.rect.normalized()));
        }
        QVERIFY(!RenderReportPageImage(doc.pages.first(), 10).isNull());
        // An impossible resolution must give a null image, which callers can test for, rather than
        // an attempt to allocate it.
        QVERIFY(RenderReportPageImage(doc.pages.first(), 1e300).isNull());
    }

    void missingFileAndUnwritableFolderAreNamed() {
        QTemporaryDir dir;
        const QString missing = dir.filePath(QStringLiteral("无此文件.fr3"));
        Report r;
        QString error;
        QVERIFY(!LoadReport(missing, &r, &error));
        QVERIFY(error.contains(QDir::toNativeSeparators(missing)));
        // The folder in the path does not exist, and `SaveReport` must report this rather than
        // create it.
        const QString nowhere = dir.filePath(QStringLiteral("无此目录/模板.fr3"));
        QVERIFY(!SaveReport(r, nowhere, &error));
        QVERIFY(error.contains(QDir::toNativeSeparators(nowhere)));
    }

    void barcodeDecodesToItsText_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("data");
        // An empty value here means that the decoder must return the data unchanged.
        QTest::addColumn<QString>("decoded");

        QTest::newRow("QR with Chinese")
            << int(ReportBarcodeType::QrCode)
            << QStringLiteral("收据SJ2026000001 金额12,345.60元 交款单位：张三") << QString();
        QTest::newRow("QR plain") << int(ReportBarcodeType::QrCode)
                                  << QStringLiteral("https://example.org/r?n=1") << QString();
        QTest::newRow("Code 128") << int(ReportBarcodeType::Code128) << QStringLiteral("SJ2026000001")
                                  << QString();
        // The twelve digits are weighted 1 and 3 in turn and add up to 128. The next multiple of
        // ten is 130, so the check digit is 2.
        QTest::newRow("EAN-13 gets its check digit")
            << int(ReportBarcodeType::Ean13) << QStringLiteral("690123456789")
            << QStringLiteral("6901234567892");
    }
    void barcodeDecodesToItsText() {
        QFETCH(int, type);
        QFETCH(QString, data);
        QFETCH(QString, decoded);
        const QString zbarimg = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
        if (zbarimg.isEmpty())
            QSKIP("zbarimg is not installed");
        Report r;
        r.page.paper = ReportPaper::Custom;
        r.page.customSize = QSizeF(80, 50);
        r.page.margins = QMarginsF(5, 5, 5, 5);
        ReportBand d;
        d.kind = ReportBandKind::Detail;
        d.height = 40;
        ReportItem code = sample::text(QStringLiteral("[d.Data]"), QRectF(5, 5, 60, 30));
        code.kind = ReportItemKind::Barcode;
        code.barcode = ReportBarcodeType(type);
        d.items << code;
        r.bands << d;
        ReportData rows;
        rows.setRows(QStringLiteral("d"), {{{QStringLiteral("Data"), data}}});
        const ReportDocument doc = LayoutReport(r, rows);
        // A code that cannot be made is reported as a warning, so checking this first gives a
        // clearer failure than an empty result from the decoder.
        QVERIFY2(doc.warnings.isEmpty(), qPrintable(doc.warnings.join(QLatin1Char('\n'))));
        QTemporaryDir dir;
        const QString png = dir.filePath(QStringLiteral("code.png"));
        // Rendered at 300 dpi, the 80 mm page is about 945 pixels wide.
        QVERIFY(RenderReportPageImage(doc.pages.first(), 300).save(png));
        // `--raw` leaves out the symbology name that would otherwise precede the data, and
        // trimming below removes the final line break.
        const QString out = run(zbarimg, {QStringLiteral("--raw"), QStringLiteral("-q"), png});
        QCOMPARE(out.trimmed(), decoded.isEmpty() ? data : decoded);
    }

    void badBarcodeDataIsAWarning() {
        Report r;
        ReportBand d;
        d.kind = ReportBandKind::Detail;
        ReportItem code = sample::text(QStringLiteral("[d.Data]"), QRectF(0, 0, 40, 10));
        code.kind = ReportItemKind::Barcode;
        code.barcode = ReportBarcodeType::Ean13;
        d.items << code;
        r.bands << d;
        ReportData rows;
        // EAN-13 encodes digits only, so this text cannot become a code.
        rows.setRows(QStringLiteral("d"), {{{QStringLiteral("Data"), QStringLiteral("收据")}}});
        const ReportDocument doc = LayoutReport(r, rows);
        QCOMPARE(doc.warnings.size(), 1);
        QVERIFY(doc.warnings.first().contains(QStringLiteral("收据")));
        // Neither bars nor a caption may remain on the page, so nobody takes the bare text for a
        // working code.
        QVERIFY(doc.pages.first().primitives.isEmpty());
    }

    // A long run's codes are made side by side once every page is laid out: each lands on its own row's
    // page and place, with its caption, and a row whose code cannot be made loses both, with its
    // warning, while its neighbours keep theirs.
    void manyBarcodesKeepTheirPlaces() {
        Report r;
        r.page.paper = ReportPaper::Custom;
        r.page.customSize = QSizeF(100, 100);
        r.page.margins = QMarginsF(0, 0, 0, 0);
        ReportBand d;
        d.kind = ReportBandKind::Detail;
        // Without margins, 100 / 20 gives five rows to a page, and 60 rows make the twelve pages
        // expected below.
        d.height = 20;
        ReportItem code = sample::text(QStringLiteral("[d.Data]"), QRectF(10, 2, 60, 16));
        code.kind = ReportItemKind::Barcode;
        code.barcode = ReportBarcodeType::Ean13;
        code.showText = true;
        d.items << code;
        r.bands << d;
        QList<QVariantMap> list;
        // Every seventh row, starting with 3, gets data that is no number: 3, 10, 17 and so on up
        // to 59, nine rows in total. The others get twelve digits, ending in the row number padded
        // to four places.
        for (int i = 0; i < 60; ++i)
            list << QVariantMap{{QStringLiteral("Data"),
                                 i % 7 == 3 ? QStringLiteral("坏%1").arg(i)
                                            : QStringLiteral("69012345%1").arg(i, 4, 10, QLatin1Char('0'))}};
        ReportData rows;
        rows.setRows(QStringLiteral("d"), list);
        const ReportDocument doc = LayoutReport(r, rows);
        QCOMPARE(doc.pages.size(), 12);
        QCOMPARE(doc.warnings.size(), 9);
        for (int i = 0; i < 60; ++i) {
            QList<ReportPrimitive> mine;
            // Row `i` belongs on page `i / 5` at place `i % 5`. Row 12, for example, is on the
            // page with index 2 and starts at 40 mm.
            const double top = (i % 5) * 20.0;
            for (const ReportPrimitive& p : doc.pages.at(i / 5).primitives)
                if (p.rect.top() >= top && p.rect.top() < top + 20)
                    mine << p;
            const QString data = list.at(i).value(QStringLiteral("Data")).toString();
            if (i % 7 == 3) {
                QVERIFY2(mine.isEmpty(), qPrintable(data));
                continue;
            }
            QCOMPARE(mine.size(), 2);
            QCOMPARE(mine.at(0).kind, ReportPrimitiveKind::Bars);
            QVERIFY(!mine.at(0).bars.isEmpty());
            // The bars may be smaller than the item's box, but must not leave it by more than a
            // hundredth of a millimetre.
            QVERIFY(QRectF(10, top + 2, 60, 16).adjusted(-0.01, -0.01, 0.01, 0.01).contains(mine.at(0).rect));
            QCOMPARE(mine.at(1).kind, ReportPrimitiveKind::Text);
            // The caption shows the twelve digits from the data, without the check digit that is
            // added to the bars.
            QVERIFY2(mine.at(1).text == data, qPrintable(mine.at(1).text + u' ' + data));
        }
    }

    void pdfHasThePageSizeAndSearchableChinese() {
        const QString pdfinfo = QStandardPaths::findExecutable(QStringLiteral("pdfinfo"));
        const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
        if (pdfinfo.isEmpty() || pdftotext.isEmpty())
            QSKIP("poppler-utils is not installed");
        Report r = sample::receiptTemplate();
        r.page.paper = ReportPaper::Form241;
        r.page.margins = QMarginsF(27, 0, 27, 0);
        r.bands[0].rowsPerPage = 1;
        const ReportDocument doc = LayoutReport(r, sample::receiptData(2));
        QCOMPARE(doc.pages.size(), 2);
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("收据.pdf"));
        QString error;
        QVERIFY2(WriteReportPdf(doc, pdf, &error), qPrintable(error));

        const QString info = run(pdfinfo, {pdf});
        // The spaces are part of the comparison, because pdfinfo aligns its values in a column.
        QVERIFY2(info.contains(QStringLiteral("Pages:           2")), qPrintable(info));
        static const QRegularExpression sizeLine(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+) pts"));
        const QRegularExpressionMatch m = sizeLine.match(info);
        QVERIFY2(m.hasMatch(), qPrintable(info));
        // Millimetres become points through 25.4 mm and 72 points to the inch: 241 mm is about
        // 683.1 pt and 93 mm about 263.6 pt. Half a point is allowed for rounding.
        QVERIFY(qAbs(m.captured(1).toDouble() - 241 / 25.4 * 72) < 0.5);
        QVERIFY(qAbs(m.captured(2).toDouble() - 93 / 25.4 * 72) < 0.5);

        // The dash makes pdftotext write to standard output, which is what `run` collects.
        const QString text = run(pdftotext, {pdf, QStringLiteral("-")});
        // Ideographs that share a glyph with a radical (日, 人, 民, 角, 黄) and digits after Latin letters
        // are where PDF text goes wrong.
        for (const QString& expected :
             {QStringLiteral("交款单位"), QStringLiteral("日期：2026-12-14"),
              QStringLiteral("人民币（大写）"), QStringLiteral("壹万贰仟叁佰肆拾伍元陆角整"),
              QStringLiteral("记账（黄）"), QStringLiteral("No.SJ2026000002")})
            QVERIFY2(text.contains(expected), qPrintable(text));
    }

    // Painting reads the pages only: the same document painted twice gives the same pixels.
    void renderingTwiceGivesTheSamePage() {
        const ReportDocument doc = LayoutReport(sample::receiptTemplate(), sample::receiptData(3));
        // Taken before painting, so that the pages can be compared afterwards with what they were.
        const ReportDocument copy = doc;
        const QImage a = RenderReportPageImage(doc.pages.first(), 100);
        const QImage b = RenderReportPageImage(doc.pages.first(), 100);
        QCOMPARE(a, b);
        QVERIFY(doc.pages == copy.pages);
    }

public:
    // Describes the two properties that the child's environment changes. It needs a running
    // `QGuiApplication`, since there is no primary screen before that.
    static QString screenLine() {
        const QScreen* s = QGuiApplication::primaryScreen();
        return QStringLiteral("screen %1 %2").arg(s->logicalDotsPerInch()).arg(s->devicePixelRatio());
    }
};

int main(int argc, char** argv) {
    // The application object comes first in both roles, because screens and fonts are not
    // available without it.
    QGuiApplication app(argc, argv);
    // The child role is decided before Qt Test starts, so that no test output is mixed into the
    // dump.
    if (qEnvironmentVariableIsSet("KELVANE_REPORT_DUMP")) {
        QTextStream out(stdout);
        // The screen line, the line break and the sample with four receipts must match what
        // `layoutDoesNotDependOnTheScreen` splits off and compares.
        out << TestReportEngine::screenLine() << '\n'
            << dump(LayoutReport(sample::receiptTemplate(), sample::receiptData(4)));
        return 0;
    }
    TestReportEngine test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_reportengine.moc"
