#pragma once

#include "storage/Database.h"
#include "toolkit/grid/GridSummary.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QPointer>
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
class GridLoader;
class GridMessageLine;
struct GridGroup;
struct GridPage;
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

// A read of every row the grid shows, on a worker thread of its own (DataGrid::readShownRows). It
// deletes itself after finished().
class GridRowsRun : public QObject {
    Q_OBJECT
public:
    void cancel();       // also stops the read inside the engine; finished() follows with ok false
    qint64 rows() const; // rows given so far; any thread

signals:
    // ok: every row was given and the finishing step said yes. readError: the engine's message when
    // the read failed; empty when cancelled, stopped by the row step or refused by the finishing step.
    void finished(bool ok, const QString& readError);

private:
    friend class GridLoader;
    explicit GridRowsRun(QObject* parent);
    struct State {
        std::atomic<bool> cancelled{false};
        std::atomic<qint64> rows{0};
    };
    std::shared_ptr<State> m_state;
};

// A grid over one select statement that stays quick at a million rows: search, order, grouping,
// counts and summaries are composed in SQL around the statement (GridSql) and run on worker threads,
// each with a read connection of its own (GridLoader); rows are read a page at a time as they come into
// view and a bounded number of pages is kept (GridModel). The GUI thread never reads, and a newer
// request (a keystroke in the search box) stops the read it replaces. A read that fails is told once in
// the grid's message line, "读取失败：" and the engine's message, with 重试 beside it; a page that failed
// says 读取失败 in its cells until the rows are read again.
class DataGrid : public QWidget {
    Q_OBJECT
public:
    explicit DataGrid(QWidget* parent = nullptr); // objectName() is the view name, e.g. "tvList"
    ~DataGrid() override;

    void setColumns(const QList<GridColumn>& columns);
    QList<GridColumn> columns() const; // current order, widths, visibility, captions
    void setColumnCaption(const QString& name, const QString& caption);
    void setKeyField(const QString& field); // integer key, e.g. "Id"
    // On a server, an indexed expression that matches every row a search of the shown columns can
    // match (see GridSql::View::serverSearchIndex); our own text, never typed by a user.
    void setServerSearchIndex(const QString& expression, const QStringList& columns) {
        m_serverSearchIndex = expression;
        m_serverSearchColumns = columns;
    }

    // The base statement: one select with its values bound. Clears the ticks (unless keepTicksOnRead);
    // keeps search text, sort, grouping, summaries and, when its key is still listed, the focused row.
    // Names that cannot be columns are shown under methodName (false). A statement that fails to read
    // is told in the message line and leaves the grid showing what it showed.
    bool bind(const QString& baseSql, const SqlParams& params = {},
              const QString& methodName = QStringLiteral("BindcxGrid"));
    void reload(); // the same statement again; what 重试 does
    // Ticks survive reading the rows again: rows still listed stay ticked, rows that are gone are not,
    // and rows new to the list come unticked, also after 全选.
    void setKeepTicksOnRead(bool keep) { m_keepTicks = keep; }
    void clearRows();          // shows nothing until the next bind
    qint64 focusedKey() const; // 0 when no row is focused
    // A field of the focused row, from the rows at hand; a field no column shows is read on a worker,
    // which the synchronous form waits for (without user input meanwhile). done runs on the GUI thread,
    // at once when the value is at hand, and not at all once context is gone.
    QString focusedValue(const QString& field);
    void requestFocusedValue(const QString& field, QObject* context,
                             std::function<void(const QString&)> done);
    int rowCount() const;    // rows the view shows (after the search)
    int loadedCount() const; // rows of the base statement

    // Ticks are a set of keys, or all keys but a set, so that ticking a million rows costs nothing.
    bool isTicked(qint64 key) const;
    void setTicked(qint64 key, bool ticked);
    void tickAll(); // every row of the base statement, also rows the search box hides
    void invertTicks();
    void clearTicks();
    void forgetKeys(const QSet<qint64>& keys); // rows that no longer exist: no tick, no focus
    // In the base statement's order, from its keys in memory. Right after bind they may still be on
    // their way: the synchronous form then waits for them (without user input meanwhile), the other
    // calls done once they are there (at once when they are), unless context is gone. Empty when they
    // could not be read.
    QList<qint64> tickedKeys();
    // The ticks as they stand, without listing them: `listed` holds every key of the base statement in
    // its order (null when it could not be read); ticked are the listed keys in `set`, or with `allBut`
    // every listed key except those in `set`. Waits for the keys as tickedKeys does.
    using Keys = std::shared_ptr<const std::vector<qint64>>;
    struct Ticks {
        Keys listed;
        bool allBut = false;
        QSet<qint64> set;
    };
    Ticks ticks();
    void requestTickedKeys(QObject* context, std::function<void(const QList<qint64>&)> done);
    int tickedCount() const; // from memory: with every row ticked, exact once the keys are read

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

    // Order, widths, visibility, sort, grouping and summaries, through IniFile: a key whose value is
    // unchanged is not written again, and lines the grid does not know stay as they are.
    bool saveLayout(const QString& iniFile) const;
    // A missing file changes nothing (false); damaged or foreign entries are skipped one by one.
    bool restoreLayout(const QString& iniFile);

    // Every row the view shows (search, order and grouping applied, groups expanded), the visible
    // columns in their order, stepped on a worker thread with a read connection of its own so that no
    // list is held in memory and the GUI thread stays free for a progress display and its 取消. row runs
    // on that thread, once a row (false stops); then finish, on that thread too, when every row was
    // given. Neither may touch a widget. The run belongs to the grid: a grid destroyed cancels it.
    GridRowsRun* readShownRows(std::function<bool(const QVariantList& cells)> row,
                               std::function<bool()> finish = {}) const;
    // The same, waited for (without user input meanwhile). True when every row was given; false on
    // failure (error set) or when row() said stop.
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
    void readFailed(const QString& message); // as the message line shows it, once until the next reading

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class GridModel;
    friend class GridView;
    friend class GridTable;
    friend class GridFooter;
    int columnIndex(const QString& name) const;
    // server: composed for the server's dialect; m_onServer for the statement bound.
    bool composeView(const QString& sql, const SqlParams& params, bool server, GridSql::View* v,
                     QString* error) const;
    // composed: the view bind has just composed, so that the first read leaves without composing again.
    void applyView(bool newStatement, std::unique_ptr<GridSql::View> composed = {});
    void showFirstPage(quint64 gen, const GridPage& page);
    void showKeys(quint64 gen, const Keys& keys, const QList<GridGroup>& groups, bool grouped);
    void requestSummaries();
    void showTotals(const QVariantList& values);
    void requestBaseKeys();
    bool baseKeysOnTheirWay() const;
    void adoptBaseKeys(Keys keys);
    QList<qint64> tickedFromMemory() const;
    void answerTickWaiters();
    void requestPage(int page);
    void showFailure(const QString& message);
    void clearFailure();
    // Pumps events (no user input) until done() or the time is up; false when it is up.
    static bool waitUntil(const std::function<bool()>& done, int msecs);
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
    QString m_serverSearchIndex;
    QStringList m_serverSearchColumns;
    QString m_baseSql;
    SqlParams m_baseParams;
    QString m_method = QStringLiteral("BindcxGrid");
    bool m_bound = false;
    bool m_onServer = false; // the engine the bound statement is read from
    QString m_searchText;
    QString m_sortColumn;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    QString m_groupColumn;
    QHash<QString, Summary> m_summaries; // by column name, lower case
    QHash<QString, QString> m_summaryTexts;
    struct TotalItem {
        QString name;
        Summary summary;
        bool amount;
        int first; // its first value in the totals read
    };
    QList<TotalItem> m_totalItems; // of the totals being read
    std::function<QColor(const QString&, const QVariant&)> m_foreground;

    bool m_tickAll = false; // true: every base key is ticked except those in m_tickSet
    QSet<qint64> m_tickSet;
    bool m_keepTicks = false;
    // With m_tickAll kept over a new reading: the keys listed before it, so that new rows come unticked.
    Keys m_tickAllKeys;
    QSet<qint64> m_goneKeys; // forgotten until the next reading
    Keys m_baseKeys;         // loading order of the base statement
    int m_loadedCount = 0;
    struct TickWaiter {
        QPointer<QObject> context;
        std::function<void(const QList<qint64>&)> done;
    };
    QList<TickWaiter> m_tickWaiters;

    // The view last asked for, and the one whose rows the model shows: pages are read by its statement,
    // which a failed new statement leaves in place.
    std::unique_ptr<GridSql::View> m_askedView;
    std::unique_ptr<GridSql::View> m_shownView;
    bool m_askedBaseOrder = false; // the asked view's keys are the base keys, in their order
    QString m_failure;             // told in the message line; empty when none

    qint64 m_focusKey = 0;
    QSet<QString> m_expandedGroups;
    bool m_movingSection = false;

    GridModel* m_model = nullptr;
    GridTable* m_table = nullptr;
    GridView* m_tree = nullptr;
    QAbstractItemView* m_view = nullptr; // one of the two
    QStackedWidget* m_stack = nullptr;
    GridFooter* m_footer = nullptr;
    GridMessageLine* m_messageLine = nullptr;
    QLineEdit* m_search = nullptr;
    QTimer* m_searchDelay = nullptr;
    std::unique_ptr<GridLoader> m_loader;
};
