/*
 * Shows the rows of one SQL statement with search, sorting, grouping, totals and ticks, while a
 * loader reads them in the background. composeView turns the columns and the header's state into a
 * GridSql::View, applyView and requestSummaries hand it to the loader, and the loader's signals
 * bring pages, keys and totals back to the model and the footer. The key field and the columns
 * need valid names before bind can succeed. Ticks and focus are kept here by row key, not by
 * position, so they outlast a search, a new sort order and paging.
 */
#include "toolkit/grid/DataGrid.h"

#include "storage/MessageBoxes.h"
#include "toolkit/grid/GridLayout.h"
#include "toolkit/grid/GridLoader.h"
#include "toolkit/grid/GridModel.h"
#include "toolkit/grid/GridParts.h"
#include "toolkit/grid/GridSql.h"
#include "toolkit/grid/GridSummary.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

// Typing restarts this wait, so a word typed with gaps under 200 ms costs one read instead of one
// per letter.
constexpr int kSearchDelayMs = 200;
constexpr int kTickColumnWidth = 32;

// Text takes the break to the last return. Without a default label the compiler can warn when a
// new Kind has no case here.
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

// A tick column takes no summary and a Text column those that fitsText allows; Amount and Integer
// columns take any. setSummary, the footer menu and restoreLayout share this rule.
bool summaryFits(const GridColumn& c, Summary s) {
    return !c.check && (c.kind != GridColumn::Kind::Text || GridSummary::fitsText(s));
}

// The value a group row stands for, as the set of open groups remembers it across reads.
QString groupId(const QVariant& v) {
    // As plain text a null would be "", the same id as a group of empty strings, and opening one
    // group would then open the other.
    return v.isNull() ? QStringLiteral("\x01null") : v.toString();
}

} // namespace

DataGrid::DataGrid(QWidget* parent) : QWidget(parent) {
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
    m_messageLine = new GridMessageLine(this);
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
    layout->addWidget(m_messageLine);
    layout->addWidget(m_stack, 1);
    layout->addWidget(m_footer);
    layout->addSpacing(4);
    layout->addWidget(m_search);

    m_loader = std::make_unique<GridLoader>();
    connect(m_loader.get(), &GridLoader::firstPageRead, this, &DataGrid::showFirstPage);
    connect(m_loader.get(), &GridLoader::keysRead, this, &DataGrid::showKeys);
    connect(m_loader.get(), &GridLoader::pageRead, m_model, &GridModel::addPage);
    connect(m_loader.get(), &GridLoader::pageFailed, m_model, &GridModel::pageFailed);
    // Base keys that come by a read of their own are announced here. When they arrive with the
    // view, showKeys adopts them and emits loaded() itself.
    connect(m_loader.get(), &GridLoader::baseKeysRead, this, [this](const Keys& keys) {
        adoptBaseKeys(keys);
        emit loaded();
    });
    connect(m_loader.get(), &GridLoader::totalsRead, this, &DataGrid::showTotals);
    connect(m_loader.get(), &GridLoader::readFailed, this,
            [this](GridLoader::Kind, const QString& message) { showFailure(message); });
    // A read can end without having brought the base keys. Once no other read is left that could
    // bring them, waiting callers are answered from memory, with an empty list if need be, instead
    // of waiting on.
    connect(m_loader.get(), &GridLoader::readDone, this, [this](GridLoader::Kind kind) {
        if ((kind == GridLoader::Kind::Base || kind == GridLoader::Kind::View) && !m_tickWaiters.isEmpty() &&
            !baseKeysOnTheirWay())
            answerTickWaiters();
    });
    connect(m_messageLine, &GridMessageLine::retryClicked, this, &DataGrid::reload);

    connect(m_search, &QLineEdit::textChanged, m_searchDelay, qOverload<>(&QTimer::start));
    connect(m_searchDelay, &QTimer::timeout, this, [this] {
        // A letter typed and deleted again within the delay leaves the same search, so nothing is
        // read.
        if (m_search->text() == m_searchText)
            return;
        m_searchText = m_search->text();
        applyView(false);
        requestSummaries();
    });
    // Both views are wired alike. The slots ask header() or m_view for the one in use, so a switch
    // in useTree leaves these connections as they are.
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
            // An index that is no data row, such as a group heading, has no position and reports
            // no click. A column without a field is reported by its name.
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
    // The tree has no model yet and so no selection model to connect; useTree does that when it
    // hands the model over.
    connect(m_table->selectionModel(), &QItemSelectionModel::currentChanged, this, &DataGrid::currentChanged);
    // Top-level rows are the groups. Their value is remembered rather than their row number, since
    // the next read may list them in another order; showKeys opens them again.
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
    // The view asks the model, which reads this object's members (and may ask for a page), while
    // QWidget's destructor hides it.
    delete m_stack;
    // Deleting the stack deleted both views with it, so the pointer would dangle.
    m_view = nullptr;
    // Stops every read and joins the threads; nothing delivered after this reaches the grid.
    m_loader.reset();
}

bool DataGrid::eventFilter(QObject* watched, QEvent* event) {
    // Arrow and page keys in the search box move through the rows, as the cashier looks at the matches.
    if (watched == m_search && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Down || key == Qt::Key_Up || key == Qt::Key_PageDown || key == Qt::Key_PageUp) {
            // The focus stays in the search box, so the cashier can go on typing. Returning true
            // keeps the box from handling the same key as well.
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

// Does nothing when the wanted view is already in use, so showFirstPage and showKeys can call it
// on each answer. The sections are read before the switch, because header() answers for the new
// view afterwards.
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
        // A hidden section reports no size. Its width comes from m_columns, where setColumnVisible
        // stored it, or the column would be carried over at zero width.
        sections << Section{logical, hidden ? m_columns.value(logical).width : from->sectionSize(logical),
                            hidden};
    }
    // The table keeps the model throughout (hidden, it costs nothing and callers holding it still
    // reach the model); the tree has it only while it shows groups.
    if (tree) {
        m_tree->setModel(m_model);
        // setModel gives the tree a new selection model, so the connection has to be made again on
        // each switch to groups.
        connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
                &DataGrid::currentChanged);
        m_view = m_tree;
    } else {
        // setModel does not delete the selection model it replaces. Fetched beforehand and deleted
        // by hand, or each switch back to the table would leave one behind.
        QItemSelectionModel* selection = m_tree->selectionModel();
        m_tree->setModel(nullptr);
        delete selection;
        m_view = m_table;
    }
    QHeaderView* to = header();
    m_movingSection = true;
    // Going from left to right, a later move does not disturb the places already filled. Carrying
    // the order 2, 0, 1 to a header at 0, 1, 2 moves section 2 to the front, which gives 2, 0, 1,
    // and the next two steps find nothing to move.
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
    // Without a sort column columnIndex gives -1, which leaves the header without an arrow.
    to->setSortIndicator(columnIndex(m_sortColumn), m_sortOrder);
    m_stack->setCurrentWidget(m_view);
    m_footer->update();
}

// Ignores case, and the first match wins. A name that no column bears gives -1, which callers take
// as no sorting, no grouping or nothing to do.
int DataGrid::columnIndex(const QString& name) const {
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Replaces the columns and drops a sorting or grouping whose column is gone. m_summaries is left
// alone: it goes by name, so a column that comes back later has its total again. The header in use
// is set up here, and useTree carries its state to the other.
void DataGrid::setColumns(const QList<GridColumn>& columns) {
    m_columns = columns;
    // The model takes its columns from m_columns. It has to announce them first, so that the
    // header has a section for each index the loop below addresses.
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

// Lists the columns from left to right as the header shows them, with their present width and
// visibility. A hidden one keeps the width stored in m_columns. saveLayout and readShownRows
// depend on this order.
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

// The caption is kept here and not in the model, so the model's change signal is sent from here to
// make the header show it.
void DataGrid::setColumnCaption(const QString& name, const QString& caption) {
    const int i = columnIndex(name);
    if (i < 0)
        return;
    m_columns[i].caption = caption;
    emit m_model->headerDataChanged(Qt::Horizontal, i, i);
}

// Reads nothing by itself; the name is checked and used when composeView next runs.
void DataGrid::setKeyField(const QString& field) {
    m_keyField = field;
}

// Fills *v from a statement and the grid's present search, sorting and grouping, or returns false
// with the reason in *error. A field name cannot be a bound parameter, so it must pass
// isIdentifier. Hidden columns are checked too, because the list may be sorted or grouped by one.
bool DataGrid::composeView(const QString& sql, const SqlParams& params, bool server, GridSql::View* v,
                           QString* error) const {
    if (!Db::isIdentifier(m_keyField)) {
        *error = QStringLiteral("无效的关键字段名：") + m_keyField;
        return false;
    }
    v->baseSql = sql;
    v->baseParams = params;
    v->key = m_keyField;
    v->server = server;
    if (v->server) {
        v->serverSearchIndex = m_serverSearchIndex;
        v->serverSearchColumns = m_serverSearchColumns;
    }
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
    // A sort column without a field leaves sort.name empty, and applyView then treats the view as
    // unsorted.
    const int s = columnIndex(m_sortColumn);
    if (s >= 0) {
        v->sort = GridSql::Field{m_columns[s].field, fieldKind(m_columns[s].kind)};
        v->descending = m_sortOrder == Qt::DescendingOrder;
    }
    const int g = columnIndex(m_groupColumn);
    if (g >= 0) {
        v->group = GridSql::Field{m_columns[g].field, fieldKind(m_columns[g].kind)};
        // Groups run downwards when the list is sorted descending by the group column itself.
        // Grouped by A and sorted descending by B, the groups of A still run upwards.
        v->groupDescending = g == s && m_sortOrder == Qt::DescendingOrder;
    }
    return true;
}

// Starts reading a new statement. The result tells whether a view could be composed, not whether
// the database accepts it: a read error comes later through showFailure. On false the former
// statement, its rows and ticks stay, and just m_method has changed.
bool DataGrid::bind(const QString& baseSql, const SqlParams& params, const QString& methodName) {
    m_method = methodName;
    // Asked once: the settings are looked up on the disk, and the first read waits for them.
    const ConnectionSettings settings = CurrentConnectionSettings();
    const bool server = settings.mode == DbMode::Server;
    auto v = std::make_unique<GridSql::View>();
    QString error;
    if (!composeView(baseSql, params, server, v.get(), &error)) {
        ShowMethodError(methodName, error);
        return false;
    }
    // The statement itself is tried by the first read, on a worker: until its rows come, the grid shows
    // what it showed, and goes on showing it when the read fails.
    m_baseSql = baseSql;
    m_baseParams = params;
    m_bound = true;
    m_onServer = server;
    // Without m_keepTicks a new statement starts with nothing ticked. With it, single ticks stay
    // in m_tickSet until adoptBaseKeys drops those whose rows are gone. For tick-all the old key
    // list is set aside here, before m_baseKeys is reset below.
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
    // forgetKeys took these out of the old list. The new one is read afresh, and a key it holds
    // counts again.
    m_goneKeys.clear();
    m_baseKeys.reset();
    m_loadedCount = 0;
    // A base read of the former statement still running would deliver its keys as those of the new
    // one. The view and the totals are asked for anew further down.
    m_loader->cancel(GridLoader::Kind::Base);
    clearFailure();
    // Has to come before applyView and requestSummaries, whose reads go to the database these
    // settings name.
    m_loader->setSettings(settings);
    m_view->viewport()->update();
    applyView(true, std::move(v));
    requestSummaries();
    return true;
}

// Runs bind again with its own stored statement, so ticks are kept or dropped by the same rule as
// for a new one. Before the first bind and after clearRows there is nothing to read, and just the
// message goes.
void DataGrid::reload() {
    if (m_bound)
        bind(m_baseSql, m_baseParams, m_method);
    else
        clearFailure();
}

// Brings the grid back to its state before bind, apart from columns, search, sorting and grouping,
// which stay for the next statement.
void DataGrid::clearRows() {
    m_bound = false;
    m_loader->cancel(GridLoader::Kind::View);
    m_loader->cancel(GridLoader::Kind::Totals);
    m_loader->cancel(GridLoader::Kind::Base);
    m_tickAll = false;
    m_tickSet.clear();
    m_tickAllKeys.reset();
    m_goneKeys.clear();
    m_baseKeys.reset();
    m_loadedCount = 0;
    m_summaryTexts.clear();
    m_shownView.reset();
    clearFailure();
    // The keys are dropped by now, so callers waiting for ticks get an empty list. The reads they
    // waited for were cancelled above.
    answerTickWaiters();
    useTree(false);
    m_model->clear(m_loader->viewGeneration());
    m_footer->update();
    if (m_focusKey != 0) {
        m_focusKey = 0;
        emit focusedKeyChanged(0);
    }
}

// One bad statement can fail the view, the keys and the totals alike. The first message stays
// until clearFailure and readFailed goes out once, not once per read.
void DataGrid::showFailure(const QString& message) {
    if (!m_failure.isEmpty())
        return;
    m_failure =
        QStringLiteral("读取失败：") + QString(message).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_messageLine->showMessage(m_failure);
    emit readFailed(m_failure);
}

void DataGrid::clearFailure() {
    m_failure.clear();
    m_messageLine->showMessage({});
}

// Sends the present view to the loader. bind passes the view it has already composed; a search,
// sort or grouping passes none, and it is composed here. newStatement makes the base keys be read
// again, while otherwise those at hand stay valid, since searching or sorting does not change
// which rows the base statement has.
void DataGrid::applyView(bool newStatement, std::unique_ptr<GridSql::View> composed) {
    if (!m_bound)
        return;
    auto v = std::move(composed);
    if (!v) {
        v = std::make_unique<GridSql::View>();
        QString error;
        if (!composeView(m_baseSql, m_baseParams, m_onServer, v.get(), &error)) {
            ShowMethodError(m_method, error);
            return;
        }
    }
    const bool grouped = !v->group.name.isEmpty();
    // Unsorted, the first page comes without reading the whole list; sorted or grouped, the whole
    // list is read for the first row anyway, so the keys come first and page 0 is read by key.
    const bool firstPageFirst = !grouped && v->sort.name.isEmpty();
    // Then the shown keys are the base statement's keys, in its order.
    m_askedBaseOrder = firstPageFirst && v->searchText.trimmed().isEmpty();
    // Until the answer comes, m_shownView still describes the rows on screen, and
    // requestFocusedValue reads through it. The two must not be merged.
    m_askedView = std::move(v);
    m_loader->readView(*m_askedView, m_model->fields(), firstPageFirst);
    // Otherwise they are read on their own, also when a view that would have brought them was replaced.
    if (!m_askedBaseOrder && (newStatement || (!m_baseKeys && !m_loader->reading(GridLoader::Kind::Base))))
        requestBaseKeys();
}

// Brings the first rows of an ungrouped, unsorted view before the key list is known, which is why
// the table is the right view. The keys follow through showKeys, which emits loaded().
void DataGrid::showFirstPage(quint64 gen, const GridPage& page) {
    m_shownView = std::make_unique<GridSql::View>(*m_askedView);
    useTree(false);
    m_model->showFirst(gen, page);
    restoreFocus();
}

// Brings the keys of the whole view in shown order. With no search, sorting or grouping they are
// the base keys too, so one read serves both purposes.
void DataGrid::showKeys(quint64 gen, const Keys& keys, const QList<GridGroup>& groups, bool grouped) {
    m_shownView = std::make_unique<GridSql::View>(*m_askedView);
    if (m_askedBaseOrder) {
        m_loader->cancel(GridLoader::Kind::Base); // a base read still running has nothing to add
        adoptBaseKeys(keys);
    }
    useTree(grouped);
    m_model->showAll(gen, keys, groups, grouped);
    if (grouped) {
        // Open groups are found again by value, not by row: one that a new sort order moved from
        // row 2 to row 5 is still opened.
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
    if (m_bound && composeView(m_baseSql, m_baseParams, m_onServer, &v, &error))
        m_loader->readBaseKeys(v);
}

// The base keys come by their own read or along with a view in base order. ticks() waits while
// this is true, so it has to turn false as soon as neither read is running.
bool DataGrid::baseKeysOnTheirWay() const {
    return m_bound && (m_loader->reading(GridLoader::Kind::Base) ||
                       (m_askedBaseOrder && m_loader->reading(GridLoader::Kind::View)));
}

// Called for a page the model lacks. Pages are read by key, so without the key list, or once the
// loader has gone on to a newer view, the page is handed back as deferred: its rows would belong
// to a list about to be replaced.
void DataGrid::requestPage(int page) {
    const auto keys = m_model->keys();
    const quint64 gen = m_model->shownGeneration();
    if (!keys || !m_shownView || gen != m_loader->viewGeneration()) {
        m_model->pageDeferred(gen, page);
        return;
    }
    // The last page may be short. If PageSize were 100, page 2 of 250 keys would run from 200 up
    // to 250 and ask for 50 rows.
    const qint64 first = qint64(page) * GridModel::PageSize;
    const qint64 last = std::min<qint64>(qint64(keys->size()), first + GridModel::PageSize);
    QList<qint64> wanted;
    wanted.reserve(last - first);
    for (qint64 i = first; i < last; ++i)
        wanted << (*keys)[size_t(i)];
    m_loader->readPage(gen, *m_shownView, m_model->fields(), page, wanted);
}

// Empties the footer at once, so that totals of the former search do not stand under the new rows
// while the next ones are read.
void DataGrid::requestSummaries() {
    m_summaryTexts.clear();
    m_totalItems.clear();
    m_footer->update();
    GridSql::View v;
    QString error;
    if (!m_bound || !composeView(m_baseSql, m_baseParams, m_onServer, &v, &error)) {
        m_loader->cancel(GridLoader::Kind::Totals);
        return;
    }
    QList<GridSql::Total> totals;
    int width = 0;
    for (const GridColumn& c : std::as_const(m_columns)) {
        const Summary s = summary(c.name);
        if (s == Summary::None || c.check || c.field.isEmpty() || !Db::isIdentifier(c.field))
            continue;
        GridSql::Total t{GridSql::Field{c.field, fieldKind(c.kind)}, GridSummary::aggregate(s)};
        // A total may take more than one value of the result, and `width` so far is where this
        // column's values begin. Totals of widths 1, 2 and 1 begin at 0, 1 and 3; showTotals finds
        // them there.
        m_totalItems << TotalItem{c.name, s, c.kind == GridColumn::Kind::Amount, width};
        width += GridSql::totalWidth(t);
        totals << t;
    }
    // A totals read still running was asked for the items just cleared, so its values would have
    // no column to go to.
    if (totals.isEmpty()) {
        m_loader->cancel(GridLoader::Kind::Totals);
        return;
    }
    m_loader->readTotals(v, totals);
}

// The values fit m_totalItems because requestSummaries replaces the items and the read together.
// With no values the texts stay empty. The texts must be in place before fitFooter, which measures
// them.
void DataGrid::showTotals(const QVariantList& values) {
    QHash<QString, QString> texts;
    if (!values.isEmpty())
        for (const TotalItem& it : std::as_const(m_totalItems))
            texts.insert(it.name.toLower(), GridSummary::text(it.summary, it.amount, values, it.first));
    m_summaryTexts = std::move(texts);
    fitFooter();
    m_footer->update();
    emit loaded();
}

qint64 DataGrid::focusedKey() const {
    return m_focusKey;
}

// The waiting form of requestFocusedValue. Timers and answers of the loader are handled during the
// wait, so rows and focus may have changed when it returns. The callback shares ownership of the
// answer and does not depend on this stack frame.
QString DataGrid::focusedValue(const QString& field) {
    auto answer = std::make_shared<std::optional<QString>>();
    requestFocusedValue(field, this, [answer](const QString& value) { *answer = value; });
    waitUntil([&] { return answer->has_value(); }, -1);
    return answer->value_or(QString());
}

// Calls `done` before returning when no row has the focus, when the value is in the cache or when
// it cannot be read; otherwise later, from the loader. Callers must cope with both. A null value
// arrives as an empty string.
void DataGrid::requestFocusedValue(const QString& field, QObject* context,
                                   std::function<void(const QString&)> done) {
    if (m_focusKey == 0) {
        done({});
        return;
    }
    const int slot = m_model->fieldSlot(field);
    const qint64 pos = m_model->positionOf(m_view->currentIndex());
    // restoreFocus may leave m_focusKey on a row not listed yet while another row is current, so a
    // cached row counts when its key is the focused one.
    if (slot >= 0 && pos >= 0 && m_model->keyAt(pos) == m_focusKey) {
        const QList<QVariantList> rows = m_model->cachedRows(pos, pos);
        if (!rows.isEmpty() && !rows.first().isEmpty()) {
            const QVariant v = rows.first().value(slot);
            done(v.isNull() ? QString() : v.toString());
            return;
        }
    }
    // Not at hand (a field no column shows, or a page not read yet): one row by its key.
    if (!m_shownView || !Db::isIdentifier(field)) {
        done({});
        return;
    }
    m_loader->readValue(
        *m_shownView, field, m_focusKey, context,
        [done = std::move(done)](const QVariant& v) { done(v.isNull() ? QString() : v.toString()); });
}

int DataGrid::rowCount() const {
    return int(m_model->shownCount());
}

// Counts the rows of the base statement whatever the search hides, and is 0 until its keys have
// come.
int DataGrid::loadedCount() const {
    return m_loadedCount;
}

// m_tickSet holds the exceptions to m_tickAll. With tick-all off and 7 in the set, false != true:
// 7 is ticked. With tick-all on, true != true: 7 is unticked and the rest are ticked. Keys that
// forgetKeys removed count as unticked in both cases.
bool DataGrid::isTicked(qint64 key) const {
    return m_tickAll != m_tickSet.contains(key) && !m_goneKeys.contains(key);
}

void DataGrid::setTicked(qint64 key, bool ticked) {
    if (key == 0 || isTicked(key) == ticked || m_goneKeys.contains(key))
        return;
    // The present state is known to differ from the wanted one, so changing the key's membership
    // is right with tick-all on or off.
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

// Flipping the flag turns ticks into exceptions without touching the set. Of rows 1, 2 and 3 with
// 2 ticked, {2} becomes the exception, and 1 and 3 are ticked.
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

// Takes rows out of the ticks, the counts and the focus without a new read. The model is not told,
// so their rows stay on screen until the next one.
void DataGrid::forgetKeys(const QSet<qint64>& keys) {
    // The tick set stays within the listed keys, so that inverting never ticks a row that is gone.
    for (const qint64 k : keys) {
        // With tick-all on, taking a key out of the set would tick it. m_goneKeys prevents that
        // until the next bind or clearRows.
        m_tickSet.remove(k);
        m_goneKeys.insert(k);
    }
    if (m_baseKeys) {
        // A new list replaces the old instead of being cut down in place, because a caller of
        // ticks() may still hold the old one.
        auto rest = std::make_shared<std::vector<qint64>>();
        rest->reserve(m_baseKeys->size());
        for (const qint64 k : *m_baseKeys)
            if (!keys.contains(k))
                rest->push_back(k);
        m_loadedCount = int(rest->size());
        m_baseKeys = std::move(rest);
    }
    if (keys.contains(m_focusKey)) {
        // Set before the current index is cleared: currentChanged then finds key 0 already in
        // place and stays silent, and focusedKeyChanged goes out once.
        m_focusKey = 0;
        m_view->selectionModel()->clearCurrentIndex();
        m_view->clearSelection();
        emit focusedKeyChanged(0);
    }
    m_view->viewport()->update();
}

void DataGrid::adoptBaseKeys(Keys keys) {
    m_baseKeys = std::move(keys);
    m_loadedCount = int(m_baseKeys->size());
    // Suppose rows 1, 2 and 3 were under tick-all with 3 unticked, and the new list has 2, 3 and
    // 4. 3 stays an exception and 4 becomes one as a new row, so the set is {3, 4} and 2 alone is
    // ticked.
    if (m_keepTicks && m_tickAll && m_tickAllKeys) {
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
    } else if (m_keepTicks && !m_tickAll && !m_tickSet.isEmpty()) {
        // A tick of a row that is gone must not come back with a later row of the same key.
        QSet<qint64> still;
        for (const qint64 k : *m_baseKeys)
            if (m_tickSet.contains(k))
                still.insert(k);
        m_tickSet = std::move(still);
    }
    m_view->viewport()->update();
    // Comes last, because only now do the ticks fit the new list.
    answerTickWaiters();
}

// Answers in the order of the base statement and includes ticked rows that the search hides.
// Without the base keys the answer is empty, even when something is ticked.
QList<qint64> DataGrid::tickedFromMemory() const {
    QList<qint64> out;
    if (!m_baseKeys || (!m_tickAll && m_tickSet.isEmpty()))
        return out;
    for (const qint64 k : *m_baseKeys)
        if (isTicked(k))
            out << k;
    return out;
}

// ticks() is called for its wait. Afterwards the base keys are in memory, or no read is left that
// could bring them and the list is empty.
QList<qint64> DataGrid::tickedKeys() {
    ticks();
    return tickedFromMemory();
}

// Waits when something is ticked and the base keys are missing. The wait also ends when no read
// can bring them any more, so the key list in the result may be null. The result is a snapshot
// that later ticking does not change.
DataGrid::Ticks DataGrid::ticks() {
    if (!m_baseKeys && (m_tickAll || !m_tickSet.isEmpty())) {
        if (!baseKeysOnTheirWay())
            requestBaseKeys();
        waitUntil([this] { return m_baseKeys || !baseKeysOnTheirWay(); }, -1);
    }
    return Ticks{m_baseKeys, m_tickAll, m_tickSet};
}

// The form of tickedKeys that does not wait. `done` runs before this returns when memory can
// answer, and otherwise from answerTickWaiters once the keys have come or their read has ended.
void DataGrid::requestTickedKeys(QObject* context, std::function<void(const QList<qint64>&)> done) {
    if (m_baseKeys || !m_bound || (!m_tickAll && m_tickSet.isEmpty())) {
        done(tickedFromMemory());
        return;
    }
    m_tickWaiters << TickWaiter{context, std::move(done)};
    if (!baseKeysOnTheirWay())
        requestBaseKeys();
}

// The waiters are taken out first: a callback may ask for ticks again, and that request must join
// the next round, not the list being walked. A waiter whose context is null gets no call.
void DataGrid::answerTickWaiters() {
    const QList<TickWaiter> waiters = std::exchange(m_tickWaiters, {});
    const QList<qint64> keys = tickedFromMemory();
    for (const TickWaiter& w : waiters)
        if (w.context)
            w.done(keys);
}

// With tick-all on the set holds exceptions: 120 rows and 3 in the set make 117. Before the base
// keys come the row count is 0, and the lower bound keeps the result from going negative.
int DataGrid::tickedCount() const {
    if (!m_tickAll)
        return int(m_tickSet.size());
    return std::max(0, m_loadedCount - int(m_tickSet.size()));
}

// Searches at once instead of after the delay. Blocking the box's signals keeps the new text from
// starting the timer, and stopping the timer drops a search the cashier had just typed.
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

// An unknown column or a summary that does not fit it is ignored. Names are stored in lower case
// because columns are looked up regardless of case.
void DataGrid::setSummary(const QString& columnName, Summary s) {
    const int i = columnIndex(columnName);
    if (i < 0 || !summaryFits(m_columns[i], s))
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

// The order of the rows has no bearing on their totals, so unlike a search this asks for no
// summaries. Grouping does the same.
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

// The open groups are remembered by value, and values of another column say nothing about the new
// groups. Grouping again by the same column keeps them open.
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
    // A column may come back too narrow to be seen or grabbed. Under 10 pixels it gets its stored
    // width, or 100 when that is no better.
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
    // Cell texts count up to 600 pixels, but a total may go beyond so that it is not cut. Cells of
    // 900 and a total of 650 give max(600, 650) = 650.
    header()->resizeSection(i, std::max(std::min(width, 600), footerTextWidth(m_columns[i])));
}

void DataGrid::setCellForeground(std::function<QColor(const QString&, const QVariant&)> rule) {
    m_foreground = std::move(rule);
    m_view->viewport()->update();
}

// A real number in an Amount column gets two decimals, 12.5 as 12.50. A value of another type is
// shown as it is.
QString DataGrid::cellText(const GridColumn& c, const QVariant& v) const {
    if (v.isNull() || !v.isValid())
        return {};
    if (c.kind == GridColumn::Kind::Amount && v.typeId() == QMetaType::Double)
        return QString::number(v.toDouble(), 'f', 2);
    return v.toString();
}

// A negative msecs waits without limit. The condition is tested before the deadline, so one
// already met succeeds even with 0. Queued signals and timers run in here, so callers must expect
// members to have changed afterwards.
bool DataGrid::waitUntil(const std::function<bool()>& done, int msecs) {
    QDeadlineTimer deadline(msecs < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(msecs));
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // Sleeps between events rather than spinning: the readers need the processor. A click meanwhile
        // could start what the caller is waiting for to finish.
        QEventLoop loop;
        // Nothing else ends this loop, so the timer sets how often the condition is tested, about
        // once in 5 ms.
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    return true;
}

bool DataGrid::waitForIdle(int msecs) {
    const QDeadlineTimer deadline(msecs < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(msecs));
    // The events that follow an answer (a new page coming into view) may start the next read: idle is
    // when none is left after them.
    do {
        // One deadline covers all rounds: a second round gets what the first left, not the full
        // time again.
        const qint64 left = deadline.isForever() ? -1 : qMax<qint64>(0, deadline.remainingTime());
        if (!waitUntil([this] { return !m_loader->busy(); }, int(left)))
            return false;
        QCoreApplication::processEvents();
    } while (m_loader->busy());
    return true;
}

// Reached from the table's and the tree's selection. A heading or no row at all gives key 0. A row
// that changed its position but kept its key is no change of focus and sends no signal.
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
    // A row in a closed group cannot be scrolled to, so its group is opened first. Flat rows have
    // no parent, so this concerns the tree alone.
    if (idx.parent().isValid())
        m_tree->setExpanded(idx.parent(), true);
    m_view->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect |
                                                       QItemSelectionModel::Rows);
    m_view->scrollTo(idx);
}

// Finds the focused row again by key after the rows were replaced, and falls back to the first row
// when it is gone. With no focus so far the first row is taken at once, even before the keys are
// known.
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
        // Here the first heading becomes current, not its first row, which would open a group
        // nobody asked to see. No data row has the focus then.
        m_view->selectionModel()->setCurrentIndex(m_model->index(0, 0), QItemSelectionModel::ClearAndSelect |
                                                                            QItemSelectionModel::Rows);
    }
    currentChanged();
    // No row was found for the old key above, so it must not stay the focused one, even when no
    // signal replaced it.
    if (m_focusKey == old && old != 0) {
        m_focusKey = 0;
        emit focusedKeyChanged(0);
    }
}

// The header may have put its sort arrow on the clicked section by itself. A tick column cannot be
// sorted, so the arrow goes back to where m_sortColumn is.
void DataGrid::headerClicked(int logical) {
    if (logical < 0 || logical >= m_columns.size() || m_columns[logical].check) {
        const int s = columnIndex(m_sortColumn);
        header()->setSortIndicator(s, m_sortOrder);
        return;
    }
    // Clicks on one column alternate between ascending and descending, and another column starts
    // ascending. Going back to unsorted takes the header menu.
    const bool same = m_sortColumn.compare(m_columns[logical].name, Qt::CaseInsensitive) == 0;
    sortBy(m_columns[logical].name,
           same && m_sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder);
}

// Keeps the tick column leftmost after the cashier has dragged a column. moveSection sends this
// same signal again, and the flag stops that inner call.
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

// A click beyond the last column or on a tick column still opens the menu, with the entries that
// need a data column disabled.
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
        // Connected after setChecked, so that filling the menu toggles no column. The name is
        // captured by value because it identifies the column when the action runs.
        connect(a, &QAction::toggled, this, [this, n = c.name](bool on) { setColumnVisible(n, on); });
    }
    menu.addSeparator();
    menu.addAction(QStringLiteral("最佳宽度"), this, [this, name] { bestFitColumn(name); })
        ->setEnabled(dataColumn);
    menu.exec(header->mapToGlobal(pos));
}

void DataGrid::showFooterMenu(const QPoint& pos) {
    QHeaderView* header = this->header();
    // `pos` counts from the footer's left edge, the header's sections from the viewport's. With a
    // viewport starting 3 pixels further right, x 103 in the footer is x 100 in the header.
    const int offset = m_view->viewport()->mapTo(this, QPoint(0, 0)).x() - m_footer->x();
    const int logical = header->logicalIndexAt(pos.x() - offset);
    if (logical < 0 || logical >= m_columns.size() || m_columns[logical].check)
        return;
    const GridColumn& c = m_columns[logical];
    QMenu menu(this);
    // An action group is exclusive by default, so one summary at most shows as checked, as a
    // column has just one.
    auto* group = new QActionGroup(&menu);
    const Summary current = summary(c.name);
    for (const Summary s : GridSummary::All) {
        QAction* a = menu.addAction(GridSummary::caption(s));
        a->setCheckable(true);
        a->setChecked(s == current);
        a->setEnabled(summaryFits(c, s));
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, n = c.name, s] { setSummary(n, s); });
    }
    menu.exec(m_footer->mapToGlobal(pos));
}

// Reads the rows of the present view afresh, not just the pages at hand, with the visible data
// columns from left to right. `fields` and `amounts` run in parallel: the same index means the
// same column. When nothing is bound both stay empty.
GridRowsRun* DataGrid::readShownRows(std::function<bool(const QVariantList&)> row,
                                     std::function<bool()> finish) const {
    GridSql::View v;
    QString error;
    QStringList fields;
    QList<bool> amounts;
    const ConnectionSettings settings = CurrentConnectionSettings();
    if (m_bound && composeView(m_baseSql, m_baseParams, settings.mode == DbMode::Server, &v, &error))
        for (const GridColumn& c : columns())
            if (c.visible && !c.check && !c.field.isEmpty()) {
                fields << c.field;
                amounts << (c.kind == GridColumn::Kind::Amount);
            }
    m_loader->setSettings(settings);
    return m_loader->readRows(v, fields, amounts, std::move(row), std::move(finish));
}

// The waiting form of readShownRows. Returns true when the run reported success; *error, if given,
// gets the run's message.
bool DataGrid::forEachShownRow(const std::function<bool(const QVariantList&)>& row, QString* error) const {
    struct Outcome {
        bool finished = false;
        bool ok = false;
        QString error;
    };
    auto outcome = std::make_shared<Outcome>();
    GridRowsRun* run = readShownRows(row);
    connect(run, &GridRowsRun::finished, run, [outcome](bool ok, const QString& readError) {
        *outcome = Outcome{true, ok, readError};
    });
    // A run destroyed before it finished sends no signal any more. The pointer then turns null and
    // ends the wait, with `ok` still false.
    const QPointer<GridRowsRun> alive(run);
    waitUntil([&] { return outcome->finished || !alive; }, -1);
    if (error)
        *error = outcome->error;
    return outcome->ok;
}

// Stores the columns in their visual order under the grid's object name, so that named grids can
// share one file. Grids without a name share the entry "Grid".
bool DataGrid::saveLayout(const QString& iniFile) const {
    GridLayout layout;
    const QList<GridColumn> cols = columns();
    QStringList order;
    for (const GridColumn& c : cols) {
        order << c.name;
        layout.perColumn << GridLayout::Column{c.name, QString::number(c.width),
                                               QString::number(c.visible ? 1 : 0),
                                               GridSummary::key(summary(c.name))};
    }
    layout.columns = order.join(u',');
    layout.sortColumn = m_sortColumn;
    layout.sortOrder =
        m_sortOrder == Qt::DescendingOrder ? QStringLiteral("Descending") : QStringLiteral("Ascending");
    layout.groupColumn = m_groupColumn;
    return layout.write(iniFile, objectName().isEmpty() ? QStringLiteral("Grid") : objectName());
}

// Takes over what fits the present columns and passes over the rest, since the file may come from
// other columns or be damaged. When no layout can be read it returns false and changes nothing.
bool DataGrid::restoreLayout(const QString& iniFile) {
    QStringList names;
    for (const GridColumn& c : std::as_const(m_columns))
        names << c.name;
    const std::optional<GridLayout> layout =
        GridLayout::read(iniFile, objectName().isEmpty() ? QStringLiteral("Grid") : objectName(), names);
    if (!layout)
        return false;
    QHeaderView* header = this->header();

    m_movingSection = true;
    // `target` is the next free place from the left: tick columns first, then the saved order.
    // Columns the file does not name follow in their present order, so A, B, C, D with "C,A" saved
    // become C, A, B, D. A name listed twice counts once.
    int target = 0;
    QSet<int> placed;
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].check && header->visualIndex(i) >= 0) {
            header->moveSection(header->visualIndex(i), target++);
            placed.insert(i);
        }
    for (const QString& name : layout->columns.value_or(QString()).split(u',', Qt::SkipEmptyParts)) {
        const int i = columnIndex(name.trimmed());
        if (i < 0 || placed.contains(i))
            continue;
        header->moveSection(header->visualIndex(i), target++);
        placed.insert(i);
    }
    m_movingSection = false;

    for (const GridLayout::Column& entry : layout->perColumn) {
        const int i = columnIndex(entry.name);
        if (i < 0)
            continue;
        GridColumn& c = m_columns[i];
        bool ok = false;
        const int width = entry.width.value_or(QString()).toInt(&ok);
        // A width that is no number or lies outside 10 to 4000 is ignored, and the column keeps
        // its own.
        if (ok && width >= 10 && width <= 4000 && !c.check) {
            c.width = width;
            header->resizeSection(i, width);
        }
        const QString visible = entry.visible.value_or(QString());
        if ((visible == QLatin1String("0") || visible == QLatin1String("1")) && !c.check) {
            c.visible = visible == QLatin1String("1");
            header->setSectionHidden(i, !c.visible);
        }
        // An unknown key, or a summary the column cannot take, leaves the present one. None
        // removes it.
        const std::optional<Summary> k = GridSummary::fromKey(entry.summary.value_or(QString()));
        if (k && summaryFits(c, *k)) {
            if (*k == Summary::None)
                m_summaries.remove(c.name.toLower());
            else
                m_summaries.insert(c.name.toLower(), *k);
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

    // A missing entry keeps the present sorting and an empty one clears it. The name of a column
    // that does not exist, or of a tick column, changes nothing. The grouping below follows the
    // same rule.
    if (layout->sortColumn) {
        const int s = columnIndex(*layout->sortColumn);
        const QString order = layout->sortOrder.value_or(QString());
        if (s >= 0 && !m_columns[s].check) {
            m_sortColumn = m_columns[s].name;
            m_sortOrder = order.compare(QLatin1String("Descending"), Qt::CaseInsensitive) == 0
                              ? Qt::DescendingOrder
                              : Qt::AscendingOrder;
            header->setSortIndicator(s, m_sortOrder);
        } else if (layout->sortColumn->isEmpty()) {
            m_sortColumn.clear();
            header->setSortIndicator(-1, Qt::AscendingOrder);
        }
    }
    if (layout->groupColumn) {
        const int g = columnIndex(*layout->groupColumn);
        if (g >= 0 && !m_columns[g].check)
            m_groupColumn = m_columns[g].name;
        else if (layout->groupColumn->isEmpty())
            m_groupColumn.clear();
    }
    m_footer->update();
    // The steps above change just members and the header, so the whole layout costs one read of
    // the view and one of the totals. Unbound, nothing is read, and the next bind uses the layout.
    applyView(false);
    requestSummaries();
    return true;
}
