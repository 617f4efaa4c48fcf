#include "toolkit/grid/DataGrid.h"

#include "storage/MessageBoxes.h"
#include "storage/Connection.h"
#include "toolkit/grid/GridModel.h"
#include "toolkit/grid/GridParts.h"
#include "toolkit/grid/GridSql.h"
#include "toolkit/grid/GridWorker.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSaveFile>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kSearchDelayMs = 200;
constexpr int kTickColumnWidth = 32;

GridSql::FieldKind fieldKind(GridColumn::Kind k) {
    switch (k) {
    case GridColumn::Kind::Amount:
        return GridSql::FieldKind::Amount;
    case GridColumn::Kind::Integer:
        return GridSql::FieldKind::Integer;
    case GridColumn::Kind::Text:
        break;
    }
    return GridSql::FieldKind::Text;
}

QString formatFen(qint64 fen) {
    const bool negative = fen < 0;
    const quint64 a = negative ? quint64(-(fen + 1)) + 1 : quint64(fen);
    return (negative ? QStringLiteral("-") : QString()) + QString::number(a / 100) + u'.' +
           QString::number(a % 100).rightJustified(2, u'0');
}

// Rounded half away from zero, as the receipt rounds amounts.
qint64 divideRounded(qint64 a, qint64 b) {
    return a >= 0 ? (a + b / 2) / b : -((-a + b / 2) / b);
}

const char* summaryKey(Summary s) {
    switch (s) {
    case Summary::Sum:
        return "Sum";
    case Summary::Min:
        return "Min";
    case Summary::Max:
        return "Max";
    case Summary::Count:
        return "Count";
    case Summary::Average:
        return "Average";
    case Summary::None:
        break;
    }
    return "None";
}

QString summaryCaption(Summary s) {
    switch (s) {
    case Summary::Sum:
        return QStringLiteral("合计");
    case Summary::Min:
        return QStringLiteral("最小值");
    case Summary::Max:
        return QStringLiteral("最大值");
    case Summary::Count:
        return QStringLiteral("计数");
    case Summary::Average:
        return QStringLiteral("平均值");
    case Summary::None:
        break;
    }
    return QStringLiteral("无");
}

bool numeric(const GridColumn& c) {
    return c.kind != GridColumn::Kind::Text;
}

GridPage readPage(SqlConnection::Cursor& cur, int fieldCount) {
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

// The value a group row stands for, as the set of open groups remembers it across reads.
QString groupId(const QVariant& v) {
    return v.isNull() ? QStringLiteral("\x01null") : v.toString();
}

} // namespace

DataGrid::DataGrid(QWidget* parent)
    : QWidget(parent), m_viewGen(std::make_shared<std::atomic<quint64>>(0)),
      m_summaryGen(std::make_shared<std::atomic<quint64>>(0)),
      m_baseGen(std::make_shared<std::atomic<quint64>>(0)) {
    m_model = new GridModel(this);
    // Flat rows in a table view, which keeps nothing per row, so a million rows cost nothing to lay
    // out; grouped rows in a tree view.
    m_table = new GridTable(this);
    m_tree = new GridView(this);
    m_stack = new QStackedWidget(this);
    m_stack->addWidget(m_table);
    m_stack->addWidget(m_tree);
    m_view = m_table;
    m_table->setModel(m_model);
    m_footer = new GridFooter(this);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("edtSearch"));
    m_search->setPlaceholderText(QStringLiteral("从上面显示的数据中查找..."));
    m_search->setAccessibleName(QStringLiteral("查找"));
    m_search->setClearButtonEnabled(true);
    m_search->installEventFilter(this);
    m_search->setMinimumHeight(GridRowHeight);
    m_searchDelay = new QTimer(this);
    m_searchDelay->setSingleShot(true);
    m_searchDelay->setInterval(kSearchDelayMs);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_stack, 1);
    layout->addWidget(m_footer);
    layout->addSpacing(4);
    layout->addWidget(m_search);

    m_rowsWorker = std::make_unique<GridWorker>();
    m_totalsWorker = std::make_unique<GridWorker>();

    connect(m_search, &QLineEdit::textChanged, m_searchDelay, qOverload<>(&QTimer::start));
    connect(m_searchDelay, &QTimer::timeout, this, [this] {
        if (m_search->text() == m_searchText)
            return;
        m_searchText = m_search->text();
        applyView(false);
        requestSummaries();
    });
    for (QAbstractItemView* v :
         {static_cast<QAbstractItemView*>(m_table), static_cast<QAbstractItemView*>(m_tree)}) {
        QHeaderView* h = v == m_table ? m_table->horizontalHeader() : m_tree->header();
        connect(h, &QHeaderView::customContextMenuRequested, this, &DataGrid::showHeaderMenu);
        connect(h, &QHeaderView::sectionClicked, this, &DataGrid::headerClicked);
        connect(h, &QHeaderView::sectionMoved, this, &DataGrid::sectionMoved);
        connect(h, &QHeaderView::sectionResized, m_footer, qOverload<>(&QWidget::update));
        connect(h, &QHeaderView::geometriesChanged, m_footer, qOverload<>(&QWidget::update));
        connect(v->horizontalScrollBar(), &QScrollBar::valueChanged, m_footer, qOverload<>(&QWidget::update));
        connect(v, &QAbstractItemView::clicked, this, [this](const QModelIndex& i) {
            const qint64 pos = m_model->positionOf(i);
            if (pos < 0)
                return;
            const GridColumn& c = m_columns[i.column()];
            emit cellClicked(m_model->keyAt(pos), c.field.isEmpty() ? c.name : c.field);
        });
        connect(v, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& i) {
            const qint64 pos = m_model->positionOf(i);
            if (pos < 0)
                return;
            const GridColumn& c = m_columns[i.column()];
            emit cellDoubleClicked(m_model->keyAt(pos), c.field.isEmpty() ? c.name : c.field);
        });
    }
    connect(m_table->selectionModel(), &QItemSelectionModel::currentChanged, this, &DataGrid::currentChanged);
    connect(m_tree, &QTreeView::expanded, this, [this](const QModelIndex& i) {
        if (m_model->grouped() && !i.parent().isValid() && i.row() < m_model->groups().size())
            m_expandedGroups.insert(groupId(m_model->groups()[i.row()].value));
    });
    connect(m_tree, &QTreeView::collapsed, this, [this](const QModelIndex& i) {
        if (m_model->grouped() && !i.parent().isValid() && i.row() < m_model->groups().size())
            m_expandedGroups.remove(groupId(m_model->groups()[i.row()].value));
    });
}

DataGrid::~DataGrid() {
    // Worker threads deliver into this object: stop them while it is still whole.
    m_viewGen->fetch_add(1);
    m_summaryGen->fetch_add(1);
    m_baseGen->fetch_add(1);
    m_rowsWorker.reset();
    m_totalsWorker.reset();
    // The view asks the model, which reads this object's members, while QWidget's destructor hides it.
    delete m_stack;
    m_view = nullptr;
}

bool DataGrid::eventFilter(QObject* watched, QEvent* event) {
    // Arrow and page keys in the search box move through the rows, as the cashier looks at the matches.
    if (watched == m_search && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Down || key == Qt::Key_Up || key == Qt::Key_PageDown || key == Qt::Key_PageUp) {
            QCoreApplication::sendEvent(m_view, event);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QAbstractItemView* DataGrid::view() const {
    return m_view;
}

QHeaderView* DataGrid::header() const {
    return m_view == m_tree ? m_tree->header() : m_table->horizontalHeader();
}

void DataGrid::useTree(bool tree) {
    if ((m_view == m_tree) == tree)
        return;
    // The header's state (order, widths, hidden columns) belongs to the view: carry it over.
    const QHeaderView* from = header();
    struct Section {
        int logical;
        int size;
        bool hidden;
    };
    QList<Section> sections;
    for (int v = 0; v < from->count(); ++v) {
        const int logical = from->logicalIndex(v);
        const bool hidden = from->isSectionHidden(logical);
        sections << Section{logical, hidden ? m_columns.value(logical).width : from->sectionSize(logical),
                            hidden};
    }
    // The table keeps the model throughout (hidden, it costs nothing and callers holding it still
    // reach the model); the tree has it only while it shows groups.
    if (tree) {
        m_tree->setModel(m_model);
        connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
                &DataGrid::currentChanged);
        m_view = m_tree;
    } else {
        QItemSelectionModel* selection = m_tree->selectionModel();
        m_tree->setModel(nullptr);
        delete selection;
        m_view = m_table;
    }
    QHeaderView* to = header();
    m_movingSection = true;
    for (int v = 0; v < sections.size(); ++v) {
        const Section& s = sections[v];
        if (to->visualIndex(s.logical) != v)
            to->moveSection(to->visualIndex(s.logical), v);
        if (m_columns.value(s.logical).check) {
            to->setSectionResizeMode(s.logical, QHeaderView::Fixed);
            to->resizeSection(s.logical, kTickColumnWidth);
        } else {
            to->setSectionResizeMode(s.logical, QHeaderView::Interactive);
            to->resizeSection(s.logical, s.size);
        }
        to->setSectionHidden(s.logical, s.hidden);
    }
    m_movingSection = false;
    to->setSortIndicator(columnIndex(m_sortColumn), m_sortOrder);
    m_stack->setCurrentWidget(m_view);
    m_footer->update();
}

int DataGrid::columnIndex(const QString& name) const {
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void DataGrid::setColumns(const QList<GridColumn>& columns) {
    m_columns = columns;
    m_model->columnsChanged();
    QHeaderView* header = this->header();
    for (int i = 0; i < m_columns.size(); ++i) {
        const GridColumn& c = m_columns[i];
        header->setSectionHidden(i, !c.visible);
        if (c.check) {
            header->setSectionResizeMode(i, QHeaderView::Fixed);
            header->resizeSection(i, kTickColumnWidth);
        } else {
            header->setSectionResizeMode(i, QHeaderView::Interactive);
            header->resizeSection(i, c.width);
        }
    }
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].check && header->visualIndex(i) != 0) {
            m_movingSection = true;
            header->moveSection(header->visualIndex(i), 0);
            m_movingSection = false;
        }
    if (columnIndex(m_sortColumn) < 0)
        m_sortColumn.clear();
    header->setSortIndicator(columnIndex(m_sortColumn), m_sortOrder);
    if (columnIndex(m_groupColumn) < 0)
        m_groupColumn.clear();
    m_footer->update();
    if (m_bound) {
        applyView(false);
        requestSummaries();
    }
}

QList<GridColumn> DataGrid::columns() const {
    QList<GridColumn> out;
    const QHeaderView* header = this->header();
    for (int v = 0; v < header->count(); ++v) {
        const int logical = header->logicalIndex(v);
        if (logical < 0 || logical >= m_columns.size())
            continue;
        GridColumn c = m_columns[logical];
        c.visible = !header->isSectionHidden(logical);
        if (c.visible)
            c.width = header->sectionSize(logical);
        out << c;
    }
    return out;
}

void DataGrid::setColumnCaption(const QString& name, const QString& caption) {
    const int i = columnIndex(name);
    if (i < 0)
        return;
    m_columns[i].caption = caption;
    emit m_model->headerDataChanged(Qt::Horizontal, i, i);
}

void DataGrid::setKeyField(const QString& field) {
    m_keyField = field;
}

bool DataGrid::composeView(const QString& sql, const SqlParams& params, GridSql::View* v,
                           QString* error) const {
    if (!Db::isIdentifier(m_keyField)) {
        *error = QStringLiteral("无效的关键字段名：") + m_keyField;
        return false;
    }
    v->baseSql = sql;
    v->baseParams = params;
    v->key = m_keyField;
    const QHeaderView* header = this->header();
    for (int vi = 0; vi < header->count(); ++vi) {
        const int i = header->logicalIndex(vi);
        const GridColumn& c = m_columns[i];
        if (c.check || c.field.isEmpty())
            continue;
        if (!Db::isIdentifier(c.field)) {
            *error = QStringLiteral("无效的字段名：") + c.field;
            return false;
        }
        if (!header->isSectionHidden(i))
            v->searchFields << GridSql::Field{c.field, fieldKind(c.kind)};
    }
    v->searchText = m_searchText;
    const int s = columnIndex(m_sortColumn);
    if (s >= 0) {
        v->sort = GridSql::Field{m_columns[s].field, fieldKind(m_columns[s].kind)};
        v->descending = m_sortOrder == Qt::DescendingOrder;
    }
    const int g = columnIndex(m_groupColumn);
    if (g >= 0) {
        v->group = GridSql::Field{m_columns[g].field, fieldKind(m_columns[g].kind)};
        v->groupDescending = g == s && m_sortOrder == Qt::DescendingOrder;
    }
    return true;
}

bool DataGrid::bind(const QString& baseSql, const SqlParams& params, const QString& methodName) {
    m_method = methodName;
    GridSql::View v;
    QString error;
    if (!composeView(baseSql, params, &v, &error)) {
        ShowMethodError(methodName, error);
        return false;
    }
    // Prepared, not run: a wrong field or statement is found here, before anything shown is dropped.
    try {
        SqlParams p;
        const QString sql = GridSql::firstRows(v, m_model->fields(), 1, &p);
        Db::query(QStringLiteral("explain ") + sql, p);
    } catch (const DbError& e) {
        ShowMethodError(methodName, e.message());
        return false;
    }
    m_baseSql = baseSql;
    m_baseParams = params;
    m_bound = true;
    if (!m_keepTicks) {
        m_tickAll = false;
        m_tickSet.clear();
    } else if (m_tickAll) {
        // Without the keys listed so far, old rows cannot be told from new ones: tick nothing rather than
        // rows the cashier never ticked.
        m_tickAllKeys = m_baseKeys;
        if (!m_tickAllKeys) {
            m_tickAll = false;
            m_tickSet.clear();
        }
    }
    m_goneKeys.clear();
    m_baseKeys.reset();
    m_loadedCount = 0;
    const ConnectionSettings settings = CurrentConnectionSettings();
    m_rowsWorker->setSettings(settings);
    m_totalsWorker->setSettings(settings);
    m_view->viewport()->update();
    applyView(true);
    requestSummaries();
    return true;
}

void DataGrid::reload() {
    if (m_bound)
        bind(m_baseSql, m_baseParams, m_method);
}

void DataGrid::clearRows() {
    m_bound = false;
    const quint64 gen = ++*m_viewGen;
    ++*m_summaryGen;
    ++*m_baseGen;
    m_rowsWorker->sweep();
    m_totalsWorker->sweep();
    m_tickAll = false;
    m_tickSet.clear();
    m_tickAllKeys.reset();
    m_goneKeys.clear();
    m_baseKeys.reset();
    m_loadedCount = 0;
    m_summaryTexts.clear();
    useTree(false);
    m_model->clear(gen);
    m_footer->update();
    if (m_focusKey != 0) {
        m_focusKey = 0;
        emit focusedKeyChanged(0);
    }
}

void DataGrid::post(GridWorker* worker, const std::shared_ptr<std::atomic<quint64>>& token, quint64 gen,
                    std::function<void(SqlConnection&)> run) {
    ++m_pending;
    // Run or dropped, the task tells the GUI thread it is gone, so waitForIdle knows when all is done.
    auto done = std::shared_ptr<void>(nullptr, [this](void*) {
        QMetaObject::invokeMethod(
            this, [this] { --m_pending; }, Qt::QueuedConnection);
    });
    worker->post({[token, gen] { return token->load() != gen; },
                  [run = std::move(run), done](SqlConnection& c) { run(c); }});
}

void DataGrid::applyView(bool newStatement) {
    if (!m_bound)
        return;
    GridSql::View v;
    QString error;
    if (!composeView(m_baseSql, m_baseParams, &v, &error)) {
        ShowMethodError(m_method, error);
        return;
    }
    const quint64 gen = ++*m_viewGen;
    m_rowsWorker->sweep();
    const QStringList fields = m_model->fields();
    const bool grouped = !v.group.name.isEmpty();
    // Unsorted, the first page comes without reading the whole list; sorted or grouped, the whole
    // list is read for the first row anyway, so the keys come first and page 0 is read by key.
    const bool firstPageFirst = !grouped && v.sort.name.isEmpty();
    // Then the shown keys are the base statement's keys, in its order.
    const bool baseOrder = firstPageFirst && v.searchText.trimmed().isEmpty();
    const QString method = m_method;
    post(m_rowsWorker.get(), m_viewGen, gen,
         [this, v, fields, gen, grouped, firstPageFirst, baseOrder, method](SqlConnection& c) {
             try {
                 if (firstPageFirst) {
                     SqlParams p;
                     auto cur = c.select(GridSql::firstRows(v, fields, GridModel::PageSize, &p), p);
                     GridPage page = readPage(cur, int(fields.size()));
                     // A short first page is the whole list: no second read.
                     std::shared_ptr<const std::vector<qint64>> all;
                     if (page.keys.size() < GridModel::PageSize)
                         all =
                             std::make_shared<const std::vector<qint64>>(page.keys.begin(), page.keys.end());
                     QMetaObject::invokeMethod(
                         this,
                         [this, gen, all, baseOrder, page = std::move(page)]() mutable {
                             if (gen != *m_viewGen)
                                 return;
                             useTree(false);
                             m_model->showFirst(gen, std::move(page));
                             if (all)
                                 showKeys(gen, all, {}, false, baseOrder);
                             else
                                 restoreFocus();
                         },
                         Qt::QueuedConnection);
                     if (all)
                         return;
                 }
                 // Grouped, the keys come in group order with their group's value, so one read
                 // gives both the keys and the groups' counts.
                 QList<GridGroup> groups;
                 auto keys = std::make_shared<std::vector<qint64>>();
                 SqlParams p;
                 auto cur = c.select(grouped ? GridSql::groupedKeys(v, &p) : GridSql::shownKeys(v, &p), p);
                 while (cur.next()) {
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
                     [this, gen, grouped, baseOrder,
                      keys = std::shared_ptr<const std::vector<qint64>>(std::move(keys)),
                      groups = std::move(groups)]() mutable {
                         if (gen == *m_viewGen)
                             showKeys(gen, std::move(keys), std::move(groups), grouped, baseOrder);
                     },
                     Qt::QueuedConnection);
             } catch (const DbError& e) {
                 const bool cancelled = c.wasCancelled() || *m_viewGen != gen;
                 if (!cancelled)
                     QMetaObject::invokeMethod(
                         this, [method, msg = e.message()] { ShowMethodError(method, msg); },
                         Qt::QueuedConnection);
             }
         });
    if (newStatement && !baseOrder)
        requestBaseKeys();
}

void DataGrid::showKeys(quint64 gen, std::shared_ptr<const std::vector<qint64>> keys, QList<GridGroup> groups,
                        bool grouped, bool baseOrder) {
    if (baseOrder) {
        ++*m_baseGen; // a base read still running has nothing to add
        adoptBaseKeys(keys);
    }
    useTree(grouped);
    m_model->showAll(gen, std::move(keys), std::move(groups), grouped);
    if (grouped) {
        const auto& gs = m_model->groups();
        for (int g = 0; g < gs.size(); ++g)
            if (m_expandedGroups.contains(groupId(gs[g].value)))
                m_tree->setExpanded(m_model->index(g, 0), true);
    }
    restoreFocus();
    emit loaded();
}

void DataGrid::requestBaseKeys() {
    GridSql::View v;
    QString error;
    if (!composeView(m_baseSql, m_baseParams, &v, &error))
        return;
    const quint64 gen = ++*m_baseGen;
    m_totalsWorker->sweep();
    post(m_totalsWorker.get(), m_baseGen, gen, [this, v, gen](SqlConnection& c) {
        try {
            auto keys = std::make_shared<std::vector<qint64>>();
            SqlParams p;
            auto cur = c.select(GridSql::baseKeys(v, &p), p);
            while (cur.next())
                keys->push_back(cur.integer(0));
            QMetaObject::invokeMethod(
                this,
                [this, gen, keys = std::shared_ptr<const std::vector<qint64>>(std::move(keys))]() mutable {
                    if (gen != *m_baseGen)
                        return;
                    adoptBaseKeys(std::move(keys));
                    emit loaded();
                },
                Qt::QueuedConnection);
        } catch (const DbError&) {
            // The rows read shows the failure; the count stays as it was.
        }
    });
}

void DataGrid::requestPage(int page) {
    const auto keys = m_model->keys();
    const quint64 gen = m_model->shownGeneration();
    if (!keys || gen != *m_viewGen) {
        m_model->pageFailed(gen, page);
        return;
    }
    GridSql::View v;
    QString error;
    if (!composeView(m_baseSql, m_baseParams, &v, &error))
        return;
    const qint64 first = qint64(page) * GridModel::PageSize;
    const qint64 last = std::min<qint64>(qint64(keys->size()), first + GridModel::PageSize);
    QList<qint64> wanted;
    wanted.reserve(last - first);
    for (qint64 i = first; i < last; ++i)
        wanted << (*keys)[size_t(i)];
    const QStringList fields = m_model->fields();
    post(m_rowsWorker.get(), m_viewGen, gen, [this, v, fields, wanted, gen, page](SqlConnection& c) {
        try {
            SqlParams p;
            auto cur = c.select(GridSql::rowsByKey(v, fields, wanted, &p), p);
            const GridPage got = readPage(cur, int(fields.size()));
            QHash<qint64, int> at;
            at.reserve(got.keys.size());
            for (int i = 0; i < got.keys.size(); ++i)
                at.insert(got.keys[i], i);
            GridPage ordered;
            ordered.keys = wanted;
            for (const qint64 k : wanted) {
                const int i = at.value(k, -1);
                // A row deleted since the keys were read keeps its place, empty, until the next read.
                ordered.rows << (i >= 0 ? got.rows[i] : QVariantList());
            }
            QMetaObject::invokeMethod(
                this,
                [this, gen, page, ordered = std::move(ordered)]() mutable {
                    m_model->addPage(gen, page, std::move(ordered));
                },
                Qt::QueuedConnection);
        } catch (const DbError&) {
            QMetaObject::invokeMethod(
                this, [this, gen, page] { m_model->pageFailed(gen, page); }, Qt::QueuedConnection);
        }
    });
}

void DataGrid::requestSummaries() {
    const quint64 gen = ++*m_summaryGen;
    m_totalsWorker->sweep();
    m_summaryTexts.clear();
    m_footer->update();
    if (!m_bound)
        return;
    GridSql::View v;
    QString error;
    if (!composeView(m_baseSql, m_baseParams, &v, &error))
        return;
    struct Item {
        QString name;
        Summary summary;
        GridColumn::Kind kind;
        int first; // its first result column
    };
    QList<Item> items;
    QStringList exprs;
    for (const GridColumn& c : std::as_const(m_columns)) {
        const Summary s = summary(c.name);
        if (s == Summary::None || c.check || c.field.isEmpty() || !Db::isIdentifier(c.field))
            continue;
        const QString value = GridSql::orderValue(GridSql::Field{c.field, fieldKind(c.kind)});
        items << Item{c.name, s, c.kind, int(exprs.size())};
        switch (s) {
        case Summary::Count:
            exprs << QStringLiteral("count(*)");
            break;
        case Summary::Sum:
            exprs << QStringLiteral("sum(%1)").arg(value);
            break;
        case Summary::Min:
            exprs << QStringLiteral("min(%1)").arg(value);
            break;
        case Summary::Max:
            exprs << QStringLiteral("max(%1)").arg(value);
            break;
        case Summary::Average:
            exprs << QStringLiteral("sum(%1)").arg(value) << QStringLiteral("count(%1)").arg(value);
            break;
        case Summary::None:
            break;
        }
    }
    if (items.isEmpty())
        return;
    post(m_totalsWorker.get(), m_summaryGen, gen, [this, v, items, exprs, gen](SqlConnection& c) {
        try {
            SqlParams p;
            const QString sql = QStringLiteral("select ") + exprs.join(QStringLiteral(", ")) + u'\n' +
                                GridSql::fromFiltered(v, &p);
            auto cur = c.select(sql, p);
            QHash<QString, QString> texts;
            if (cur.next()) {
                for (const Item& it : items) {
                    QString value;
                    const bool amount = it.kind == GridColumn::Kind::Amount;
                    switch (it.summary) {
                    case Summary::Count:
                        value = QString::number(cur.integer(it.first));
                        break;
                    case Summary::Sum:
                        value = amount ? formatFen(cur.integer(it.first))
                                       : QString::number(cur.integer(it.first));
                        break;
                    case Summary::Min:
                    case Summary::Max:
                        if (!cur.isNull(it.first))
                            value =
                                amount ? formatFen(cur.integer(it.first)) : cur.value(it.first).toString();
                        break;
                    case Summary::Average: {
                        const qint64 n = cur.integer(it.first + 1);
                        if (n > 0)
                            value = formatFen(divideRounded(cur.integer(it.first) * (amount ? 1 : 100), n));
                        break;
                    }
                    case Summary::None:
                        break;
                    }
                    texts.insert(it.name.toLower(),
                                 summaryCaption(it.summary) + QStringLiteral("：") + value);
                }
            }
            QMetaObject::invokeMethod(
                this,
                [this, gen, texts = std::move(texts)]() mutable {
                    if (gen != *m_summaryGen)
                        return;
                    m_summaryTexts = std::move(texts);
                    fitFooter();
                    m_footer->update();
                    emit loaded();
                },
                Qt::QueuedConnection);
        } catch (const DbError&) {
            // An interrupted or failed total leaves its cell empty; the rows read reports failures.
        }
    });
}

qint64 DataGrid::focusedKey() const {
    return m_focusKey;
}

QString DataGrid::focusedValue(const QString& field) const {
    if (m_focusKey == 0)
        return {};
    const int slot = m_model->fieldSlot(field);
    const qint64 pos = m_model->positionOf(m_view->currentIndex());
    if (slot >= 0 && pos >= 0 && m_model->keyAt(pos) == m_focusKey) {
        const QList<QVariantList> rows = m_model->cachedRows(pos, pos);
        if (!rows.isEmpty() && !rows.first().isEmpty()) {
            const QVariant v = rows.first().value(slot);
            return v.isNull() ? QString() : v.toString();
        }
    }
    // Not at hand (a field no column shows, or a page not read yet): one row by its key.
    if (!m_bound || !Db::isIdentifier(field) || !Db::isIdentifier(m_keyField))
        return {};
    try {
        SqlParams p = m_baseParams;
        p << m_focusKey;
        const TQuery q = Db::query(QStringLiteral("select %1\nfrom (\n").arg(field) + m_baseSql +
                                       QStringLiteral("\n) as b\nwhere %1 = ?").arg(m_keyField),
                                   p);
        return q.isEmpty() ? QString() : q.text(0, field);
    } catch (const DbError&) {
        return {};
    }
}

int DataGrid::rowCount() const {
    return int(m_model->shownCount());
}

int DataGrid::loadedCount() const {
    return m_loadedCount;
}

bool DataGrid::isTicked(qint64 key) const {
    return m_tickAll != m_tickSet.contains(key) && !m_goneKeys.contains(key);
}

void DataGrid::setTicked(qint64 key, bool ticked) {
    if (key == 0 || isTicked(key) == ticked || m_goneKeys.contains(key))
        return;
    if (m_tickSet.contains(key))
        m_tickSet.remove(key);
    else
        m_tickSet.insert(key);
    m_view->viewport()->update();
}

void DataGrid::tickAll() {
    m_tickAll = true;
    m_tickSet.clear();
    m_tickAllKeys.reset(); // every row of the list being read, too
    m_view->viewport()->update();
}

void DataGrid::invertTicks() {
    m_tickAll = !m_tickAll;
    m_tickAllKeys.reset();
    m_view->viewport()->update();
}

void DataGrid::clearTicks() {
    m_tickAll = false;
    m_tickSet.clear();
    m_tickAllKeys.reset();
    m_view->viewport()->update();
}

void DataGrid::forgetKeys(const QSet<qint64>& keys) {
    // The tick set stays within the listed keys, so that inverting never ticks a row that is gone.
    for (const qint64 k : keys) {
        m_tickSet.remove(k);
        m_goneKeys.insert(k);
    }
    if (m_baseKeys) {
        auto rest = std::make_shared<std::vector<qint64>>();
        rest->reserve(m_baseKeys->size());
        for (const qint64 k : *m_baseKeys)
            if (!keys.contains(k))
                rest->push_back(k);
        m_loadedCount = int(rest->size());
        m_baseKeys = std::move(rest);
    }
    if (keys.contains(m_focusKey)) {
        m_focusKey = 0;
        m_view->selectionModel()->clearCurrentIndex();
        m_view->clearSelection();
        emit focusedKeyChanged(0);
    }
    m_view->viewport()->update();
}

void DataGrid::adoptBaseKeys(std::shared_ptr<const std::vector<qint64>> keys) {
    m_baseKeys = std::move(keys);
    m_loadedCount = int(m_baseKeys->size());
    if (!m_keepTicks)
        return;
    if (m_tickAll && m_tickAllKeys) {
        // Rows new to the list are exceptions to 全选; exceptions of rows that are gone are dropped.
        QSet<qint64> before;
        before.reserve(qsizetype(m_tickAllKeys->size()));
        for (const qint64 k : *m_tickAllKeys)
            before.insert(k);
        QSet<qint64> unticked;
        for (const qint64 k : *m_baseKeys)
            if (!before.contains(k) || m_tickSet.contains(k))
                unticked.insert(k);
        m_tickSet = std::move(unticked);
        m_tickAllKeys.reset();
    } else if (!m_tickAll && !m_tickSet.isEmpty()) {
        // A tick of a row that is gone must not come back with a later row of the same key.
        QSet<qint64> still;
        for (const qint64 k : *m_baseKeys)
            if (m_tickSet.contains(k))
                still.insert(k);
        m_tickSet = std::move(still);
    }
    m_view->viewport()->update();
}

std::vector<qint64> DataGrid::baseKeysNow() const {
    std::vector<qint64> keys;
    GridSql::View v;
    QString error;
    if (!m_bound || !composeView(m_baseSql, m_baseParams, &v, &error))
        return keys;
    try {
        SqlConnection c(SqlConnection::Role::Reader, CurrentConnectionSettings());
        SqlParams p;
        auto cur = c.select(GridSql::baseKeys(v, &p), p);
        while (cur.next())
            keys.push_back(cur.integer(0));
    } catch (const DbError&) {
    }
    return keys;
}

QList<qint64> DataGrid::tickedKeys() const {
    QList<qint64> out;
    if (!m_tickAll && m_tickSet.isEmpty())
        return out;
    std::vector<qint64> now;
    const std::vector<qint64>* base = m_baseKeys.get();
    if (!base) {
        now = baseKeysNow();
        base = &now;
    }
    for (const qint64 k : *base)
        if (isTicked(k))
            out << k;
    return out;
}

int DataGrid::tickedCount() const {
    if (!m_tickAll)
        return int(m_tickSet.size());
    return std::max(0, m_loadedCount - int(m_tickSet.size()));
}

void DataGrid::setSearchText(const QString& text) {
    {
        const QSignalBlocker block(m_search);
        m_search->setText(text);
    }
    m_searchDelay->stop();
    if (text == m_searchText)
        return;
    m_searchText = text;
    applyView(false);
    requestSummaries();
}

QString DataGrid::searchText() const {
    return m_searchText;
}

void DataGrid::setSummary(const QString& columnName, Summary s) {
    const int i = columnIndex(columnName);
    if (i < 0 || m_columns[i].check)
        return;
    if ((s == Summary::Sum || s == Summary::Average) && !numeric(m_columns[i]))
        return;
    if (s == Summary::None)
        m_summaries.remove(columnName.toLower());
    else
        m_summaries.insert(columnName.toLower(), s);
    requestSummaries();
}

Summary DataGrid::summary(const QString& columnName) const {
    return m_summaries.value(columnName.toLower(), Summary::None);
}

QString DataGrid::summaryText(const QString& columnName) const {
    return m_summaryTexts.value(columnName.toLower());
}

void DataGrid::sortBy(const QString& columnName, Qt::SortOrder order) {
    const int i = columnIndex(columnName);
    if (i < 0 || m_columns[i].check)
        return;
    m_sortColumn = m_columns[i].name;
    m_sortOrder = order;
    header()->setSortIndicator(i, order);
    applyView(false);
}

void DataGrid::clearSort() {
    m_sortColumn.clear();
    header()->setSortIndicator(-1, Qt::AscendingOrder);
    applyView(false);
}

QString DataGrid::sortColumn() const {
    return m_sortColumn;
}

Qt::SortOrder DataGrid::sortOrder() const {
    return m_sortOrder;
}

void DataGrid::groupBy(const QString& columnName) {
    const int i = columnIndex(columnName);
    if (i < 0 || m_columns[i].check)
        return;
    if (m_groupColumn.compare(m_columns[i].name, Qt::CaseInsensitive) != 0)
        m_expandedGroups.clear();
    m_groupColumn = m_columns[i].name;
    applyView(false);
}

void DataGrid::clearGrouping() {
    if (m_groupColumn.isEmpty())
        return;
    m_groupColumn.clear();
    m_expandedGroups.clear();
    applyView(false);
}

QString DataGrid::groupColumn() const {
    return m_groupColumn;
}

void DataGrid::setColumnVisible(const QString& columnName, bool visible) {
    const int i = columnIndex(columnName);
    if (i < 0)
        return;
    QHeaderView* header = this->header();
    if (header->isSectionHidden(i) == !visible)
        return;
    if (!visible)
        m_columns[i].width = header->sectionSize(i); // a hidden section reports no width
    header->setSectionHidden(i, !visible);
    m_columns[i].visible = visible;
    if (visible && header->sectionSize(i) < 10)
        header->resizeSection(i, m_columns[i].width > 10 ? m_columns[i].width : 100);
    m_footer->update();
    // The search box looks in the visible columns only.
    if (!m_searchText.trimmed().isEmpty()) {
        applyView(false);
        requestSummaries();
    }
}

int DataGrid::footerTextWidth(const GridColumn& c) const {
    const QString text = summaryText(c.name);
    // The footer cell's frame and padding, as the footer paints them.
    return text.isEmpty() ? 0 : m_footer->fontMetrics().horizontalAdvance(text) + 16;
}

void DataGrid::fitFooter() {
    // A total cut short reads as a different amount: its column grows until the whole text shows.
    for (int i = 0; i < m_columns.size(); ++i) {
        const int needed = footerTextWidth(m_columns[i]);
        if (needed > header()->sectionSize(i) && !header()->isSectionHidden(i))
            header()->resizeSection(i, needed);
    }
}

void DataGrid::bestFitColumn(const QString& columnName) {
    const int i = columnIndex(columnName);
    if (i < 0 || m_columns[i].check)
        return;
    const QFontMetrics headerFont(header()->font());
    const QFontMetrics cells(m_view->font());
    int width = headerFont.horizontalAdvance(m_columns[i].caption) + 32; // room for the sort arrow
    const int slot = m_model->fieldSlot(m_columns[i].field);
    if (slot >= 0) {
        // The rows at hand stand for the column: reading every row to measure it would undo the paging.
        for (const QVariantList& row : m_model->cachedRows(0, m_model->shownCount() - 1))
            width = std::max(width, cells.horizontalAdvance(cellText(m_columns[i], row.value(slot))) + 16);
    }
    header()->resizeSection(i, std::max(std::min(width, 600), footerTextWidth(m_columns[i])));
}

void DataGrid::setCellForeground(std::function<QColor(const QString&, const QVariant&)> rule) {
    m_foreground = std::move(rule);
    m_view->viewport()->update();
}

QString DataGrid::cellText(const GridColumn& c, const QVariant& v) const {
    if (v.isNull() || !v.isValid())
        return {};
    if (c.kind == GridColumn::Kind::Amount && v.typeId() == QMetaType::Double)
        return QString::number(v.toDouble(), 'f', 2);
    return v.toString();
}

bool DataGrid::waitForIdle(int msecs) {
    QDeadlineTimer deadline(msecs);
    while (m_pending > 0 || m_rowsWorker->busy() || m_totalsWorker->busy()) {
        if (deadline.hasExpired())
            return false;
        // Sleeps between events rather than spinning: the readers need the processor.
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    QCoreApplication::processEvents();
    return m_pending == 0;
}

void DataGrid::currentChanged() {
    const qint64 pos = m_model->positionOf(m_view->currentIndex());
    const qint64 key = pos >= 0 ? m_model->keyAt(pos) : 0;
    if (key == m_focusKey)
        return;
    m_focusKey = key;
    emit focusedKeyChanged(key);
}

void DataGrid::setFocusedPosition(qint64 position) {
    const QModelIndex idx = m_model->indexOfPosition(position);
    if (!idx.isValid())
        return;
    if (idx.parent().isValid())
        m_tree->setExpanded(idx.parent(), true);
    m_view->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect |
                                                       QItemSelectionModel::Rows);
    m_view->scrollTo(idx);
}

void DataGrid::restoreFocus() {
    const qint64 pos = m_model->positionOfKey(m_focusKey);
    if (pos >= 0) {
        setFocusedPosition(pos);
        return;
    }
    if (!m_model->hasKeys() && m_focusKey != 0)
        return; // it may be further down; the keys will tell
    const qint64 old = m_focusKey;
    if (!m_model->grouped() && m_model->shownCount() > 0) {
        setFocusedPosition(0);
    } else if (m_model->grouped() && m_model->rowCount() > 0) {
        m_view->selectionModel()->setCurrentIndex(m_model->index(0, 0), QItemSelectionModel::ClearAndSelect |
                                                                            QItemSelectionModel::Rows);
    }
    currentChanged();
    if (m_focusKey == old && old != 0) {
        m_focusKey = 0;
        emit focusedKeyChanged(0);
    }
}

void DataGrid::headerClicked(int logical) {
    if (logical < 0 || logical >= m_columns.size() || m_columns[logical].check) {
        const int s = columnIndex(m_sortColumn);
        header()->setSortIndicator(s, m_sortOrder);
        return;
    }
    const bool same = m_sortColumn.compare(m_columns[logical].name, Qt::CaseInsensitive) == 0;
    sortBy(m_columns[logical].name,
           same && m_sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void DataGrid::sectionMoved(int, int, int) {
    if (m_movingSection)
        return;
    QHeaderView* header = this->header();
    m_movingSection = true;
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].check && header->visualIndex(i) != 0)
            header->moveSection(header->visualIndex(i), 0);
    m_movingSection = false;
    m_footer->update();
}

void DataGrid::showHeaderMenu(const QPoint& pos) {
    QHeaderView* header = this->header();
    const int logical = header->logicalIndexAt(pos);
    const bool dataColumn = logical >= 0 && logical < m_columns.size() && !m_columns[logical].check;
    const QString name = dataColumn ? m_columns[logical].name : QString();
    QMenu menu(this);
    menu.addAction(QStringLiteral("升序排序"), this, [this, name] { sortBy(name, Qt::AscendingOrder); })
        ->setEnabled(dataColumn);
    menu.addAction(QStringLiteral("降序排序"), this, [this, name] { sortBy(name, Qt::DescendingOrder); })
        ->setEnabled(dataColumn);
    menu.addAction(QStringLiteral("清除排序"), this, [this] { clearSort(); })
        ->setEnabled(!m_sortColumn.isEmpty());
    menu.addSeparator();
    menu.addAction(QStringLiteral("按此列分组"), this, [this, name] { groupBy(name); })
        ->setEnabled(dataColumn);
    menu.addAction(QStringLiteral("取消分组"), this, [this] { clearGrouping(); })
        ->setEnabled(!m_groupColumn.isEmpty());
    menu.addSeparator();
    QMenu* columnsMenu = menu.addMenu(QStringLiteral("显示/隐藏列"));
    int shown = 0;
    for (int i = 0; i < m_columns.size(); ++i)
        shown += !m_columns[i].check && !header->isSectionHidden(i);
    for (int v = 0; v < header->count(); ++v) {
        const int i = header->logicalIndex(v);
        const GridColumn& c = m_columns[i];
        if (c.check)
            continue;
        QAction* a = columnsMenu->addAction(c.caption);
        a->setCheckable(true);
        const bool isShown = !header->isSectionHidden(i);
        a->setChecked(isShown);
        a->setEnabled(!(isShown && shown == 1)); // one column always stays
        connect(a, &QAction::toggled, this, [this, n = c.name](bool on) { setColumnVisible(n, on); });
    }
    menu.addSeparator();
    menu.addAction(QStringLiteral("最佳宽度"), this, [this, name] { bestFitColumn(name); })
        ->setEnabled(dataColumn);
    menu.exec(header->mapToGlobal(pos));
}

void DataGrid::showFooterMenu(const QPoint& pos) {
    QHeaderView* header = this->header();
    const int offset = m_view->viewport()->mapTo(this, QPoint(0, 0)).x() - m_footer->x();
    const int logical = header->logicalIndexAt(pos.x() - offset);
    if (logical < 0 || logical >= m_columns.size() || m_columns[logical].check)
        return;
    const GridColumn& c = m_columns[logical];
    QMenu menu(this);
    auto* group = new QActionGroup(&menu);
    const Summary current = summary(c.name);
    for (const Summary s :
         {Summary::None, Summary::Sum, Summary::Min, Summary::Max, Summary::Count, Summary::Average}) {
        QAction* a = menu.addAction(summaryCaption(s));
        a->setCheckable(true);
        a->setChecked(s == current);
        a->setEnabled(numeric(c) || (s != Summary::Sum && s != Summary::Average));
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, n = c.name, s] { setSummary(n, s); });
    }
    menu.exec(m_footer->mapToGlobal(pos));
}

bool DataGrid::forEachShownRow(const std::function<bool(const QVariantList&)>& row, QString* error) const {
    if (!m_bound)
        return true;
    GridSql::View v;
    QString err;
    if (!composeView(m_baseSql, m_baseParams, &v, &err)) {
        if (error)
            *error = err;
        return false;
    }
    QStringList fields;
    const QList<GridColumn> cols = columns();
    QList<const GridColumn*> shown;
    for (const GridColumn& c : cols)
        if (c.visible && !c.check && !c.field.isEmpty()) {
            fields << c.field;
            shown << &c;
        }
    if (fields.isEmpty())
        return true;
    try {
        SqlConnection c(SqlConnection::Role::Reader, CurrentConnectionSettings());
        SqlParams p;
        auto cur = c.select(GridSql::shownRows(v, fields, &p), p);
        QVariantList cells;
        while (cur.next()) {
            cells.clear();
            for (int i = 0; i < fields.size(); ++i) {
                const QVariant value = cur.value(i);
                cells << (shown[i]->kind == GridColumn::Kind::Amount && value.typeId() == QMetaType::Double
                              ? QVariant(cellText(*shown[i], value))
                              : value);
            }
            if (!row(cells))
                return false;
        }
        return true;
    } catch (const DbError& e) {
        if (error)
            *error = e.message();
    }
    return false;
}

bool DataGrid::saveLayout(const QString& iniFile) const {
    const QString view = objectName().isEmpty() ? QStringLiteral("Grid") : objectName();
    QString text;
    const QList<GridColumn> cols = columns();
    QStringList order;
    for (const GridColumn& c : cols)
        order << c.name;
    text += u'[' + view + QStringLiteral("]\r\n");
    text += QStringLiteral("Version=1\r\n");
    text += QStringLiteral("Columns=") + order.join(u',') + QStringLiteral("\r\n");
    text += QStringLiteral("SortColumn=") + m_sortColumn + QStringLiteral("\r\n");
    text +=
        QStringLiteral("SortOrder=") +
        (m_sortOrder == Qt::DescendingOrder ? QStringLiteral("Descending") : QStringLiteral("Ascending")) +
        QStringLiteral("\r\n");
    text += QStringLiteral("GroupColumn=") + m_groupColumn + QStringLiteral("\r\n");
    for (const GridColumn& c : cols) {
        text += QStringLiteral("\r\n[") + view + u'.' + c.name + QStringLiteral("]\r\n");
        text += QStringLiteral("Width=%1\r\n").arg(c.width);
        text += QStringLiteral("Visible=%1\r\n").arg(c.visible ? 1 : 0);
        text += QStringLiteral("Summary=") + QString::fromLatin1(summaryKey(summary(c.name))) +
                QStringLiteral("\r\n");
    }
    QSaveFile file(iniFile);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text.toUtf8());
    return file.commit();
}

bool DataGrid::restoreLayout(const QString& iniFile) {
    QFile file(iniFile);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = file.read(4 * 1024 * 1024);
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    const QString view = objectName().isEmpty() ? QStringLiteral("Grid") : objectName();
    QHash<QString, QHash<QString, QString>> sections; // lower-case section → lower-case key → value
    QString section;
    for (const QString& raw : QString::fromUtf8(bytes).split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            section = line.mid(1, line.size() - 2).trimmed().toLower();
            sections[section];
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0 || section.isEmpty())
            continue;
        sections[section].insert(line.left(eq).trimmed().toLower(), line.mid(eq + 1).trimmed());
    }
    const QString head = view.toLower();
    if (!sections.contains(head))
        return false;
    const QHash<QString, QString>& main = sections[head];
    QHeaderView* header = this->header();

    m_movingSection = true;
    int target = 0;
    QSet<int> placed;
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].check && header->visualIndex(i) >= 0) {
            header->moveSection(header->visualIndex(i), target++);
            placed.insert(i);
        }
    for (const QString& name : main.value(QStringLiteral("columns")).split(u',', Qt::SkipEmptyParts)) {
        const int i = columnIndex(name.trimmed());
        if (i < 0 || placed.contains(i))
            continue;
        header->moveSection(header->visualIndex(i), target++);
        placed.insert(i);
    }
    m_movingSection = false;

    for (int i = 0; i < m_columns.size(); ++i) {
        GridColumn& c = m_columns[i];
        const auto it = sections.constFind(head + u'.' + c.name.toLower());
        if (it == sections.constEnd())
            continue;
        bool ok = false;
        const int width = it->value(QStringLiteral("width")).toInt(&ok);
        if (ok && width >= 10 && width <= 4000 && !c.check) {
            c.width = width;
            header->resizeSection(i, width);
        }
        const QString visible = it->value(QStringLiteral("visible"));
        if ((visible == QLatin1String("0") || visible == QLatin1String("1")) && !c.check) {
            c.visible = visible == QLatin1String("1");
            header->setSectionHidden(i, !c.visible);
        }
        const QString s = it->value(QStringLiteral("summary"));
        for (const Summary k :
             {Summary::None, Summary::Sum, Summary::Min, Summary::Max, Summary::Count, Summary::Average})
            if (s.compare(QLatin1String(summaryKey(k)), Qt::CaseInsensitive) == 0 && !c.check &&
                (numeric(c) || (k != Summary::Sum && k != Summary::Average))) {
                if (k == Summary::None)
                    m_summaries.remove(c.name.toLower());
                else
                    m_summaries.insert(c.name.toLower(), k);
            }
    }
    // Never leave every column hidden: a damaged file must not make the grid unusable.
    bool anyShown = false;
    for (int i = 0; i < m_columns.size(); ++i)
        anyShown = anyShown || (!m_columns[i].check && !header->isSectionHidden(i));
    if (!anyShown)
        for (int i = 0; i < m_columns.size(); ++i)
            if (!m_columns[i].check) {
                header->setSectionHidden(i, false);
                m_columns[i].visible = true;
                break;
            }

    if (main.contains(QStringLiteral("sortcolumn"))) {
        const int s = columnIndex(main.value(QStringLiteral("sortcolumn")));
        const QString order = main.value(QStringLiteral("sortorder"));
        if (s >= 0 && !m_columns[s].check) {
            m_sortColumn = m_columns[s].name;
            m_sortOrder = order.compare(QLatin1String("Descending"), Qt::CaseInsensitive) == 0
                              ? Qt::DescendingOrder
                              : Qt::AscendingOrder;
            header->setSortIndicator(s, m_sortOrder);
        } else if (main.value(QStringLiteral("sortcolumn")).isEmpty()) {
            m_sortColumn.clear();
            header->setSortIndicator(-1, Qt::AscendingOrder);
        }
    }
    if (main.contains(QStringLiteral("groupcolumn"))) {
        const int g = columnIndex(main.value(QStringLiteral("groupcolumn")));
        if (g >= 0 && !m_columns[g].check)
            m_groupColumn = m_columns[g].name;
        else if (main.value(QStringLiteral("groupcolumn")).isEmpty())
            m_groupColumn.clear();
    }
    m_footer->update();
    applyView(false);
    requestSummaries();
    return true;
}
