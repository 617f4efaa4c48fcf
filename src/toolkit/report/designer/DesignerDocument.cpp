/*
 * Holds the template and turns edits into before/after snapshots on the undo stack. An edit method
 * copies m_report, changes the copy and hands it to push(); the stack then runs redo(), which
 * calls apply(), where m_report is replaced and changed() goes out. Only apply() and setReport()
 * write m_report, so a first run, an undo and a redo take the same path. mergeKey() decides which
 * neighbouring edits fuse into one step. Pointers handed out by item() lead into m_report and hold
 * only until the next change.
 */
#include "toolkit/report/designer/DesignerDocument.h"

#include <QSet>
#include <QUndoCommand>

#include <algorithm>

// Swaps whole templates instead of replaying the edit. undo() and redo() must not go through
// push(), as that would add a command while the stack is moving.
class DesignerCommand : public QUndoCommand {
public:
    DesignerCommand(DesignerDocument* doc, Report before, Report after, const QString& text, QString mergeKey)
        : QUndoCommand(text), m_doc(doc), m_before(std::move(before)), m_after(std::move(after)),
          m_key(std::move(mergeKey)) {}

    void undo() override { m_doc->apply(m_before); }
    void redo() override { m_doc->apply(m_after); }
    // -1 tells QUndoStack not to try a merge, so a command without a key stays a step of its own.
    // Keyed commands share id 1 and are told apart by key in mergeWith().
    int id() const override { return m_key.isEmpty() ? -1 : 1; }
    // Runs on the older command once the newer one has been applied. The cast relies on every
    // command with id 1 on this stack being a DesignerCommand.
    bool mergeWith(const QUndoCommand* other) override {
        const auto* o = static_cast<const DesignerCommand*>(other);
        if (o->m_key != m_key)
            return false;
        // m_before stays as it is: steps from x = 10 to 11 and from 11 to 12 become one from 10 to
        // 12, and a single undo returns to 10.
        m_after = o->m_after;
        // Nudged there and back again: nothing left to undo.
        setObsolete(m_before == m_after);
        return true;
    }

private:
    DesignerDocument* m_doc;
    Report m_before;
    Report m_after;
    QString m_key;
};

DesignerDocument::DesignerDocument(QObject* parent) : QObject(parent) {}

// The first item with a given id keeps it and a later one gets a new id: a, a, b becomes a, new,
// b. The history is cleared because undoing an old command would bring the previous template back,
// and changed() comes last, when the new one is in place.
void DesignerDocument::setReport(Report report) {
    m_undo.clear();
    // Ids are what commands and the canvas find items by, so every item gets one that is its own.
    QSet<QString> seen;
    for (ReportBand& band : report.bands) {
        for (ReportItem& item : band.items) {
            if (item.id.isEmpty() || seen.contains(item.id))
                item.id = NewReportItemId();
            seen.insert(item.id);
        }
    }
    m_report = std::move(report);
    m_undo.setClean();
    emit changed();
}

void DesignerDocument::apply(const Report& report) {
    m_report = report;
    emit changed();
}

void DesignerDocument::push(const Report& after, const QString& text, const QString& mergeKey) {
    // An edit with no effect, such as one on unknown ids or a value set to what it was, leaves the
    // redo history alone, which a pushed command would discard.
    if (after == m_report)
        return;
    m_undo.push(new DesignerCommand(this, m_report, after, text, mergeKey));
}

// Sorting makes the key independent of the order of selection: nudging b and a in generation 3
// gives "nudge|3|a,b". endMerge() raises the number, so keys made later no longer match.
QString DesignerDocument::mergeKey(const QString& what, QStringList ids) const {
    std::sort(ids.begin(), ids.end());
    return what + u'|' + QString::number(m_mergeGeneration) + u'|' + ids.join(u',');
}

ReportItem* DesignerDocument::findItem(Report& report, const QString& id) const {
    for (ReportBand& band : report.bands)
        for (ReportItem& item : band.items)
            if (item.id == id)
                return &item;
    return nullptr;
}

const ReportItem* DesignerDocument::item(const QString& id) const {
    for (const ReportBand& band : m_report.bands)
        for (const ReportItem& item : band.items)
            if (item.id == id)
                return &item;
    return nullptr;
}

ReportBandKind DesignerDocument::bandOf(const QString& id, bool* found) const {
    for (const ReportBand& band : m_report.bands) {
        for (const ReportItem& item : band.items) {
            if (item.id == id) {
                if (found)
                    *found = true;
                return band.kind;
            }
        }
    }
    if (found)
        *found = false;
    return ReportBandKind::PageHeader;
}

// In page coordinates, inside the margins. With a printable area from y = 10 to 287, a header 20
// high and a footer 15 high, the header starts at 10, the detail at 30 and the footer at 272. An
// absent header or footer counts as height 0.
QPointF DesignerDocument::bandOrigin(ReportBandKind kind) const {
    const QRectF area = m_report.page.printableRect();
    const ReportBand* header = m_report.band(ReportBandKind::PageHeader);
    const ReportBand* footer = m_report.band(ReportBandKind::PageFooter);
    switch (kind) {
    case ReportBandKind::PageHeader:
        return area.topLeft();
    case ReportBandKind::Detail:
        return {area.left(), area.top() + (header ? header->height : 0)};
    case ReportBandKind::PageFooter:
        return {area.left(), area.bottom() - (footer ? footer->height : 0)};
    }
    return area.topLeft();
}

QStringList DesignerDocument::itemIds() const {
    QStringList ids;
    for (const ReportBand& band : m_report.bands)
        for (const ReportItem& item : band.items)
            ids << item.id;
    return ids;
}

// May append to report.bands, which can move the other bands in memory, so references to bands
// taken earlier must not be used afterwards.
ReportBand& DesignerDocument::ensureBand(Report& report, ReportBandKind kind) const {
    if (ReportBand* band = report.band(kind))
        return *band;
    ReportBand band;
    band.kind = kind;
    band.height = kind == ReportBandKind::Detail ? 60 : 15;
    report.bands.append(band);
    return report.bands.last();
}

QString DesignerDocument::insertItem(ReportBandKind band, ReportItem item) {
    // A new text looks like its neighbours: in the family most of the template's texts use.
    QHash<QString, int> families;
    for (const ReportBand& b : m_report.bands)
        for (const ReportItem& i : b.items)
            if (i.kind == ReportItemKind::Text)
                ++families[i.font.family];
    // With no text in the template the hash is empty and the item keeps its own family. On a tie
    // the family met first wins, and QHash has no fixed order.
    int most = 0;
    for (auto it = families.cbegin(); it != families.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            item.font.family = it.key();
        }
    const QStringList ids = insertItems(band, {std::move(item)}, tr("插入"));
    return ids.value(0);
}

QStringList DesignerDocument::insertItems(ReportBandKind band, QList<ReportItem> items, const QString& text) {
    Report after = m_report;
    ReportBand& target = ensureBand(after, band);
    QStringList ids;
    for (ReportItem& item : items) {
        // Checked against the copy, which already holds the items appended so far, so two equal
        // ids within one batch are told apart as well.
        if (item.id.isEmpty() || findItem(after, item.id))
            item.id = NewReportItemId();
        ids << item.id;
        target.items.append(item);
    }
    push(after, text);
    return ids;
}

void DesignerDocument::deleteItems(const QStringList& ids) {
    Report after = m_report;
    for (ReportBand& band : after.bands)
        band.items.removeIf([&](const ReportItem& item) { return ids.contains(item.id); });
    push(after, tr("删除"));
}

void DesignerDocument::moveItems(const QStringList& ids, QPointF delta) {
    Report after = m_report;
    for (const QString& id : ids)
        if (ReportItem* item = findItem(after, id))
            item->geometry.translate(delta);
    push(after, tr("移动"));
}

void DesignerDocument::nudgeItems(const QStringList& ids, QPointF delta) {
    Report after = m_report;
    for (const QString& id : ids)
        if (ReportItem* item = findItem(after, id))
            item->geometry.translate(delta);
    push(after, tr("移动"), mergeKey(QStringLiteral("nudge"), ids));
}

void DesignerDocument::setGeometry(const QString& id, const QRectF& geometry) {
    Report after = m_report;
    if (ReportItem* item = findItem(after, id))
        item->geometry = geometry;
    push(after, tr("调整大小"));
}

// edit gets a reference into the working copy; while it runs, report() and bandOf() still show the
// state before the edit.
void DesignerDocument::editItems(const QStringList& ids, const QString& property,
                                 const std::function<void(ReportItem&)>& edit) {
    Report after = m_report;
    for (const QString& id : ids)
        if (ReportItem* item = findItem(after, id))
            edit(*item);
    push(after, tr("修改属性"), mergeKey(QStringLiteral("item.") + property, ids));
}

void DesignerDocument::align(const QStringList& ids, Align how) {
    const ReportItem* anchor = ids.isEmpty() ? nullptr : item(ids.first());
    if (!anchor)
        return;
    // Items of different bands line up on the page, not in their bands' own coordinates.
    const QRectF a = anchor->geometry.translated(bandOrigin(bandOf(anchor->id)));
    Report after = m_report;
    for (const QString& id : ids) {
        ReportItem* item = findItem(after, id);
        if (!item)
            continue;
        const QPointF origin = bandOrigin(bandOf(id));
        // To page coordinates and back: with the header's origin at y = 10 and the detail's at 30,
        // an anchor in the header at y = 5 has its top at 15, and a detail item aligned to that
        // top gets 15 - 30 = -15 in its band.
        QRectF g = item->geometry.translated(origin);
        switch (how) {
        case Align::Left:
            g.moveLeft(a.left());
            break;
        case Align::Right:
            g.moveRight(a.right());
            break;
        case Align::Top:
            g.moveTop(a.top());
            break;
        case Align::Bottom:
            g.moveBottom(a.bottom());
            break;
        case Align::HCentre:
            g.moveCenter(QPointF(a.center().x(), g.center().y()));
            break;
        case Align::VCentre:
            g.moveCenter(QPointF(g.center().x(), a.center().y()));
            break;
        }
        item->geometry = g.translated(-origin);
    }
    push(after, tr("对齐"));
}

void DesignerDocument::sameWidth(const QStringList& ids) {
    const ReportItem* anchor = ids.isEmpty() ? nullptr : item(ids.first());
    if (!anchor)
        return;
    const double w = anchor->geometry.width();
    Report after = m_report;
    for (const QString& id : ids)
        if (ReportItem* item = findItem(after, id))
            item->geometry.setWidth(w);
    push(after, tr("相同宽度"));
}

void DesignerDocument::sameHeight(const QStringList& ids) {
    const ReportItem* anchor = ids.isEmpty() ? nullptr : item(ids.first());
    if (!anchor)
        return;
    const double h = anchor->geometry.height();
    Report after = m_report;
    for (const QString& id : ids)
        if (ReportItem* item = findItem(after, id))
            item->geometry.setHeight(h);
    push(after, tr("相同高度"));
}

// List order is paint order, so the chosen items move to the end of their own band's list. The
// stable partition keeps the order within both groups: a, b, c, d with a and c chosen becomes b,
// d, a, c.
void DesignerDocument::bringToFront(const QStringList& ids) {
    Report after = m_report;
    for (ReportBand& band : after.bands)
        std::stable_partition(band.items.begin(), band.items.end(),
                              [&](const ReportItem& item) { return !ids.contains(item.id); });
    push(after, tr("置于顶层"));
}

void DesignerDocument::sendToBack(const QStringList& ids) {
    Report after = m_report;
    for (ReportBand& band : after.bands)
        std::stable_partition(band.items.begin(), band.items.end(),
                              [&](const ReportItem& item) { return ids.contains(item.id); });
    push(after, tr("置于底层"));
}

// The band kind is part of the key, so changing the header's height and then the footer's gives
// two steps. A band that does not exist yet is created, and a negative height becomes 0.
void DesignerDocument::setBandHeight(ReportBandKind kind, double height) {
    Report after = m_report;
    ensureBand(after, kind).height = qMax(0.0, height);
    push(after, tr("区域高度"), mergeKey(QStringLiteral("band"), {QString::number(int(kind))}));
}

void DesignerDocument::editPage(const QString& property, const std::function<void(ReportPageSetup&)>& edit) {
    Report after = m_report;
    edit(after.page);
    push(after, tr("页面设置"), mergeKey(QStringLiteral("page.") + property, {}));
}

void DesignerDocument::setRowsPerPage(int rows) {
    Report after = m_report;
    ensureBand(after, ReportBandKind::Detail).rowsPerPage = qMax(0, rows);
    push(after, tr("每页张数"), mergeKey(QStringLiteral("rowsPerPage"), {}));
}

void DesignerDocument::setRowPitch(double pitch) {
    Report after = m_report;
    ensureBand(after, ReportBandKind::Detail).pitch = qMax(0.0, pitch);
    push(after, tr("每张间距"), mergeKey(QStringLiteral("pitch"), {}));
}

bool DesignerFields::isPicture(const QString& dataset, const QString& field) const {
    return pictures.contains(dataset + u'.' + field, Qt::CaseInsensitive);
}

ReportItem NewDesignerItem(ReportItemKind kind, QPointF pos) {
    ReportItem item;
    item.kind = kind;
    item.id = NewReportItemId();
    // Used as it stands for a text; the other kinds in the switch set their own size. A line's
    // height of 0 makes it horizontal.
    QSizeF size(30, 6);
    switch (kind) {
    case ReportItemKind::Text:
        item.text = DesignerDocument::tr("文本");
        break;
    case ReportItemKind::Picture:
        size = {20, 20};
        break;
    case ReportItemKind::Line:
        size = {40, 0};
        break;
    case ReportItemKind::Rectangle:
        size = {40, 20};
        break;
    case ReportItemKind::Barcode:
        size = {20, 20};
        item.text = QStringLiteral("12345678");
        break;
    case ReportItemKind::CheckBox:
        size = {4, 4};
        break;
    }
    item.geometry = QRectF(pos, size);
    return item;
}

// text carries the binding for both kinds: field Name of dataset d gives "[d.Name]". A text is
// widened from 30 to 40, a picture keeps its 20 × 20.
ReportItem NewFieldItem(const DesignerFields& fields, const QString& dataset, const QString& field,
                        QPointF pos) {
    const bool picture = fields.isPicture(dataset, field);
    ReportItem item = NewDesignerItem(picture ? ReportItemKind::Picture : ReportItemKind::Text, pos);
    item.text = u'[' + dataset + u'.' + field + u']';
    if (!picture)
        item.geometry.setWidth(40);
    return item;
}
