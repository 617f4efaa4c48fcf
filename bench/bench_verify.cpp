// Verifying a receipt from a phone's photo: the picture read, its code found and checked against the
// book, as 验证收据 and kelvane-verify do. zbarimg reading the same file in the same run is the yardstick.
#include "BenchFolder.h"
#include "printing/ReceiptPrinting.h"
#include "receipt/AmountCapital.h"
#include "receipt/ReceiptMain.h"
#include "receipt/ReceiptVerification.h"
#include "storage/AppPaths.h"
#include "storage/Database.h"
#include "support/CodePictures.h"
#include "toolkit/report/ReportFile.h"
#include "toolkit/report/ReportLayout.h"
#include "toolkit/report/ReportRender.h"
#include "toolkit/scan/CodeScan.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>

#include <benchmark/benchmark.h>

namespace {

// 4032 × 3024, as most phones take a picture.
constexpr QSize PhotoSize(4032, 3024);

struct Photos {
    QTemporaryDir dir;
    QString withCode, withoutCode, large;
    QString error;
};

void save(const QImage& image, const QString& path, int quality, QString* error) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(EncodedPicture(image, "jpeg", quality)) <= 0)
        *error = QStringLiteral("cannot write ") + path;
}

// The grain of a phone's sensor over the whole picture: what makes its JPEG several megabytes.
void addGrain(QImage* image, int amount) {
    QRandomGenerator noise(11);
    for (int y = 0; y < image->height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image->scanLine(y));
        for (int x = 0; x < image->width(); ++x) {
            const int d = int(noise.bounded(2 * amount + 1)) - amount;
            const QRgb p = line[x];
            line[x] = qRgb(std::clamp(qRed(p) + d, 0, 255), std::clamp(qGreen(p) + d, 0, 255),
                           std::clamp(qBlue(p) + d, 0, 255));
        }
    }
}

// The shipped A5 receipt printed for a stored receipt, photographed from above: the page about four
// fifths of the picture's width, turned 5° on a grey desk, kept as the phone's JPEG.
Photos& photos() {
    static Photos p;
    static bool made = false;
    if (made)
        return p;
    made = true;
    p.error = LayOutBenchFolder(p.dir.path(), QStringLiteral(KELVANE_SOURCE_DIR "/data/Template"));
    if (!p.error.isEmpty())
        return p;
    QString error;
    TReceiptMain r;
    r.Status = QStringLiteral("有效");
    r.ReceiptNO = QStringLiteral("202612190001");
    r.ReceiptDate = QStringLiteral("2026-12-19 10:00:00");
    r.Payer = QStringLiteral("广州市天河区某某科技发展有限公司第二分公司财务结算中心");
    r.Reason1 = QStringLiteral("2026年第四季度物业管理费");
    r.Selected = r.PrintTimes = QStringLiteral("0");
    FillReceiptAmount(r, 12345.60, 0);
    const qint64 key = InsertReceipt(r);
    QList<QVariantMap> rows;
    Report report;
    if (!LoadPrintableReceipts({key}, &rows) ||
        !LoadReport(QStringLiteral(KELVANE_SOURCE_DIR "/data/Template/A5横向激光收据.fr3"), &report,
                    &error)) {
        p.error = QStringLiteral("the receipt or the template did not load: ") + error;
        return p;
    }
    ReportData data;
    data.setRows(QStringLiteral("d"), rows);
    data.setRow(QStringLiteral("t"), LoadPrintTexts());
    const ReportDocument doc = LayoutReport(report, data);
    const ReportPageLayout& page = doc.pages.first();
    const double dpi = PhotoSize.width() * 0.8 / (page.size.width() / 25.4);
    const QImage printed = RenderReportPageImage(page, dpi);
    QImage photo(PhotoSize, QImage::Format_RGB32);
    photo.fill(QColor(110, 105, 100));
    {
        const QImage turned = PhotoOfPage(printed, 1, 5);
        QPainter painter(&photo);
        painter.drawImage(
            QPointF((photo.width() - turned.width()) / 2.0, (photo.height() - turned.height()) / 2.0),
            turned);
    }
    addGrain(&photo, 10);
    p.withCode = p.dir.filePath(QStringLiteral("收据.jpg"));
    save(photo, p.withCode, 90, &p.error);
    QImage blank(PhotoSize, QImage::Format_RGB32);
    blank.fill(QColor(240, 238, 235));
    addGrain(&blank, 10);
    p.withoutCode = p.dir.filePath(QStringLiteral("没有二维码.jpg"));
    save(blank, p.withoutCode, 90, &p.error);
    // The largest a phone gives (48 megapixels, some 20 MB), the receipt in it as above.
    QImage large = photo.scaled(PhotoSize * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    addGrain(&large, 16);
    p.large = p.dir.filePath(QStringLiteral("大照片.jpg"));
    save(large, p.large, 96, &p.error);
    return p;
}

// zbarimg reading the same file, median of five runs in whole-process milliseconds; -1 without it.
double zbarimgMs(const QString& file) {
    const QString zbarimg = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    if (zbarimg.isEmpty())
        return -1;
    QList<double> runs;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        QProcess z;
        z.start(zbarimg, {QStringLiteral("--raw"), QStringLiteral("-q"), QStringLiteral("-Sdisable"),
                          QStringLiteral("-Sqrcode.enable"), file});
        z.waitForFinished(60000);
        runs << double(t.nsecsElapsed()) / 1e6;
    }
    std::sort(runs.begin(), runs.end());
    return runs[2];
}

void verifyPhoto(benchmark::State& state, QString Photos::*which, bool expectGenuine) {
    Photos& p = photos();
    if (!p.error.isEmpty()) {
        state.SkipWithError(p.error.toUtf8().constData());
        return;
    }
    const QString file = p.*which;
    for (auto _ : state) {
        const CodeScan::Result scan = CodeScan::scanFile(file);
        const bool genuine =
            !scan.codes.isEmpty() &&
            ReceiptVerification::check(ReceiptSignature::receiptCodesAmong(scan.codes).first())
                    .value.answer == ReceiptVerification::Answer::Genuine;
        if (genuine != expectGenuine) {
            state.SkipWithError(qPrintable(QStringLiteral("unexpected answer: ") + scan.message));
            return;
        }
    }
    state.counters["file_MB"] = double(QFileInfo(file).size()) / (1024 * 1024);
    state.counters["zbarimg_ms"] = zbarimgMs(file);
}

} // namespace

// A 12-megapixel photo of a printed receipt: read, found, checked against the book.
static void BM_VerifyPhoto12MP(benchmark::State& state) {
    verifyPhoto(state, &Photos::withCode, true);
}
BENCHMARK(BM_VerifyPhoto12MP)->Unit(benchmark::kMillisecond)->Iterations(10);

// A 12-megapixel photo with no code in it: every look taken before the answer that there is none.
static void BM_PhotoWithoutCode12MP(benchmark::State& state) {
    verifyPhoto(state, &Photos::withoutCode, false);
}
BENCHMARK(BM_PhotoWithoutCode12MP)->Unit(benchmark::kMillisecond)->Iterations(10);

// A 48-megapixel photo of some 20 MB.
static void BM_VerifyPhoto48MP(benchmark::State& state) {
    verifyPhoto(state, &Photos::large, true);
}
BENCHMARK(BM_VerifyPhoto48MP)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // fonts for the printed page
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CloseDatabase();
    AppPaths::setBaseDir(QString());
    return 0;
}
