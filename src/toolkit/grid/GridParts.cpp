/*
 * Draws the grid and takes its mouse input: a table and a tree showing GridModel's rows, the
 * delegate both share, a footer of totals and a line for failures. The views learn what a row or
 * cell is from the model's GroupRole and TickRole, so they need to know nothing of paging. The
 * footer has no columns of its own and takes its geometry from the grid's current header on each
 * paint. Menu requests are handed to the grid, and a click on retry leaves as a signal.
 */
#include "toolkit/grid/GridParts.h"

#include "toolkit/grid/DataGrid.h"
#include "toolkit/grid/GridModel.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>

namespace {
// The same colour is written as #E3E6EB in GridTable's style sheet; change both together, or the
// table's and the tree's lines will differ.
const QColor kLine(0xE3, 0xE6, 0xEB);
const QColor kGroupBack(0xEE, 0xF2, 0xF7);
const QColor kFooterBack(0xF5, 0xF6, 0xF8);
} // namespace

namespace {
// Gives both views the same look and behaviour, so that switching between them shows no difference
// in the rows.
void setUpRows(QAbstractItemView* v, DataGrid* grid) {
    v->setAlternatingRowColors(true);
    v->setSelectionMode(QAbstractItemView::SingleSelection);
    v->setSelectionBehavior(QAbstractItemView::SelectRows);
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // GridView::drawRow() subtracts the scroll bar's value as pixels, which holds only in this
    // mode.
    v->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // A view does not take ownership of its delegate; this one is deleted with the grid, its
    // parent.
    v->setItemDelegate(new GridDelegate(grid));
    v->setFrameShape(QFrame::NoFrame);
    QPalette p = v->palette();
    p.setColor(QPalette::AlternateBase, QColor(0xF7, 0xF9, 0xFC));
    // The focused row stays marked when the search box has the keyboard.
    p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText,
               p.color(QPalette::Active, QPalette::HighlightedText));
    v->setPalette(p);
}

void setUpHeader(QHeaderView* h) {
    h->setFixedHeight(GridRowHeight);
    h->setSectionsMovable(true);
    h->setSectionsClickable(true);
    h->setStretchLastSection(false);
    h->setSortIndicatorShown(true);
    // Section -1 means no column, so the header starts without a sort arrow.
    h->setSortIndicator(-1, Qt::AscendingOrder);
    h->setHighlightSections(false);
    h->setDefaultAlignment(Qt::AlignCenter);
    // The header then emits customContextMenuRequested instead of handling the menu event itself.
    h->setContextMenuPolicy(Qt::CustomContextMenu);
    // Qt has a separate switch for the first section, which works only together with
    // setSectionsMovable().
    h->setFirstSectionMovable(true);
}
} // namespace

GridTable::GridTable(DataGrid* grid) : QTableView(grid), m_grid(grid) {
    setObjectName(QStringLiteral("gridRows"));
    setAccessibleName(QStringLiteral("数据列表"));
    setUpRows(this, grid);
    setUpHeader(horizontalHeader());
    setShowGrid(true);
    setGridStyle(Qt::SolidLine);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setStyleSheet(QStringLiteral("QTableView { gridline-color: #E3E6EB; }"));
    verticalHeader()->hide();
    // The vertical header sets the row heights even while hidden. Fixed sections of one size let
    // the table place any row without measuring its contents, which matters with very long lists.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(GridRowHeight);
    verticalHeader()->setMinimumSectionSize(GridRowHeight);
}

void GridTable::contextMenuEvent(QContextMenuEvent* event) {
    emit m_grid->rowsContextMenu(event->globalPos());
}

GridView::GridView(DataGrid* grid) : QTreeView(grid), m_grid(grid) {
    setObjectName(QStringLiteral("gridGroups"));
    setAccessibleName(QStringLiteral("分组列表"));
    setUpRows(this, grid);
    setUpHeader(header());
    // The tree then measures one row and uses its height for all. This holds because
    // GridDelegate::sizeHint() gives every row the same height.
    setUniformRowHeights(true);
    // The tree's own arrows and indentation are off: drawRow() paints the arrow, and without
    // indentation the cells of child rows line up with the header.
    setRootIsDecorated(false);
    setIndentation(0);
    setItemsExpandable(true);
    // The mouse handlers below open and close groups; Qt's own double-click expansion would toggle
    // the same group a second time.
    setExpandsOnDoubleClick(false);
    setAllColumnsShowFocus(true);
}

// A tree view has no grid lines, so ordinary rows get theirs here after the normal painting. Group
// rows skip the base painting entirely and become one bar across all columns. Both branches save
// and restore the painter, because the view goes on to draw other rows with it.
void GridView::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                       const QModelIndex& index) const {
    if (!index.data(GridModel::GroupRole).toBool()) {
        QTreeView::drawRow(painter, option, index);
        painter->save();
        painter->setPen(kLine);
        const QRect r = option.rect;
        painter->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
        const QHeaderView* h = header();
        for (int v = 0; v < h->count(); ++v) {
            const int logical = h->logicalIndex(v);
            if (h->isSectionHidden(logical))
                continue;
            // Gives the section's last pixel: a section at 100 that is 80 wide gets its line at
            // 179. The viewport position already includes horizontal scrolling.
            const int x = h->sectionViewportPosition(logical) + h->sectionSize(logical) - 1;
            painter->drawLine(x, r.top(), x, r.bottom());
        }
        painter->restore();
        return;
    }
    painter->save();
    // Starts at the viewport's left edge whatever the scroll position and takes the larger width,
    // so the bar reaches across even when the columns are narrower than the view.
    const QRect r(0, option.rect.top(), std::max(viewport()->width(), header()->length()),
                  option.rect.height());
    // Child rows have row numbers of their own, so the row alone is not enough: the current index
    // must also be top-level, or row 2 inside a group would highlight group 2.
    const bool current =
        currentIndex().isValid() && currentIndex().row() == index.row() && !currentIndex().parent().isValid();
    painter->fillRect(r, current ? palette().color(QPalette::Highlight) : kGroupBack);
    painter->setPen(kLine);
    painter->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    QStyleOption arrow;
    // A 12-pixel square centred in the row's height: in a row 30 pixels high it starts 9 below the
    // top.
    arrow.rect = QRect(r.left() + 6, r.top() + (r.height() - 12) / 2, 12, 12);
    arrow.palette = palette();
    arrow.state = QStyle::State_Enabled;
    style()->drawPrimitive(isExpanded(index) ? QStyle::PE_IndicatorArrowDown : QStyle::PE_IndicatorArrowRight,
                           &arrow, painter, this);
    QFont f = font();
    f.setBold(true);
    painter->setFont(f);
    painter->setPen(current ? palette().color(QPalette::HighlightedText) : palette().color(QPalette::Text));
    // The arrow ends 18 pixels from the left, so 26 leaves a gap of 8. The text comes from column
    // 0, the only one where the model puts a group's text.
    painter->drawText(r.adjusted(26 - horizontalScrollBar()->value(), 0, -6, 0),
                      Qt::AlignVCenter | Qt::AlignLeft,
                      model()->data(model()->index(index.row(), 0)).toString());
    painter->restore();
}

// The base class goes first so that the clicked group is already current when it opens or closes.
// Other buttons select the row without toggling it.
void GridView::mousePressEvent(QMouseEvent* event) {
    QTreeView::mousePressEvent(event);
    const QModelIndex i = indexAt(event->position().toPoint());
    // The click can land in any column, but the model gives children to column 0 only, so the
    // expanded state is read and set there.
    if (event->button() == Qt::LeftButton && i.isValid() && i.data(GridModel::GroupRole).toBool())
        setExpanded(i.siblingAtColumn(0), !isExpanded(i.siblingAtColumn(0)));
}

void GridView::mouseDoubleClickEvent(QMouseEvent* event) {
    const QModelIndex i = indexAt(event->position().toPoint());
    if (i.isValid() && i.data(GridModel::GroupRole).toBool()) {
        // A quick second click on a group row opens or closes it again, as a single click would.
        mousePressEvent(event);
        // Leaving here skips the base handler, so a double click on a group row emits no
        // doubleClicked signal.
        return;
    }
    QTreeView::mouseDoubleClickEvent(event);
}

void GridView::contextMenuEvent(QContextMenuEvent* event) {
    emit m_grid->rowsContextMenu(event->globalPos());
}

GridDelegate::GridDelegate(DataGrid* grid) : QStyledItemDelegate(grid), m_grid(grid) {}

void GridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
    // Validity, not truth, marks the tick column: an unticked row returns a valid false and still
    // needs its box, while other columns return nothing.
    const QVariant tick = index.data(GridModel::TickRole);
    if (!tick.isValid()) {
        QStyleOptionViewItem opt = option;
        opt.state &= ~QStyle::State_HasFocus;
        QStyledItemDelegate::paint(painter, opt, index);
        return;
    }
    QStyleOptionViewItem back = option;
    back.state &= ~QStyle::State_HasFocus;
    // Fills in the model's data, including the check state, which would put an indicator at the
    // cell's left. Text and indicator are then removed so that only the background is painted,
    // with its selection and alternate colours.
    initStyleOption(&back, index);
    back.text.clear();
    back.features &= ~QStyleOptionViewItem::HasCheckIndicator;
    const QWidget* w = option.widget;
    QStyle* style = w ? w->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &back, painter, w);
    QStyleOptionButton box;
    const int side = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w);
    // Centres the box in the cell: a 16-pixel indicator around x = 50 starts at 42.
    box.rect = QRect(option.rect.center().x() - side / 2, option.rect.center().y() - side / 2, side, side);
    box.state = QStyle::State_Enabled | (tick.toBool() ? QStyle::State_On : QStyle::State_Off);
    box.palette = option.palette;
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, w);
}

// The width still depends on the content; only the height is forced.
QSize GridDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    s.setHeight(GridRowHeight);
    return s;
}

GridFooter::GridFooter(DataGrid* grid) : QWidget(grid), m_grid(grid) {
    setObjectName(QStringLiteral("gridFooter"));
    setFixedHeight(GridRowHeight);
    setContextMenuPolicy(Qt::DefaultContextMenu);
}

QSize GridFooter::sizeHint() const {
    return {100, GridRowHeight};
}

// Walks the columns in visual order and draws a box only where summaryText() returns something.
// Positions are read anew on each paint, so the footer must be repainted after columns are moved,
// resized or scrolled.
void GridFooter::paintEvent(QPaintEvent*) {
    if (!m_grid->m_view)
        return;
    QPainter p(this);
    p.fillRect(rect(), kFooterBack);
    p.setPen(QColor(0xC9, 0xCE, 0xD6));
    p.drawLine(0, 0, width(), 0);
    const QHeaderView* h = m_grid->header();
    // Turns viewport positions into footer positions. With the viewport at 31 and the footer at 1
    // within the grid, the offset is 30, and a column at 100 is drawn from 130. As x() is relative
    // to the parent, the footer has to stay a direct child of the grid.
    const int offset = m_grid->m_view->viewport()->mapTo(m_grid, QPoint(0, 0)).x() - x();
    for (int v = 0; v < h->count(); ++v) {
        const int logical = h->logicalIndex(v);
        // The number comes from the header, so it is checked against the column list before it is
        // used as an index.
        if (h->isSectionHidden(logical) || logical >= m_grid->m_columns.size())
            continue;
        const GridColumn& c = m_grid->m_columns[logical];
        const QRect cell(offset + h->sectionViewportPosition(logical), 0, h->sectionSize(logical), height());
        if (c.check)
            continue;
        const QString text = m_grid->summaryText(c.name);
        if (text.isEmpty())
            continue;
        const QRect box = cell.adjusted(2, 3, -2, -3);
        p.setPen(QColor(0xC9, 0xCE, 0xD6));
        p.setBrush(Qt::white);
        // A one-pixel outline extends one pixel beyond the rectangle given to drawRect(), hence
        // the smaller one.
        p.drawRect(box.adjusted(0, 0, -1, -1));
        p.setPen(palette().color(QPalette::Text));
        p.drawText(box.adjusted(4, 0, -4, 0),
                   Qt::AlignVCenter | (c.kind == GridColumn::Kind::Text ? Qt::AlignLeft : Qt::AlignRight),
                   fontMetrics().elidedText(text, Qt::ElideRight, box.width() - 8));
    }
}

void GridFooter::contextMenuEvent(QContextMenuEvent* event) {
    // The position is in the footer's own coordinates, unlike the global one the row views send.
    m_grid->showFooterMenu(event->pos());
}

GridMessageLine::GridMessageLine(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("gridMessageLine"));
    // The selectors match object names, so renaming this frame or its label loses the colours.
    setStyleSheet(QStringLiteral("#gridMessageLine { background: #FDECEA; border-bottom: 1px solid #F5C2C0; }"
                                 "#gridMessage { color: #A12622; }"));
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("gridMessage"));
    m_text->setWordWrap(true);
    // Messages may contain characters such as "<"; plain text shows them as written instead of
    // reading them as markup.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* retry = new QPushButton(QStringLiteral("重试"), this);
    retry->setObjectName(QStringLiteral("gridRetry"));
    retry->setCursor(Qt::PointingHandCursor);
    retry->setFlat(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->addWidget(m_text, 1);
    // Keeps the button beside the first line when a long message wraps.
    layout->addWidget(retry, 0, Qt::AlignTop);
    connect(retry, &QPushButton::clicked, this, &GridMessageLine::retryClicked);
    hide();
}

// An empty text hides the line, so the same call both shows and clears a failure.
void GridMessageLine::showMessage(const QString& text) {
    m_text->setText(text);
    setVisible(!text.isEmpty());
}

QString GridMessageLine::text() const {
    return m_text->text();
}
