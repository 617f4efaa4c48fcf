/*
 * Turns the ticked filters into one SQL statement with its parameters and has the grid show the
 * result. Each filter is an entry in m_filters that ties a check box, a value control and a
 * settings key together; placing, enabling, naming, restoring and saving the filters are loops
 * over that list. The controls are built once, by the constructor, while each showing by the
 * program refills the choice lists, resets the dates and reads the ticks back. btnStatClick copies
 * the filter values to the shared CurrentReceipt, then binds the grid, and RefreshStat later
 * reloads what was bound.
 */
#include "forms/stat/StatFrm.h"

#include "forms/admin/Translate.h"
#include "forms/history/GridSupport.h"
#include "receipt/ReceiptMain.h"
#include "receipt/ReceiptStore.h"
#include "storage/AppState.h"
#include "storage/Clock.h"
#include "storage/IniFile.h"
#include "toolkit/grid/DataGrid.h"
#include "toolkit/widgets/CheckComboBox.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

// The status choice that sets no condition. StatStatement recognises it by its text, so the list
// entry and the test must use this same constant.
const QString kAll = QStringLiteral("全部");

} // namespace

// buildFace has to run before FormCreate, which hands tvStat to the style code.
TfrmStat::TfrmStat(QWidget* parent) : TfrmBase(parent) {
    setObjectName(QStringLiteral("frmStat"));
    setWindowTitle(QStringLiteral("单据统计"));
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    setSizeGripEnabled(true);
    resize(1180, 640);
    buildFace();
    FormCreate();
}

// Controls are created in reading order, which Qt also takes as the default tab order. m_filters
// copies their pointers, so it can only be filled once they exist.
void TfrmStat::buildFace() {
    auto check = [&](const char* caption, const char* name) {
        auto* c = new QCheckBox(QString::fromUtf8(caption), this);
        c->setObjectName(QString::fromLatin1(name));
        return c;
    };
    auto dateEdit = [&](const char* name) {
        auto* d = new QDateEdit(this);
        d->setObjectName(QString::fromLatin1(name));
        d->setDisplayFormat(QLatin1String(DateFormat));
        d->setCalendarPopup(true);
        return d;
    };
    auto editable = [&](const char* name) {
        auto* c = new QComboBox(this);
        c->setObjectName(QString::fromLatin1(name));
        c->setEditable(true);
        // A typed name filters as typed; it never joins the list.
        c->setInsertPolicy(QComboBox::NoInsert);
        return c;
    };

    chkBeginDate = check("起始日期", "chkBeginDate");
    dtpBeginDate = dateEdit("dtpBeginDate");
    chkEndDate = check("结束日期", "chkEndDate");
    dtpEndDate = dateEdit("dtpEndDate");
    chkPayer = check("交款单位", "chkPayer");
    cbbPayer = editable("cbbPayer");
    chkPaytype = check("收款方式", "chkPaytype");
    cbbPaytype = new CheckComboBox(this);
    cbbPaytype->setObjectName(QStringLiteral("cbbPaytype"));
    chkPaytypeContains = check("包含", "chkPaytypeContains");
    chkPaytypeContains->setToolTip(QStringLiteral("勾选后，收款方式中含有任一所选方式的单据都统计在内"));
    chkReason1 = check("收款事由", "chkReason1");
    cbbReason1 = editable("cbbReason1");
    chkReason2 = check("其它说明", "chkReason2");
    cbbReason2 = editable("cbbReason2");
    chkCreator = check("开票人", "chkCreator");
    cbbCreator = editable("cbbCreator");
    chkPayee = check("收款人", "chkPayee");
    cbbPayee = editable("cbbPayee");
    chkStatus = check("状态", "chkStatus");
    cbbStatus = new QComboBox(this);
    cbbStatus->setObjectName(QStringLiteral("cbbStatus"));
    cbbStatus->addItems({kAll, StatusValid, StatusVoid});
    cbbStatus->setCurrentIndex(0);

    // The order here decides the place on screen, see the layout loop below. chkPaytypeContains is
    // no filter of its own: it has no settings key and gets separate handling in enableFilters and
    // StatStatement.
    m_filters = {{chkBeginDate, dtpBeginDate, QStringLiteral("StatBeginDate")},
                 {chkEndDate, dtpEndDate, QStringLiteral("StatEndDate")},
                 {chkPayer, cbbPayer, QStringLiteral("StatPayer")},
                 {chkPaytype, cbbPaytype, QStringLiteral("StatPaytype")},
                 {chkReason1, cbbReason1, QStringLiteral("StatReason1")},
                 {chkReason2, cbbReason2, QStringLiteral("StatReason2")},
                 {chkCreator, cbbCreator, QStringLiteral("StatCreator")},
                 {chkPayee, cbbPayee, QStringLiteral("StatPayee")},
                 {chkStatus, cbbStatus, QStringLiteral("StatStatus")}};

    auto button = [&](const char* caption, const char* name) {
        auto* b = new QPushButton(QString::fromUtf8(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        // Push buttons in a dialog are auto-default unless told otherwise, and Enter pressed in a
        // filter field would then click one.
        b->setAutoDefault(false);
        b->setMinimumSize(86, 30);
        return b;
    };
    btnStat = button("统计", "btnStat");
    btnExport = button("导出", "btnExport");

    tvStat = new DataGrid(this);
    tvStat->setObjectName(QStringLiteral("tvStat"));
    SetUpReceiptGrid(tvStat, false, ReceiptGridWidths{183, 100});

    pmStat = new QMenu(this);
    pmStat->setObjectName(QStringLiteral("pmStat"));
    // The tag is the number PopupClick switches on, so the two must change together.
    auto item = [&](const char* caption, const char* name, int tag) {
        QAction* a = pmStat->addAction(QString::fromUtf8(caption));
        a->setObjectName(QString::fromLatin1(name));
        a->setProperty("Tag", tag);
        connect(a, &QAction::triggered, this, &TfrmStat::PopupClick);
        return a;
    };
    miStoreStyle = item("保存显示格式", "miStoreStyle", 1);
    miRestoreStyle = item("恢复显示格式", "miRestoreStyle", 2);
    pmStat->addSeparator();
    miDeleteAllStyle = item("删除全部格式", "miDeleteAllStyle", 3);

    // Three columns of filters, each a check box before its value, and the actions in a fourth.
    auto* band = new QGridLayout;
    band->setHorizontalSpacing(6);
    band->setVerticalSpacing(6);
    for (int i = 0; i < m_filters.size(); ++i) {
        // Filters run down three rows, then on to the next pair of columns. Entry 4, chkReason1,
        // gets row 1 and column 2, with its value in column 3; entry 8, the last, gets row 2 and
        // columns 4 and 5. A tenth entry would land in column 6, where the buttons are.
        const int row = i % 3, column = (i / 3) * 2;
        band->addWidget(m_filters[i].check, row, column);
        // The payment method cell holds two controls, so they go in as a small row in which only
        // the combo box stretches.
        if (m_filters[i].value == cbbPaytype) {
            auto* paytype = new QHBoxLayout;
            paytype->setSpacing(4);
            paytype->addWidget(cbbPaytype, 1);
            paytype->addWidget(chkPaytypeContains);
            band->addLayout(paytype, row, column + 1);
        } else {
            band->addWidget(m_filters[i].value, row, column + 1);
        }
        m_filters[i].value->setMinimumWidth(150);
        band->setColumnStretch(column + 1, 1);
        if (column > 0)
            band->setColumnMinimumWidth(column, 72);
    }
    auto* actions = new QVBoxLayout;
    actions->setSpacing(6);
    actions->addWidget(btnStat);
    actions->addWidget(btnExport);
    actions->addStretch();
    band->addLayout(actions, 0, 6, 3, 1);
    band->setColumnMinimumWidth(6, 100);
    band->setColumnStretch(6, 0);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);
    layout->addLayout(band);
    layout->addWidget(tvStat, 1);

    for (const Filter& f : std::as_const(m_filters)) {
        // clicked comes only from the user, toggled also from setChecked. Restoring the ticks in
        // FormShow therefore updates the enabled state without writing the settings back.
        connect(f.check, &QCheckBox::clicked, this, &TfrmStat::chkFilterClick);
        connect(f.check, &QCheckBox::toggled, this, &TfrmStat::enableFilters);
    }
    connect(btnStat, &QPushButton::clicked, this, &TfrmStat::btnStatClick);
    connect(btnExport, &QPushButton::clicked, this, &TfrmStat::btnExportClick);
    // popup takes a global position and returns at once; the chosen item arrives later through
    // PopupClick.
    connect(tvStat, &DataGrid::rowsContextMenu, this, [this](const QPoint& at) { pmStat->popup(at); });
    enableFilters();
    nameValueControls();
}

void TfrmStat::FormCreate() {
    RestorecxGridStyle({tvStat});
}

// A show event that is not spontaneous arrives just before the window appears, so the lists and
// dates are filled before the user sees them.
void TfrmStat::showEvent(QShowEvent* event) {
    // A window given back by the window system after minimising is the same showing, not a new one.
    if (!event->spontaneous())
        FormShow();
    TfrmBase::showEvent(event);
}

// Runs at each showing by the program, so dates picked earlier are replaced while the rows in the
// grid are left alone.
void TfrmStat::FormShow() {
    BindBaseDataComboBox(QStringLiteral("tb_Payer"), cbbPayer);
    BindBaseDataCheckComboBox(QStringLiteral("tb_Paytype"), cbbPaytype);
    BindBaseDataComboBox(QStringLiteral("tb_Reason1"), cbbReason1);
    BindBaseDataComboBox(QStringLiteral("tb_Reason2"), cbbReason2);
    // Every user ever known, also those made 失效: their receipts stay to be counted.
    BindTableComboBox(QStringLiteral("tb_User"), QStringLiteral("Realname"), cbbCreator);
    BindBaseDataComboBox(QStringLiteral("tb_Payee"), cbbPayee);

    const QDate today = Now().date();
    // The range starts as the current month so far: on 17 May it is 1 May to 17 May, and on the
    // first of a month both ends are the same day.
    dtpBeginDate->setDate(QDate(today.year(), today.month(), 1));
    dtpEndDate->setDate(today);

    // A key not yet in the settings reads as false, so that filter starts switched off.
    for (const Filter& f : std::as_const(m_filters))
        f.check->setChecked(ConfigReadBool(f.key, false));
    enableFilters();

    // Has to come before nameValueControls, which copies the captions as they stand at that
    // moment.
    ApplyTranslate(this, {qobject_cast<QAbstractItemView*>(tvStat->view())});
    nameValueControls();
}

// A disabled control keeps its value, so ticking the box again brings back what was chosen. The
// same holds for the tick in chkPaytypeContains.
void TfrmStat::enableFilters() {
    for (const Filter& f : std::as_const(m_filters))
        f.value->setEnabled(f.check->isChecked());
    chkPaytypeContains->setEnabled(chkPaytype->isChecked());
}

// The check box is each value's caption; a screen reader finds the value by it, also after the
// captions were reworded.
void TfrmStat::nameValueControls() {
    for (const Filter& f : std::as_const(m_filters))
        f.value->setAccessibleName(f.check->text());
}

// Finds its filter through sender(), so it works only as a slot; called directly it would match no
// entry and write nothing. The state is saved at the click, not when the window closes.
void TfrmStat::chkFilterClick(bool checked) {
    for (const Filter& f : std::as_const(m_filters))
        if (f.check == sender())
            ConfigWriteBool(f.key, checked);
}

// Only reads the controls; running the statement is left to the caller.
QString TfrmStat::StatStatement(SqlParams* params) const {
    StatFilter filter;
    // A filter switched off is nullopt, while one switched on with nothing entered is set to an
    // empty text. The two are different values to the statement builder.
    auto when = [](QCheckBox* on, const QString& text) {
        return on->isChecked() ? std::optional<QString>(text) : std::nullopt;
    };
    if (chkBeginDate->isChecked())
        filter.from = dtpBeginDate->date();
    if (chkEndDate->isChecked())
        filter.to = dtpEndDate->date();
    filter.payer = when(chkPayer, cbbPayer->currentText().trimmed());
    filter.paytype = when(chkPaytype, cbbPaytype->text());
    // Both boxes are tested because 包含 may still be ticked while 收款方式 is off. With both on,
    // paytype and paytypeAny are filled together.
    if (chkPaytype->isChecked() && chkPaytypeContains->isChecked())
        filter.paytypeAny = cbbPaytype->checkedTexts();
    filter.reason1 = when(chkReason1, cbbReason1->currentText().trimmed());
    filter.reason2 = when(chkReason2, cbbReason2->currentText().trimmed());
    filter.creator = when(chkCreator, cbbCreator->currentText().trimmed());
    filter.payee = when(chkPayee, cbbPayee->currentText().trimmed());
    // With 状态 ticked and 全部 chosen, status stays unset, just as if the box were off.
    if (cbbStatus->currentText() != kAll)
        filter.status = when(chkStatus, cbbStatus->currentText());
    // The leading :: is required: inside the class the plain name finds this method, which hides
    // the free function.
    return ::StatStatement(filter, params);
}

// Records the filters and builds the statement from the same controls in one click, so
// CurrentReceipt describes the rows being shown. Both places list the filters by hand, so a new
// one has to be added to each.
void TfrmStat::btnStatClick() {
    // What was counted, for a report to print beside the figures; a filter switched off is empty.
    auto value = [](QCheckBox* on, const QString& text) { return on->isChecked() ? text : QString(); };
    CurrentReceipt.BeginDate = value(chkBeginDate, DayStart(dtpBeginDate->date()));
    CurrentReceipt.EndDate = value(chkEndDate, DayEnd(dtpEndDate->date()));
    CurrentReceipt.Payer = value(chkPayer, cbbPayer->currentText().trimmed());
    CurrentReceipt.Paytype = value(chkPaytype, cbbPaytype->text());
    CurrentReceipt.Reason1 = value(chkReason1, cbbReason1->currentText().trimmed());
    CurrentReceipt.Reason2 = value(chkReason2, cbbReason2->currentText().trimmed());
    CurrentReceipt.Creator = value(chkCreator, cbbCreator->currentText().trimmed());
    CurrentReceipt.Payee = value(chkPayee, cbbPayee->currentText().trimmed());
    // Unlike the statement, this keeps 全部 as text when 状态 is ticked.
    CurrentReceipt.Status = value(chkStatus, cbbStatus->currentText());

    SqlParams params;
    // A statement of its own, since it fills params: as an argument beside params in the next
    // call, the order of evaluation would not be fixed.
    const QString sql = StatStatement(&params);
    BindcxGrid(tvStat, sql, params);
}

// Builds no new statement and leaves CurrentReceipt alone, so filters changed since the last 统计
// wait for the next press.
void TfrmStat::RefreshStat() {
    tvStat->reload();
}

void TfrmStat::btnExportClick() {
    ExportcxGrid(btnExport->text(), tvStat, true, this, windowTitle());
}

// A missing sender or an action without a tag gives 0, which falls to the default and does
// nothing.
void TfrmStat::PopupClick() {
    auto* a = qobject_cast<QAction*>(sender());
    switch (a ? a->property("Tag").toInt() : 0) {
    case 1:
        SavecxGridStyle({tvStat});
        break;
    case 2:
        RestorecxGridStyle({tvStat});
        break;
    case 3:
        DeleteAllcxGridStyle();
        break;
    default:
        break;
    }
}
