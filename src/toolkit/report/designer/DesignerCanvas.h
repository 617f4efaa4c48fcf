#pragma once

#include "toolkit/report/ReportData.h"
#include "toolkit/report/designer/DesignerDocument.h"

#include <QGraphicsView>
#include <QHash>

class DesignerItemGraphic;
class DesignerRuler;

// The MIME type of a field dragged from the field list: "dataset.Field" in UTF-8.
inline constexpr const char* DesignerFieldMime = "application/x-kelvane-field";

// The page as the designer draws it: a scene in millimetres that mirrors the document. The canvas
// never changes the template itself; a drag or a key becomes one document command, and the scene is
// brought in line with the document whenever that changes.
class DesignerCanvas : public QGraphicsView {
    Q_OBJECT

public:
    DesignerCanvas(DesignerDocument* doc, const DesignerFields* fields, const ReportData* previewData,
                   QWidget* parent = nullptr);
    ~DesignerCanvas() override;

    QStringList selectedIds() const; // the first is the item clicked first, the anchor for aligning
    void selectIds(const QStringList& ids);

    double zoom() const { return m_zoom; } // 1 = real size on this screen
    void setZoom(double zoom);
    void fitPage();
    bool snapToGrid() const { return m_snap; }
    void setSnapToGrid(bool on);

    // Where a new item goes when it is not dropped: the band under the middle of the visible area,
    // and that point in the band's coordinates, kept inside the band.
    ReportBandKind bandAt(QPointF scenePos, QPointF* bandPos) const;
    QPointF visibleCentre() const;

signals:
    void selectionChanged();
    void zoomChanged(double zoom);
    void cursorMoved(QPointF pageMm);

protected:
    void drawBackground(QPainter* painter, const QRectF& rect) override;
    void drawForeground(QPainter* painter, const QRectF& rect) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    enum class Drag { None, Move, Resize, Band, Rubber };

    void sync();
    void updateRulers();
    double snap(double mm) const;
    double pixelsPerMm() const;
    int handleAt(QPointF scenePos) const; // 0…7 of the single selected item, or -1
    bool bandEdgeAt(QPointF scenePos, ReportBandKind* kind) const;
    DesignerItemGraphic* graphicAt(QPointF scenePos) const;
    QRectF sceneRectOf(const QString& id) const;
    void onSceneSelection();

    DesignerDocument* m_doc;
    const DesignerFields* m_fields;
    const ReportData* m_previewData;
    QHash<QString, DesignerItemGraphic*> m_graphics;
    QStringList m_selectionOrder;
    DesignerRuler* m_hRuler = nullptr;
    DesignerRuler* m_vRuler = nullptr;
    double m_zoom = 1;
    bool m_snap = true;
    bool m_syncing = false;

    Drag m_drag = Drag::None;
    QPointF m_pressPos;  // scene, mm
    QPointF m_dragDelta; // Move: snapped offset so far
    int m_handle = -1;   // Resize
    QRectF m_resizeRect; // Resize: band coordinates
    ReportBandKind m_band = ReportBandKind::Detail;
    double m_bandHeight = 0; // Band: height while dragging
};
