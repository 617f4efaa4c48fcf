#include "toolkit/report/ReportFile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>

namespace {

const QString FormatName = QStringLiteral("kelvane-report");
constexpr double MaxTemplateNumber = 100000;

// Takes known keys out of a JSON object one by one; what is left at the end is what this version
// does not know and must keep.
class Taker {
public:
    explicit Taker(QJsonObject obj) : m_rest(std::move(obj)) {}

    QJsonValue take(const QString& key) { return m_rest.take(key); }
    // Every number of a template is a length in mm, a size in pt or a count: anything past a hundred
    // metres is no real template's, and would overflow the layout's arithmetic.
    double num(const QString& key, double def) {
        const QJsonValue v = take(key);
        return v.isDouble() ? qBound(-MaxTemplateNumber, v.toDouble(), MaxTemplateNumber) : def;
    }
    int integer(const QString& key, int def) {
        const QJsonValue v = take(key);
        return v.isDouble() ? v.toInt(def) : def;
    }
    QString str(const QString& key, const QString& def = QString()) {
        const QJsonValue v = take(key);
        return v.isString() ? v.toString() : def;
    }
    bool flag(const QString& key, bool def) {
        const QJsonValue v = take(key);
        return v.isBool() ? v.toBool() : def;
    }
    QColor colour(const QString& key, const QColor& def) {
        const QJsonValue v = take(key);
        if (!v.isString())
            return def;
        const QColor c = QColor::fromString(v.toString());
        return c.isValid() ? c : def;
    }
    // A nested object whose own unknown keys go back into the parent's remainder under the same key.
    Taker nested(const QString& key) { return Taker(take(key).toObject()); }
    void keepNested(const QString& key, const Taker& child) {
        if (!child.m_rest.isEmpty())
            m_rest.insert(key, child.m_rest);
    }
    const QJsonObject& rest() const { return m_rest; }

private:
    QJsonObject m_rest;
};

// Known keys go over the kept unknown ones; a nested object merges the same way one level down.
QJsonObject merged(const QJsonObject& kept, const QJsonObject& known) {
    QJsonObject out = kept;
    for (auto it = known.begin(); it != known.end(); ++it) {
        if (it.value().isObject() && out.value(it.key()).isObject())
            out.insert(it.key(), merged(out.value(it.key()).toObject(), it.value().toObject()));
        else
            out.insert(it.key(), it.value());
    }
    return out;
}

QString colourName(const QColor& c) {
    return c.alpha() == 255 ? c.name(QColor::HexRgb) : c.name(QColor::HexArgb);
}

template <typename E> struct Names {
    E value;
    const char* name;
};

constexpr Names<ReportItemKind> ItemKinds[] = {
    {ReportItemKind::Text, "text"},       {ReportItemKind::Picture, "picture"},
    {ReportItemKind::Line, "line"},       {ReportItemKind::Rectangle, "rectangle"},
    {ReportItemKind::Barcode, "barcode"}, {ReportItemKind::CheckBox, "checkbox"},
};
constexpr Names<ReportBandKind> BandKinds[] = {
    {ReportBandKind::PageHeader, "pageHeader"},
    {ReportBandKind::Detail, "detail"},
    {ReportBandKind::PageFooter, "pageFooter"},
};
constexpr Names<ReportPictureFit> Fits[] = {
    {ReportPictureFit::KeepAspect, "keepAspect"},
    {ReportPictureFit::Stretch, "stretch"},
    {ReportPictureFit::Centre, "centre"},
};
constexpr Names<ReportBarcodeType> Barcodes[] = {
    {ReportBarcodeType::QrCode, "qr"},
    {ReportBarcodeType::Code128, "code128"},
    {ReportBarcodeType::Ean13, "ean13"},
};
constexpr Names<Qt::Alignment::Int> HAligns[] = {
    {Qt::AlignLeft, "left"},
    {Qt::AlignHCenter, "center"},
    {Qt::AlignRight, "right"},
    {Qt::AlignJustify, "justify"},
};
constexpr Names<Qt::Alignment::Int> VAligns[] = {
    {Qt::AlignTop, "top"},
    {Qt::AlignVCenter, "center"},
    {Qt::AlignBottom, "bottom"},
};

template <typename E, size_t N> QString nameOf(const Names<E> (&table)[N], E value) {
    for (const auto& n : table)
        if (n.value == value)
            return QString::fromLatin1(n.name);
    return QString::fromLatin1(table[0].name);
}

template <typename E, size_t N> bool valueOf(const Names<E> (&table)[N], const QString& name, E* value) {
    for (const auto& n : table) {
        if (name == QLatin1String(n.name)) {
            *value = n.value;
            return true;
        }
    }
    return false;
}

QJsonObject fontToJson(const ReportFont& f) {
    return {{QStringLiteral("family"), f.family},
            {QStringLiteral("size"), f.pointSize},
            {QStringLiteral("bold"), f.bold},
            {QStringLiteral("italic"), f.italic},
            {QStringLiteral("underline"), f.underline}};
}

ReportFont fontFromJson(Taker& t) {
    ReportFont f;
    f.family = t.str(QStringLiteral("family"), f.family);
    f.pointSize = t.num(QStringLiteral("size"), f.pointSize);
    f.bold = t.flag(QStringLiteral("bold"), false);
    f.italic = t.flag(QStringLiteral("italic"), false);
    f.underline = t.flag(QStringLiteral("underline"), false);
    return f;
}

QJsonObject itemToJson(const ReportItem& item) {
    QJsonObject o{{QStringLiteral("type"), nameOf(ItemKinds, item.kind)},
                  {QStringLiteral("id"), item.id},
                  {QStringLiteral("x"), item.geometry.x()},
                  {QStringLiteral("y"), item.geometry.y()},
                  {QStringLiteral("width"), item.geometry.width()},
                  {QStringLiteral("height"), item.geometry.height()}};
    if (!item.name.isEmpty())
        o.insert(QStringLiteral("name"), item.name);
    const auto frame = [&] {
        const ReportFrame& f = item.frame;
        return QJsonObject{
            {QStringLiteral("left"), f.left},   {QStringLiteral("top"), f.top},
            {QStringLiteral("right"), f.right}, {QStringLiteral("bottom"), f.bottom},
            {QStringLiteral("width"), f.width}, {QStringLiteral("colour"), colourName(f.colour)}};
    };
    switch (item.kind) {
    case ReportItemKind::Text:
        o.insert(QStringLiteral("text"), item.text);
        o.insert(QStringLiteral("font"), fontToJson(item.font));
        o.insert(QStringLiteral("colour"), colourName(item.colour));
        o.insert(QStringLiteral("hAlign"),
                 nameOf(HAligns, (item.alignment & Qt::AlignHorizontal_Mask).toInt()));
        o.insert(QStringLiteral("vAlign"),
                 nameOf(VAligns, (item.alignment & Qt::AlignVertical_Mask).toInt()));
        o.insert(QStringLiteral("wordWrap"), item.wordWrap);
        o.insert(QStringLiteral("shrinkToFit"), item.shrinkToFit);
        if (item.background.isValid())
            o.insert(QStringLiteral("background"), colourName(item.background));
        o.insert(QStringLiteral("frame"), frame());
        break;
    case ReportItemKind::Picture:
        o.insert(QStringLiteral("text"), item.text);
        if (!item.image.isEmpty())
            o.insert(QStringLiteral("image"), QString::fromLatin1(item.image.toBase64()));
        o.insert(QStringLiteral("fit"), nameOf(Fits, item.fit));
        o.insert(QStringLiteral("frame"), frame());
        break;
    case ReportItemKind::Line:
        o.insert(QStringLiteral("lineWidth"), item.lineWidth);
        o.insert(QStringLiteral("colour"), colourName(item.colour));
        break;
    case ReportItemKind::Rectangle:
        o.insert(QStringLiteral("lineWidth"), item.lineWidth);
        o.insert(QStringLiteral("colour"), colourName(item.colour));
        if (item.background.isValid())
            o.insert(QStringLiteral("background"), colourName(item.background));
        break;
    case ReportItemKind::Barcode:
        o.insert(QStringLiteral("text"), item.text);
        o.insert(QStringLiteral("barcode"), nameOf(Barcodes, item.barcode));
        o.insert(QStringLiteral("showText"), item.showText);
        o.insert(QStringLiteral("font"), fontToJson(item.font));
        o.insert(QStringLiteral("colour"), colourName(item.colour));
        break;
    case ReportItemKind::CheckBox:
        o.insert(QStringLiteral("text"), item.text);
        o.insert(QStringLiteral("checkedText"), item.checkedText);
        o.insert(QStringLiteral("lineWidth"), item.lineWidth);
        o.insert(QStringLiteral("colour"), colourName(item.colour));
        break;
    }
    return merged(item.extra, o);
}

bool itemFromJson(const QJsonObject& json, ReportItem* item, QString* error) {
    Taker t(json);
    const QString type = t.str(QStringLiteral("type"));
    if (!valueOf(ItemKinds, type, &item->kind)) {
        *error = QStringLiteral("含有本程序不认识的项目类型“%1”").arg(type);
        return false;
    }
    item->id = t.str(QStringLiteral("id"));
    if (item->id.isEmpty())
        item->id = NewReportItemId();
    item->name = t.str(QStringLiteral("name"));
    item->geometry = QRectF(t.num(QStringLiteral("x"), 0), t.num(QStringLiteral("y"), 0),
                            t.num(QStringLiteral("width"), 0), t.num(QStringLiteral("height"), 0));
    item->text = t.str(QStringLiteral("text"));
    if (t.rest().contains(QStringLiteral("font"))) {
        Taker font = t.nested(QStringLiteral("font"));
        item->font = fontFromJson(font);
        t.keepNested(QStringLiteral("font"), font);
    }
    item->colour = t.colour(QStringLiteral("colour"), Qt::black);
    Qt::Alignment::Int h = Qt::AlignLeft, v = Qt::AlignVCenter;
    valueOf(HAligns, t.str(QStringLiteral("hAlign")), &h);
    valueOf(VAligns, t.str(QStringLiteral("vAlign")), &v);
    item->alignment = Qt::Alignment(h | v);
    item->wordWrap = t.flag(QStringLiteral("wordWrap"), false);
    item->shrinkToFit = t.flag(QStringLiteral("shrinkToFit"), false);
    item->background = t.colour(QStringLiteral("background"), QColor());
    if (t.rest().contains(QStringLiteral("frame"))) {
        Taker f = t.nested(QStringLiteral("frame"));
        item->frame.left = f.flag(QStringLiteral("left"), false);
        item->frame.top = f.flag(QStringLiteral("top"), false);
        item->frame.right = f.flag(QStringLiteral("right"), false);
        item->frame.bottom = f.flag(QStringLiteral("bottom"), false);
        item->frame.width = f.num(QStringLiteral("width"), item->frame.width);
        item->frame.colour = f.colour(QStringLiteral("colour"), Qt::black);
        t.keepNested(QStringLiteral("frame"), f);
    }
    item->image = QByteArray::fromBase64(t.str(QStringLiteral("image")).toLatin1());
    valueOf(Fits, t.str(QStringLiteral("fit")), &item->fit);
    item->lineWidth = t.num(QStringLiteral("lineWidth"), item->lineWidth);
    valueOf(Barcodes, t.str(QStringLiteral("barcode")), &item->barcode);
    item->showText = t.flag(QStringLiteral("showText"), true);
    item->checkedText = t.str(QStringLiteral("checkedText"));
    item->extra = t.rest();
    return true;
}

QJsonObject bandToJson(const ReportBand& band) {
    QJsonArray items;
    for (const ReportItem& item : band.items)
        items.append(itemToJson(item));
    QJsonObject o{{QStringLiteral("type"), nameOf(BandKinds, band.kind)},
                  {QStringLiteral("height"), band.height}};
    if (band.kind == ReportBandKind::Detail) {
        o.insert(QStringLiteral("dataset"), band.dataset);
        o.insert(QStringLiteral("rowsPerPage"), band.rowsPerPage);
        o.insert(QStringLiteral("pitch"), band.pitch);
    }
    QJsonObject out = merged(band.extra, o);
    out.insert(QStringLiteral("items"), items);
    return out;
}

bool bandFromJson(const QJsonObject& json, ReportBand* band, QString* error) {
    Taker t(json);
    const QString type = t.str(QStringLiteral("type"));
    if (!valueOf(BandKinds, type, &band->kind)) {
        *error = QStringLiteral("含有本程序不认识的区域类型“%1”").arg(type);
        return false;
    }
    band->height = t.num(QStringLiteral("height"), band->height);
    band->dataset = t.str(QStringLiteral("dataset"), band->dataset);
    band->rowsPerPage = qMax(0, t.integer(QStringLiteral("rowsPerPage"), 0));
    band->pitch = qMax(0.0, t.num(QStringLiteral("pitch"), 0));
    const QJsonArray items = t.take(QStringLiteral("items")).toArray();
    for (const QJsonValue& v : items) {
        ReportItem item;
        if (!itemFromJson(v.toObject(), &item, error))
            return false;
        band->items.append(item);
    }
    band->extra = t.rest();
    return true;
}

QString nativeName(const QString& fileName) {
    return QDir::toNativeSeparators(fileName);
}

} // namespace

QJsonObject ReportToJson(const Report& report) {
    const ReportPageSetup& p = report.page;
    QJsonObject page{{QStringLiteral("paper"), ReportPaperName(p.paper)},
                     {QStringLiteral("orientation"), p.orientation == ReportOrientation::Landscape
                                                         ? QStringLiteral("landscape")
                                                         : QStringLiteral("portrait")},
                     {QStringLiteral("margins"), QJsonObject{{QStringLiteral("left"), p.margins.left()},
                                                             {QStringLiteral("top"), p.margins.top()},
                                                             {QStringLiteral("right"), p.margins.right()},
                                                             {QStringLiteral("bottom"), p.margins.bottom()}}},
                     {QStringLiteral("offset"), QJsonObject{{QStringLiteral("x"), p.printOffset.x()},
                                                            {QStringLiteral("y"), p.printOffset.y()}}}};
    if (p.paper == ReportPaper::Custom) {
        page.insert(QStringLiteral("width"), p.customSize.width());
        page.insert(QStringLiteral("height"), p.customSize.height());
    }
    const ReportPrinterSettings& pr = report.printer;
    const QJsonObject printer{{QStringLiteral("name"), pr.printerName},
                              {QStringLiteral("copies"), pr.copies},
                              {QStringLiteral("paperSource"), pr.paperSource},
                              {QStringLiteral("duplex"), pr.duplex}};
    QJsonArray bands;
    for (const ReportBand& b : report.bands)
        bands.append(bandToJson(b));
    QJsonObject out = merged(report.extra, {{QStringLiteral("format"), FormatName},
                                            {QStringLiteral("version"), ReportFormatVersion},
                                            {QStringLiteral("title"), report.title},
                                            {QStringLiteral("page"), merged(p.extra, page)},
                                            {QStringLiteral("printer"), merged(pr.extra, printer)}});
    out.insert(QStringLiteral("bands"), bands);
    return out;
}

bool ReportFromJson(const QJsonObject& json, Report* report, QString* error) {
    Taker t(json);
    const QJsonValue format = t.take(QStringLiteral("format"));
    if (format.toString() != FormatName) {
        *error = QStringLiteral("不是本程序的报表模板");
        return false;
    }
    const QJsonValue version = t.take(QStringLiteral("version"));
    if (!version.isDouble() || version.toDouble() < 1) {
        *error = QStringLiteral("报表模板已损坏（缺少格式版本）");
        return false;
    }
    if (version.toDouble() > ReportFormatVersion) {
        *error = QStringLiteral(
                     "报表模板由更新版本的程序保存（格式版本 %1），本程序只能读取版本 %2。请升级程序后再打开")
                     .arg(version.toInt())
                     .arg(ReportFormatVersion);
        return false;
    }
    Report r;
    r.title = t.str(QStringLiteral("title"));

    Taker page = t.nested(QStringLiteral("page"));
    if (!ReportPaperFromName(page.str(QStringLiteral("paper"), QStringLiteral("A4")), &r.page.paper))
        r.page.paper = ReportPaper::Custom;
    r.page.customSize = QSizeF(page.num(QStringLiteral("width"), r.page.paperSize().width()),
                               page.num(QStringLiteral("height"), r.page.paperSize().height()));
    r.page.orientation = page.str(QStringLiteral("orientation")) == QLatin1String("landscape")
                             ? ReportOrientation::Landscape
                             : ReportOrientation::Portrait;
    Taker margins = page.nested(QStringLiteral("margins"));
    r.page.margins =
        QMarginsF(margins.num(QStringLiteral("left"), 10), margins.num(QStringLiteral("top"), 10),
                  margins.num(QStringLiteral("right"), 10), margins.num(QStringLiteral("bottom"), 10));
    page.keepNested(QStringLiteral("margins"), margins);
    Taker offset = page.nested(QStringLiteral("offset"));
    r.page.printOffset = QPointF(offset.num(QStringLiteral("x"), 0), offset.num(QStringLiteral("y"), 0));
    page.keepNested(QStringLiteral("offset"), offset);
    r.page.extra = page.rest();

    Taker printer = t.nested(QStringLiteral("printer"));
    r.printer.printerName = printer.str(QStringLiteral("name"));
    r.printer.copies = qMax(1, printer.integer(QStringLiteral("copies"), 1));
    r.printer.paperSource = printer.str(QStringLiteral("paperSource"));
    r.printer.duplex = printer.flag(QStringLiteral("duplex"), false);
    r.printer.extra = printer.rest();

    const QJsonArray bands = t.take(QStringLiteral("bands")).toArray();
    for (const QJsonValue& v : bands) {
        ReportBand band;
        if (!bandFromJson(v.toObject(), &band, error))
            return false;
        r.bands.append(band);
    }
    r.extra = t.rest();
    *report = std::move(r);
    return true;
}

namespace {
QString tooLargeMessage(qint64 bytes, const QString& fileName) {
    return QStringLiteral("报表模板太大（%1 MB），无法打开：%2\n模板连同图片一般不超过几 MB，文件可能已损坏。")
        .arg(bytes / (1024 * 1024))
        .arg(nativeName(fileName));
}
} // namespace

bool LoadReport(const QString& fileName, Report* report, QString* error) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("无法打开报表模板：%1\n%2").arg(nativeName(fileName), file.errorString());
        return false;
    }
    // Not even read when it is too large: the size alone says it is no template of ours.
    if (file.size() > MaxTemplateBytes) {
        *error = tooLargeMessage(file.size(), fileName);
        return false;
    }
    return LoadReportData(file.readAll(), fileName, report, error);
}

bool LoadReportData(const QByteArray& bytes, const QString& fileName, Report* report, QString* error) {
    if (bytes.size() > MaxTemplateBytes) {
        *error = tooLargeMessage(bytes.size(), fileName);
        return false;
    }
    const QByteArray head = bytes.left(64).trimmed();
    // Another engine's templates are XML; naming that is more helpful than a JSON parse error.
    if (head.startsWith('<') || head.startsWith("\xEF\xBB\xBF<")) {
        *error = QStringLiteral("%1 不是本程序的报表模板（可能是其他报表软件的模板），无法打开。")
                     .arg(nativeName(fileName));
        return false;
    }
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parse);
    if (parse.error != QJsonParseError::NoError || !doc.isObject()) {
        *error = QStringLiteral("报表模板已损坏，无法读取：%1\n（第 %2 个字节处：%3）")
                     .arg(nativeName(fileName))
                     .arg(parse.offset)
                     .arg(parse.errorString());
        return false;
    }
    QString why;
    if (!ReportFromJson(doc.object(), report, &why)) {
        *error = QStringLiteral("无法打开报表模板：%1\n%2。").arg(nativeName(fileName), why);
        return false;
    }
    return true;
}

bool SaveReport(const Report& report, const QString& fileName, QString* error) {
    QSaveFile file(fileName);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(ReportToJson(report)).toJson(QJsonDocument::Indented));
        if (file.commit())
            return true;
    }
    *error = QStringLiteral("无法保存报表模板：%1\n%2").arg(nativeName(fileName), file.errorString());
    return false;
}
