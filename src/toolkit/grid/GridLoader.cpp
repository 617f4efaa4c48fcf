/*
 * Sends a grid's reads to background workers and brings the results back as signals on the GUI
 * thread. For the view, its pages, the base keys, the totals and single values, a read carries a
 * generation number of its kind. Raising that number makes earlier tasks stale, and it is compared
 * again at delivery, so late results vanish silently. Pages and single values join the current
 * number instead of raising it. Reads of all shown rows stand apart: each has a run object with
 * its own cancel flag. Guards held by the tasks keep the count of pending reads.
 */
#include "toolkit/grid/GridLoader.h"

#include "storage/Connection.h"
#include "toolkit/grid/DataGrid.h"
#include "toolkit/grid/GridWorker.h"

#include <QHash>
#include <QPointer>

#include <new>

namespace {

// Column 0 of the statement is the row's key and the fields follow, hence i + 1 below. Keys and
// rows are filled together, so the same index finds both.
GridPage readPageRows(SqlConnection::Cursor& cur, int fieldCount) {
    GridPage page;
    while (cur.next()) {
        page.keys << cur.integer(0);
        QVariantList row;
        row.reserve(fieldCount);
        for (int i = 0; i < fieldCount; ++i)
            row << cur.value(i + 1);
        page.rows << std::move(row);
    }
    return page;
}

// What a read that went wrong tells the cashier; empty when it ran, or was cancelled, which is no failure.
QString failureOf(SqlConnection& c, const std::function<void(SqlConnection&)>& read) {
    try {
        read(c);
        return {};
    } catch (const DbError& e) {
        // A statement stopped on purpose also arrives here as a DbError; only the connection knows
        // that it was cancelled.
        if (c.wasCancelled())
            return {};
        // The caller takes an empty text as success, so an error that brings no message must be
        // given one. The same holds for the last handler.
        return e.message().isEmpty() ? QStringLiteral("数据库没有说明原因。") : e.message();
    } catch (const std::bad_alloc&) {
        return QStringLiteral("内存不足，读不下这么多行。请缩小查询范围后重试。");
    } catch (const std::exception& e) {
        const QString what = QString::fromLocal8Bit(e.what());
        return what.isEmpty() ? QStringLiteral("未知错误。") : what;
    }
}

} // namespace

GridLoader::GridLoader(QObject* parent) : QObject(parent) {
    // The counters are shared, so a task still holding one can compare its number without touching
    // the loader. They start at 0, so the first next() returns 1.
    for (Token& t : m_gens)
        t = std::make_shared<std::atomic<quint64>>(0);
    m_rowsWorker = std::make_unique<GridWorker>();
    m_totalsWorker = std::make_unique<GridWorker>();
}

GridLoader::~GridLoader() {
    // The threads deliver into this object: stop them while it is still whole.
    for (Token& t : m_gens)
        t->fetch_add(1);
    // Runs do not look at the generation numbers; only their own flag stops them.
    for (GridRowsRun* run : std::as_const(m_runs))
        run->m_state->cancelled = true;
    // Guards released while the workers go still post calls to this object. Those calls are
    // discarded with it and never run, so no finished() or readDone comes from here on.
    m_rowsWorker.reset();
    m_totalsWorker.reset();
    m_sideWorker.reset();
}

// The settings are also kept here because the side worker may not exist yet; worker() hands them
// over when it makes it.
void GridLoader::setSettings(const ConnectionSettings& settings) {
    m_settings = settings;
    m_rowsWorker->setSettings(settings);
    m_totalsWorker->setSettings(settings);
    if (m_sideWorker)
        m_sideWorker->setSettings(settings);
}

// The view has a worker to itself, so base keys and totals do not hold up the rows on screen.
// Single values and full row reads share the side worker.
GridWorker* GridLoader::worker(Kind kind) {
    switch (kind) {
    case Kind::View:
        return m_rowsWorker.get();
    case Kind::Base:
    case Kind::Totals:
        return m_totalsWorker.get();
    case Kind::Value:
    case Kind::Rows:
        break;
    }
    // Made on first use, on the GUI thread. Even cancelling one of its kinds comes through here
    // and creates it.
    if (!m_sideWorker) {
        m_sideWorker = std::make_unique<GridWorker>();
        m_sideWorker->setSettings(m_settings);
    }
    return m_sideWorker.get();
}

// fetch_add returns the old number, so 3 becomes 4 and 4 is returned. The number is raised before
// sweep(), so that by then the checks of earlier tasks already answer true.
quint64 GridLoader::next(Kind kind) {
    const quint64 gen = m_gens[int(kind)]->fetch_add(1) + 1;
    worker(kind)->sweep();
    return gen;
}

// The pointer is moved into the task so that this call keeps no reference. The memory is freed on
// the worker only if the caller holds no other copy.
void GridLoader::discard(std::shared_ptr<void> leftovers) {
    // The totals worker, which the first screen does not wait for; never cancelled, nothing to wait for.
    m_totalsWorker->post(
        {{}, [leftovers = std::move(leftovers)](SqlConnection&) mutable { leftovers.reset(); }});
}

// Raising the number is enough: waiting tasks become stale and results already queued for delivery
// are ignored. Runs started by readRows are not stopped by this.
void GridLoader::cancel(Kind kind) {
    next(kind);
}

// A read counts from its posting until its guard's call has run on the GUI thread. Tasks from
// discard() carry no guard and do not count.
bool GridLoader::busy() const {
    for (const int n : m_pending)
        if (n > 0)
            return true;
    return false;
}

// The pointer is null but still runs its deleter when the last copy goes, whichever thread that is
// on. Call it on the GUI thread, since the count has no lock.
std::shared_ptr<void> GridLoader::doneGuard(Kind kind) {
    ++m_pending[int(kind)];
    // Run or dropped, the task tells the GUI thread it is gone, so that waiting for it can end.
    return std::shared_ptr<void>(nullptr, [this, kind](void*) {
        // Queued, so the count changes on the GUI thread alone, and after the results the task
        // posted earlier have been delivered.
        QMetaObject::invokeMethod(
            this,
            [this, kind] {
                // Lowered before the signal, so a slot that asks busy() sees this read as
                // finished.
                --m_pending[int(kind)];
                emit readDone(kind);
            },
            Qt::QueuedConnection);
    });
}

// Shared path of the reads that go by generation number. read runs on the worker and posts its own
// results; onFailure, when given, runs on the GUI thread just before readFailed.
void GridLoader::post(Kind kind, quint64 gen, std::function<void(SqlConnection&)> read,
                      std::function<void()> onFailure) {
    const Token token = m_gens[int(kind)];
    worker(kind)->post({[token, gen] { return token->load() != gen; },
                        [this, kind, token, gen, read = std::move(read), onFailure = std::move(onFailure),
                         done = doneGuard(kind)](SqlConnection& c) {
                            const QString message = failureOf(c, read);
                            if (message.isEmpty() || token->load() != gen)
                                return;
                            QMetaObject::invokeMethod(
                                this,
                                [this, kind, token, gen, message, onFailure] {
                                    // Checked again because a newer request may have come while
                                    // this call was queued.
                                    if (token->load() != gen)
                                        return;
                                    if (onFailure)
                                        onFailure();
                                    emit readFailed(kind, message);
                                },
                                Qt::QueuedConnection);
                        }});
}

// With firstPageFirst the first rows are delivered before the full key list is read. The way out
// for a short list reports no groups, so it goes with an ungrouped view.
void GridLoader::readView(const GridSql::View& v, const QStringList& fields, bool firstPageFirst) {
    const quint64 gen = next(Kind::View);
    const Token token = m_gens[int(Kind::View)];
    const bool grouped = !v.group.name.isEmpty();
    post(Kind::View, gen, [this, token, v, fields, gen, grouped, firstPageFirst](SqlConnection& c) {
        if (firstPageFirst) {
            SqlParams p;
            auto cur = c.select(GridSql::firstRows(v, fields, GridModel::PageSize, &p), p);
            GridPage page = readPageRows(cur, int(fields.size()));
            // A short first page is the whole list: no second read.
            GridKeys all;
            // Exactly PageSize rows may have more behind them, so only a smaller page counts as
            // complete.
            if (page.keys.size() < GridModel::PageSize)
                all = std::make_shared<const std::vector<qint64>>(page.keys.begin(), page.keys.end());
            QMetaObject::invokeMethod(
                this,
                [this, token, gen, all, page = std::move(page)] {
                    if (token->load() != gen)
                        return;
                    // A slot of this signal may start a newer reading, so the number is compared
                    // once more before the keys go out.
                    emit firstPageRead(gen, page);
                    if (all && token->load() == gen)
                        emit keysRead(gen, all, {}, false);
                },
                Qt::QueuedConnection);
            if (all)
                return;
        }
        // Grouped, the keys come in group order with their group's value, so one read gives both the
        // keys and the groups' counts.
        QList<GridGroup> groups;
        auto keys = std::make_shared<std::vector<qint64>>();
        SqlParams p;
        auto cur = c.select(grouped ? GridSql::groupedKeys(v, &p) : GridSql::shownKeys(v, &p), p);
        while (cur.next()) {
            // Keys 7, 9, 4 with values A, A, B give group A starting at 0 with count 2 and group B
            // starting at 2 with count 1. The start is the list's size before the key is added.
            // Nullness is compared separately because a null and an empty text can compare equal.
            if (grouped) {
                const QVariant value = cur.value(1);
                if (groups.isEmpty() || groups.last().value.isNull() != value.isNull() ||
                    groups.last().value != value)
                    groups << GridGroup{value, qint64(keys->size()), 0};
                ++groups.last().count;
            }
            keys->push_back(cur.integer(0));
        }
        QMetaObject::invokeMethod(
            this,
            [this, token, gen, grouped, keys = GridKeys(std::move(keys)), groups = std::move(groups)] {
                if (token->load() == gen)
                    emit keysRead(gen, keys, groups, grouped);
            },
            Qt::QueuedConnection);
    });
}

// Takes the number of the view reading its keys came from. Pages therefore do not replace one
// another, but a new readView makes them all stale. A failure emits pageFailed as well as
// readFailed.
void GridLoader::readPage(quint64 gen, const GridSql::View& v, const QStringList& fields, int page,
                          const QList<qint64>& keys) {
    const Token token = m_gens[int(Kind::View)];
    post(
        Kind::View, gen,
        [this, token, v, fields, keys, gen, page](SqlConnection& c) {
            SqlParams p;
            auto cur = c.select(GridSql::rowsByKey(v, fields, keys, &p), p);
            const GridPage got = readPageRows(cur, int(fields.size()));
            // The rows are put back in the order asked for. Asked for 5, 8, 3 and given 3, 5, the
            // page becomes row 1, an empty row, row 0, so positions still match the key list.
            QHash<qint64, int> at;
            at.reserve(got.keys.size());
            for (int i = 0; i < got.keys.size(); ++i)
                at.insert(got.keys[i], i);
            GridPage ordered;
            ordered.keys = keys;
            for (const qint64 k : keys) {
                const int i = at.value(k, -1);
                // A row deleted since the keys were read keeps its place, empty, until the next read.
                ordered.rows << (i >= 0 ? got.rows[i] : QVariantList());
            }
            QMetaObject::invokeMethod(
                this,
                [this, token, gen, page, ordered = std::move(ordered)] {
                    if (token->load() == gen)
                        emit pageRead(gen, page, ordered);
                },
                Qt::QueuedConnection);
        },
        [this, gen, page] { emit pageFailed(gen, page); });
}

// Shares a worker with the totals but has its own number, so neither replaces the other. The
// signal carries no number; the check before it is what keeps old keys out.
void GridLoader::readBaseKeys(const GridSql::View& v) {
    const quint64 gen = next(Kind::Base);
    const Token token = m_gens[int(Kind::Base)];
    post(Kind::Base, gen, [this, token, v, gen](SqlConnection& c) {
        auto keys = std::make_shared<std::vector<qint64>>();
        SqlParams p;
        auto cur = c.select(GridSql::baseKeys(v, &p), p);
        while (cur.next())
            keys->push_back(cur.integer(0));
        QMetaObject::invokeMethod(
            this,
            [this, token, gen, keys = GridKeys(std::move(keys))] {
                if (token->load() == gen)
                    emit baseKeysRead(keys);
            },
            Qt::QueuedConnection);
    });
}

// The totals come as one row, passed on in the order of its columns. No row gives an empty list.
void GridLoader::readTotals(const GridSql::View& v, const QList<GridSql::Total>& totals) {
    const quint64 gen = next(Kind::Totals);
    const Token token = m_gens[int(Kind::Totals)];
    post(Kind::Totals, gen, [this, token, v, totals, gen](SqlConnection& c) {
        SqlParams p;
        auto cur = c.select(GridSql::totals(v, totals, &p), p);
        QVariantList values;
        if (cur.next())
            for (int i = 0; i < cur.columnCount(); ++i)
                values << cur.value(i);
        QMetaObject::invokeMethod(
            this,
            [this, token, gen, values = std::move(values)] {
                if (token->load() == gen)
                    emit totalsRead(values);
            },
            Qt::QueuedConnection);
    });
}

void GridLoader::readValue(const GridSql::View& v, const QString& field, qint64 key, QObject* context,
                           std::function<void(const QVariant&)> done) {
    // Answered exactly once: by the read, or else when its task is gone (dropped, cancelled or failed).
    struct Answer {
        QPointer<QObject> context;
        std::function<void(const QVariant&)> done;
        bool given = false;
        void give(const QVariant& value) {
            if (given)
                return;
            // Set before done runs, since done may pump events and so reach the queued fallback.
            given = true;
            if (context)
                done(value);
        }
    };
    auto answer = std::make_shared<Answer>(Answer{context, std::move(done)});
    // Released with the task, so its call is queued behind the value the read posted and then
    // finds the answer given. An invalid QVariant means nothing was read; an empty text means the
    // field is null or the row is gone.
    auto fallback = std::shared_ptr<void>(nullptr, [this, answer](void*) {
        QMetaObject::invokeMethod(
            this, [answer] { answer->give(QVariant()); }, Qt::QueuedConnection);
    });
    // The number is read, not raised, so several value reads can wait side by side.
    const quint64 gen = m_gens[int(Kind::Value)]->load();
    post(Kind::Value, gen, [this, v, field, key, answer, fallback](SqlConnection& c) {
        SqlParams p;
        auto cur = c.select(GridSql::valueByKey(v, field, key, &p), p);
        // A row gone since is an empty value, not a failure.
        const QVariant value = cur.next() && !cur.isNull(0) ? cur.value(0) : QVariant(QString());
        QMetaObject::invokeMethod(
            this, [answer, value] { answer->give(value); }, Qt::QueuedConnection);
    });
}

// Posted directly rather than through post(): a run is stopped by its own flag, and its error goes
// to finished() instead of readFailed.
GridRowsRun* GridLoader::readRows(const GridSql::View& v, const QStringList& fields,
                                  const QList<bool>& amounts, std::function<bool(const QVariantList&)> row,
                                  std::function<bool()> finish) {
    auto* run = new GridRowsRun(this);
    m_runs.insert(run);
    // A run deleted early leaves the set, so the queued end does not touch a dead pointer.
    connect(run, &QObject::destroyed, this, [this, run] { m_runs.remove(run); });
    // The task holds this shared state, not the run, which may be gone while rows are still being
    // read.
    const auto state = run->m_state;
    // Ends the run on the GUI thread, also when its task was dropped without running.
    auto error = std::make_shared<QString>();
    // Stays false unless the read gets to its end, so a dropped task finishes with false and no
    // error text.
    auto ok = std::make_shared<bool>(false);
    auto end = std::shared_ptr<void>(nullptr, [this, run, error, ok](void*) {
        QMetaObject::invokeMethod(
            this,
            [this, run, error, ok] {
                if (!m_runs.contains(run))
                    return;
                m_runs.remove(run);
                // Slots must not delete the run themselves: the pointer is used again right after
                // the signal.
                emit run->finished(*ok, *error);
                run->deleteLater();
            },
            Qt::QueuedConnection);
    });
    worker(Kind::Rows)
        ->post({[state] { return state->cancelled.load(); },
                [v, fields, amounts, row = std::move(row), finish = std::move(finish), state, error, ok, end,
                 done = doneGuard(Kind::Rows)](SqlConnection& c) {
                    *error = failureOf(c, [&](SqlConnection& c) {
                        // Unbound or without a column to show, there is no row to read, and that is well.
                        if (fields.isEmpty()) {
                            *ok = !finish || finish();
                            return;
                        }
                        SqlParams p;
                        auto cur = c.select(GridSql::shownRows(v, fields, &p), p);
                        QVariantList cells;
                        while (cur.next()) {
                            // A copy that row kept is unaffected, as Qt lists are copied on write.
                            cells.clear();
                            for (int i = 0; i < fields.size(); ++i) {
                                QVariant value = cur.value(i);
                                // 12.5 becomes "12.50"; amounts that are not doubles pass
                                // unchanged. A position beyond the end of amounts counts as false.
                                if (amounts.value(i) && value.typeId() == QMetaType::Double)
                                    value = QString::number(value.toDouble(), 'f', 2);
                                cells << std::move(value);
                            }
                            // Stopping here leaves the result false with no error. An exception
                            // thrown by row or finish is caught by failureOf and becomes the run's
                            // error text.
                            if (state->cancelled || !row(cells))
                                return;
                            // Counted after row accepts it: if the third row is refused, rows()
                            // stays at 2.
                            ++state->rows;
                        }
                        *ok = !state->cancelled && (!finish || finish());
                    });
                }});
    return run;
}

GridRowsRun::GridRowsRun(QObject* parent) : QObject(parent), m_state(std::make_shared<State>()) {}

// Only raises the flag, which the task's check and the row loop read. finished() comes later
// through the event loop, never from inside this call.
void GridRowsRun::cancel() {
    m_state->cancelled = true;
}

qint64 GridRowsRun::rows() const {
    return m_state->rows.load();
}
