/*
 * Serves rows to Qt's item views by position, from one ordered key list for every row and a
 * bounded cache of value pages. A view's data() call goes through positionOf() to cachedRow(); a
 * missing page is asked of the grid and the cell stays blank until addPage() stores it and emits
 * dataChanged. The grid starts a list with clear(), showFirst() or showAll(), which set the shown
 * generation, and page results carrying another generation are ignored. Page rows are laid out
 * after m_fields, so a change of columns throws the pages away. Top-level indexes have internal id
 * 0, and rows inside a group have the group's row plus one.
 */
#include "toolkit/grid/GridModel.h"

#include "toolkit/grid/DataGrid.h"
#include "toolkit/grid/GridLoader.h"

#include <QBrush>

#include <algorithm>
#include <utility>

GridModel::GridModel(DataGrid* grid) : QAbstractItemModel(grid), m_grid(grid) {}

// Columns naming the same field, whatever the case, share one slot, so the field is read once.
// With a tick column and then Name, Amount and NAME, m_fields becomes Name, Amount and
// m_columnSlot becomes -1, 0, 1, 0.
void GridModel::columnsChanged() {
    beginResetModel();
    m_fields.clear();
    m_columnSlot.clear();
    for (const GridColumn& c : m_grid->m_columns) {
        if (c.check || c.field.isEmpty()) {
            m_columnSlot << -1;
            continue;
        }
        int slot = -1;
        for (int i = 0; i < m_fields.size(); ++i)
            if (m_fields[i].compare(c.field, Qt::CaseInsensitive) == 0)
                slot = i;
        if (slot < 0) {
            slot = int(m_fields.size());
            m_fields << c.field;
        }
        m_columnSlot << slot;
    }
    // Cached rows are indexed by the old slots and would show values under the wrong columns.
    dropPages();
    endResetModel();
}

int GridModel::fieldSlot(const QString& field) const {
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].compare(field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Call this only inside a model reset: it announces nothing to the views. The exchange leaves
// m_pages empty at once, while the old values live on in the shared pointer given to the loader.
void GridModel::dropPages() {
    if (!m_pages.isEmpty() && m_grid->m_loader)
        m_grid->m_loader->discard(std::make_shared<QHash<int, GridPage>>(std::exchange(m_pages, {})));
    else
        m_pages.clear();
    // A page left marked as asked or failed would never be requested by cachedRow() again, so both
    // sets go together with the pages.
    m_asked.clear();
    m_failed.clear();
}

// With no keys and a first count of 0, shownCount() is 0 and cachedRow() asks for nothing. Taking
// over gen makes pages still under way for an older generation fall through in addPage().
void GridModel::clear(quint64 gen) {
    beginResetModel();
    m_gen = gen;
    m_grouped = false;
    m_firstCount = 0;
    m_keys.reset();
    m_groups.clear();
    dropPages();
    endResetModel();
}

// From 1,000,000 rows to 200, 999,800 go and 200 stay, so the list is emptied first; from 300 to
// 200 it is not. The caller must follow with endResetModel(), and must not count on old pages,
// keys or groups after this call, since clear() may have dropped them.
void GridModel::beginReset(qint64 rows) {
    // A table view's row header steps through every row that a reset drops (a million steps on the
    // GUI thread while the new rows wait) but forgets an emptied list at once: when more rows go than
    // stay, the list is emptied first.
    if (rowCount() - rows > rows)
        clear(m_gen);
    beginResetModel();
}

// Leaves m_keys null, which limits the model to this one page: shownCount() falls back to
// m_firstCount and cachedRow() requests no further page until showAll() brings the keys.
void GridModel::showFirst(quint64 gen, GridPage page) {
    beginReset(page.rows.size());
    m_gen = gen;
    m_grouped = false;
    m_keys.reset();
    m_groups.clear();
    dropPages();
    m_firstCount = page.rows.size();
    page.lastUse = ++m_useClock;
    m_pages.insert(0, std::move(page));
    endResetModel();
}

void GridModel::showAll(quint64 gen, std::shared_ptr<const std::vector<qint64>> keys, QList<GridGroup> groups,
                        bool grouped) {
    const qint64 n = qint64(keys->size());
    // The first page came from its own read; when the list moved in between (a save), it is read again.
    bool firstStillTrue = gen == m_gen && !grouped && !m_grouped && !m_keys && m_firstCount <= n;
    // The first page may stay only if it belongs to this generation, neither list is grouped, and
    // each of its keys stands at the same position in the full list. One differing key leads to
    // the full reset below.
    if (firstStillTrue) {
        auto it = m_pages.constFind(0);
        if (it != m_pages.constEnd())
            for (int i = 0; i < it->keys.size() && firstStillTrue; ++i)
                firstStillTrue = it->keys[i] == (*keys)[size_t(i)];
    }
    if (firstStillTrue) {
        const qint64 old = m_firstCount;
        // Adding rows at the end, unlike a reset, lets the views keep their selection and scroll
        // position. With 256 rows shown and 1000 keys, rows 256 to 999 are inserted. Setting
        // m_keys is what raises rowCount(), so it has to happen between the begin and end calls;
        // with equal counts only the keys are stored.
        if (n > old)
            beginInsertRows({}, int(old), int(n - 1));
        m_keys = std::move(keys);
        if (n > old)
            endInsertRows();
        return;
    }
    beginReset(grouped ? groups.size() : n);
    m_gen = gen;
    m_grouped = grouped;
    m_keys = std::move(keys);
    m_groups = std::move(groups);
    m_firstCount = 0;
    dropPages();
    endResetModel();
}

void GridModel::addPage(quint64 gen, int page, GridPage rows) {
    if (gen != m_gen)
        return;
    // Clearing the mark lets the page be asked for again once it has been evicted.
    m_asked.remove(page);
    m_failed.remove(page);
    rows.lastUse = ++m_useClock;
    m_pages.insert(page, std::move(rows));
    // The page just added carries the highest clock value, so it is never the one evicted. The
    // scan is linear, but over at most 49 entries; 48 pages hold up to 12,288 rows.
    while (m_pages.size() > MaxPages) {
        auto oldest = m_pages.begin();
        for (auto it = m_pages.begin(); it != m_pages.end(); ++it)
            if (it->lastUse < oldest->lastUse)
                oldest = it;
        m_pages.erase(oldest);
    }
    rowsOfPageChanged(page);
}

// Emits nothing, as the cells look the same; the next cachedRow() for the page asks again.
void GridModel::pageDeferred(quint64 gen, int page) {
    if (gen == m_gen)
        m_asked.remove(page);
}

void GridModel::pageFailed(quint64 gen, int page) {
    if (gen != m_gen)
        return;
    m_asked.remove(page);
    m_failed.insert(page);
    // The repaint makes data() replace the blank cells with the failure text.
    rowsOfPageChanged(page);
}

bool GridModel::pageFailedAt(qint64 position) const {
    return !m_failed.isEmpty() && m_failed.contains(int(position / PageSize));
}

// Positions are cut to the shown rows: with 600 rows, page 2 covers 512 to 599. A page wholly past
// the end gives last < first and is skipped.
void GridModel::rowsOfPageChanged(int page) {
    const qint64 first = qint64(page) * PageSize;
    const qint64 last = std::min(shownCount(), first + PageSize) - 1;
    if (last < first)
        return;
    const int lastColumn = columnCount() - 1;
    if (!m_grouped) {
        emit dataChanged(index(int(first), 0), index(int(last), lastColumn));
        return;
    }
    // One dataChanged can only cover rows under one parent, so the page is split by group. With
    // groups at offsets 0 (300 rows) and 300 (100 rows), page 1 covers positions 256 to 399: rows
    // 256 to 299 of the first group, then rows 0 to 99 of the second.
    for (int g = groupOfPosition(first); g >= 0 && g < m_groups.size(); ++g) {
        const GridGroup& gr = m_groups[g];
        if (gr.offset > last)
            break;
        const QModelIndex parent = index(g, 0);
        const qint64 a = std::max(first, gr.offset) - gr.offset;
        const qint64 b = std::min(last, gr.offset + gr.count - 1) - gr.offset;
        if (a <= b)
            emit dataChanged(index(int(a), 0, parent), index(int(b), lastColumn, parent));
    }
}

// Naming only the two tick roles tells listeners that the values themselves are unchanged.
void GridModel::ticksChanged() {
    const qint64 n = shownCount();
    if (n == 0 || columnCount() == 0)
        return;
    if (!m_grouped) {
        emit dataChanged(index(0, 0), index(int(n - 1), columnCount() - 1), {TickRole, Qt::CheckStateRole});
        return;
    }
    for (int g = 0; g < m_groups.size(); ++g) {
        const QModelIndex parent = index(g, 0);
        if (m_groups[g].count > 0)
            emit dataChanged(index(0, 0, parent),
                             index(int(m_groups[g].count - 1), columnCount() - 1, parent),
                             {TickRole, Qt::CheckStateRole});
    }
}

qint64 GridModel::shownCount() const {
    return m_keys ? qint64(m_keys->size()) : m_firstCount;
}

// Before the keys arrive only the first page's own keys can answer. Callers must treat 0 as "no
// key", as data() does for ticks.
qint64 GridModel::keyAt(qint64 position) const {
    if (position < 0)
        return 0;
    if (m_keys)
        return position < qint64(m_keys->size()) ? (*m_keys)[size_t(position)] : 0;
    auto it = m_pages.constFind(0);
    return it != m_pages.constEnd() && position < it->keys.size() ? it->keys[position] : 0;
}

// Searches the keys from the front, so the cost grows with the list; too slow to call for each
// cell. Key 0 is refused because keyAt() uses it for "unknown".
qint64 GridModel::positionOfKey(qint64 key) const {
    if (key == 0)
        return -1;
    if (m_keys) {
        const auto it = std::find(m_keys->begin(), m_keys->end(), key);
        return it == m_keys->end() ? -1 : qint64(it - m_keys->begin());
    }
    auto it = m_pages.constFind(0);
    return it == m_pages.constEnd() ? -1 : it->keys.indexOf(key);
}

// Needs the groups in ascending order of offset. With offsets 0, 300 and 450, position 320 finds
// the group at 450 as the first one beyond it and returns the one before, 1. Without groups the
// result is -1; a position past the end gives the last group, so callers check the range
// themselves.
int GridModel::groupOfPosition(qint64 position) const {
    const auto it = std::upper_bound(m_groups.begin(), m_groups.end(), position,
                                     [](qint64 p, const GridGroup& g) { return p < g.offset; });
    return int(it - m_groups.begin()) - 1;
}

// Inverse of indexOfPosition(): row 20 of a group at offset 300 is position 320.
qint64 GridModel::positionOf(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != this)
        return -1;
    if (!m_grouped)
        return index.row();
    if (index.internalId() == 0)
        return -1;
    return m_groups[int(index.internalId() - 1)].offset + index.row();
}

QModelIndex GridModel::indexOfPosition(qint64 position, int column) const {
    if (position < 0 || position >= shownCount())
        return {};
    if (!m_grouped)
        return index(int(position), column);
    const int g = groupOfPosition(position);
    if (g < 0)
        return {};
    return index(int(position - m_groups[g].offset), column, index(g, 0));
}

// The pointer leads into the page cache and is good only until the cache next changes, so use it
// at once. The position must not be negative. A hit renews the page's lastUse, which keeps pages
// in view from being evicted.
const QVariantList* GridModel::cachedRow(qint64 position) const {
    const int page = int(position / PageSize);
    auto it = m_pages.find(page);
    if (it == m_pages.end()) {
        // Without this test every repaint would repeat the request. The mark is set before the
        // call, so a pageDeferred() reached from within it can still take the mark off.
        if (m_keys && !m_asked.contains(page) && !m_failed.contains(page)) {
            m_asked.insert(page);
            const_cast<DataGrid*>(m_grid)->requestPage(page);
        }
        return nullptr;
    }
    it->lastUse = ++m_useClock;
    const int r = int(position % PageSize);
    return r < it->rows.size() ? &it->rows[r] : nullptr;
}

// Rows of missing pages are skipped, so the result can be shorter than the range and its indexes
// are not positions: for 200 to 300 with page 0 absent, it holds the 45 rows from 256 on. Reading
// here leaves lastUse alone, so it does not affect eviction.
QList<QVariantList> GridModel::cachedRows(qint64 first, qint64 last) const {
    QList<QVariantList> out;
    first = std::max<qint64>(first, 0);
    last = std::min(last, shownCount() - 1);
    if (last < first)
        return out;
    for (int page = int(first / PageSize); page <= int(last / PageSize); ++page) {
        auto it = m_pages.constFind(page);
        if (it == m_pages.constEnd())
            continue;
        const qint64 base = qint64(page) * PageSize;
        for (qint64 p = std::max(first, base); p <= last && p - base < it->rows.size(); ++p)
            out << it->rows[int(p - base)];
    }
    return out;
}

QModelIndex GridModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column >= columnCount())
        return {};
    if (!parent.isValid()) {
        if (row >= rowCount())
            return {};
        return createIndex(row, column, quintptr(0));
    }
    if (!m_grouped || parent.internalId() != 0 || parent.row() >= m_groups.size() ||
        row >= m_groups[parent.row()].count)
        return {};
    // The group is stored as its row plus one because 0 already means a top-level row; parent()
    // and positionOf() subtract it again.
    return createIndex(row, column, quintptr(parent.row() + 1));
}

QModelIndex GridModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || !m_grouped || child.internalId() == 0)
        return {};
    return createIndex(int(child.internalId() - 1), 0, quintptr(0));
}

// Only column 0 of a group has children, so callers must turn an index of another column into its
// column 0 sibling first.
int GridModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid())
        return m_grouped ? int(m_groups.size()) : int(shownCount());
    if (m_grouped && parent.internalId() == 0 && parent.column() == 0 && parent.row() < m_groups.size())
        return int(m_groups[parent.row()].count);
    return 0;
}

int GridModel::columnCount(const QModelIndex&) const {
    return int(m_columnSlot.size());
}

bool GridModel::hasChildren(const QModelIndex& parent) const {
    if (!parent.isValid())
        return rowCount() > 0;
    return m_grouped && parent.internalId() == 0 && parent.column() == 0;
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (!m_grouped || index.internalId() != 0)
        f |= Qt::ItemNeverHasChildren;
    return f;
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= m_grid->m_columns.size())
        return {};
    const GridColumn& c = m_grid->m_columns[section];
    if (role == Qt::DisplayRole)
        return c.caption;
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignCenter);
    return {};
}

// Captions belong to the grid's columns, so the new text is passed on by column name rather than
// stored here.
bool GridModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) {
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::EditRole) || section < 0 ||
        section >= m_grid->m_columns.size())
        return false;
    m_grid->setColumnCaption(m_grid->m_columns[section].name, value.toString());
    return true;
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    const GridColumn& c = m_grid->m_columns[index.column()];
    // Group rows answer GroupRole with true and other rows leave it invalid, which is how GridView
    // tells them apart. Their whole text sits in column 0, such as "City：Paris（12）" for a column
    // captioned City; an empty value is written out as （空）.
    if (m_grouped && index.internalId() == 0) {
        if (role == GroupRole)
            return true;
        const GridGroup& g = m_groups[index.row()];
        if (role == Qt::DisplayRole && index.column() == 0) {
            int gc = m_grid->columnIndex(m_grid->m_groupColumn);
            const GridColumn* col = gc >= 0 ? &m_grid->m_columns[gc] : nullptr;
            const QString value = col ? m_grid->cellText(*col, g.value) : g.value.toString();
            return QStringLiteral("%1：%2（%3）")
                .arg(col ? col->caption : QString(), value.isEmpty() ? QStringLiteral("（空）") : value)
                .arg(g.count);
        }
        return {};
    }
    const qint64 pos = positionOf(index);
    if (role == KeyRole)
        return keyAt(pos);
    // The tick column answers nothing but its two tick roles. A row whose key is unknown counts as
    // not ticked.
    if (c.check) {
        if (role == TickRole || role == Qt::CheckStateRole) {
            const qint64 key = keyAt(pos);
            const bool ticked = key != 0 && m_grid->isTicked(key);
            return role == TickRole ? QVariant(ticked) : QVariant(ticked ? Qt::Checked : Qt::Unchecked);
        }
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
    case Qt::EditRole: {
        // This call may request the page as a side effect. Until the page arrives the cell is
        // empty, and the failure text appears only in columns that have a field.
        const QVariantList* row = cachedRow(pos);
        const int slot = m_columnSlot[index.column()];
        if (!row && slot >= 0 && pageFailedAt(pos))
            return QStringLiteral("读取失败");
        if (!row || slot < 0)
            return {};
        return m_grid->cellText(c, row->value(slot));
    }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::AlignVCenter |
                                   (c.kind == GridColumn::Kind::Text ? Qt::AlignLeft : Qt::AlignRight));
    case Qt::ForegroundRole: {
        // Tested before m_foreground so that the failure text is grey even when no colour function
        // is set. That function gets the raw value, not the formatted text, and an invalid colour
        // leaves the view's default.
        if (m_columnSlot[index.column()] >= 0 && pageFailedAt(pos))
            return QBrush(Qt::gray);
        if (!m_grid->m_foreground)
            return {};
        const QVariantList* row = cachedRow(pos);
        const int slot = m_columnSlot[index.column()];
        if (!row || slot < 0)
            return {};
        const QColor color = m_grid->m_foreground(c.field, row->value(slot));
        return color.isValid() ? QVariant(QBrush(color)) : QVariant();
    }
    default:
        return {};
    }
}
