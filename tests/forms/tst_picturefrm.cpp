/*
 * Tests the two windows that set the receipt's logo and QR code, from choosing a file or typing a
 * text, through saving, to the bytes in tb_Translate. Choosing only changes what the window shows;
 * the database changes on save or delete, and each window touches its own column in both rows of
 * the table. Files go into a temporary folder, and a fake dialog hands their paths to the window.
 * Results are read back by direct query and decoded again, so the tests do not depend on the
 * window's own view of what it stored.
 */
#include "forms/admin/LogoFrm.h"
#include "forms/admin/PictureFrm.h"
#include "forms/admin/QRCodeFrm.h"
#include "storage/Database.h"
#include "support/TestSupport.h"
#include "support/WidgetFakes.h"
#include "toolkit/widgets/WidgetServices.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

namespace {

// The picture column in both rows of tb_Translate; a null column reads as "<null>".
QList<QByteArray> stored(const QString& column) {
    // One entry per row, in Id order. The marker keeps a null column apart from an empty one, and
    // a table without rows gives an empty list.
    QList<QByteArray> out;
    const TQuery q = Db::query("select " + column + " from tb_Translate order by Id");
    for (int r = 0; r < q.recordCount(); ++r) {
        const QVariant v = q.value(r, column);
        out << (v.isNull() ? QByteArray("<null>") : v.toByteArray());
    }
    return out;
}

bool shows(const TfrmPicture& w) {
    return !w.Image1->pixmap().isNull();
}

// Returns an empty path when the file can't be opened or is written only in part, so a caller can
// check the result before using it.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return {};
    return path;
}

QByteArray encoded(const QImage& image, const char* format) {
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    image.save(&b, format);
    return out;
}

// A picture with a transparent half: stored as JPEG it must come out white there, not black.
QImage halfTransparent() {
    // Columns 0 to 19 are blue and 20 to 39 stay transparent. The tests probe x = 5 and x = 35,
    // well away from the edge where JPEG mixes the colours.
    QImage image(40, 20, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            image.setPixelColor(x, y, Qt::blue);
    return image;
}

// An empty path stands for a cancelled dialog.
void choose(FakeFileDialogs& files, TfrmPicture& w, const QString& path) {
    files.answer = path;
    QTest::mouseClick(w.btnSelect, Qt::LeftButton);
}

} // namespace

class TestPictureFrm : public QObject {
    Q_OBJECT

private slots:
    // Walks both windows through one long sequence; later steps build on the pictures stored by
    // earlier ones, so their order matters.
    void storeShowDeleteEachPictureOnItsOwn() {
        TestAppFolder app;
        FakeMessages boxes;
        FakeFileDialogs files;
        QTemporaryDir dir;
        const QString png = writeFile(dir, "logo.png", encoded(halfTransparent(), "PNG"));
        const QByteArray jpegBytes = encoded(halfTransparent(), "JPEG");
        const QString jpg = writeFile(dir, "qr.JPG", jpegBytes);

        TfrmLogo logo;
        TfrmQRCode qr;
        logo.show();
        qr.show();
        QCOMPARE(logo.windowTitle(), QStringLiteral("设置 Logo"));
        QCOMPARE(qr.windowTitle(), QStringLiteral("设置二维码"));
        QVERIFY(!shows(logo) && !shows(qr));
        // Nothing has been chosen and the database holds no picture, so saving only asks for one.
        QTest::mouseClick(logo.btnSave, Qt::LeftButton);
        QCOMPARE(logo.lblMsg->text(), QStringLiteral("提示: 请选择图片"));

        // a click on the picture box chooses a file like the button; nothing is stored yet
        files.answer = png;
        QTest::mouseClick(logo.Image1, Qt::LeftButton);
        QVERIFY(files.filters.join(';').contains("*.png"));
        QCOMPARE(logo.edtPic->text(), png);
        QVERIFY(shows(logo));
        QCOMPARE(stored("Logo"), (QList<QByteArray>{"<null>", "<null>"}));

        // Created only now, yet the window picks it up: the time in the message is read at each
        // save.
        FakeClock clock(QDateTime(QDate(2026, 3, 1), QTime(9, 5, 7)));
        QTest::mouseClick(logo.btnSave, Qt::LeftButton);
        QCOMPARE(logo.lblMsg->text(), QStringLiteral("提示: 保存成功 09:05:07"));
        const QList<QByteArray> logos = stored("Logo");
        QCOMPARE(logos.size(), 2);
        QCOMPARE(logos[0], logos[1]);
        // FF D8 opens each JPEG file, so the chosen PNG was converted before it was stored.
        QVERIFY(logos[0].startsWith("\xFF\xD8"));
        const QImage back = QImage::fromData(logos[0], "JPEG");
        QCOMPARE(back.size(), QSize(40, 20));
        // JPEG is lossy, so colours are checked against limits instead of exact values.
        QVERIFY(qBlue(back.pixel(5, 10)) > 200 && qRed(back.pixel(5, 10)) < 60);
        QVERIFY(qGray(back.pixel(35, 10)) > 240);
        QCOMPARE(stored("QRCode"), (QList<QByteArray>{"<null>", "<null>"}));

        // a JPEG is stored byte for byte, in its own column
        choose(files, qr, jpg);
        QTest::mouseClick(qr.btnSave, Qt::LeftButton);
        QCOMPARE(stored("QRCode"), (QList<QByteArray>{jpegBytes, jpegBytes}));
        QCOMPARE(stored("Logo"), logos);

        // showing again reads the database; saving at once stores the same picture again
        logo.hide();
        logo.show();
        QVERIFY(shows(logo));
        QCOMPARE(logo.picture(), logos[0]);
        // No file was chosen since the window was shown again, so the picture loaded from the
        // database has to count as the selected one.
        QTest::mouseClick(logo.btnSave, Qt::LeftButton);
        QCOMPARE(logo.lblMsg->text(), QStringLiteral("提示: 保存成功 09:05:07"));

        QTest::mouseClick(logo.btnDelete, Qt::LeftButton);
        QCOMPARE(logo.lblMsg->text(), QStringLiteral("提示: 删除成功"));
        QVERIFY(!shows(logo));
        // Deleting clears the picture but leaves the path in its box.
        QCOMPARE(logo.edtPic->text(), png);
        QCOMPARE(stored("Logo"), (QList<QByteArray>{"<null>", "<null>"}));
        QCOMPARE(stored("QRCode"), (QList<QByteArray>{jpegBytes, jpegBytes}));
        logo.hide();
        logo.show();
        QVERIFY(!shows(logo));
        qr.hide();
        qr.show();
        QVERIFY(shows(qr));

        QTest::mouseClick(qr.btnDelete, Qt::LeftButton);
        QCOMPARE(stored("QRCode"), (QList<QByteArray>{"<null>", "<null>"}));

        // with no row in the table no picture can be stored, and none is there to delete
        Db::exec("delete from tb_Translate");
        choose(files, logo, png);
        QTest::mouseClick(logo.btnSave, Qt::LeftButton);
        QCOMPARE(logo.lblMsg->text(), QStringLiteral("提示: 保存失败 09:05:07"));
        QTest::mouseClick(logo.btnDelete, Qt::LeftButton);
        QCOMPARE(logo.lblMsg->text(), QStringLiteral("提示: 删除成功"));
        QVERIFY(!shows(logo));
        // Even the failed save was reported only in the label, without an error box.
        QCOMPARE(boxes.count("error"), 0);
    }

    void unreadableOrMissingFileChangesNothing_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        QTest::newRow("text named .png")
            << "note.png" << QByteArray("not a picture\n") << "提示: 图片无法读取";
        QTest::newRow("empty .jpg") << "empty.jpg" << QByteArray() << "提示: 图片无法读取";
        // The first 20 bytes still begin like a proper JPEG, so a look at the start of the file
        // alone would accept it; only decoding shows the damage.
        QTest::newRow("JPEG cut after its header")
            << "cut.jpg" << encoded(halfTransparent(), "JPEG").left(20) << "提示: 图片无法读取";
        // The marker means that no file is written. Empty bytes can't serve for this, as an empty
        // file is a case of its own.
        QTest::newRow("missing") << "gone.jpg" << QByteArray("<none>") << "提示: 图片不存在";
    }
    void unreadableOrMissingFileChangesNothing() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        TestAppFolder app;
        FakeMessages boxes;
        FakeFileDialogs files;
        QTemporaryDir dir;
        const QString good = writeFile(dir, "good.png", encoded(halfTransparent(), "PNG"));
        const QString bad = bytes == "<none>" ? dir.filePath(name) : writeFile(dir, name, bytes);
        QVERIFY(!bad.isEmpty());

        TfrmLogo logo;
        logo.show();
        choose(files, logo, good);
        QTest::mouseClick(logo.btnSave, Qt::LeftButton);
        // Database and window are recorded after a good save, so any change made by the bad file
        // shows up below.
        const QList<QByteArray> before = stored("Logo");
        const QByteArray shown = logo.picture();

        choose(files, logo, bad);
        QCOMPARE(logo.lblMsg->text(), message);
        QCOMPARE(logo.edtPic->text(), good);
        QCOMPARE(logo.picture(), shown);
        QVERIFY(shows(logo));
        QCOMPARE(stored("Logo"), before);

        // a cancelled file box changes nothing either
        choose(files, logo, QString());
        // The message of the previous attempt is still there, so cancelling doesn't even reset the
        // label.
        QCOMPARE(logo.lblMsg->text(), message);
        QCOMPARE(logo.edtPic->text(), good);
    }

    // A phone photo is stored at the size a receipt can print, turned upright; only a picture too large
    // to read even scaled is "图片太大".
    void largePicturesAreScaledDown() {
        TestAppFolder app;
        FakeMessages boxes;
        FakeFileDialogs files;
        QTemporaryDir dir;
        QImage photo(8000, 6000, QImage::Format_RGB32);
        photo.fill(QColor(200, 30, 30));
        const QString big = writeFile(dir, "photo.jpg", encoded(photo, "JPEG"));
        // Frees about 192 MB (8000 x 6000 pixels of 4 bytes) before the window decodes the same
        // picture itself.
        photo = QImage();
        QVERIFY(!big.isEmpty());
        TfrmLogo logo;
        logo.show();
        choose(files, logo, big);
        QCOMPARE(logo.lblMsg->text(), QStringLiteral("提示"));
        QTest::mouseClick(logo.btnSave, Qt::LeftButton);
        // The local variable hides the helper of the same name, hence the leading :: in the call.
        const QImage stored = QImage::fromData(::stored("Logo").first());
        // Both sides shrink by the same factor: 6000 to 1500 is a quarter, so 8000 becomes 2000,
        // which MaxPictureSide must equal.
        QCOMPARE(stored.size(), QSize(MaxPictureSide, 1500));
        QVERIFY(qAbs(stored.pixelColor(100, 100).red() - 200) < 8);

        // a PNG that declares 40000 x 40000 pixels
        const auto chunk = [](const QByteArray& type, const QByteArray& data) -> QByteArray {
            // Builds a PNG chunk: length, type, data, checksum, with both numbers in big-endian
            // order. The length counts the data only, while the CRC-32 covers type and data. In
            // the inner loop, 0 minus the lowest bit gives all ones or zero, so the polynomial is
            // applied only when that bit is set.
            QByteArray c(4, '\0');
            qToBigEndian(quint32(data.size()), c.data());
            const QByteArray body = type + data;
            quint32 crc = 0xFFFFFFFFu;
            for (const char byte : body) {
                crc ^= quint8(byte);
                for (int k = 0; k < 8; ++k)
                    crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
            }
            QByteArray tail(4, '\0');
            qToBigEndian(~crc, tail.data());
            return c + body + tail;
        };
        // Width goes to byte 0 and height to byte 4; the bytes not set here stay 0.
        QByteArray header(13, '\0');
        qToBigEndian(quint32(40000), header.data());
        qToBigEndian(quint32(40000), header.data() + 4);
        header[8] = 8; // bit depth
        header[9] = 2; // RGB
        // The file is just 65 bytes long: 8 of signature, then chunks of 25, 20 and 12. Its
        // declared size would need 40000 x 40000 x 3 bytes, or 4.8 GB, so the refusal has to come
        // from the header and not from the file size.
        const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) +
                               chunk("IDAT", QByteArray::fromHex("789c030000000001")) + chunk("IEND", {});
        const QString huge = writeFile(dir, "huge.png", png);
        choose(files, logo, huge);
        QCOMPARE(logo.lblMsg->text(), QStringLiteral("提示: 图片太大"));
    }

    void qrCodeFromChineseTextDecodesBack() {
        const QString zbarimg = QStandardPaths::findExecutable("zbarimg");
        TestAppFolder app;
        FakeMessages boxes;
        TfrmQRCode qr;
        qr.show();
        QTest::mouseClick(qr.btnMake, Qt::LeftButton);
        QCOMPARE(qr.lblMsg->text(), QStringLiteral("提示: 请填写二维码内容"));

        // Enter in the text box makes the code but must not store it through the default button
        const QString text = QStringLiteral("收据查询 https://example.com/r?no=2026-001&付款=现金");
        qr.edtText->setText(text);
        qr.edtText->setFocus();
        QTest::keyClick(qr.edtText, Qt::Key_Return);
        QVERIFY(shows(qr));
        QCOMPARE(stored("QRCode"), (QList<QByteArray>{"<null>", "<null>"}));
        QTest::mouseClick(qr.btnSave, Qt::LeftButton);
        // value(0) gives empty bytes if there is no row, so the next check fails cleanly instead
        // of reading past the list.
        const QByteArray jpeg = stored("QRCode").value(0);
        QVERIFY(jpeg.startsWith("\xFF\xD8"));
        QCOMPARE(stored("Logo"), (QList<QByteArray>{"<null>", "<null>"}));

        const QImage image = QImage::fromData(jpeg, "JPEG");
        // With 8 pixels per module, the smallest QR code of 21 modules plus 4 on either side is 29
        // x 8 = 232 pixels wide, so 200 is a lower limit for any text.
        QVERIFY(image.width() >= 200 && image.width() == image.height());
        // quiet zone: the outer 4 modules (32 px) are white
        for (int k = 0; k < 30; ++k)
            QVERIFY(qGray(image.pixel(k, k)) > 200);

        // The tool is needed only from here on; the checks above have already run without it.
        if (zbarimg.isEmpty())
            QSKIP("zbarimg (zbar-tools) is not installed");
        QTemporaryDir dir;
        const QString png = dir.filePath("qr.png");
        // PNG loses nothing, so the scanner sees exactly the pixels decoded from the stored JPEG.
        QVERIFY(image.save(png, "PNG"));
        QProcess zbar;
        zbar.start(zbarimg, {"--raw", "-q", png});
        QVERIFY(zbar.waitForFinished(30000));
        QCOMPARE(zbar.exitCode(), 0);
        QString decoded = QString::fromUtf8(zbar.readAllStandardOutput());
        // The scanner ends its output with a line break that is not part of the code's content.
        if (decoded.endsWith('\n'))
            decoded.chop(1);
        QCOMPARE(decoded, text);
    }
};

QTEST_MAIN(TestPictureFrm)
#include "tst_picturefrm.moc"
