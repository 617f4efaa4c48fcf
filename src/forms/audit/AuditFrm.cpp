/*
 * Lists the audit trail through a set of filters, shows what the focused action changed, checks
 * the trail and restores deleted receipts. RefreshAudit turns the filter boxes into a statement
 * for the grid; the grid's focused key then drives showAction, which reads that row afresh and
 * fills the lower half. m_shown keeps the key on display so that the changed-only box can redraw
 * it. The check runs on a worker thread while btnVerifyClick waits in a local event loop, with
 * m_verifying barring a second start. A restore reads the trail again and then signals the
 * receipt's key.
 */
#include "forms/audit/AuditFrm.h"

#include "forms/admin/Translate.h"
#include "forms/history/GridSupport.h"
#include "receipt/AuditTrail.h"
#include "receipt/ReceiptStore.h"
#include "storage/AppState.h"
#include "storage/Clock.h"
#include "storage/Connection.h"
#include "storage/MessageBoxes.h"
#include "toolkit/grid/DataGrid.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QEventLoop>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QShowEvent>
#include <QSplitter>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <memory>

namespace {

// Serves as the caption of the unfiltered choice and as the value RefreshAudit compares with, so
// the two cannot drift apart.
const QString kAll = QStringLiteral("全部");

// Names of the fields a row's JSON holds, as the cashier knows them: the receipt's columns by their
// captions in the history list, the users' and the lists' own few by theirs.
QString FieldCaption(const QString& field) {
    // Built on the first call and kept. Keys are lower case and looked up in lower case, so the
    // spelling of a field in the stored JSON does not matter.
    static const QHash<QString, QString> captions = [] {
        QHash<QString, QString> c;
        for (const GridColumn& column : ReceiptGridColumns())
            if (!column.caption.isEmpty())
                c.insert(column.field.toLower(), column.caption);
        // Inserted after the grid's columns on purpose: insert() replaces an equal key, so these
        // captions win where both name a field.
        c.insert(QStringLiteral("id"), QStringLiteral("序号"));
        c.insert(QStringLiteral("total"), QStringLiteral("金额"));
        c.insert(QStringLiteral("realname"), QStringLiteral("用户名"));
        c.insert(QStringLiteral("power"), QStringLiteral("权限"));
        c.insert(QStringLiteral("name"), QStringLiteral("名称"));
        return c;
    }();
    const QString caption = captions.value(field.toLower());
    // The raw name stays beside the caption, as in 用户名（Realname）; a field without a caption
    // appears under its raw name instead of being left blank.
    return caption.isEmpty() ? field : caption + QStringLiteral("（") + field + QStringLiteral("）");
}

// Gives AuditTrail::Compare the column order of the receipt list. Columns without a caption are
// included, unlike in FieldCaption.
QStringList ReceiptFieldOrder() {
    QStringList order;
    for (const GridColumn& column : ReceiptGridColumns())
        order << column.field;
    return order;
}

} // namespace

TfrmAudit::TfrmAudit(QWidget* parent) : TfrmBase(parent) {
    setObjectName(QStringLiteral("frmAudit"));
    setWindowTitle(QStringLiteral("操作日志"));
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    setSizeGripEnabled(true);
    resize(1180, 720);
    buildFace();
}

void TfrmAudit::buildFace() {
    auto check = [&](const char* caption, const char* name) {
        auto* c = new QCheckBox(QString::fromUtf8(caption), this);
        c->setObjectName(QString::fromLatin1(name));
        return c;
    };
    // Ties a date box to its check box: it starts disabled, matching the unchecked box, and
    // follows each toggle. RefreshAudit reads the check box, not the enabled state, to decide
    // whether the date counts.
    auto dateEdit = [&](const char* name, QCheckBox* caption) {
        auto* d = new QDateEdit(this);
        d->setObjectName(QString::fromLatin1(name));
        d->setDisplayFormat(QLatin1String(DateFormat));
        d->setCalendarPopup(true);
        d->setAccessibleName(caption->text());
        d->setEnabled(false);
        connect(caption, &QCheckBox::toggled, d, &QWidget::setEnabled);
        return d;
    };
    auto label = [&](const char* caption, QWidget* buddy) {
        auto* l = new QLabel(QString::fromUtf8(caption), this);
        l->setBuddy(buddy);
        return l;
    };
    auto button = [&](const char* caption, const char* name) {
        auto* b = new QPushButton(QString::fromUtf8(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        // Enter in the receipt number box runs the query through returnPressed; an auto-default
        // button in a dialog could be pressed by the same key.
        b->setAutoDefault(false);
        b->setMinimumSize(86, 30);
        return b;
    };

    chkBeginDate = check("起始日期", "chkBeginDate");
    dtpBeginDate = dateEdit("dtpBeginDate", chkBeginDate);
    chkEndDate = check("结束日期", "chkEndDate");
    dtpEndDate = dateEdit("dtpEndDate", chkEndDate);
    cbbUser = new QComboBox(this);
    cbbUser->setObjectName(QStringLiteral("cbbUser"));
    // Editable so that a name missing from the user list can still be searched for; NoInsert keeps
    // typed names from being added to the list.
    cbbUser->setEditable(true);
    cbbUser->setInsertPolicy(QComboBox::NoInsert);
    cbbUser->setMinimumWidth(120);
    cbbAction = new QComboBox(this);
    cbbAction->setObjectName(QStringLiteral("cbbAction"));
    cbbAction->addItem(kAll);
    cbbAction->addItems(AuditTrail::actions());
    cbbAction->setMinimumWidth(120);
    edtReceiptNO = new QLineEdit(this);
    edtReceiptNO->setObjectName(QStringLiteral("edtReceiptNO"));
    edtReceiptNO->setPlaceholderText(QStringLiteral("编号的全部或一部分"));
    edtReceiptNO->setMinimumWidth(150);
    btnQuery = button("查询", "btnQuery");
    btnVerify = button("校验日志", "btnVerify");
    btnVerify->setToolTip(QStringLiteral("逐条核对操作日志的校验值，找出在程序之外被改动、删除或插入的记录"));
    btnExport = button("导出", "btnExport");
    btnRestore = button("恢复收据", "btnRestore");
    btnRestore->setToolTip(QStringLiteral("把所选日志中删除的收据恢复到收据列表，单据编号不变"));
    // Bringing a receipt back changes the book: the super administrator's alone.
    btnRestore->setVisible(CurrentUser.Power == PowerSuperAdmin);
    btnRestore->setEnabled(false);

    auto* band = new QGridLayout;
    band->setHorizontalSpacing(6);
    band->setVerticalSpacing(6);
    band->addWidget(chkBeginDate, 0, 0);
    band->addWidget(dtpBeginDate, 0, 1);
    band->addWidget(chkEndDate, 1, 0);
    band->addWidget(dtpEndDate, 1, 1);
    band->addWidget(label("用户", cbbUser), 0, 2);
    band->addWidget(cbbUser, 0, 3);
    band->addWidget(label("操作", cbbAction), 1, 2);
    band->addWidget(cbbAction, 1, 3);
    band->addWidget(label("单据编号", edtReceiptNO), 0, 4);
    band->addWidget(edtReceiptNO, 0, 5);
    band->setColumnStretch(1, 1);
    band->setColumnStretch(3, 1);
    band->setColumnStretch(5, 1);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(6);
    for (QPushButton* b : {btnQuery, btnVerify, btnExport, btnRestore})
        actions->addWidget(b);
    actions->addStretch();
    band->addLayout(actions, 1, 4, 1, 2);

    tvAudit = new DataGrid(this);
    tvAudit->setObjectName(QStringLiteral("tvAudit"));
    using K = GridColumn::Kind;
    auto col = [](const char* field, const char* caption, int width, K kind = K::Text) {
        GridColumn c;
        c.name = c.field = QString::fromLatin1(field);
        c.caption = QString::fromUtf8(caption);
        c.width = width;
        c.kind = kind;
        return c;
    };
    tvAudit->setColumns({col("Id", "序号", 80, K::Integer), col("ActionTime", "时间", 160),
                         col("UserName", "用户", 110), col("PCName", "电脑", 120), col("Action", "操作", 120),
                         col("ReceiptNO", "单据编号", 150), col("Detail", "说明", 420)});
    // This column supplies the key that focusedKeyChanged and focusedKey() hand to showAction and
    // btnRestoreClick; without it they could not find the row in the trail.
    tvAudit->setKeyField(QStringLiteral("Id"));
    tvAudit->setSummary(QStringLiteral("Id"), Summary::Count);
    // Asked with a field and its value, so it must test the field first: the same words in another
    // column, such as 说明, stay uncoloured. An invalid QColor means no colour of its own.
    tvAudit->setCellForeground([](const QString& field, const QVariant& value) {
        const QString action = value.toString();
        return field.compare(QLatin1String("Action"), Qt::CaseInsensitive) == 0 &&
                       (action == AuditTrail::DeleteReceipt || action == AuditTrail::DeleteAllReceipts ||
                        action == AuditTrail::VoidReceipt)
                   ? QColor(Qt::red)
                   : QColor();
    });

    lblDetail = new QLabel(this);
    lblDetail->setObjectName(QStringLiteral("lblDetail"));
    lblDetail->setWordWrap(true);
    lblDetail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    chkChangedOnly = check("只显示改动的字段", "chkChangedOnly");
    // Set before the toggled signal is connected at the end of buildFace, so showAction does not
    // run while the comparison table is still to be created.
    chkChangedOnly->setChecked(true);
    tbCompare = new QTableWidget(0, 4, this);
    tbCompare->setObjectName(QStringLiteral("tbCompare"));
    tbCompare->setAccessibleName(QStringLiteral("操作前后对比"));
    tbCompare->setHorizontalHeaderLabels(
        {QStringLiteral("字段"), QStringLiteral("操作前"), QStringLiteral("操作后"), QStringLiteral("改动")});
    tbCompare->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tbCompare->setSelectionBehavior(QAbstractItemView::SelectRows);
    tbCompare->verticalHeader()->hide();
    tbCompare->verticalHeader()->setDefaultSectionSize(24);
    tbCompare->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Interactive);
    // The before and after columns share the spare width equally, since long values may stand in
    // either; the field column can be dragged and the mark column is fixed.
    tbCompare->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    tbCompare->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    tbCompare->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Fixed);
    tbCompare->setColumnWidth(0, 200);
    tbCompare->setColumnWidth(3, 50);

    auto* lower = new QWidget(this);
    auto* lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    auto* detailLine = new QHBoxLayout;
    detailLine->addWidget(lblDetail, 1);
    detailLine->addWidget(chkChangedOnly, 0, Qt::AlignTop);
    lowerLayout->addLayout(detailLine);
    lowerLayout->addWidget(tbCompare, 1);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(tvAudit);
    split->addWidget(lower);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);
    layout->addLayout(band);
    layout->addWidget(split, 1);

    connect(btnQuery, &QPushButton::clicked, this, &TfrmAudit::btnQueryClick);
    connect(btnVerify, &QPushButton::clicked, this, &TfrmAudit::btnVerifyClick);
    connect(btnExport, &QPushButton::clicked, this, &TfrmAudit::btnExportClick);
    connect(btnRestore, &QPushButton::clicked, this, &TfrmAudit::btnRestoreClick);
    connect(edtReceiptNO, &QLineEdit::returnPressed, this, &TfrmAudit::btnQueryClick);
    connect(tvAudit, &DataGrid::focusedKeyChanged, this, &TfrmAudit::showAction);
    // Draws the same action again from m_shown. That goes through a fresh read, because the fields
    // are not kept once the table is filled.
    connect(chkChangedOnly, &QCheckBox::toggled, this, [this] { showAction(m_shown); });
}

void TfrmAudit::showEvent(QShowEvent* event) {
    // A window given back by the window system after minimising is the same showing, not a new one.
    if (!event->spontaneous()) {
        // Taken before the list is bound again, so that the chosen user survives a new showing.
        const QString user = cbbUser->currentText();
        BindTableComboBox(QStringLiteral("tb_User"), QStringLiteral("Realname"), cbbUser);
        cbbUser->insertItem(0, kAll);
        // findText gives -1 for a name that is not in the list, and qMax turns that into 0, the
        // entry for all users. A name typed by hand therefore falls back to 全部 at the next showing
        // unless it matches an entry.
        cbbUser->setCurrentIndex(user.isEmpty() ? 0 : qMax(0, cbbUser->findText(user)));
        // Dates are renewed as long as neither is in use; one ticked box keeps both as they were.
        // On 31 March the boxes are set to 1 March and 31 March. They do not filter until ticked.
        if (!chkBeginDate->isChecked() && !chkEndDate->isChecked()) {
            const QDate today = Now().date();
            dtpBeginDate->setDate(today.addDays(-30));
            dtpEndDate->setDate(today);
        }
        ApplyTranslate(this, {qobject_cast<QAbstractItemView*>(tvAudit->view())});
        RefreshAudit();
    }
    TfrmBase::showEvent(event);
}

void TfrmAudit::RefreshAudit() {
    // A filter member is left at its default when its box is unticked or stands at 全部; the text
    // boxes are trimmed, so stray blanks do not narrow the search.
    AuditTrail::Filter filter;
    if (chkBeginDate->isChecked())
        filter.from = dtpBeginDate->date();
    if (chkEndDate->isChecked())
        filter.to = dtpEndDate->date();
    const QString user = cbbUser->currentText().trimmed();
    if (user != kAll)
        filter.user = user;
    if (cbbAction->currentText() != kAll)
        filter.action = cbbAction->currentText();
    filter.receiptNo = edtReceiptNO->text().trimmed();
    // Statement fills the parameters along with the text. The two belong together and are passed
    // on as a pair, so typed text need not be written into the SQL.
    SqlParams params;
    const QString sql = AuditTrail::Statement(filter, &params);
    BindcxGrid(tvAudit, sql, params);
    // Called directly because the focused key can be the same as before the query, and the lower
    // half must still match what was just read.
    showAction(tvAudit->focusedKey());
}

void TfrmAudit::btnQueryClick() {
    RefreshAudit();
}

// Fills the lower half for one trail row. Everything is cleared and the restore button switched
// off before the first return, so an empty grid or a failed read leaves nothing of the previous
// action behind.
void TfrmAudit::showAction(qint64 id) {
    // Stored even when the read below fails, so toggling the changed-only box tries the same row
    // again.
    m_shown = id;
    tbCompare->setRowCount(0);
    btnRestore->setEnabled(false);
    lblDetail->clear();
    if (id <= 0)
        return;
    const Read<AuditTrail::Row> read = AuditTrail::row(id);
    if (!read.ok()) {
        lblDetail->setText(OutcomeText(read.outcome, QStringLiteral("读取失败")));
        return;
    }
    const AuditTrail::Row& r = read.value;
    // The id goes in first, then the three texts in one arg() call, so a user name containing
    // something like %4 is not filled in by the action.
    QString head = QStringLiteral("第 %1 条　%2　%3　%4").arg(r.id).arg(r.time, r.user, r.action);
    if (!r.receiptNo.isEmpty())
        head += QStringLiteral("　单据编号 ") + r.receiptNo;
    if (!r.pc.isEmpty())
        head += QStringLiteral("　电脑 ") + r.pc;
    if (!r.detail.isEmpty())
        head += QStringLiteral("\n") + r.detail;
    lblDetail->setText(head);

    QList<AuditTrail::Field> fields = AuditTrail::Compare(r.before, r.after, ReceiptFieldOrder());
    // Unchanged fields are dropped before the rows are counted: an action that changed 2 of 40
    // fields gives 2 rows, or 40 with the box unticked.
    if (chkChangedOnly->isChecked())
        fields.removeIf([](const AuditTrail::Field& f) { return !f.changed; });
    tbCompare->setRowCount(int(fields.size()));
    const QColor marked(255, 236, 179);
    for (int i = 0; i < fields.size(); ++i) {
        const AuditTrail::Field& f = fields[i];
        const QStringList cells{FieldCaption(f.name), f.before, f.after,
                                f.changed ? QStringLiteral("是") : QString()};
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            item->setToolTip(cells[c]);
            if (f.changed) {
                item->setBackground(marked);
                QFont bold = item->font();
                bold.setBold(true);
                item->setFont(bold);
            }
            // The table takes ownership of the item; setRowCount(0) at the next call deletes it.
            tbCompare->setItem(i, c, item);
        }
    }
    // Reached after a successful read. Both kinds of deletion can be restored; a voided receipt is
    // marked red in the grid like them but does not enable the button.
    btnRestore->setEnabled(r.action == AuditTrail::DeleteReceipt ||
                           r.action == AuditTrail::DeleteAllReceipts);
}

// Runs the check on a worker and waits in a local event loop, so the code reads from top to bottom
// while the window keeps painting and the check can be cancelled.
void TfrmAudit::btnVerifyClick() {
    // The local loop lets clicks through, and the progress dialog appears only after 300 ms, so
    // the button could be pressed again in between.
    if (m_verifying)
        return;
    m_verifying = true;
    // Shared between the two threads. The counters are atomic because both sides use them during
    // the walk; result is plain, since the window reads it only after the worker has finished and
    // leaves it alone after a cancel.
    struct Walk {
        Read<AuditTrail::Check> result;
        std::atomic<qint64> rows{0};
        std::atomic<bool> cancelled{false};
    };
    // On a worker with a reader of its own: a trail of a million rows takes seconds to walk, and the
    // window answers meanwhile.
    auto walk = std::make_shared<Walk>();
    // Settings and remembered head are fetched here, on the window's thread, and given to the
    // worker as copies.
    const ConnectionSettings settings = CurrentConnectionSettings();
    const AuditTrail::Head head = AuditTrail::rememberedHead();
    QThread* worker = QThread::create([walk, settings, head] {
        try {
            SqlConnection reader(SqlConnection::Role::Reader, settings);
            walk->result = AuditTrail::verify(
                reader,
                [walk](qint64 rows) {
                    walk->rows = rows;
                    // Returning false asks the walk to stop, so a cancel takes effect at the next
                    // progress report and not at once.
                    return !walk->cancelled;
                },
                head);
        } catch (const DbError& e) {
            walk->result.outcome = Outcome::failed(e.message());
        }
    });
    // Minimum and maximum both 0 give a moving bar without a percentage, as the number of rows is
    // not known here.
    QProgressDialog progress(QStringLiteral("正在校验操作日志…"), QStringLiteral("取消"), 0, 0, this);
    progress.setWindowTitle(windowTitle());
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(300);
    // The worker may not touch widgets. It just stores its count, and this timer copies it into
    // the label five times a second.
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, &progress, [&] {
        progress.setLabelText(QStringLiteral("正在校验操作日志… 已核对 %1 条").arg(walk->rows.load()));
    });
    ticker.start(200);
    QEventLoop wait;
    // Connected before the start, and the loop lives on the window's thread: the quit is queued,
    // so a walk that ends before exec() begins still ends the wait.
    connect(worker, &QThread::finished, &wait, &QEventLoop::quit);
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    // Leaves the loop without waiting for the worker. The objects on this stack may go then,
    // because the worker holds nothing but its own copies and a share in walk.
    connect(&progress, &QProgressDialog::canceled, &wait, [&] {
        walk->cancelled = true;
        wait.quit();
    });
    worker->start();
    wait.exec();
    ticker.stop();
    progress.hide();
    // Cleared on each outcome, before a message box opens. A cancelled worker may still be winding
    // down, but a new check has its own Walk and its own connection.
    m_verifying = false;
    if (walk->cancelled)
        return; // the walk stops at its next report and goes with the last reference to it
    // A check that could not be carried out is kept apart from one that found something: here the
    // trail has not been judged at all.
    if (!walk->result.ok()) {
        ShowOutcome(walk->result.outcome, QStringLiteral("校验失败"));
        return;
    }
    // Either finding is enough for an error: a bad row in the chain, or a missing head, which can
    // be reported even when firstBad is 0.
    if (walk->result.value.firstBad > 0 || walk->result.value.headMissing > 0)
        ShowError(walk->result.value.text);
    else
        ShowDone(walk->result.value.text);
}

void TfrmAudit::btnExportClick() {
    ExportcxGrid(windowTitle(), tvAudit, true, this, windowTitle());
}

void TfrmAudit::btnRestoreClick() {
    const qint64 id = tvAudit->focusedKey();
    // The right is tested again at the moment of use, along with the key, which is not positive
    // when no row is focused.
    if (id <= 0 || CurrentUser.Power != PowerSuperAdmin)
        return;
    // Read again from the trail, so the number in the question belongs to the row focused now. The
    // restore itself is given the trail row's id, not the receipt number.
    const Read<AuditTrail::Row> read = AuditTrail::row(id);
    if (!ShowOutcome(read.outcome, QStringLiteral("读取失败")))
        return;
    if (!ShowConfirm(QStringLiteral("把单据编号为 %1 的收据恢复到收据列表吗？").arg(read.value.receiptNo)))
        return;
    // Receives the key of the restored receipt, which is a different number from the trail id
    // passed beside it.
    qint64 key = 0;
    const Outcome restored = ReceiptStore::restoreDeleted(id, &key);
    if (!ShowOutcome(restored, QStringLiteral("恢复失败")))
        return;
    ShowDone(QStringLiteral("已恢复收据，单据编号：%1").arg(read.value.receiptNo));
    RefreshAudit();
    // Emitted last and only after success, so a failed read, a declined question or a failed
    // restore causes no reloading elsewhere.
    emit receiptRestored(key);
}
