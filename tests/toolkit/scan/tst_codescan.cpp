// Reading QR codes out of pictures: what a phone's photo or a scanner gives, and what it must refuse.
#include "support/CodePictures.h"
#include "support/TestSupport.h"
#include "toolkit/scan/CodeScan.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString Chinese = QStringLiteral("KVR1|0123456789ABCDEF|SJ20240502-0001|20240502|12345678950|有效|"
                                       "广州市天河区某某科技发展有限公司第二分公司|签名");

} // namespace

class TestCodeScan : public QObject {
    Q_OBJECT

private slots:
    // The text comes back byte for byte, Chinese included, from the formats a user opens.
    void readsTheCodesOfAPicture_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("ascii png") << QStringLiteral("https://example.com/a?b=1") << QByteArray("png");
        QTest::newRow("chinese png") << Chinese << QByteArray("png");
        QTest::newRow("chinese jpeg") << Chinese << QByteArray("jpeg");
        QTest::newRow("chinese bmp") << Chinese << QByteArray("bmp");
        QTest::newRow("transparent png") << Chinese << QByteArray("transparent");
    }
    void readsTheCodesOfAPicture() {
        QFETCH(QString, text);
        QFETCH(QByteArray, format);
        QImage image = PictureOfCodes({800, 600}, {{text, QRect(100, 100, 300, 300)}});
        if (format == "transparent") {
            // Black modules on nothing, as a code exported from a drawing program is.
            image = image.convertToFormat(QImage::Format_ARGB32);
            for (int y = 0; y < image.height(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
                for (int x = 0; x < image.width(); ++x)
                    line[x] = qGray(line[x]) > 128 ? qRgba(0, 0, 0, 0) : qRgba(0, 0, 0, 255);
            }
            format = "png";
        }
        const CodeScan::Result r = CodeScan::scanData(EncodedPicture(image, format.constData(), 90));
        QVERIFY2(r.read, qPrintable(r.message));
        QCOMPARE(r.codes, QStringList{text});
        QVERIFY(r.message.isEmpty());
    }

    // A page of several receipts gives each code once, and a 12-megapixel photo whose code is found at
    // the first, smaller look still gives the whole text.
    void severalCodesAndLargePhotos() {
        const QImage page =
            PictureOfCodes({1600, 1200}, {{QStringLiteral("第一张"), QRect(50, 50, 250, 250)},
                                          {QStringLiteral("第二张"), QRect(900, 600, 250, 250)}});
        QStringList codes = CodeScan::scanImage(page).codes;
        codes.sort();
        QCOMPARE(codes, (QStringList{QStringLiteral("第一张"), QStringLiteral("第二张")}));

        const QImage photo = PictureOfCodes({4000, 3000}, {{Chinese, QRect(1800, 1300, 340, 340)}});
        QCOMPARE(CodeScan::scanImage(photo).codes, QStringList{Chinese});

        // A sheet of three, one of them too fine for the first, smaller look: all three are found.
        const QString a = Chinese + u'A', b = Chinese + u'B', c = Chinese + u'C';
        const QImage sheet = PictureOfCodes({4000, 3000}, {{a, QRect(200, 200, 500, 500)},
                                                           {b, QRect(1200, 200, 500, 500)},
                                                           {c, QRect(2500, 1500, 200, 200)}});
        QStringList found = CodeScan::scanImage(sheet).codes;
        found.sort();
        QCOMPARE(found, (QStringList{a, b, c}));
    }

    // A phone's largest photos (here 20 MB of JPEG) are read, not refused.
    void aTwentyMegabytePhoto() {
        QImage photo = PictureOfCodes({6000, 4500}, {{Chinese, QRect(2800, 2000, 600, 600)}});
        // Fine grain everywhere but the code: what makes a photo's file large.
        QRandomGenerator noise(7);
        for (int y = 0; y < photo.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
            for (int x = 0; x < photo.width(); ++x)
                if (x < 2700 || x > 3500 || y < 1900 || y > 2700)
                    line[x] = qRgb(int(noise.bounded(256)), int(noise.bounded(256)), int(noise.bounded(256)));
        }
        const QByteArray jpeg = EncodedPicture(photo, "jpeg", 95);
        QVERIFY2(jpeg.size() > 20 * 1024 * 1024, qPrintable(QString::number(jpeg.size())));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("照片.jpg"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(jpeg) == jpeg.size());
        f.close();
        const CodeScan::Result r = CodeScan::scanFile(path);
        QVERIFY2(r.read, qPrintable(r.message));
        QCOMPARE(r.codes, QStringList{Chinese});
    }

    // The fuzz run's seeds and findings: each is read or refused with a reason, never a crash; the seeds
    // with a code in them still give it.
    void fuzzSeedsAndFindings() {
        const QFileInfoList inputs = FuzzInputs(QStringLiteral("picture"));
        if (inputs.isEmpty())
            QSKIP("KELVANE_SOURCE_DIR not set");
        for (const QFileInfo& input : inputs) {
            const CodeScan::Result r = CodeScan::scanFile(input.filePath());
            QVERIFY2(r.codes.isEmpty() != r.message.isEmpty(), qPrintable(input.fileName()));
            if (input.fileName().startsWith(QLatin1String("code")) ||
                input.fileName().startsWith(QLatin1String("turned")))
                QVERIFY2(r.codes.size() == 1 && r.codes.first().startsWith(QLatin1String("KVR1|")),
                         qPrintable(input.fileName() + u' ' + r.message));
        }
    }

    // What cannot be read says why, and a picture without a code says so, never a crash or an empty
    // answer.
    void refusals_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("read");
        QTest::addColumn<QString>("message");
        QTest::newRow("no such file") << "missing" << false << QStringLiteral("找不到图片文件");
        QTest::newRow("not a picture") << "text" << false << QStringLiteral("无法读取图片");
        QTest::newRow("empty file") << "empty" << false << QStringLiteral("无法读取图片");
        QTest::newRow("truncated png") << "truncated" << false << QStringLiteral("无法读取图片");
        QTest::newRow("file too large") << "huge file" << false << QStringLiteral("图片文件太大");
        QTest::newRow("too many pixels") << "huge picture" << false << QStringLiteral("最多打开 1 亿像素");
        QTest::newRow("no code") << "blank" << true << QStringLiteral("没有找到二维码");
        QTest::newRow("half a code") << "half" << true << QStringLiteral("没有找到二维码");
    }
    void refusals() {
        QFETCH(QString, kind);
        QFETCH(bool, read);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("图片.png"));
        const QImage code = PictureOfCodes({800, 600}, {{Chinese, QRect(100, 100, 300, 300)}});
        QByteArray bytes;
        if (kind == QLatin1String("text"))
            bytes = "KVR1|not a picture";
        else if (kind == QLatin1String("truncated"))
            bytes = EncodedPicture(code, "png").left(400);
        else if (kind == QLatin1String("blank"))
            bytes = EncodedPicture(PictureOfCodes({800, 600}, {}), "png");
        else if (kind == QLatin1String("half"))
            bytes = EncodedPicture(code.copy(0, 0, 800, 250), "png");
        else if (kind == QLatin1String("huge picture")) {
            QImage mono(10001, 10001, QImage::Format_Mono);
            mono.fill(1);
            bytes = EncodedPicture(mono, "png");
        }
        if (kind != QLatin1String("missing")) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
            if (kind == QLatin1String("huge file"))
                QVERIFY(f.resize(CodeScan::MaxFileBytes + 1)); // sparse: nothing is written
        }
        const CodeScan::Result r = CodeScan::scanFile(path);
        QCOMPARE(r.read, read);
        QVERIFY(r.codes.isEmpty());
        QVERIFY2(r.message.contains(message), qPrintable(r.message));
    }
};

QTEST_MAIN(TestCodeScan)
#include "tst_codescan.moc"
