// libFuzzer target for the photos and scans 验证收据 and kelvane-verify open, which come from anyone's
// camera: any bytes are read or refused with a reason, and a picture that is read either gives its
// codes or says that it holds none.
#include "toolkit/scan/CodeScan.h"

#include <QByteArray>
#include <QGuiApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const CodeScan::Result r = CodeScan::scanData(bytes);
    if (r.codes.isEmpty() == r.message.isEmpty())
        std::abort();
    if (!r.read && !r.codes.isEmpty())
        std::abort();
    for (const QString& code : r.codes)
        if (code.isEmpty())
            std::abort();
    return 0;
}
