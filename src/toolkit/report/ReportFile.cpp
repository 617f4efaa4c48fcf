/*
 * Turns a Report into JSON and back, and keeps that JSON as a template file. Loading runs from
 * LoadReport through LoadReportData to reportFromJson, which reads page, printer, bands and items
 * and then holds the numbers against firstOutOfRange; SaveReport makes the same check before it
 * writes. While reading, a Taker removes the keys known here and the remainder goes into `extra`,
 * which merged() lays back under the known keys on saving. A failed step stops the load, leaves
 * the caller's Report as it was and gives back a message for the user.
 */
#include "toolkit/report/ReportFile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>

#include <cmath>

namespace {

// Written into the template and compared exactly on load, so a changed value would shut out the
// templates already saved.
const QString FormatName = QStringLiteral("kelvane-report");

// Why a template could not be read. A number out of range is worded around the file's name and the
// field, so that the user learns where to look; every other reason follows "无法打开报表模板".
struct Failure {
    // A fragment without a closing full stop, since LoadReportData goes on with its own words or
    // punctuation after it.
    QString why;
    bool outOfRange = false;
};

// Both ends count as inside: a margin of exactly 0 or exactly the page's width is accepted.
bool within(double value, double min, double max) {
    return value >= min && value <= max; // never true for NaN
}

// Twelve significant digits hide binary rounding: 0.1 + 0.2 is shown as 0.3, and 210 without
// decimals.
QString number(double value) {
    return QString::number(value, 'g', 12);
}

// For a left margin of -3 on a page 210 wide the text is “左边距”的值 -3 超出范围（应在 0 到 210 mm 之间）. `unit`
// is "" for plain counts and must not be null, as its first character is read.
QString outOfRange(const QString& field, double value, double min, double max, const char* unit) {
    const QString range =
        *unit ? QStringLiteral("%1 到 %2 %3").arg(number(min), number(max), QLatin1String(unit))
              : QStringLiteral("%1 到 %2").arg(number(min), number(max));
    return QStringLiteral("“%1”的值 %2 超出范围（应在 %3 之间）").arg(field, number(value), range);
}

// One number with its inclusive limits. Counts are converted to double so that they can stand in
// one list with lengths; they give "" as the unit, because the default is mm.
struct Bound {
    const char* field;
    double value;
    double min;
    double max;
    const char* unit = "mm";
};

// The first bound not kept, as a message; `where` goes before the field's name.
QString firstOutside(std::initializer_list<Bound> bounds, const QString& where = QString()) {
    // The order of the list decides which problem the user is told about when several numbers are
    // out, so a bound that others depend on belongs before them.
    for (const Bound& b : bounds)
        if (!within(b.value, b.min, b.max))
            return outOfRange(where + QString::fromUtf8(b.field), b.value, b.min, b.max, b.unit);
    return {};
}

QString bandName(ReportBandKind kind) {
    // There is no default label, so a compiler that checks enum switches can point out a new kind.
    // Detail leaves by the break and shares the final return, which also answers for a value
    // outside the enum.
    switch (kind) {
    case ReportBandKind::PageHeader:
        return QStringLiteral("页眉");
    case ReportBandKind::Detail:
        break;
    case ReportBandKind::PageFooter:
        return QStringLiteral("页脚");
    }
    return QStringLiteral("明细");
}

// Every number against the bounds in ReportModel.h; empty when all are kept. The paper's size bounds
// the rest, so it comes first. Band heights and pitches are held to the paper's longer side: turning
// the page in the designer must not make a template that cannot be opened again, and a band a little
// taller than a form, its items all on the paper, prints well enough to have been kept.
QString firstOutOfRange(const Report& r) {
    const ReportPageSetup& p = r.page;
    // The paper in use: a custom size left behind by a standard paper is neither laid out nor written.
    const QSizeF paper = p.paperSize();
    QString why = firstOutside({{"页宽", paper.width(), ReportMinPaperMm, ReportMaxPaperMm},
                                {"页高", paper.height(), ReportMinPaperMm, ReportMaxPaperMm}});
    if (!why.isEmpty())
        return why;
    const QSizeF page = p.pageSize();
    const QMarginsF& m = p.margins;
    // Each margin is held to the page by itself and then together with its opposite: on a page 210
    // wide, 120 left and 120 right both pass alone, but their sum of 240 is refused.
    why = firstOutside({{"左边距", m.left(), 0, page.width()},
                        {"右边距", m.right(), 0, page.width()},
                        {"上边距", m.top(), 0, page.height()},
                        {"下边距", m.bottom(), 0, page.height()},
                        {"左右边距之和", m.left() + m.right(), 0, page.width()},
                        {"上下边距之和", m.top() + m.bottom(), 0, page.height()},
                        {"打印偏移（右移）", p.printOffset.x(), -ReportMaxPaperMm, ReportMaxPaperMm},
                        {"打印偏移（下移）", p.printOffset.y(), -ReportMaxPaperMm, ReportMaxPaperMm},
                        {"打印份数", double(r.printer.copies), 1, ReportMaxCopies, ""}});
    if (!why.isEmpty())
        return why;
    // On a page of 210 x 297 mm a band may be 297 high whichever way the page is turned.
    const double longest = qMax(page.width(), page.height());
    for (const ReportBand& band : r.bands) {
        const QString name = bandName(band.kind);
        // The band's name is put straight before the field, giving "页眉高度" or "明细的项目数"; hence the
        // field text that starts with "的".
        why = firstOutside({{"高度", band.height, 0, longest},
                            {"的项目数", double(band.items.size()), 0, ReportMaxItemsPerBand, ""}},
                           name);
        // Skipped when the height or the item count has already failed, so that the first message
        // is not overwritten. The two fields go without the band's name, but are checked for bands
        // of each kind.
        if (why.isEmpty())
            why = firstOutside({{"每页收据张数", double(band.rowsPerPage), 0, ReportMaxRowsPerPage, ""},
                                {"每张收据间距", band.pitch, 0, longest}});
        if (!why.isEmpty())
            return why;
        for (qsizetype i = 0; i < band.items.size(); ++i) {
            const ReportItem& item = band.items.at(i);
            const QRectF& g = item.geometry;
            // A line runs from the top-left to the bottom-right corner, so a rising one has a negative side.
            const double least = item.kind == ReportItemKind::Line ? -ReportMaxPaperMm : 0;
            // Items are counted from 1 in messages, so index 0 of the detail band reads "明细第 1
            // 个项目的".
            const QString where = QStringLiteral("%1第 %2 个项目的").arg(name).arg(i + 1);
            // These bounds hold for items of each kind, whether or not the kind uses the field: a
            // line with a font size of 0 is refused as well.
            why = firstOutside({{"横向位置", g.x(), -ReportMaxPaperMm, ReportMaxPaperMm},
                                {"纵向位置", g.y(), -ReportMaxPaperMm, ReportMaxPaperMm},
                                {"宽度", g.width(), least, ReportMaxPaperMm},
                                {"高度", g.height(), least, ReportMaxPaperMm},
                                {"字号", item.font.pointSize, 1, ReportMaxFontPt, "pt"},
                                {"边框线宽", item.frame.width, 0, ReportMaxLineMm},
                                {"线宽", item.lineWidth, 0, ReportMaxLineMm}},
                               where);
            if (!why.isEmpty())
                return why;
            // Measures the decoded image bytes, not their longer base64 text. The size shown is
            // rounded up to a tenth, so that a picture just over a limit does not appear equal to
            // it: 5242881 bytes, one more than 5 MB, is shown as 5.1.
            if (item.image.size() > ReportMaxPictureBytes)
                return QStringLiteral("“%1图片”的大小 %2 MB 超出范围（不能超过 %3 MB）")
                    .arg(where)
                    .arg(std::ceil(double(item.image.size()) / (1024 * 1024) * 10) / 10, 0, 'f', 1)
                    .arg(ReportMaxPictureBytes / (1024 * 1024));
        }
    }
    return {};
}

// Takes known keys out of a JSON object one by one; what is left at the end is what this version
// does not know and must keep.
class Taker {
public:
    explicit Taker(QJsonObject obj) : m_rest(std::move(obj)) {}

    // Removes the key even when its value turns out to have the wrong type. The readers below then
    // use their default, and the bad value does not come back through rest().
    QJsonValue take(const QString& key) { return m_rest.take(key); }
    // Taken as the file has it: the range is checked once the whole template is read, and a count
    // past what an int holds is refused where it is read, before it could be cut down to one.
    double num(const QString& key, double def) {
        // A number written as a string, such as "12", is not a double in JSON and gives the
        // default.
        const QJsonValue v = take(key);
        return v.isDouble() ? v.toDouble() : def;
    }
    // The range is tested on the double, before the cast: 3000000000 is refused, while 2.7 passes
    // within 1 to 10 and is cut down to 2. A missing key gives `def`, which must therefore lie in
    // the range itself. On failure *out is left as it was.
    bool count(const QString& key, int def, int min, int max, const char* field, int* out, Failure* failure) {
        const double v = num(key, def);
        if (!within(v, min, max)) {
            *failure = {outOfRange(QString::fromUtf8(field), v, min, max, ""), true};
            return false;
        }
        *out = int(v);
        return true;
    }
    QString str(const QString& key, const QString& def = QString()) {
        const QJsonValue v = take(key);
        return v.isString() ? v.toString() : def;
    }
    bool flag(const QString& key, bool def) {
        const QJsonValue v = take(key);
        return v.isBool() ? v.toBool() : def;
    }
    // A colour that is missing, not a string or not understood by QColor falls back to `def`
    // without failing the load. An invalid `def` serves as "no colour", as for an item's
    // background.
    QColor colour(const QString& key, const QColor& def) {
        const QJsonValue v = take(key);
        if (!v.isString())
            return def;
        const QColor c = QColor::fromString(v.toString());
        return c.isValid() ? c : def;
    }
    // A nested object whose own unknown keys go back into the parent's remainder under the same key.
    Taker nested(const QString& key) { return Taker(take(key).toObject()); }
    // nested() has taken the whole child out of this object, so without this call the child's
    // unknown keys would be lost. Call it after the child's known keys are taken and before the
    // parent's rest() is copied. From "font": {"size": 9, "foo": 2} just "font": {"foo": 2} goes
    // back; an empty remainder leaves no key behind.
    void keepNested(const QString& key, const Taker& child) {
        if (!child.m_rest.isEmpty())
            m_rest.insert(key, child.m_rest);
    }
    // A reference into this Taker; the readers copy it into `extra` before the Taker goes out of
    // scope.
    const QJsonObject& rest() const { return m_rest; }

private:
    QJsonObject m_rest;
};

// Known keys go over the kept unknown ones; a nested object merges the same way one level down.
QJsonObject merged(const QJsonObject& kept, const QJsonObject& known) {
    QJsonObject out = kept;
    for (auto it = known.begin(); it != known.end(); ++it) {
        // Merging needs an object on both sides: kept {"font": {"foo": 2}} and known {"font":
        // {"size": 9}} give {"font": {"foo": 2, "size": 9}}. In other cases, arrays included, the
        // known value replaces the kept one whole.
        if (it.value().isObject() && out.value(it.key()).isObject())
            out.insert(it.key(), merged(out.value(it.key()).toObject(), it.value().toObject()));
        else
            out.insert(it.key(), it.value());
    }
    return out;
}

// An opaque colour is written as #rrggbb, any other with its alpha in front: red with alpha 128
// becomes #80ff0000. QColor::fromString, used by Taker::colour, reads both forms.
QString colourName(const QColor& c) {
    return c.alpha() == 255 ? c.name(QColor::HexRgb) : c.name(QColor::HexArgb);
}

// A row that ties an enum value to its word in the template. nameOf and valueOf search the same
// table, so writing and reading can't drift apart.
template <typename E> struct Names {
    E value;
    const char* name;
};

// These words are stored in templates: renaming one makes itemFromJson refuse the files that use
// it. A new kind needs a row here, or nameOf would write it as "text".
constexpr Names<ReportItemKind> ItemKinds[] = {
    {ReportItemKind::Text, "text"},       {ReportItemKind::Picture, "picture"},
    {ReportItemKind::Line, "line"},       {ReportItemKind::Rectangle, "rectangle"},
    {ReportItemKind::Barcode, "barcode"}, {ReportItemKind::CheckBox, "checkbox"},
};
// As with the item kinds, a word not listed here makes the load fail, so a new band kind needs its
// row before it can be saved.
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
// Unlike a type, an unknown word here or in the picture fits and alignments does not fail the
// load; the item keeps its default.
constexpr Names<ReportBarcodeType> Barcodes[] = {
    {ReportBarcodeType::QrCode, "qr"},
    {ReportBarcodeType::Code128, "code128"},
    {ReportBarcodeType::Ean13, "ean13"},
};
// Keyed by the plain integer of the Qt flags, as the callers mask one direction out of a combined
// alignment. The stored word is "center" here but "centre" for a picture's fit; both spellings are
// part of the format.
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

// A value that is not in the table is written as the first row, so the row order matters: an
// alignment with no horizontal flag masks to 0 and is saved as "left".
template <typename E, size_t N> QString nameOf(const Names<E> (&table)[N], E value) {
    for (const auto& n : table)
        if (n.value == value)
            return QString::fromLatin1(n.name);
    return QString::fromLatin1(table[0].name);
}

// Leaves *value alone when the name is unknown, which lets callers set a default first and ignore
// the result. The comparison is case-sensitive.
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

// Works on the caller's Taker so that the font keys not known here stay in it for keepNested. A
// missing family or size keeps what ReportFont starts with.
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
    // Shared by the text and picture cases, the kinds whose frame is written.
    const auto frame = [&] {
        const ReportFrame& f = item.frame;
        return QJsonObject{
            {QStringLiteral("left"), f.left},   {QStringLiteral("top"), f.top},
            {QStringLiteral("right"), f.right}, {QStringLiteral("bottom"), f.bottom},
            {QStringLiteral("width"), f.width}, {QStringLiteral("colour"), colourName(f.colour)}};
    };
    // Writes just the fields that belong to the kind. itemFromJson takes the fields of all kinds
    // out of the object, so a "fit" found on a text item is not in `extra` either and is gone
    // after the next save.
    switch (item.kind) {
    case ReportItemKind::Text:
        o.insert(QStringLiteral("text"), item.text);
        o.insert(QStringLiteral("font"), fontToJson(item.font));
        o.insert(QStringLiteral("colour"), colourName(item.colour));
        // The alignment holds both directions in one set of flags; each is masked out before the
        // lookup, since a combined value would match no row.
        o.insert(QStringLiteral("hAlign"),
                 nameOf(HAligns, (item.alignment & Qt::AlignHorizontal_Mask).toInt()));
        o.insert(QStringLiteral("vAlign"),
                 nameOf(VAligns, (item.alignment & Qt::AlignVertical_Mask).toInt()));
        o.insert(QStringLiteral("wordWrap"), item.wordWrap);
        o.insert(QStringLiteral("shrinkToFit"), item.shrinkToFit);
        // An absent key is how "no background" is stored; on reading it gives an invalid QColor
        // again.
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
    // The unknown keys of the font and frame objects sit in item.extra under "font" and "frame",
    // and are merged into the objects built above.
    return merged(item.extra, o);
}

bool itemFromJson(const QJsonObject& json, ReportItem* item, Failure* failure) {
    Taker t(json);
    const QString type = t.str(QStringLiteral("type"));
    // One unknown type fails the whole template instead of dropping the item, which would then be
    // missing after the next save.
    if (!valueOf(ItemKinds, type, &item->kind)) {
        failure->why = QStringLiteral("含有本程序不认识的项目类型“%1”").arg(type);
        return false;
    }
    item->id = t.str(QStringLiteral("id"));
    // An item without an id gets one here; itemToJson writes it, so it stays the same from the
    // first save on.
    if (item->id.isEmpty())
        item->id = NewReportItemId();
    item->name = t.str(QStringLiteral("name"));
    item->geometry = QRectF(t.num(QStringLiteral("x"), 0), t.num(QStringLiteral("y"), 0),
                            t.num(QStringLiteral("width"), 0), t.num(QStringLiteral("height"), 0));
    item->text = t.str(QStringLiteral("text"));
    // The test looks at what the Taker still holds, so it must come before nested() takes the key.
    // Without a "font" object the item keeps the font it starts with.
    if (t.rest().contains(QStringLiteral("font"))) {
        Taker font = t.nested(QStringLiteral("font"));
        item->font = fontFromJson(font);
        t.keepNested(QStringLiteral("font"), font);
    }
    item->colour = t.colour(QStringLiteral("colour"), Qt::black);
    // Set before the lookups, because valueOf changes nothing for a missing or unknown word: such
    // an item is placed left and vertically centred.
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
    // A missing image reads as an empty string and so gives an empty array, the state in which
    // itemToJson leaves the key out.
    item->image = QByteArray::fromBase64(t.str(QStringLiteral("image")).toLatin1());
    valueOf(Fits, t.str(QStringLiteral("fit")), &item->fit);
    item->lineWidth = t.num(QStringLiteral("lineWidth"), item->lineWidth);
    valueOf(Barcodes, t.str(QStringLiteral("barcode")), &item->barcode);
    // True when missing, unlike the other flags of an item.
    item->showText = t.flag(QStringLiteral("showText"), true);
    item->checkedText = t.str(QStringLiteral("checkedText"));
    // Must stay after the last take. A known key left in `extra` would return on saving: a
    // background the user has cleared is not written by itemToJson, and merged() would bring the
    // old one back.
    item->extra = t.rest();
    return true;
}

QJsonObject bandToJson(const ReportBand& band) {
    QJsonArray items;
    for (const ReportItem& item : band.items)
        items.append(itemToJson(item));
    QJsonObject o{{QStringLiteral("type"), nameOf(BandKinds, band.kind)},
                  {QStringLiteral("height"), band.height}};
    // For headers and footers these three values are not written, even when the file they were
    // read from had them.
    if (band.kind == ReportBandKind::Detail) {
        o.insert(QStringLiteral("dataset"), band.dataset);
        o.insert(QStringLiteral("rowsPerPage"), band.rowsPerPage);
        o.insert(QStringLiteral("pitch"), band.pitch);
    }
    // The items have merged their own unknown keys already, so the array is put in whole after the
    // merge.
    QJsonObject out = merged(band.extra, o);
    out.insert(QStringLiteral("items"), items);
    return out;
}

bool bandFromJson(const QJsonObject& json, ReportBand* band, Failure* failure) {
    Taker t(json);
    const QString type = t.str(QStringLiteral("type"));
    if (!valueOf(BandKinds, type, &band->kind)) {
        failure->why = QStringLiteral("含有本程序不认识的区域类型“%1”").arg(type);
        return false;
    }
    band->height = t.num(QStringLiteral("height"), band->height);
    band->dataset = t.str(QStringLiteral("dataset"), band->dataset);
    // Read with count() because the field is an int. The other numbers of the band stay doubles
    // and wait for firstOutOfRange.
    if (!t.count(QStringLiteral("rowsPerPage"), 0, 0, ReportMaxRowsPerPage, "每页收据张数",
                 &band->rowsPerPage, failure))
        return false;
    band->pitch = t.num(QStringLiteral("pitch"), 0);
    // A missing "items", or one that is not an array, gives a band without items. An entry that is
    // not an object becomes an empty one, has no type and fails the load.
    const QJsonArray items = t.take(QStringLiteral("items")).toArray();
    for (const QJsonValue& v : items) {
        ReportItem item;
        if (!itemFromJson(v.toObject(), &item, failure))
            return false;
        band->items.append(item);
    }
    band->extra = t.rest();
    return true;
}

// For messages: the path is shown with the separators of the user's system, backslashes on
// Windows.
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
    // A standard paper is stored by name alone; its size is looked up again on load.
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
    // Page and printer are merged with their own `extra` first, as their unknown keys are kept
    // there and not in report.extra.
    QJsonObject out = merged(report.extra, {{QStringLiteral("format"), FormatName},
                                            {QStringLiteral("version"), ReportFormatVersion},
                                            {QStringLiteral("title"), report.title},
                                            {QStringLiteral("page"), merged(p.extra, page)},
                                            {QStringLiteral("printer"), merged(pr.extra, printer)}});
    out.insert(QStringLiteral("bands"), bands);
    return out;
}

namespace {

bool reportFromJson(const QJsonObject& json, Report* report, Failure* failure) {
    Taker t(json);
    const QJsonValue format = t.take(QStringLiteral("format"));
    // A missing or non-string format reads as an empty string and is refused here, before any
    // other field is judged.
    if (format.toString() != FormatName) {
        failure->why = QStringLiteral("不是本程序的报表模板");
        return false;
    }
    const QJsonValue version = t.take(QStringLiteral("version"));
    if (!version.isDouble() || version.toDouble() < 1) {
        failure->why = QStringLiteral("报表模板已损坏（缺少格式版本）");
        return false;
    }
    // A newer format is refused as a whole, since its known keys might mean something else; the
    // unknown keys kept in `extra` cover additions within the version read here.
    if (version.toDouble() > ReportFormatVersion) {
        failure->why =
            QStringLiteral(
                "报表模板由更新版本的程序保存（格式版本 %1），本程序只能读取版本 %2。请升级程序后再打开")
                .arg(number(version.toDouble()))
                .arg(ReportFormatVersion);
        return false;
    }
    // Filled apart from the caller's report and moved over at the very end, so a failure halfway
    // through leaves no mixture of old and new.
    Report r;
    r.title = t.str(QStringLiteral("title"));

    Taker page = t.nested(QStringLiteral("page"));
    // No paper name means A4, while a name that is not recognised becomes a custom paper with the
    // width and height from the file.
    if (!ReportPaperFromName(page.str(QStringLiteral("paper"), QStringLiteral("A4")), &r.page.paper))
        r.page.paper = ReportPaper::Custom;
    // The paper must be set by now, because paperSize() supplies the width or height the file
    // leaves out.
    r.page.customSize = QSizeF(page.num(QStringLiteral("width"), r.page.paperSize().width()),
                               page.num(QStringLiteral("height"), r.page.paperSize().height()));
    r.page.orientation = page.str(QStringLiteral("orientation")) == QLatin1String("landscape")
                             ? ReportOrientation::Landscape
                             : ReportOrientation::Portrait;
    Taker margins = page.nested(QStringLiteral("margins"));
    r.page.margins =
        QMarginsF(margins.num(QStringLiteral("left"), 10), margins.num(QStringLiteral("top"), 10),
                  margins.num(QStringLiteral("right"), 10), margins.num(QStringLiteral("bottom"), 10));
    // Has to come before page.rest() is copied into page.extra below, as does the call for the
    // offset.
    page.keepNested(QStringLiteral("margins"), margins);
    Taker offset = page.nested(QStringLiteral("offset"));
    r.page.printOffset = QPointF(offset.num(QStringLiteral("x"), 0), offset.num(QStringLiteral("y"), 0));
    page.keepNested(QStringLiteral("offset"), offset);
    r.page.extra = page.rest();

    Taker printer = t.nested(QStringLiteral("printer"));
    r.printer.printerName = printer.str(QStringLiteral("name"));
    if (!printer.count(QStringLiteral("copies"), 1, 1, ReportMaxCopies, "打印份数", &r.printer.copies,
                       failure))
        return false;
    r.printer.paperSource = printer.str(QStringLiteral("paperSource"));
    r.printer.duplex = printer.flag(QStringLiteral("duplex"), false);
    r.printer.extra = printer.rest();

    const QJsonArray bands = t.take(QStringLiteral("bands")).toArray();
    for (const QJsonValue& v : bands) {
        ReportBand band;
        if (!bandFromJson(v.toObject(), &band, failure))
            return false;
        r.bands.append(band);
    }
    r.extra = t.rest();
    // Waits until all is read, because the limits for margins and bands come from the page's size.
    if (const QString why = firstOutOfRange(r); !why.isEmpty()) {
        *failure = {why, true};
        return false;
    }
    *report = std::move(r);
    return true;
}

} // namespace

// Gives the bare reason without a file name, as there may be no file. `error` is written on
// failure only and must not be null then.
bool ReportFromJson(const QJsonObject& json, Report* report, QString* error) {
    Failure failure;
    if (reportFromJson(json, report, &failure))
        return true;
    *error = failure.why;
    return false;
}

namespace {
QString tooLargeMessage(qint64 bytes, const QString& fileName) {
    return QStringLiteral(
               "报表模板太大（%1 MB），无法打开：%2\n模板连同图片一般不超过几 MB，文件可能已损坏。")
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
    // The size is tested once more there, for callers that hand over bytes without a file.
    return LoadReportData(file.readAll(), fileName, report, error);
}

// Parses bytes already in memory; `fileName` serves the messages and is not opened.
bool LoadReportData(const QByteArray& bytes, const QString& fileName, Report* report, QString* error) {
    if (bytes.size() > MaxTemplateBytes) {
        *error = tooLargeMessage(bytes.size(), fileName);
        return false;
    }
    // Looks past leading white space within the first 64 bytes. A UTF-8 byte order mark is not
    // white space and survives trimmed(), hence the second test.
    const QByteArray head = bytes.left(64).trimmed();
    // Another engine's templates are XML; naming that is more helpful than a JSON parse error.
    if (head.startsWith('<') || head.startsWith("\xEF\xBB\xBF<")) {
        *error = QStringLiteral("%1 不是本程序的报表模板（可能是其他报表软件的模板），无法打开。")
                     .arg(nativeName(fileName));
        return false;
    }
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parse);
    // Well-formed JSON is not enough: a template whose outermost value is an array is refused here
    // too.
    if (parse.error != QJsonParseError::NoError || !doc.isObject()) {
        *error = QStringLiteral("报表模板已损坏，无法读取：%1\n（第 %2 个字节处：%3）")
                     .arg(nativeName(fileName))
                     .arg(parse.offset)
                     .arg(parse.errorString());
        return false;
    }
    Failure failure;
    if (!reportFromJson(doc.object(), report, &failure)) {
        *error = failure.outOfRange
                     ? QStringLiteral("模板文件 %1 中%2，文件可能已损坏，无法打开。")
                           .arg(nativeName(fileName), failure.why)
                     : QStringLiteral("无法打开报表模板：%1\n%2。").arg(nativeName(fileName), failure.why);
        return false;
    }
    return true;
}

bool SaveReport(const Report& report, const QString& fileName, QString* error) {
    // What is written must open again: the same bounds as on load, and the size limit with the
    // pictures in.
    if (const QString why = firstOutOfRange(report); !why.isEmpty()) {
        *error = QStringLiteral("无法保存报表模板：%1\n%2。").arg(nativeName(fileName), why);
        return false;
    }
    const QByteArray bytes = QJsonDocument(ReportToJson(report)).toJson(QJsonDocument::Indented);
    // Measured on the finished text, because base64 turns 3 picture bytes into 4 characters and
    // the indentation adds more. Pictures that each keep their own limit can still be too much
    // together.
    if (bytes.size() > MaxTemplateBytes) {
        *error = QStringLiteral(
                     "无法保存报表模板：%1\n模板连同图片有 %2 MB，超过了 %3 MB 的上限，请换用小一些的图片。")
                     .arg(nativeName(fileName))
                     .arg(bytes.size() / (1024 * 1024))
                     .arg(MaxTemplateBytes / (1024 * 1024));
        return false;
    }
    // QSaveFile writes to a temporary file and puts it in place of the old one in commit(), so the
    // earlier template survives a failed save.
    QSaveFile file(fileName);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(bytes);
        // The result of write() needs no test of its own: after a write error commit() returns
        // false. That case and a failed open share the message below.
        if (file.commit())
            return true;
    }
    *error = QStringLiteral("无法保存报表模板：%1\n%2").arg(nativeName(fileName), file.errorString());
    return false;
}
