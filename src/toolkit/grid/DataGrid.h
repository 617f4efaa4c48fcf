#pragma once

#include "storage/Database.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QAbstractItemView;
class QHeaderView;
class QLineEdit;
class QStackedWidget;
class QTimer;
class GridModel;
class GridView;
class GridTable;
class GridFooter;
class GridWorker;
class SqlConnection;
namespace GridSql {
struct View;
}

struct GridColumn {
    QString name;  // the column's object name, e.g. "ReceiptNO"; its key in the layout file
    QString field; // database field, matched without regard to case
    QString caption;
    int width = 100;
    bool visible = true;
    bool check = false; // the tick column: a check box, ticks held in memory, never written; stays first
    // Amount: text with two decimals that sorts and sums as a number, exact to the fen.
    enum class Kind { Text, Amount, Integer } kind = Kind::Text;
};

enum class Summary { None, Sum, Min, Max, Count, Average }; // 无, 合计, 最小值, 最大值, 计数, 平均值

// A grid over one select statement that stays quick at a million rows: search, order, grouping,
// counts and summaries are composed in SQL around the statement and run on worker threads, each
// with a read connection of its own; rows are read a page at a time as they come into view and a
// bounded number of pages is kept. The GUI thread never waits on a read, and a newer request
// (a keystroke in the search box) stops the read it replaces.
class DataGrid : public QWidget {
    Q_OBJECT
public:
    explicit DataGrid(QWidget* parent = nullptr); // objectName() is the view name, e.g. "tvList"
    ~DataGrid() override;

    void setColumns(const QList<GridColumn>& columns);
    QList<GridColumn> columns() const; // current order, widths, visibility, captions
    void setColumnCaption(const QString& name, const QString& caption);
    void setKeyField(const QString& field); // integer key, e.g. "Id"

    // The base statement: one select with its values bound. Clears the ticks (unless keepTicksOnRead);
    // keeps search text, sort, grouping, summaries and, when its key is still listed, the focused row.
    // A statement that fails is shown under methodName and leaves the grid showing what it showed.
    bool bind(const QString& baseSql, const SqlParams& params = {},
              const QString& methodName = QStringLiteral("BindcxGrid"));
    void reload(); // the same statement again
    // Ticks survive reading the rows again: rows still listed stay ticked, rows that are gone are not,
    // and rows new to the list come unticked, also after 全选.
    void setKeepTicksOnRead(bool keep) { m_keepTicks = keep; }
    void clearRows();          // shows nothing until the next bind
    qint64 focusedKey() const; // 0 when no row is focused
    QString focusedValue(const QString& field) const;
    int rowCount() const;    // rows the view shows (after the search)
    int loadedCount() const; // rows of the base statement

    // Ticks are a set of keys, or all keys but a set, so that ticking a million rows costs nothing.
    bool isTicked(qint64 key) const;
    void setTicked(qint64 key, bool ticked);
    void tickAll(); // every row of the base statement, also rows the search box hides
    void invertTicks();
    void clearTicks();
    void forgetKeys(const QSet<qint64>& keys); // rows that no longer exist: no tick, no focus
    QList<qint64> tickedKeys() const;          // in the base statement's order
    int tickedCount() const;

    void setSearchText(const QString& text);
    QString searchText() const;
    void setSummary(const QString& columnName, Summary s);
    Summary summary(const QString& columnName) const;
    QString summaryText(const QString& columnName) const; // what the footer cell shows, once computed
    void sortBy(const QString& columnName, Qt::SortOrder order);
    void clearSort();
    QString sortColumn() const;
    Qt::SortOrder sortOrder() const;
    void groupBy(const QString& columnName);
    void clearGrouping();
    QString groupColumn() const;
    void setColumnVisible(const QString& columnName, bool visible);
    void bestFitColumn(const QString& columnName);

    bool saveLayout(const QString& iniFile) const; // order, widths, visibility, sort, grouping, summaries
    // A missing file changes nothing (false); damaged or foreign entries are skipped one by one.
    bool restoreLayout(const QString& iniFile);

    // Every row the view shows (search, order and grouping applied, groups expanded), the visible
    // columns in their order, stepped from a read connection of its own so that no list is held in
    // memory. True when every row was given; false on failure (error set) or when row() said stop.
    bool forEachShownRow(const std::function<bool(const QVariantList& cells)>& row, QString* error) const;
    void setCellForeground(std::function<QColor(const QString& field, const QVariant& value)> rule);
    bool waitForIdle(int msecs = 30000); // tests: pumps events until no read is pending

    QAbstractItemView* view() const; // the rows in use, for callers that install shortcuts or grab focus
    QHeaderView* header() const;     // the header of the rows in use
    QLineEdit* searchBox() const { return m_search; }

signals:
    void cellClicked(qint64 key, const QString& field); // the row is focused first; ticks stay as they are
    void cellDoubleClicked(qint64 key, const QString& field);
    void rowsContextMenu(const QPoint& globalPos);
    void loaded(); // a read finished
    void focusedKeyChanged(qint64 key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class GridModel;
    friend class GridView;
    friend class GridTable;
    friend class GridFooter;

    int columnIndex(const QString& name) const;
    bool composeView(const QString& sql, const SqlParams& params, GridSql::View* v, QString* error) const;
    void applyView(bool newStatement);
    void showKeys(quint64 gen, std::shared_ptr<const std::vector<qint64>> keys,
                  QList<struct GridGroup> groups, bool grouped, bool baseOrder);
    void requestSummaries();
    void requestBaseKeys();
    void requestPage(int page);
    void post(GridWorker* worker, const std::shared_ptr<std::atomic<quint64>>& token, quint64 gen,
              std::function<void(SqlConnection&)> run);
    std::vector<qint64> baseKeysNow() const;
    void adoptBaseKeys(std::shared_ptr<const std::vector<qint64>> keys);
    void showHeaderMenu(const QPoint& pos);
    void showFooterMenu(const QPoint& pos);
    void headerClicked(int logical);
    void sectionMoved(int logical, int oldVisual, int newVisual);
    void currentChanged();
    void restoreFocus();
    void useTree(bool tree);
    void setFocusedPosition(qint64 position);
    QString cellText(const GridColumn& c, const QVariant& v) const;
    int footerTextWidth(const GridColumn& c) const; // 0 without a summary
    void fitFooter();

    QList<GridColumn> m_columns; // logical order; the header keeps the visual order and widths
    QString m_keyField = QStringLiteral("Id");
    QString m_baseSql;
    SqlParams m_baseParams;
    QString m_method = QStringLiteral("BindcxGrid");
    bool m_bound = false;
    QString m_searchText;
    QString m_sortColumn;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    QString m_groupColumn;
    QHash<QString, Summary> m_summaries; // by column name, lower case
    QHash<QString, QString> m_summaryTexts;
    std::function<QColor(const QString&, const QVariant&)> m_foreground;

    bool m_tickAll = false; // true: every base key is ticked except those in m_tickSet
    QSet<qint64> m_tickSet;
    bool m_keepTicks = false;
    // With m_tickAll kept over a new reading: the keys listed before it, so that new rows come unticked.
    std::shared_ptr<const std::vector<qint64>> m_tickAllKeys;
    QSet<qint64> m_goneKeys;                               // forgotten until the next reading
    std::shared_ptr<const std::vector<qint64>> m_baseKeys; // loading order of the base statement
    int m_loadedCount = 0;

    qint64 m_focusKey = 0;
    QSet<QString> m_expandedGroups;
    bool m_movingSection = false;

    std::shared_ptr<std::atomic<quint64>> m_viewGen;
    std::shared_ptr<std::atomic<quint64>> m_summaryGen;
    std::shared_ptr<std::atomic<quint64>> m_baseGen;
    int m_pending = 0;

    GridModel* m_model = nullptr;
    GridTable* m_table = nullptr;
    GridView* m_tree = nullptr;
    QAbstractItemView* m_view = nullptr; // one of the two
    QStackedWidget* m_stack = nullptr;
    GridFooter* m_footer = nullptr;
    QLineEdit* m_search = nullptr;
    QTimer* m_searchDelay = nullptr;
    std::unique_ptr<GridWorker> m_rowsWorker;   // first rows, keys, pages: what the eye waits for
    std::unique_ptr<GridWorker> m_totalsWorker; // summaries and the base statement's keys
};
