/*
 * Shows a report template on screen and turns mouse, key and drop input into document commands.
 * sync() mirrors the document as one graphic per item, and each graphic draws itself from a small
 * layout made by the report engine. A left press chooses the kind of drag in m_drag, moves update
 * a preview, and the release hands the result to the document, whose changed() signal leads back
 * to sync(). Scene units are millimetres, so transform().m11() is the number of pixels per
 * millimetre, and pixel sizes are divided by it before use in the scene. m_syncing mutes selection
 * reports while the scene is being altered.
 */
#include "toolkit/report/designer/DesignerCanvas.h"

#include "toolkit/report/ReportLayout.h"
#include "toolkit/report/ReportRender.h"

#include <QGraphicsItem>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPathStroker>
#include <QRegularExpression>
#include <QScrollBar>

#include <cmath>
#include <optional>

namespace {

// Serves as the viewport margin, the rulers' thickness and the base line of their ticks, so the
// three stay in step.
constexpr int RulerSize = 22; // px
// Side of a drawn handle. handleAt() accepts the pointer this far to either side of the handle's
// centre, which is twice the drawn reach.
constexpr int HandleSize = 7; // px

QString bandName(ReportBandKind kind) {
    switch (kind) {
    case ReportBandKind::PageHeader:
        return DesignerCanvas::tr("页眉");
    case ReportBandKind::Detail:
        return DesignerCanvas::tr("明细（每张收据）");
    case ReportBandKind::PageFooter:
        return DesignerCanvas::tr("页脚");
    }
    return {};
}

// The colours are translucent because drawBackground() fills the bands after the grid dots, which
// have to show through.
QColor bandColour(ReportBandKind kind) {
    switch (kind) {
    case ReportBandKind::PageHeader:
        return QColor(255, 244, 214, 90);
    case ReportBandKind::Detail:
        return QColor(220, 236, 255, 70);
    case ReportBandKind::PageFooter:
        return QColor(226, 245, 222, 90);
    }
    return Qt::transparent;
}

// An item drawn by the engine itself, so that wrapping, shrinking, frames and codes look on the canvas
// as they will print. Fields show their own "[d.Field]" spelling; pictures show the preview's image.
ReportPageLayout designLayout(const ReportItem& item, const ReportData* preview) {
    // The item is laid out as the whole content of a one-band report whose page is exactly as
    // large as the item and has no margins, so layout coordinates equal the graphic's own.
    Report mini;
    mini.page.paper = ReportPaper::Custom;
    // At least 1 mm each way, so a flat line still gets a page: an item of 60 x 0 mm is laid out
    // on 60 x 1 mm.
    mini.page.customSize = QSizeF(qMax(1.0, item.geometry.width()), qMax(1.0, item.geometry.height()));
    mini.page.margins = QMarginsF();
    ReportBand band;
    band.height = mini.page.customSize.height();
    band.rowsPerPage = 1;
    // A copy is moved to the corner of the small page; the caller's item keeps its place in the
    // band.
    ReportItem at = item;
    at.geometry.moveTopLeft(QPointF(0, 0));
    band.items << at;
    mini.bands << band;

    // Group 1 is the dataset and group 2 the field: "[d.Amount]" gives "d" and "Amount".
    static const QRegularExpression field(QStringLiteral("\\[([A-Za-z_]\\w*)\\.([A-Za-z_]\\w*)\\]"));
    QHash<QString, QVariantMap> rows;
    for (auto it = field.globalMatch(item.text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString ds = m.captured(1).toLower();
        // The value of each field is its own bracketed text, so filling in "[d.Amount]" yields
        // "[d.Amount]" again. Only a picture with a preview at hand takes real data, from row 0.
        QVariant value = m.captured(0);
        if (item.kind == ReportItemKind::Picture && preview)
            value = preview->value(m.captured(1), 0, m.captured(2));
        rows[ds].insert(m.captured(2), value);
    }
    ReportData data;
    // Makes sure that dataset d has a row even when the text names no field of it. A row collected
    // above is written back unchanged.
    rows.insert(QStringLiteral("d"), rows.value(QStringLiteral("d")));
    for (auto it = rows.cbegin(); it != rows.cend(); ++it)
        data.setRow(it.key(), it.value());
    const ReportDocument doc = LayoutReport(mini, data);
    return doc.pages.isEmpty() ? ReportPageLayout() : doc.pages.first();
}

} // namespace

// The scene's picture of one report item. Its position is set from outside by the canvas; its own
// coordinates start at the item's top-left corner, so a move needs no new layout.
class DesignerItemGraphic : public QGraphicsItem {
public:
    explicit DesignerItemGraphic(QString id) : m_id(std::move(id)) { setFlag(ItemIsSelectable); }

    const QString& id() const { return m_id; }
    const ReportItem& item() const { return m_item; }

    void setItem(const ReportItem& item, const ReportData* preview) {
        // Moving an item changes nothing it draws; anything else is drawn again.
        ReportItem atOrigin = item;
        atOrigin.geometry.moveTopLeft(QPointF());
        // m_key is empty before the first call, and an empty optional differs from every item, so
        // the first call always makes a layout.
        if (m_key != atOrigin) {
            // Qt must hear of a new bounding rectangle before it changes, otherwise its scene
            // index keeps the old one. The size is part of m_key, so a resize always passes
            // through here before m_item is replaced.
            prepareGeometryChange();
            m_key = atOrigin;
            m_layout = designLayout(item, preview);
        }
        m_item = item;
    }

    QRectF rect() const { return QRectF(QPointF(), m_item.geometry.size()); }

    // One millimetre more on each side leaves room for pens that straddle the edge. Normalising
    // turns a negative width or height into a proper rectangle.
    QRectF boundingRect() const override { return rect().normalized().adjusted(-1, -1, 1, 1); }

    // Decides what a click hits, since graphicAt() searches by shape and not by bounding
    // rectangle.
    QPainterPath shape() const override {
        QPainterPath path;
        // A line is caught within 0.75 mm on either side of its diagonal, half the stroke width of
        // 1.5, so the empty corners of its rectangle stay free for other items.
        if (m_item.kind == ReportItemKind::Line) {
            path.moveTo(0, 0);
            path.lineTo(rect().bottomRight());
            QPainterPathStroker stroker;
            stroker.setWidth(1.5);
            return stroker.createStroke(path);
        }
        if (m_item.kind == ReportItemKind::Rectangle && !m_item.background.isValid()) {
            // An empty frame is caught by its outline only, so that the items it frames, which lie
            // beneath it, can still be picked and dragged by a click inside it.
            path.addRect(rect().normalized());
            QPainterPathStroker stroker;
            stroker.setWidth(1.5);
            return stroker.createStroke(path);
        }
        path.addRect(rect().normalized());
        return path;
    }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
        // The scale is 1 because the painter already works in millimetres; the view's transform
        // does the zooming.
        PaintReportPage(*painter, m_layout, 1.0);
        const bool framed = m_item.frame.any() || m_item.kind == ReportItemKind::Line ||
                            m_item.kind == ReportItemKind::Rectangle ||
                            m_item.kind == ReportItemKind::CheckBox;
        if (!framed) {
            // An unframed item would be invisible where it prints nothing; the dotted box prints never.
            QPen pen(QColor(150, 150, 150), 0, Qt::DotLine);
            // Pen width 0 is cosmetic: one device pixel at any zoom, where a width of 1 would mean
            // a whole millimetre here.
            painter->setPen(pen);
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(rect());
        }
        // Blank is judged by what the layout produced, not by the item's text, so a picture or
        // barcode whose text is filled in but yields nothing to draw still gets a grey placeholder
        // that shows that text.
        const bool blank = m_layout.primitives.isEmpty();
        if (blank && (m_item.kind == ReportItemKind::Picture || m_item.kind == ReportItemKind::Barcode)) {
            painter->fillRect(rect(), QColor(235, 235, 235));
            QFont f = painter->font();
            f.setPointSizeF(qBound(1.0, rect().height() / 4, 3.0) * 72 / 25.4);
            painter->setFont(f);
            painter->setPen(QColor(90, 90, 90));
            const QString label = m_item.kind == ReportItemKind::Picture ? DesignerCanvas::tr("图片")
                                                                         : DesignerCanvas::tr("条码");
            painter->drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap,
                              m_item.text.isEmpty() ? label : label + u'\n' + m_item.text);
        }
    }

private:
    QString m_id;
    ReportItem m_item;
    std::optional<ReportItem> m_key; // what m_layout was made from, at the origin
    ReportPageLayout m_layout;
};

// A strip with millimetre ticks along the top or left edge. It is a child of the canvas, not of
// the viewport, and lies in the margin the canvas keeps free; updateRulers() places and repaints
// it.
class DesignerRuler : public QWidget {
public:
    DesignerRuler(Qt::Orientation o, DesignerCanvas* canvas) : QWidget(canvas), m_o(o), m_canvas(canvas) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(245, 245, 245));
        p.setPen(QColor(160, 160, 160));
        const bool h = m_o == Qt::Horizontal;
        if (h)
            p.drawLine(0, height() - 1, width(), height() - 1);
        else
            p.drawLine(width() - 1, 0, width() - 1, height());
        const QPointF origin = m_canvas->mapFromScene(QPointF(0, 0));
        const QPointF unit = m_canvas->mapFromScene(QPointF(1, 1)) - origin;
        const double ppm = h ? unit.x() : unit.y();
        if (ppm <= 0)
            return;
        const double start = h ? origin.x() : origin.y();
        const int length = h ? width() : height();
        const int first = int(std::floor(-start / ppm));
        const int last = int(std::ceil((length - start) / ppm));
        // Numbers get sparser as the view shrinks so that they do not run together: every 10 mm
        // from 4 pixels per mm, every 20 mm from 1.5, else every 50 mm.
        const int labelEvery = ppm >= 4 ? 10 : ppm >= 1.5 ? 20 : 50;
        QFont f = font();
        f.setPixelSize(9);
        p.setFont(f);
        for (int mm = first; mm <= last; ++mm) {
            const bool ten = mm % 10 == 0, five = mm % 5 == 0;
            // Ticks thin out in two stages: single millimetres go below 3 pixels per mm, and the 5
            // mm ticks go below 1.2, which leaves the tens.
            if (!ten && !five && ppm < 3)
                continue;
            if (!ten && ppm < 1.2)
                continue;
            const double at = start + mm * ppm;
            const int len = ten ? 10 : five ? 6 : 3;
            if (h)
                p.drawLine(QPointF(at, RulerSize - len), QPointF(at, RulerSize));
            else
                p.drawLine(QPointF(RulerSize - len, at), QPointF(RulerSize, at));
            if (mm % labelEvery == 0) {
                p.setPen(QColor(60, 60, 60));
                if (h) {
                    p.drawText(QPointF(at + 2, 10), QString::number(mm));
                } else {
                    // On the vertical ruler the number is turned by 90 degrees to fit the narrow
                    // strip. The state is saved and restored so that the next tick is drawn
                    // unturned.
                    p.save();
                    p.translate(10, at + 2);
                    p.rotate(90);
                    p.drawText(QPointF(0, 0), QString::number(mm));
                    p.restore();
                }
                p.setPen(QColor(160, 160, 160));
            }
        }
    }

private:
    Qt::Orientation m_o;
    DesignerCanvas* m_canvas;
};

// Keeps plain pointers to the document, the fields and the preview data and deletes none of them,
// so they must stay valid for as long as the canvas uses them.
DesignerCanvas::DesignerCanvas(DesignerDocument* doc, const DesignerFields* fields,
                               const ReportData* previewData, QWidget* parent)
    : QGraphicsView(parent), m_doc(doc), m_fields(fields), m_previewData(previewData) {
    setScene(new QGraphicsScene(this));
    setObjectName(QStringLiteral("designerCanvas"));
    setAccessibleName(tr("设计画布"));
    setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    setViewportUpdateMode(FullViewportUpdate);
    setTransformationAnchor(AnchorUnderMouse);
    setAcceptDrops(true);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setBackgroundBrush(QColor(128, 128, 128));
    setViewportMargins(RulerSize, RulerSize, 0, 0);
    m_hRuler = new DesignerRuler(Qt::Horizontal, this);
    m_vRuler = new DesignerRuler(Qt::Vertical, this);
    connect(m_doc, &DesignerDocument::changed, this, &DesignerCanvas::sync);
    connect(scene(), &QGraphicsScene::selectionChanged, this, &DesignerCanvas::onSceneSelection);
    // The connections above report later changes only, so the first fill is done by hand. It ends
    // in updateRulers(), which is why both rulers must exist before this call.
    sync();
    setZoom(1);
}

DesignerCanvas::~DesignerCanvas() {
    // The scene drops its selected items as it goes, which would report selection changes to a
    // window already half taken down.
    disconnect(scene(), nullptr, this, nullptr);
    m_syncing = true;
}

// Pixels per millimetre at zoom 1: a screen of 96 dpi gives 96 / 25.4, about 3.78.
double DesignerCanvas::pixelsPerMm() const {
    return logicalDpiX() / 25.4;
}

// Keeps the zoom between 0.2 and 8 and replaces the transform instead of multiplying it, so
// repeated calls do not pile up. zoomChanged goes out even when the value stays the same, so a
// handler must not answer it with another setZoom() unconditionally.
void DesignerCanvas::setZoom(double zoom) {
    m_zoom = qBound(0.2, zoom, 8.0);
    const double s = m_zoom * pixelsPerMm();
    setTransform(QTransform::fromScale(s, s));
    updateRulers();
    emit zoomChanged(m_zoom);
}

void DesignerCanvas::fitPage() {
    // The page with the band names and heights written beside it on the right.
    const QSizeF size = m_doc->report().page.pageSize();
    const QRectF shown = QRectF(QPointF(), size).adjusted(-5, -5, 40, 5);
    const QSize vp = viewport()->size();
    if (size.isEmpty() || vp.isEmpty())
        return;
    // The tighter direction decides. A4 is shown as 255 x 307 mm, so a viewport of 800 x 614 px
    // allows 3.1 across but 2.0 px per mm down; 2.0 / 3.78 gives a zoom of about 0.53 at 96 dpi.
    setZoom(qMin(vp.width() / shown.width(), vp.height() / shown.height()) / pixelsPerMm());
    centerOn(shown.center());
}

void DesignerCanvas::setSnapToGrid(bool on) {
    m_snap = on;
    viewport()->update();
}

// Rounds to whole millimetres with the grid on and to tenths with it off: 12.34 becomes 12 or
// 12.3.
double DesignerCanvas::snap(double mm) const {
    return m_snap ? std::round(mm) : std::round(mm * 10) / 10;
}

// Brings the scene in line with the document by item id: known graphics are updated in place and
// so keep their selection, missing ones are created, and those whose item is gone are deleted.
void DesignerCanvas::sync() {
    m_syncing = true;
    const Report& r = m_doc->report();
    const QSizeF page = r.page.pageSize();
    scene()->setSceneRect(QRectF(QPointF(), page).adjusted(-20, -20, 60, 20));
    QSet<QString> alive;
    int z = 0;
    for (const ReportBand& band : r.bands) {
        const QPointF origin = m_doc->bandOrigin(band.kind);
        for (const ReportItem& item : band.items) {
            // A reference to the hash entry, which is created as null for a new id, so the
            // assignment below stores the graphic in the hash as well. It is good only until the
            // next insertion.
            DesignerItemGraphic*& g = m_graphics[item.id];
            if (!g) {
                g = new DesignerItemGraphic(item.id);
                scene()->addItem(g);
            }
            g->setItem(item, m_previewData);
            g->setPos(origin + item.geometry.topLeft());
            // Later items, and later bands, lie on top, in the order in which the document lists
            // them.
            g->setZValue(++z);
            alive.insert(item.id);
        }
    }
    for (auto it = m_graphics.begin(); it != m_graphics.end();) {
        if (!alive.contains(it.key())) {
            // Deleting a graphic also takes it out of the scene. If it was selected, the scene
            // reports that at once, while m_graphics still holds the dead pointer; m_syncing keeps
            // that report from being acted on.
            delete it.value();
            it = m_graphics.erase(it);
        } else {
            ++it;
        }
    }
    m_syncing = false;
    // Catches up on selection changes that were muted above, such as a selected item that was
    // deleted.
    onSceneSelection();
    viewport()->update();
    updateRulers();
}

// The scene knows which items are selected but not in what order they were clicked, so that order
// is kept here. Ids still selected keep their places and new ones go to the end: A, B, C with C,
// A, D now selected becomes A, C, D. The first id is the anchor for moving.
void DesignerCanvas::onSceneSelection() {
    if (m_syncing)
        return;
    QStringList now;
    for (QGraphicsItem* i : scene()->selectedItems())
        now << static_cast<DesignerItemGraphic*>(i)->id();
    QStringList order;
    for (const QString& id : std::as_const(m_selectionOrder))
        if (now.contains(id))
            order << id;
    for (const QString& id : std::as_const(now))
        if (!order.contains(id))
            order << id;
    if (order != m_selectionOrder) {
        m_selectionOrder = order;
        emit selectionChanged();
    }
    viewport()->update();
}

QStringList DesignerCanvas::selectedIds() const {
    return m_selectionOrder;
}

// Selects exactly these items and keeps the caller's order, with the first as anchor. The scene
// could report them in another order, so the list is put back after onSceneSelection(). Listeners
// may hear selectionChanged twice; the last one goes with the caller's order.
void DesignerCanvas::selectIds(const QStringList& ids) {
    m_syncing = true;
    scene()->clearSelection();
    for (const QString& id : ids)
        if (DesignerItemGraphic* g = m_graphics.value(id))
            g->setSelected(true);
    m_syncing = false;
    m_selectionOrder.clear();
    onSceneSelection();
    m_selectionOrder = ids;
    emit selectionChanged();
}

// Taken from the document, not from the graphic, so during a move it still gives the place where
// the drag began. An unknown id gives a null rectangle.
QRectF DesignerCanvas::sceneRectOf(const QString& id) const {
    const ReportItem* item = m_doc->item(id);
    if (!item)
        return {};
    return item->geometry.translated(m_doc->bandOrigin(m_doc->bandOf(id)));
}

// Points outside a header or footer of some height count as detail, including points off the page.
ReportBandKind DesignerCanvas::bandAt(QPointF scenePos, QPointF* bandPos) const {
    ReportBandKind found = ReportBandKind::Detail;
    for (ReportBandKind kind : {ReportBandKind::PageHeader, ReportBandKind::PageFooter}) {
        const ReportBand* band = m_doc->report().band(kind);
        const double top = m_doc->bandOrigin(kind).y();
        if (band && band->height > 0 && scenePos.y() >= top && scenePos.y() < top + band->height)
            found = kind;
    }
    if (bandPos) {
        // Below the detail band lie the sheet's further receipts, which only repeat the first; a new
        // item dropped there belongs in the first receipt, so it is kept inside the band.
        QPointF p = scenePos - m_doc->bandOrigin(found);
        const ReportBand* band = m_doc->report().band(found);
        const double width = m_doc->report().page.printableRect().width();
        // Leaves 10 mm to the right and 6 mm below for the new item. In a band 190 mm wide and 80
        // mm high, a drop at (188, 200) lands at (180, 74). A band smaller than that gives 0.
        p.setX(qBound(0.0, p.x(), qMax(0.0, width - 10)));
        p.setY(qBound(0.0, p.y(), qMax(0.0, (band ? band->height : 0) - 6)));
        *bandPos = p;
    }
    return found;
}

QPointF DesignerCanvas::visibleCentre() const {
    return mapToScene(viewport()->rect().center());
}

DesignerItemGraphic* DesignerCanvas::graphicAt(QPointF scenePos) const {
    const double tolerance = 3 / transform().m11();
    // Descending order puts the topmost item first, so the loop returns on its first pass.
    for (QGraphicsItem* i :
         scene()->items(QRectF(scenePos, QSizeF()).adjusted(-tolerance, -tolerance, tolerance, tolerance),
                        Qt::IntersectsItemShape, Qt::DescendingOrder))
        return static_cast<DesignerItemGraphic*>(i);
    return nullptr;
}

// Numbers the handles clockwise from the top-left corner. mouseMoveEvent() relies on this order
// for both the resize edges and the cursors. Where handles of a small item overlap, the lowest
// number wins.
int DesignerCanvas::handleAt(QPointF scenePos) const {
    if (m_selectionOrder.size() != 1)
        return -1;
    const QRectF r = sceneRectOf(m_selectionOrder.first());
    const double half = HandleSize / transform().m11();
    const QPointF points[] = {r.topLeft(),     QPointF(r.center().x(), r.top()),
                              r.topRight(),    QPointF(r.right(), r.center().y()),
                              r.bottomRight(), QPointF(r.center().x(), r.bottom()),
                              r.bottomLeft(),  QPointF(r.left(), r.center().y())};
    for (int i = 0; i < 8; ++i)
        if (qAbs(scenePos.x() - points[i].x()) <= half && qAbs(scenePos.y() - points[i].y()) <= half)
            return i;
    return -1;
}

// Finds the lower edge of a band, also from up to 10 mm left of the printable area. A band of
// height 0 has its edge at its origin. Where edges coincide, the first band in the list wins, and
// *kind is written only on success.
bool DesignerCanvas::bandEdgeAt(QPointF scenePos, ReportBandKind* kind) const {
    const double tolerance = 4 / transform().m11();
    const Report& r = m_doc->report();
    const QRectF area = r.page.printableRect();
    if (scenePos.x() < area.left() - 10 || scenePos.x() > area.right())
        return false;
    for (const ReportBand& band : r.bands) {
        const double bottom = m_doc->bandOrigin(band.kind).y() + band.height;
        if (qAbs(scenePos.y() - bottom) <= tolerance) {
            *kind = band.kind;
            return true;
        }
    }
    return false;
}

// Tests handles first because they lie on the item's own edge, then items, then band edges, so an
// item lying across a band edge can still be picked. What is left starts a rubber band.
void DesignerCanvas::mousePressEvent(QMouseEvent* event) {
    setFocus();
    if (event->button() != Qt::LeftButton) {
        QGraphicsView::mousePressEvent(event);
        return;
    }
    const QPointF sp = mapToScene(event->position().toPoint());
    m_pressPos = sp;
    m_dragDelta = QPointF();
    const bool toggle = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
    // With Ctrl or Shift held the handle test is skipped, so a click near a handle toggles the
    // item instead of resizing it.
    if (!toggle && (m_handle = handleAt(sp)) >= 0) {
        m_drag = Drag::Resize;
        // Starts from the present geometry, so a release without any movement hands back the same
        // rectangle.
        m_resizeRect = m_doc->item(m_selectionOrder.first())->geometry;
        return;
    }
    DesignerItemGraphic* g = graphicAt(sp);
    if (!g && bandEdgeAt(sp, &m_band)) {
        m_drag = Drag::Band;
        m_bandHeight = m_doc->report().band(m_band)->height;
        return;
    }
    if (g) {
        if (toggle) {
            g->setSelected(!g->isSelected());
            m_drag = Drag::None;
            return;
        }
        // An item that is already selected leaves the selection alone, so pressing one of several
        // selected items drags the whole group.
        if (!g->isSelected()) {
            scene()->clearSelection();
            g->setSelected(true);
        }
        m_drag = Drag::Move;
        return;
    }
    if (!toggle)
        scene()->clearSelection();
    m_drag = Drag::Rubber;
    // Must come before the base class sees the press, because QGraphicsView looks at the drag mode
    // then to decide whether to start a rubber band.
    setDragMode(RubberBandDrag);
    QGraphicsView::mousePressEvent(event);
}

void DesignerCanvas::mouseMoveEvent(QMouseEvent* event) {
    const QPointF sp = mapToScene(event->position().toPoint());
    emit cursorMoved(sp);
    switch (m_drag) {
    case Drag::Move: {
        const QPointF raw = sp - m_pressPos;
        // A move begins only after 3 pixels, so a slightly shaky click shifts nothing. Once the
        // offset is not null the threshold no longer applies.
        if (m_dragDelta.isNull() && (mapFromScene(sp) - mapFromScene(m_pressPos)).manhattanLength() < 3)
            return;
        const QString anchor = m_selectionOrder.value(0);
        const ReportItem* a = m_doc->item(anchor);
        if (!a)
            return;
        // Only the anchor is snapped and the others follow by the same offset, which keeps their
        // distances. An anchor at 10.3 pulled by 4.4 reaches 14.7 and snaps to 15, so everything
        // moves by 4.7.
        const QPointF target(snap(a->geometry.x() + raw.x()), snap(a->geometry.y() + raw.y()));
        m_dragDelta = target - a->geometry.topLeft();
        if (m_dragDelta.isNull())
            m_dragDelta = QPointF(1e-9, 0); // still dragging, though back where it began
        // Each position is the document's place plus the whole offset, so rounding does not add up
        // over many mouse events.
        for (const QString& id : std::as_const(m_selectionOrder))
            if (DesignerItemGraphic* g = m_graphics.value(id))
                g->setPos(sceneRectOf(id).topLeft() + m_dragDelta);
        viewport()->update();
        return;
    }
    case Drag::Resize: {
        const QString id = m_selectionOrder.value(0);
        const QPointF origin = m_doc->bandOrigin(m_doc->bandOf(id));
        const ReportItem* item = m_doc->item(id);
        QRectF r = item->geometry;
        const QPointF p(snap(sp.x() - origin.x()), snap(sp.y() - origin.y()));
        // A line may lie flat; anything else shrunk to nothing could no longer be seen or caught.
        const double least = item->kind == ReportItemKind::Line ? 0 : 1;
        // Handles 0, 6 and 7 touch the left edge, and the blocks below treat the other three edges
        // likewise; a corner passes through two of them. An edge stops short of its opposite: with
        // the right edge at 50, pulling the left one to 60 leaves it at 49.
        if (m_handle == 0 || m_handle == 6 || m_handle == 7)
            r.setLeft(qMin(p.x(), r.right() - least));
        if (m_handle == 2 || m_handle == 3 || m_handle == 4)
            r.setRight(qMax(p.x(), r.left() + least));
        if (m_handle == 0 || m_handle == 1 || m_handle == 2)
            r.setTop(qMin(p.y(), r.bottom() - least));
        if (m_handle == 4 || m_handle == 5 || m_handle == 6)
            r.setBottom(qMax(p.y(), r.top() + least));
        m_resizeRect = r;
        viewport()->update();
        return;
    }
    case Drag::Band:
        // The height is measured from the band's top and cannot go below 0. It is only a preview
        // that drawBackground() reads; the bands below stay put until the release.
        m_bandHeight = qMax(0.0, snap(sp.y() - m_doc->bandOrigin(m_band).y()));
        viewport()->update();
        return;
    case Drag::Rubber:
        QGraphicsView::mouseMoveEvent(event);
        return;
    case Drag::None:
        break;
    }
    // Reached only when nothing is being dragged. The tests run in the same order as in
    // mousePressEvent(), so the cursor announces what a plain press would do.
    ReportBandKind kind;
    static const Qt::CursorShape handleCursors[] = {
        Qt::SizeFDiagCursor, Qt::SizeVerCursor, Qt::SizeBDiagCursor, Qt::SizeHorCursor,
        Qt::SizeFDiagCursor, Qt::SizeVerCursor, Qt::SizeBDiagCursor, Qt::SizeHorCursor};
    const int handle = handleAt(sp);
    if (handle >= 0)
        viewport()->setCursor(handleCursors[handle]);
    else if (graphicAt(sp))
        viewport()->setCursor(Qt::SizeAllCursor);
    else if (bandEdgeAt(sp, &kind))
        viewport()->setCursor(Qt::SplitVCursor);
    else
        viewport()->unsetCursor();
}

void DesignerCanvas::mouseReleaseEvent(QMouseEvent* event) {
    const Drag drag = m_drag;
    // Cleared before any command is given, so whatever the command sets off already finds the
    // canvas idle.
    m_drag = Drag::None;
    switch (drag) {
    case Drag::Move:
        // A plain click on an item also ends here, with a null offset. That case, and a drag that
        // came back to its start, give the document no command; sync() puts the graphics exactly
        // where it has them.
        if (!m_dragDelta.isNull() && m_dragDelta != QPointF(1e-9, 0))
            m_doc->moveItems(m_selectionOrder, m_dragDelta);
        else
            sync();
        return;
    case Drag::Resize:
        m_doc->setGeometry(m_selectionOrder.value(0), m_resizeRect);
        return;
    case Drag::Band:
        // One drag is one step of its own, not joined to a height typed just before.
        m_doc->endMerge();
        m_doc->setBandHeight(m_band, m_bandHeight);
        m_doc->endMerge();
        viewport()->update();
        return;
    case Drag::Rubber:
        QGraphicsView::mouseReleaseEvent(event);
        setDragMode(NoDrag);
        return;
    case Drag::None:
        QGraphicsView::mouseReleaseEvent(event);
        return;
    }
}

// Arrow keys shift the selection by 1 mm, or by 0.1 mm with Shift. The step is passed on without
// snap(), so an item off the grid is not pulled onto it here.
void DesignerCanvas::keyPressEvent(QKeyEvent* event) {
    const double step = event->modifiers() & Qt::ShiftModifier ? 0.1 : 1.0;
    QPointF delta;
    switch (event->key()) {
    case Qt::Key_Left:
        delta = {-step, 0};
        break;
    case Qt::Key_Right:
        delta = {step, 0};
        break;
    case Qt::Key_Up:
        delta = {0, -step};
        break;
    case Qt::Key_Down:
        delta = {0, step};
        break;
    default:
        QGraphicsView::keyPressEvent(event);
        return;
    }
    if (!m_selectionOrder.isEmpty())
        m_doc->nudgeItems(m_selectionOrder, delta);
    // Taken even with nothing selected, so the arrow keys do not scroll the view.
    event->accept();
}

void DesignerCanvas::wheelEvent(QWheelEvent* event) {
    if (event->modifiers() & Qt::ControlModifier) {
        // One notch of a common wheel is 120 units, and each notch multiplies the zoom by 1.15;
        // two give about 1.32. Finer devices send fractions of a notch and zoom by correspondingly
        // less.
        const double steps = event->angleDelta().y() / 120.0;
        setZoom(m_zoom * std::pow(1.15, steps));
        event->accept();
        return;
    }
    QGraphicsView::wheelEvent(event);
    updateRulers();
}

void DesignerCanvas::resizeEvent(QResizeEvent* event) {
    QGraphicsView::resizeEvent(event);
    updateRulers();
}

// Scroll bars and centerOn() both come through here, so the rulers follow either.
void DesignerCanvas::scrollContentsBy(int dx, int dy) {
    QGraphicsView::scrollContentsBy(dx, dy);
    updateRulers();
}

// The viewport's geometry is in canvas coordinates, like that of the rulers, so each ruler sits
// just outside its edge. update() is called as well because an unchanged geometry alone causes no
// repaint, though the origin may have moved.
void DesignerCanvas::updateRulers() {
    const QRect vp = viewport()->geometry();
    m_hRuler->setGeometry(vp.left(), vp.top() - RulerSize, vp.width(), RulerSize);
    m_vRuler->setGeometry(vp.left() - RulerSize, vp.top(), RulerSize, vp.height());
    m_hRuler->update();
    m_vRuler->update();
}

void DesignerCanvas::drawBackground(QPainter* painter, const QRectF& rect) {
    QGraphicsView::drawBackground(painter, rect);
    const Report& r = m_doc->report();
    const QRectF page(QPointF(), r.page.pageSize());
    const double px = 1 / transform().m11(); // one screen pixel in mm
    painter->fillRect(page.translated(2 * px, 2 * px), QColor(60, 60, 60));
    painter->fillRect(page, Qt::white);

    const QRectF area = r.page.printableRect();
    if (m_snap) {
        // Dots where the grid's millimetres are far enough apart to see, else only every 5 or 10 mm.
        const double ppm = transform().m11();
        const int every = ppm >= 5 ? 1 : ppm >= 1.5 ? 5 : 10;
        QPen dot(QColor(190, 190, 210), 0);
        painter->setPen(dot);
        QList<QPointF> points;
        // The 1e-6 keeps the last row and column from being lost to rounding. Only dots in the
        // part being painted are collected.
        for (double y = area.top(); y <= area.bottom() + 1e-6; y += every)
            for (double x = area.left(); x <= area.right() + 1e-6; x += every)
                if (rect.contains(x, y))
                    points << QPointF(x, y);
        painter->drawPoints(points.constData(), int(points.size()));
    }

    QFont label = font();
    // Keeps the text 8 pixels high at any zoom. With 4 pixels per mm at 96 dpi, 8 x 0.25 x 72 / 96
    // is 1.5 points, which comes to 2 scene units, and the transform turns those into 8 pixels.
    label.setPointSizeF(8 * px * 72 / logicalDpiY());
    painter->setFont(label);
    for (const ReportBand& band : r.bands) {
        const QPointF origin = m_doc->bandOrigin(band.kind);
        // While its edge is being dragged, the band shows the height under the pointer instead of
        // the document's.
        const double height = m_drag == Drag::Band && band.kind == m_band ? m_bandHeight : band.height;
        const QRectF b(origin, QSizeF(area.width(), height));
        painter->fillRect(b, bandColour(band.kind));
        painter->setPen(QPen(QColor(90, 120, 170), 0));
        painter->drawLine(b.bottomLeft(), b.bottomRight());
        painter->setPen(QColor(90, 120, 170));
        // Beside the page, where it never hides an item.
        painter->drawText(QRectF(page.right() + 3 * px, b.top(), 200 * px, 30 * px),
                          Qt::AlignLeft | Qt::AlignTop,
                          QStringLiteral("%1\n%2 mm").arg(bandName(band.kind)).arg(height, 0, 'f', 1));
        if (band.kind == ReportBandKind::Detail) {
            // Where the following receipts of a sheet will print, so a pitch can be matched by eye.
            const double pitch = band.pitch > 0 ? band.pitch : height;
            const ReportBand* footer = r.band(ReportBandKind::PageFooter);
            // Receipts must end above the footer. With the area's bottom at 287, a footer of 10,
            // the band's top at 30 and a pitch of 80, 247 / 80 is cut to 3 receipts, so two
            // outlines follow the band. The 1e-6 lets an exact fit count in full. A fixed
            // rowsPerPage is taken as given, whether or not it fits.
            const double bottom = area.bottom() - (footer ? footer->height : 0);
            // No more than 20 are drawn, so the count stops there before it could overflow an int.
            const int rows = band.rowsPerPage > 0 ? qMin(band.rowsPerPage, 20)
                             : pitch > 0          ? int(qBound(0.0, (bottom - b.top() + 1e-6) / pitch, 20.0))
                                                  : 1;
            painter->setPen(QPen(QColor(90, 120, 170), 0, Qt::DashLine));
            // Starts at 1 because receipt 0 is the band itself, already drawn above.
            for (int k = 1; k < rows; ++k) {
                const QRectF ghost = b.translated(0, k * pitch);
                painter->drawRect(ghost);
                painter->drawText(ghost.adjusted(2 * px, 2 * px, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                                  tr("第 %1 张（与第 1 张相同）").arg(k + 1));
            }
        }
    }
    painter->setPen(QPen(QColor(40, 90, 200), 0, Qt::DashLine));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(area);

    // Shows where the sheet's outline lands once the offset is applied; the items themselves are
    // drawn without it.
    const QPointF offset = r.page.printOffset;
    if (!offset.isNull()) {
        painter->setPen(QPen(QColor(210, 60, 60), 0, Qt::DotLine));
        painter->drawRect(page.translated(offset));
        painter->drawText(page.translated(offset).adjusted(2 * px, 2 * px, 0, 0),
                          Qt::AlignLeft | Qt::AlignTop,
                          tr("打印偏移 %1, %2 mm").arg(offset.x(), 0, 'f', 1).arg(offset.y(), 0, 'f', 1));
    }
}

void DesignerCanvas::drawForeground(QPainter* painter, const QRectF&) {
    const double px = 1 / transform().m11();
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(QColor(0, 120, 215), 0));
    // The frames use the graphics' own positions and so follow a move as it happens. An id without
    // a graphic is skipped, since selectIds() takes ids as given.
    for (const QString& id : std::as_const(m_selectionOrder)) {
        const DesignerItemGraphic* g = m_graphics.value(id);
        if (g)
            painter->drawRect(g->rect().normalized().translated(g->pos()).adjusted(-px, -px, px, px));
    }
    if (m_drag == Drag::Resize) {
        const QString id = m_selectionOrder.value(0);
        painter->setPen(QPen(QColor(0, 120, 215), 0, Qt::DashLine));
        painter->drawRect(m_resizeRect.translated(m_doc->bandOrigin(m_doc->bandOf(id))));
        return;
    }
    // Handles appear only for a single idle selection, the same one that handleAt() answers for.
    // The eight points must match those in handleAt(), or the squares would not be where they can
    // be caught.
    if (m_selectionOrder.size() == 1 && m_drag == Drag::None) {
        const QRectF r = sceneRectOf(m_selectionOrder.first());
        const double half = HandleSize / 2.0 * px;
        const QPointF points[] = {r.topLeft(),     QPointF(r.center().x(), r.top()),
                                  r.topRight(),    QPointF(r.right(), r.center().y()),
                                  r.bottomRight(), QPointF(r.center().x(), r.bottom()),
                                  r.bottomLeft(),  QPointF(r.left(), r.center().y())};
        painter->setBrush(Qt::white);
        painter->setPen(QPen(QColor(0, 120, 215), 0));
        for (const QPointF& p : points)
            painter->drawRect(QRectF(p - QPointF(half, half), QSizeF(2 * half, 2 * half)));
    }
}

void DesignerCanvas::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasFormat(QString::fromLatin1(DesignerFieldMime)))
        event->acceptProposedAction();
}

// Needed besides dragEnterEvent(): QGraphicsView would pass the move on to the scene, where no
// graphic accepts drops, and the drag would be refused.
void DesignerCanvas::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasFormat(QString::fromLatin1(DesignerFieldMime)))
        event->acceptProposedAction();
}

void DesignerCanvas::dropEvent(QDropEvent* event) {
    const QString name = QString::fromUtf8(event->mimeData()->data(QString::fromLatin1(DesignerFieldMime)));
    const qsizetype dot = name.indexOf(u'.');
    // Covers a missing dot, which is also what data without this format gives, and an empty
    // dataset name. "d.Amount" splits at the first dot into "d" and "Amount".
    if (dot <= 0)
        return;
    QPointF at;
    const ReportBandKind band = bandAt(mapToScene(event->position().toPoint()), &at);
    const QPointF pos(snap(at.x()), snap(at.y()));
    const QString id =
        m_doc->insertItem(band, NewFieldItem(*m_fields, name.left(dot), name.mid(dot + 1), pos));
    // Works only if the insertion has already led to sync(), because the new item needs its
    // graphic before it can be selected. With the focus set next, the arrow keys can move it at
    // once.
    selectIds({id});
    setFocus();
    event->acceptProposedAction();
}
