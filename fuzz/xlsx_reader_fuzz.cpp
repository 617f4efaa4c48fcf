// libFuzzer target for the .xlsx reader: any bytes must give rows or a message, never a crash, a hang,
// a read outside the buffers or gigabytes of memory.
#include "toolkit/xls/XlsReader.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QList<QStringList> rows;
    QString error;
    ReadXlsxData(bytes, QStringLiteral("fuzz.xlsx"), &rows, &error, NumberText::Exact);
    return 0;
}
