#include "receipt/ReceiptSignature.h"
#include "receipt/ReceiptVerification.h"
#include "storage/AppPaths.h"
#include "storage/Database.h"
#include "storage/ServerSettings.h"
#include "toolkit/scan/CodeScan.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <functional>

namespace {

// Exit statuses, as the man page lists them. A code checked against a program folder answers with the
// first three too (genuine, altered, unreadable), so a script written for --key keeps its meaning.
enum Status { Valid = 0, Invalid = 1, Unreadable = 2, Usage = 3, Voided = 4, Deleted = 5, NotOurs = 6 };

void out(const QString& text) {
    std::printf("%s\n", text.toUtf8().constData());
}
void err(const QString& text) {
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
}

// Points this process at the folder's database; false, said, when there is none to read.
bool pointAt(const QString& dir) {
    if (!QFileInfo(dir).isDir()) {
        err(QStringLiteral("程序目录不存在: %1").arg(QDir::toNativeSeparators(dir)));
        return false;
    }
    if (CurrentDbMode() == DbMode::Local && !QFileInfo::exists(AppPaths::databaseFile())) {
        err(QStringLiteral("程序目录中没有数据库 %1，请先用 kelvane-initdb 创建。")
                .arg(QDir::toNativeSeparators(AppPaths::databaseFile())));
        return false;
    }
    return true;
}

// The codes an argument gives: a picture's (a photo or a scan) when it names a file, else the text
// itself. Empty, said, when a picture holds none.
QStringList codesOf(const QString& argument) {
    if (!QFileInfo(argument).isFile())
        return ReceiptSignature::codesInText(argument);
    const CodeScan::Result scan = CodeScan::scanFile(argument);
    if (scan.codes.isEmpty()) {
        out(QStringLiteral("无法识别：") + scan.message);
        return {};
    }
    return ReceiptSignature::receiptCodesAmong(scan.codes);
}

// Checks each code the argument gives, numbered when there are several; the status is the first
// that is not Valid, so a script's "0" means every receipt checked out.
int checkEach(const QString& argument, const std::function<int(const QString&)>& check) {
    const QStringList codes = codesOf(argument);
    if (codes.isEmpty())
        return Unreadable;
    int status = Valid;
    for (int i = 0; i < codes.size(); ++i) {
        if (codes.size() > 1)
            out(QStringLiteral("%1第 %2 个防伪码（共 %3 个）：")
                    .arg(i ? QStringLiteral("\n") : QString())
                    .arg(i + 1)
                    .arg(codes.size()));
        const int one = check(codes[i]);
        if (one == Usage)
            return Usage;
        if (status == Valid)
            status = one;
    }
    return status;
}

// The six answers for a code, checked against the folder's key, receipt book and trail.
int checkInBook(const QString& text) {
    const Read<ReceiptVerification::Result> read = ReceiptVerification::check(text);
    if (!read.ok()) {
        err(QStringLiteral("无法读取收据簿：") + read.outcome.message);
        return Usage;
    }
    out(ReceiptVerification::answerText(read.value.answer));
    out(read.value.details);
    switch (read.value.answer) {
    case ReceiptVerification::Answer::Genuine:
        return Valid;
    case ReceiptVerification::Answer::Altered:
        return Invalid;
    case ReceiptVerification::Answer::Voided:
        return Voided;
    case ReceiptVerification::Answer::Deleted:
        return Deleted;
    case ReceiptVerification::Answer::NotOurs:
        return NotOurs;
    case ReceiptVerification::Answer::Unreadable:
        break;
    }
    return Unreadable;
}

// The public key of the folder's database, the file or the server its Config.ini names; one that has
// no key yet gets it now, as the program would at its first signed receipt.
int showPublicKey(const QString& folder) {
    const QString dir = QDir(folder).absolutePath();
    const AppPaths::ScopedBaseDir pointed(dir);
    if (!pointAt(dir))
        return Usage;
    const Read<QByteArray> key = ReceiptSignature::publicKey();
    CloseDatabase();
    if (!key.ok()) {
        err(QStringLiteral("无法读取收据签名公钥：") + key.outcome.message);
        return Usage;
    }
    out(QStringLiteral("公钥: ") + ReceiptSignature::encodeKey(key.value));
    out(QStringLiteral("指纹: ") + ReceiptSignature::fingerprintOf(key.value));
    return Valid;
}

int verifyInFolder(const QString& folder, const QString& argument) {
    const QString dir = QDir(folder).absolutePath();
    const AppPaths::ScopedBaseDir pointed(dir);
    if (!pointAt(dir))
        return Usage;
    const int status = checkEach(argument, checkInBook);
    CloseDatabase();
    return status;
}

int checkWithKey(const QByteArray& key, const QString& text) {
    const ReceiptSignature::Verdict v = ReceiptSignature::verifyWithKey(text, key);
    switch (v.check) {
    case ReceiptSignature::Check::Valid:
        out(QStringLiteral("签名有效：这张收据由指纹为 %1 的程序开具，内容未被改动。")
                .arg(ReceiptSignature::fingerprintOf(key)));
        out(ReceiptSignature::describe(v.fields));
        return Valid;
    case ReceiptSignature::Check::Invalid:
        out(QStringLiteral("签名无效：") + v.reason);
        out(QStringLiteral("防伪码中写的内容（不可信）："));
        out(ReceiptSignature::describe(v.fields));
        return Invalid;
    case ReceiptSignature::Check::Unreadable:
        break;
    }
    out(QStringLiteral("无法识别：") + v.reason);
    return Unreadable;
}

int verify(const QString& keyText, const QString& argument) {
    const Read<QByteArray> key = ReceiptSignature::decodeKey(keyText);
    if (!key.ok()) {
        err(key.outcome.message);
        return Usage;
    }
    return checkEach(argument, [&](const QString& text) { return checkWithKey(key.value, text); });
}

} // namespace

// kelvane-verify --public-key <program folder>: the installation's public key and fingerprint.
// kelvane-verify --key <public key> <text or picture>: whether a receipt's QR text is signed by that key.
// kelvane-verify <program folder> <text or picture>: what the folder's book says of the receipt (真实,
// 已作废 …). A picture is a photo or a scan (PNG, JPEG) of the receipt.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 2 && args[0] == QLatin1String("--public-key"))
        return showPublicKey(args[1]);
    if (args.size() == 3 && args[0] == QLatin1String("--key"))
        return verify(args[1], args[2]);
    if (args.size() == 2 && !args[0].startsWith(QLatin1String("--")))
        return verifyInFolder(args[0], args[1]);
    err(QStringLiteral("用法: kelvane-verify --public-key <程序目录>\n"
                       "      kelvane-verify --key <公钥> <防伪码文字或收据的照片>\n"
                       "      kelvane-verify <程序目录> <防伪码文字或收据的照片>"));
    return Usage;
}
