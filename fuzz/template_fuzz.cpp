// libFuzzer target for report templates: load, write back, load again and lay out with a receipt. Any
// bytes must give a template or a message; a template that loads must save to one that loads the same,
// and must lay out without a crash.
#include "toolkit/report/ReportData.h"
#include "toolkit/report/ReportFile.h"
#include "toolkit/report/ReportLayout.h"

#include <QGuiApplication>
#include <QJsonDocument>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

ReportData receipt() {
    ReportData data;
    QVariantMap d{{QStringLiteral("ReceiptNO"), QStringLiteral("SJ20261214001")},
                  {QStringLiteral("Payer"), QStringLiteral("广州市某某科技有限公司")},
                  {QStringLiteral("Total"), QStringLiteral("123456789.50")},
                  {QStringLiteral("TotalBig"), QStringLiteral("壹亿贰仟叁佰肆拾伍万陆仟柒佰捌拾玖元伍角")},
                  {QStringLiteral("Total1"), QStringLiteral("0")},
                  {QStringLiteral("Total11"), QStringLiteral("1")}};
    data.setRows(QStringLiteral("d"), {d, d});
    data.setRow(QStringLiteral("t"), {{QStringLiteral("Title"), QStringLiteral("收据")}});
    return data;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // Layout measures text with the fonts, which need a GUI application; no window is ever shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const ReportData sample = receipt();
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    Report report;
    QString error;
    if (!LoadReportData(bytes, QStringLiteral("fuzz.fr3"), &report, &error))
        return 0;
    // Writing back reaches a fixed point at once: what is written loads and writes the same. (The first
    // load may tidy a template: keep its unknown keys as Qt's JSON keeps them, drop keys it ignores.)
    const auto write = [](const Report& r) {
        return QJsonDocument(ReportToJson(r)).toJson(QJsonDocument::Compact);
    };
    Report again, third;
    if (!LoadReportData(write(report), QStringLiteral("fuzz.fr3"), &again, &error))
        std::abort(); // a template we wrote must load
    const QByteArray saved = write(again);
    if (!LoadReportData(saved, QStringLiteral("fuzz.fr3"), &third, &error) || write(third) != saved)
        std::abort();
    LayoutReport(again, sample);
    return 0;
}
