#include "toolkit/scan/CodeScan.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

#include <zbar.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace CodeScan {

namespace {

// zbar's C interface, which its header puts in a namespace of its own under C++.
using namespace zbar;

// A photo is first looked at about this size: a phone's 12-megapixel picture of a receipt still
// gives a printed 25 mm code some 150 pixels, several to a module, and zbar reads a quarter of the
// pixels four times as fast. A picture is read whole unless that first look found exactly one code.
constexpr int FirstLookSide = 2000;
// An A4 page scanned at 200 dpi, or less: above, a printed code has pixels enough.
constexpr qint64 MaxEnlarged = 4'000'000;

QString unreadable() {
    return QStringLiteral("无法读取图片：它不是程序能打开的图片（PNG、JPEG 或 BMP），或者文件已经损坏。");
}

// One pixel for each k × k block, their mean: keeps the thin lines of a code that dropping pixels
// would lose, at a fraction of a smooth scale's cost.
QImage shrunk(const QImage& gray, int k) {
    const int w = gray.width() / k, h = gray.height() / k;
    QImage out(w, h, QImage::Format_Grayscale8);
    if (out.isNull())
        return out;
    std::vector<quint32> sums(size_t(w), 0);
    for (int y = 0; y < h; ++y) {
        std::fill(sums.begin(), sums.end(), 0);
        for (int dy = 0; dy < k; ++dy) {
            const uchar* line = gray.constScanLine(y * k + dy);
            for (int x = 0; x < w; ++x) {
                const uchar* p = line + x * k;
                quint32 s = 0;
                for (int dx = 0; dx < k; ++dx)
                    s += p[dx];
                sums[size_t(x)] += s;
            }
        }
        uchar* dst = out.scanLine(y);
        const quint32 n = quint32(k * k);
        for (int x = 0; x < w; ++x)
            dst[x] = uchar((sums[size_t(x)] + n / 2) / n);
    }
    return out;
}

// Twice as wide and high, each new pixel the mean of its neighbours: enough to give zbar's threshold
// a grey step between two modules, at a fraction of a smooth scale's cost.
QImage enlarged(const QImage& gray) {
    const int w = gray.width(), h = gray.height();
    QImage out(w * 2, h * 2, QImage::Format_Grayscale8);
    if (out.isNull())
        return out;
    for (int y = 0; y < h; ++y) {
        const uchar* a = gray.constScanLine(y);
        const uchar* b = gray.constScanLine(qMin(y + 1, h - 1));
        uchar* top = out.scanLine(2 * y);
        uchar* mid = out.scanLine(2 * y + 1);
        for (int x = 0; x < w; ++x) {
            const int n = qMin(x + 1, w - 1);
            top[2 * x] = a[x];
            top[2 * x + 1] = uchar((a[x] + a[n] + 1) / 2);
            mid[2 * x] = uchar((a[x] + b[x] + 1) / 2);
            mid[2 * x + 1] = uchar((a[x] + a[n] + b[x] + b[n] + 2) / 4);
        }
    }
    return out;
}

struct ScannerDeleter {
    void operator()(zbar_image_scanner_t* s) const { zbar_image_scanner_destroy(s); }
};
struct ImageDeleter {
    void operator()(zbar_image_t* i) const { zbar_image_destroy(i); }
};

// The texts of the QR codes zbar finds in a grey picture. Codes are taken as their bytes (UTF-8 is
// what ours carry); zbar's own guess at a character set can take Chinese for Japanese.
QStringList scanGray(const QImage& gray) {
    const int w = gray.width(), h = gray.height();
    // zbar wants the rows packed one after the other; Qt pads each to four bytes.
    QByteArray packed;
    const uchar* data = gray.constBits();
    if (gray.bytesPerLine() != w) {
        packed.resize(qsizetype(w) * h);
        for (int y = 0; y < h; ++y)
            memcpy(packed.data() + qsizetype(y) * w, gray.constScanLine(y), size_t(w));
        data = reinterpret_cast<const uchar*>(packed.constData());
    }
    std::unique_ptr<zbar_image_scanner_t, ScannerDeleter> scanner(zbar_image_scanner_create());
    std::unique_ptr<zbar_image_t, ImageDeleter> image(zbar_image_create());
    if (!scanner || !image)
        return {};
    zbar_image_scanner_set_config(scanner.get(), ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
    zbar_image_scanner_set_config(scanner.get(), ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
    zbar_image_scanner_set_config(scanner.get(), ZBAR_QRCODE, ZBAR_CFG_BINARY, 1);
    zbar_image_set_format(image.get(), zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(image.get(), unsigned(w), unsigned(h));
    zbar_image_set_data(image.get(), data, static_cast<unsigned long>(qsizetype(w) * h), nullptr);
    QStringList codes;
    if (zbar_scan_image(scanner.get(), image.get()) <= 0)
        return codes;
    for (const zbar_symbol_t* s = zbar_image_first_symbol(image.get()); s; s = zbar_symbol_next(s)) {
        const QString text = QString::fromUtf8(zbar_symbol_get_data(s), int(zbar_symbol_get_data_length(s)));
        if (!text.isEmpty() && !codes.contains(text))
            codes << text;
    }
    return codes;
}

} // namespace

Result scanImage(const QImage& image) {
    Result r;
    if (image.isNull() || image.width() < 1 || image.height() < 1) {
        r.message = unreadable();
        return r;
    }
    // A code saved on a transparent ground would turn black on black; paper is white.
    QImage flat = image;
    if (image.hasAlphaChannel()) {
        flat = QImage(image.size(), QImage::Format_RGB32);
        if (!flat.isNull()) {
            flat.fill(Qt::white);
            QPainter(&flat).drawImage(0, 0, image);
        }
    }
    const QImage gray = flat.convertToFormat(QImage::Format_Grayscale8);
    if (gray.isNull()) {
        r.message = QStringLiteral("图片太大，内存不够，无法读取。");
        return r;
    }
    r.read = true;
    const int side = qMax(gray.width(), gray.height());
    const int k = side / FirstLookSide;
    if (k >= 2) {
        const QImage small = shrunk(gray, k);
        if (!small.isNull())
            r.codes = scanGray(small);
    }
    // A photo of a sheet of receipts: more than one code at the first look, and any the smaller picture
    // missed are looked for whole.
    if (r.codes.size() != 1) {
        for (const QString& code : scanGray(gray))
            if (!r.codes.contains(code))
                r.codes << code;
    }
    // A scan or a photo of few pixels to a module: zbar reads a code of two pixels to a module only
    // now and then, the same picture enlarged smoothly nearly always. Some codes of a page may be read
    // and others not, so a small picture is always looked at enlarged too.
    if (qint64(gray.width()) * gray.height() <= MaxEnlarged) {
        for (const QString& code : scanGray(enlarged(gray)))
            if (!r.codes.contains(code))
                r.codes << code;
    }
    if (r.codes.isEmpty())
        r.message = QStringLiteral("图片中没有找到二维码。请把收据上的二维码拍清楚、拍完整"
                                   "（正对纸面，不要反光），再打开一次。");
    return r;
}

Result scanData(const QByteArray& bytes) {
    Result r;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) {
        r.message = unreadable();
        return r;
    }
    if (qint64(size.width()) * size.height() > MaxPixels) {
        r.message = QStringLiteral("图片太大（%1 × %2 像素）：最多打开 1 亿像素的图片，"
                                   "请用普通画质重新拍摄或扫描。")
                        .arg(size.width())
                        .arg(size.height());
        return r;
    }
    // The pixel count is checked above; Qt's own limit would refuse a large phone photo first.
    reader.setAllocationLimit(int(MaxPixels * 4 / (1024 * 1024)) + 1);
    const QImage image = reader.read();
    if (image.isNull()) {
        r.message = unreadable();
        return r;
    }
    return scanImage(image);
}

Result scanFile(const QString& path) {
    Result r;
    const QFileInfo info(path);
    if (!info.isFile()) {
        r.message = QStringLiteral("找不到图片文件 %1。").arg(path);
        return r;
    }
    if (info.size() > MaxFileBytes) {
        r.message =
            QStringLiteral("图片文件太大（%1 MB）：最多打开 %2 MB 的图片，请用普通画质重新拍摄或扫描。")
                .arg(QString::number(double(info.size()) / (1024 * 1024), 'f', 1))
                .arg(MaxFileBytes / (1024 * 1024));
        return r;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        r.message = QStringLiteral("无法打开图片文件 %1：没有读取权限，或文件正被其他程序使用。").arg(path);
        return r;
    }
    return scanData(file.readAll());
}

QString fileFilter() {
    return QStringLiteral("图片 (*.png *.jpg *.jpeg *.bmp)");
}

} // namespace CodeScan
