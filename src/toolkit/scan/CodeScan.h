#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

// The QR codes in a photo or a scan of paper. A picture that cannot be read, is too large to read, or
// holds no code gets a Chinese message for the user; nothing here ever throws.
namespace CodeScan {

// What is read at most: a phone's largest photos pass, a file the size of a film or a small PNG that
// unpacks to gigabytes of pixels does not.
constexpr qint64 MaxFileBytes = 64 * 1024 * 1024;
constexpr qint64 MaxPixels = 100'000'000;

struct Result {
    bool read = false; // the picture was read, whether or not it holds a code
    QStringList codes; // each QR code's text (UTF-8), in the order found, each once
    QString message;   // Chinese: why nothing was read, or that no code was found; empty with codes
};

Result scanFile(const QString& path);
Result scanData(const QByteArray& bytes);
Result scanImage(const QImage& image);

// The file dialog's filter and the suffixes taken, for the picture formats this program reads.
QString fileFilter();

} // namespace CodeScan
