// libFuzzer target for the .xls reader: any bytes must give rows or a message, never a crash, a hang
// or a read outside the buffers.
#include "toolkit/xls/XlsReader.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QList<QStringList> rows;
    QString error;
    ReadXlsData(bytes, QStringLiteral("fuzz.xls"), &rows, &error);
    return 0;
}
