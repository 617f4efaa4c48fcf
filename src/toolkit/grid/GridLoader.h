#pragma once

#include "storage/Database.h"
#include "toolkit/grid/GridModel.h"
#include "toolkit/grid/GridSql.h"

#include <QObject>
#include <QSet>
#include <QVariant>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class GridRowsRun;
class GridWorker;
class SqlConnection;

using GridKeys = std::shared_ptr<const std::vector<qint64>>;

// Every read the grid makes, each on a worker thread with a read connection of its own, so that the
// GUI thread never waits on the database: the rows worker reads what the eye waits for (the shown
// rows and their pages), the totals worker the base statement's keys and the totals, and a third one,
// made when first needed, single values and every shown row for an export.
//
// Each kind of read has a generation: a newer request of the kind cancels the older one, which is
// dropped from its queue or stopped inside the engine, and only the newest one's result is delivered.
// Results and failures arrive on the GUI thread as signals. Nothing thrown in a read leaves its worker:
// a failure that is not a cancel is told once through readFailed().
class GridLoader : public QObject {
    Q_OBJECT
public:
    enum class Kind { View, Base, Totals, Value, Rows };

    explicit GridLoader(QObject* parent = nullptr);
    ~GridLoader() override; // stops every read and waits for the threads

    void setSettings(const ConnectionSettings& settings);

    // The rows the view shows. Unsorted and ungrouped (firstPageFirst) the first page is read and shown
    // before every key is known. A newer view also cancels the pages of this one.
    void readView(const GridSql::View& v, const QStringList& fields, bool firstPageFirst);
    quint64 viewGeneration() const { return m_gens[int(Kind::View)]->load(); }
    // One page of the rows of view generation gen, in the order of keys.
    void readPage(quint64 gen, const GridSql::View& v, const QStringList& fields, int page,
                  const QList<qint64>& keys);
    void readBaseKeys(const GridSql::View& v);
    void readTotals(const GridSql::View& v, const QList<GridSql::Total>& totals);
    // One field of one row. done runs once on the GUI thread unless context is gone first: with the value,
    // or with an invalid one when the read failed or was cancelled.
    void readValue(const GridSql::View& v, const QString& field, qint64 key, QObject* context,
                   std::function<void(const QVariant&)> done);
    // Every shown row: see DataGrid::readShownRows. Amount fields read as numbers come as text with two
    // decimals, as the grid shows them.
    GridRowsRun* readRows(const GridSql::View& v, const QStringList& fields, const QList<bool>& amounts,
                          std::function<bool(const QVariantList&)> row, std::function<bool()> finish);

    // Frees on a worker what the grid no longer shows: a full page cache is a hundred thousand values,
    // milliseconds of the GUI thread while the new rows wait to be shown.
    void discard(std::shared_ptr<void> leftovers);

    void cancel(Kind kind);
    bool reading(Kind kind) const { return m_pending[int(kind)] > 0; } // queued, running or being delivered
    bool busy() const;

signals:
    void firstPageRead(quint64 gen, const GridPage& page);
    void keysRead(quint64 gen, const GridKeys& keys, const QList<GridGroup>& groups, bool grouped);
    void pageRead(quint64 gen, int page, const GridPage& rows);
    void pageFailed(quint64 gen, int page);
    void baseKeysRead(const GridKeys& keys);
    void totalsRead(const QVariantList& values);
    void readFailed(GridLoader::Kind kind, const QString& message);
    void readDone(GridLoader::Kind kind); // a read of this kind ended, delivered, failed or dropped

private:
    using Token = std::shared_ptr<std::atomic<quint64>>;
    GridWorker* worker(Kind kind);
    quint64 next(Kind kind);
    // Runs read on kind's worker while gen is the kind's newest generation. A failure is delivered to
    // onFailure (if given) and readFailed on the GUI thread, when it still matters by then.
    void post(Kind kind, quint64 gen, std::function<void(SqlConnection&)> read,
              std::function<void()> onFailure = {});
    std::shared_ptr<void> doneGuard(Kind kind);

    static constexpr int KindCount = 5;
    std::array<Token, KindCount> m_gens;
    std::array<int, KindCount> m_pending{};
    ConnectionSettings m_settings;
    QSet<GridRowsRun*> m_runs;
    std::unique_ptr<GridWorker> m_rowsWorker;
    std::unique_ptr<GridWorker> m_totalsWorker;
    std::unique_ptr<GridWorker> m_sideWorker;
};
