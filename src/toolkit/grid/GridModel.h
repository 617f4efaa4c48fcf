#pragma once

#include <QAbstractItemModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

class DataGrid;

struct GridPage {
    QList<qint64> keys;
    QList<QVariantList> rows; // values of GridModel::fields(), in that order
    quint64 lastUse = 0;
};

struct GridGroup {
    QVariant value;
    qint64 offset = 0; // position of its first row among the shown rows
    qint64 count = 0;
};

// Rows by position among the shown rows. The worker delivers the ordered keys of every shown row
// (8 bytes a row: a jump to the last row costs one page read), and pages of values as the view asks
// for them; only the most recently used pages are kept. Before the keys arrive, the first page alone
// is shown so the first screen does not wait for the whole list. Grouped, the top rows are the groups
// and their children are ranges of positions.
class GridModel : public QAbstractItemModel {
    Q_OBJECT
public:
    static constexpr int PageSize = 256;
    static constexpr int MaxPages = 48;
    enum Role { GroupRole = Qt::UserRole + 1, KeyRole, TickRole };

    explicit GridModel(DataGrid* grid);

    void columnsChanged();
    const QStringList& fields() const { return m_fields; }
    int fieldSlot(const QString& field) const; // -1 when the field is not read

    quint64 shownGeneration() const { return m_gen; }
    void clear(quint64 gen);
    void showFirst(quint64 gen, GridPage page);
    void showAll(quint64 gen, std::shared_ptr<const std::vector<qint64>> keys, QList<GridGroup> groups,
                 bool grouped);
    void addPage(quint64 gen, int page, GridPage rows);
    void pageDeferred(quint64 gen, int page); // not read now: asked again when next in view
    // Its cells say so and it is not asked again until the rows are read anew, so that a failure is
    // not read again on every repaint.
    void pageFailed(quint64 gen, int page);
    void ticksChanged();

    bool grouped() const { return m_grouped; }
    bool hasKeys() const { return m_keys != nullptr; }
    const std::shared_ptr<const std::vector<qint64>>& keys() const { return m_keys; }
    const QList<GridGroup>& groups() const { return m_groups; }
    qint64 shownCount() const;
    qint64 keyAt(qint64 position) const;               // 0 when unknown
    qint64 positionOfKey(qint64 key) const;            // -1 when not shown
    qint64 positionOf(const QModelIndex& index) const; // -1 for group rows
    QModelIndex indexOfPosition(qint64 position, int column = 0) const;
    int groupOfPosition(qint64 position) const;
    const QVariantList* cachedRow(qint64 position) const; // nullptr when its page is not here (asks for it)
    bool pageFailedAt(qint64 position) const;
    QList<QVariantList> cachedRows(qint64 first, qint64 last) const; // only those at hand, never asks
    int cachedPageCount() const { return int(m_pages.size()); }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Lets code that knows only item views (the interface-text replacement) change a caption.
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void beginReset(qint64 rows); // rows: the top-level rows after the reset
    void dropPages();
    void rowsOfPageChanged(int page);

    DataGrid* m_grid;
    QStringList m_fields;
    QList<int> m_columnSlot; // per logical column: slot in m_fields, -1 for the tick column
    quint64 m_gen = 0;
    bool m_grouped = false;
    qint64 m_firstCount = 0;
    std::shared_ptr<const std::vector<qint64>> m_keys;
    QList<GridGroup> m_groups;
    mutable QHash<int, GridPage> m_pages;
    mutable QSet<int> m_asked;
    QSet<int> m_failed;
    mutable quint64 m_useClock = 0;
};
