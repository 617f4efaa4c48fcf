/*
 * Builds and runs the receipt entry form: a paper-like face whose fields are gathered into the
 * shared CurrentReceipt, which ReceiptStore then creates or changes. The constructor builds the
 * widgets and applies the date setting; the number, the lists and the capital style wait for the
 * first show. The form is either taking a new receipt or changing a stored one: m_editing holds
 * the mode and m_editId the loaded row. BeginEdit has to run before ShowReceipt, because it clears
 * that row, and EndEdit leads back to new receipts. A one-second timer keeps the date current
 * unless the user has unlocked it or a receipt is being changed.
 */
#include "forms/entry/EditFrm.h"

#include "forms/admin/EditTranslateFrm.h"
#include "forms/admin/Translate.h"
#include "forms/entry/ClickLabel.h"
#include "forms/entry/ReceiptNoFrm.h"
#include "forms/history/GridSupport.h"
#include "printing/ReceiptPrinting.h"
#include "receipt/AmountCapital.h"
#include "receipt/AmountInput.h"
#include "receipt/ProgramSettings.h"
#include "receipt/ReceiptMain.h"
#include "receipt/ReceiptNo.h"
#include "receipt/ReceiptStore.h"
#include "storage/AppState.h"
#include "storage/Clock.h"
#include "storage/Database.h"
#include "storage/IniFile.h"
#include "storage/MessageBoxes.h"
#include "toolkit/widgets/CheckComboBox.h"
#include "toolkit/widgets/WidgetServices.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimeEdit>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValidator>

#include <climits>
#include <functional>

namespace {

const QColor kLine(0xb0, 0x3a, 0x2e); // the red rule of the paper form

// Sized in pixels rather than points, like the face itself, whose size is set in pixels. The
// families are tried in order, so the later ones serve systems that lack the first.
QFont faceFont(int pixelSize, bool bold = false) {
    QFont f;
    f.setFamilies({QStringLiteral("新宋体"), QStringLiteral("NSimSun"), QStringLiteral("Noto Serif CJK SC"),
                   QStringLiteral("Noto Sans CJK SC")});
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

QComboBox* freeCombo(const char* name, QWidget* parent) {
    auto* c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setEditable(true);
    // Without NoInsert, pressing Enter in the box would add the typed text to the drop-down list,
    // which refillLists is meant to fill from the base data.
    c->setInsertPolicy(QComboBox::NoInsert);
    c->setFont(faceFont(15));
    c->setMinimumHeight(30);
    return c;
}

// The ruled area of the paper form. Captions and fields sit directly in one grid, side by side, so
// that a screen reader pairs each field with its caption; the rules are drawn midway between cells.
class RuledPanel : public QFrame {
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent* event) override {
        QFrame::paintEvent(event);
        auto* grid = qobject_cast<QGridLayout*>(layout());
        if (!grid)
            return;
        // The rules follow the fields as they stand. QGridLayout::cellRect answers from the layout's
        // last pass, which after the tab is shown again can be another size than the one on screen.
        const int rowCount = grid->rowCount(), columnCount = grid->columnCount();
        // INT_MAX and INT_MIN mean that no item starts or ends in that row or column. The tests
        // further down read them as "no neighbour there", so they must stay outside any real
        // coordinate.
        QList<int> top(rowCount, INT_MAX), bottom(rowCount, INT_MIN), left(columnCount, INT_MAX),
            right(columnCount, INT_MIN);
        struct Cell {
            int row, col, rows, cols;
        };
        QList<Cell> cells;
        for (int i = 0; i < grid->count(); ++i) {
            QLayoutItem* item = grid->itemAt(i);
            // The layout item of a hidden widget counts as empty. Skipping it keeps its old
            // geometry from shifting the rules of the cells that are showing.
            if (item->isEmpty())
                continue;
            Cell c{};
            grid->getItemPosition(i, &c.row, &c.col, &c.rows, &c.cols);
            const QRect g = item->geometry();
            top[c.row] = qMin(top[c.row], g.top());
            // A spanning cell counts for the start of its first row and column and the end of its
            // last. The remark box, at column 1 across three columns, feeds left[1] and right[3]
            // and leaves columns 2 and 3 without a false start.
            bottom[c.row + c.rows - 1] = qMax(bottom[c.row + c.rows - 1], g.bottom());
            left[c.col] = qMin(left[c.col], g.left());
            right[c.col + c.cols - 1] = qMax(right[c.col + c.cols - 1], g.right());
            cells << c;
        }
        // Midway between one row's (column's) last pixel and the next one's first.
        const auto between = [](int last, int first) { return (last + first + 1) / 2; };
        // Half the grid spacing is the fallback at an edge with no neighbour, which puts a rule's
        // end where the midpoint would have been.
        const int dx = grid->horizontalSpacing() / 2, dy = grid->verticalSpacing() / 2;
        QPainter p(this);
        p.setPen(QPen(kLine, 1));
        for (const Cell& c : std::as_const(cells)) {
            const int lastRow = c.row + c.rows - 1, lastCol = c.col + c.cols - 1;
            // With the row above ending at pixel 99 and this one starting at 112, the midpoint is
            // (99 + 112 + 1) / 2 = 106. Both neighbours work it out from the same two numbers, so
            // their rules meet without a gap.
            const int y0 = c.row > 0 && bottom[c.row - 1] != INT_MIN ? between(bottom[c.row - 1], top[c.row])
                                                                     : top[c.row] - dy;
            const int y1 = lastRow + 1 < rowCount && top[lastRow + 1] != INT_MAX
                               ? between(bottom[lastRow], top[lastRow + 1])
                               : bottom[lastRow] + dy + 1;
            const int x0 = c.col > 0 && right[c.col - 1] != INT_MIN ? between(right[c.col - 1], left[c.col])
                                                                    : left[c.col] - dx;
            const int x1 = lastCol + 1 < columnCount && left[lastCol + 1] != INT_MAX
                               ? between(right[lastCol], left[lastCol + 1])
                               : right[lastCol] + dx + 1;
            // A cell draws just its right and bottom rules, and only towards a neighbour, so no
            // line is drawn twice and the outer border is left to the style sheet. The remark box
            // ends in the last column, so no vertical rule crosses its row.
            if (lastCol + 1 < columnCount && left[lastCol + 1] != INT_MAX)
                p.drawLine(x1, y0, x1, y1);
            if (lastRow + 1 < rowCount && top[lastRow + 1] != INT_MAX)
                p.drawLine(x0, y1, x1, y1);
        }
    }
};

const QString kEditHint = QStringLiteral("双击修改");

// Typing, an input method's full-width characters and pasting all pass through here, so the amount
// box holds ASCII digits at most one point and a leading minus, whatever way the text arrived. A
// character that cannot be taken is refused out loud, never dropped in silence: a lost point would
// store ten or a hundred times the amount.
class AmountValidator : public QValidator {
public:
    AmountValidator(std::function<void()> refused, QObject* parent)
        : QValidator(parent), m_refused(std::move(refused)) {}

    State validate(QString& input, int& pos) const override {
        bool ok = false;
        const QString normalized = NormalizeAmountText(input, &ok);
        if (!ok) {
            m_refused();
            return Invalid;
        }
        // Normalising can change the length, so the cursor moves by the difference. If 7
        // characters become 5, a cursor at 6 goes to 6 - (7 - 5) = 4. The bounds keep it inside
        // the new text when the change lies behind it.
        pos = qBound(0, int(pos - (input.size() - normalized.size())), int(normalized.size()));
        input = normalized;
        // Intermediate lets the line edit keep text that is not an amount yet. Answering Invalid
        // here would reject the keystroke, and a leading minus could never be typed.
        return ParseAmountInput(input).text.isEmpty() ? Intermediate : Acceptable;
    }

private:
    std::function<void()> m_refused;
};

} // namespace

TfrmEdit::TfrmEdit(QWidget* parent) : TfrmBase(parent) {
    setObjectName(QStringLiteral("frmEdit"));
    setWindowTitle(QStringLiteral("新增单据"));
    // The widgets must exist before FormCreate, which reads the check box and starts or stops the
    // timer.
    buildFace();
    FormCreate();
}

void TfrmEdit::buildFace() {
    // Below the face's own size the face scrolls instead of being cut off; above it, it stays centred.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("scrEdit"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* host = new QWidget(scroll);
    host->setObjectName(QStringLiteral("pnlEditHost"));
    scroll->setWidget(host);
    auto* centre = new QGridLayout(host);
    centre->setContentsMargins(8, 8, 8, 8);
    auto* window = new QVBoxLayout(this);
    window->setContentsMargins(0, 0, 0, 0);
    window->addWidget(scroll);

    GroupBox_Edit = new QFrame(host);
    GroupBox_Edit->setObjectName(QStringLiteral("GroupBox_Edit"));
    GroupBox_Edit->setFixedSize(1040, 410);

    auto newButton = [&](const QString& caption, const char* name) {
        auto* b = new QPushButton(caption, GroupBox_Edit);
        b->setObjectName(QString::fromLatin1(name));
        // Push buttons in a dialog are auto-default unless told otherwise, and Enter pressed in a
        // field could then trigger one of them.
        b->setAutoDefault(false);
        b->setMinimumHeight(34);
        return b;
    };
    btnClean = newButton(QStringLiteral("清空"), "btnClean");
    btnCancel = newButton(QStringLiteral("取消修改"), "btnCancel");
    btnEdit = newButton(QStringLiteral("修改"), "btnEdit");
    btnSave = newButton(QStringLiteral("仅保存"), "btnSave");
    btnSave_Preview = newButton(QStringLiteral("保存并预览"), "btnSave_Preview");
    btnSave_Print = newButton(QStringLiteral("保存并打印"), "btnSave_Print");
    // The form starts out taking new receipts, where there is nothing to cancel or change.
    // BeginEdit and EndEdit switch these two buttons against the three save buttons.
    btnCancel->setEnabled(false);
    btnEdit->setEnabled(false);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    for (QPushButton* b : {btnClean, btnCancel, btnEdit, btnSave, btnSave_Preview, btnSave_Print})
        buttons->addWidget(b, 1);

    Panel_Receipt_Container = new QFrame(GroupBox_Edit);
    Panel_Receipt_Container->setObjectName(QStringLiteral("Panel_Receipt_Container"));
    Panel_Receipt_Container->setStyleSheet(
        QStringLiteral("QFrame#Panel_Receipt_Container { background: white; border: 1px solid #c8c8c8; }"));
    Panel_Receipt_Container->setAutoFillBackground(true);
    QPalette white = Panel_Receipt_Container->palette();
    white.setColor(QPalette::Window, Qt::white);
    Panel_Receipt_Container->setPalette(white);

    QWidget* face = Panel_Receipt_Container;
    // The object name is also a key: lblLabelDblClick strips its prefix to learn which caption to
    // edit, so renaming a label changes that key. Labels made with editable set to false show data
    // and get their own tool tip and connections.
    auto label = [&](const QString& caption, const char* name, bool editable = true) {
        auto* l = new ClickLabel(caption, face);
        l->setObjectName(QString::fromLatin1(name));
        if (editable) {
            l->setToolTip(kEditHint);
            l->setKeyAction(ClickLabel::KeyAction::DoubleClick);
            connect(l, &ClickLabel::doubleClicked, this, &TfrmEdit::lblLabelDblClick);
        }
        return l;
    };

    lblTitle = label(QStringLiteral("Kelvane"), "lblTitle");
    lblTitle->setFont(faceFont(27, true));
    lblTitle->setAlignment(Qt::AlignCenter);
    lblTitle->setShrinkToFit(true, 12, true);
    lblTitle->setStyleSheet(QStringLiteral("color: %1; letter-spacing: 6px;").arg(kLine.name()));

    // This label holds data that CollectReceipt reads back, so it does not open the caption
    // editor. A single click, Enter or Space opens the number window instead.
    lblReceiptNo = label(QStringLiteral("201801010001"), "lblReceiptNo", false);
    lblReceiptNo->setToolTip(kEditHint);
    QFont numberFont(QStringLiteral("Tahoma"));
    numberFont.setPixelSize(20);
    numberFont.setBold(true);
    lblReceiptNo->setFont(numberFont);
    lblReceiptNo->setStyleSheet(QStringLiteral("color: red;"));
    lblReceiptNo->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblReceiptNo->setMinimumWidth(260);
    lblReceiptNo->setShrinkToFit(true, 10, true);
    lblReceiptNo->setKeyAction(ClickLabel::KeyAction::Click);
    connect(lblReceiptNo, &ClickLabel::clicked, this, &TfrmEdit::lblReceiptNoClick);

    chkCanEditDate = new QCheckBox(face);
    chkCanEditDate->setObjectName(QStringLiteral("chkCanEditDate"));
    chkCanEditDate->setToolTip(
        QStringLiteral("勾选：表示可修改日期，不自动更新日期\r\n不勾选：表示不可修改日期，自动更新日期"));
    chkCanEditDate->setAccessibleName(QStringLiteral("可修改日期"));
    dtpReceiptDate_Date = new QDateEdit(face);
    dtpReceiptDate_Date->setObjectName(QStringLiteral("dtpReceiptDate_Date"));
    dtpReceiptDate_Date->setDisplayFormat(QLatin1String(DateFormat));
    dtpReceiptDate_Date->setCalendarPopup(true);
    dtpReceiptDate_Date->setAccessibleName(QStringLiteral("日期"));
    dtpReceiptDate_Time = new QTimeEdit(face);
    dtpReceiptDate_Time->setObjectName(QStringLiteral("dtpReceiptDate_Time"));
    dtpReceiptDate_Time->setDisplayFormat(QLatin1String(TimeFormat));
    dtpReceiptDate_Time->setAccessibleName(QStringLiteral("时间"));
    for (QWidget* w :
         {static_cast<QWidget*>(dtpReceiptDate_Date), static_cast<QWidget*>(dtpReceiptDate_Time)}) {
        w->setFont(faceFont(14));
        w->setMinimumHeight(28);
    }
    const QDateTime now = Now();
    dtpReceiptDate_Date->setDate(now.date());
    dtpReceiptDate_Time->setTime(now.time());

    lblPayer = label(QStringLiteral("交款单位"), "lblPayer");
    cbbPayer = freeCombo("cbbPayer", face);
    lblPaytype = label(QStringLiteral("收款方式"), "lblPaytype");
    cbbPaytype = new CheckComboBox(face);
    cbbPaytype->setObjectName(QStringLiteral("cbbPaytype"));
    cbbPaytype->setFont(faceFont(15));
    cbbPaytype->setMinimumHeight(30);
    cbbPaytype->setAccessibleName(QStringLiteral("收款方式"));
    lblReason1 = label(QStringLiteral("收款事由"), "lblReason1");
    cbbReason1 = freeCombo("cbbReason1", face);
    lblReason2 = label(QStringLiteral("其它说明"), "lblReason2");
    cbbReason2 = freeCombo("cbbReason2", face);
    lblTotalBig = label(QStringLiteral("人民币（大写）"), "lblTotalBig");

    pnlTotalBigX = label(QStringLiteral("零"), "pnlTotalBigX", false);
    pnlTotalBigX->setToolTip(QStringLiteral("点击可显示简体、繁体、金额、整数切换设置"));
    pnlTotalBigX->setFont(faceFont(18, true));
    pnlTotalBigX->setStyleSheet(QStringLiteral("background: white; color: #1a1a1a;"));
    pnlTotalBigX->setMinimumHeight(34);
    pnlTotalBigX->setWordWrap(true);
    // The width is not claimed here, so long capitals shrink within the space they are given and
    // do not widen their column at the cost of the amount box.
    pnlTotalBigX->setShrinkToFit(true, 10);
    pnlTotalBigX->setKeyAction(ClickLabel::KeyAction::Click);
    connect(pnlTotalBigX, &ClickLabel::clicked, this, &TfrmEdit::pnlTotalBigXClick);

    cbbCNType = new QComboBox(face);
    cbbCNType->setObjectName(QStringLiteral("cbbCNType"));
    // The position in this list is the style number that goes to AmountToCapital and is stored as
    // CNType. Reordering the items would give stored settings another meaning.
    cbbCNType->addItems({QStringLiteral("简体金额"), QStringLiteral("简体整数"), QStringLiteral("繁体金额"),
                         QStringLiteral("繁体整数")});
    cbbCNType->setCurrentIndex(0);
    cbbCNType->setAccessibleName(QStringLiteral("大写样式"));
    cbbCNType->hide();

    lblTotal = label(QStringLiteral("￥"), "lblTotal");
    edtTotal = new QLineEdit(QStringLiteral("0"), face);
    edtTotal->setObjectName(QStringLiteral("edtTotal"));
    edtTotal->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edtTotal->setFont(faceFont(25, true));
    edtTotal->setMinimumHeight(38);
    edtTotal->setStyleSheet(QStringLiteral("QLineEdit { color: red; background: palette(tooltip-base); "
                                           "border: 1px solid #d9c27a; padding: 0 6px; }"));
    edtTotal->installEventFilter(this);
    // The validator calls back into the form, because it has no widget of its own from which to
    // show the user a refusal.
    edtTotal->setValidator(new AmountValidator([this] { amountRefused(); }, edtTotal));
    // The largest amount stays readable whatever the capitals beside it need.
    edtTotal->setMinimumWidth(
        QFontMetrics(edtTotal->font()).horizontalAdvance(QStringLiteral("9999999999999.99")) + 24);
    lblTotal->setBuddy(edtTotal);
    lblAmountWarning = new QLabel(face);
    lblAmountWarning->setObjectName(QStringLiteral("lblAmountWarning"));
    lblAmountWarning->setStyleSheet(QStringLiteral("color: #b00020;"));
    lblAmountWarning->setFont(faceFont(12, true));
    lblAmountWarning->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblAmountWarning->setWordWrap(true);
    // Its room is kept while it is hidden, so the face does not jump as the cashier types.
    QSizePolicy keepRoom = lblAmountWarning->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    lblAmountWarning->setSizePolicy(keepRoom);
    lblAmountWarning->hide();

    lblRemark = label(QStringLiteral("备注"), "lblRemark");
    cbbRemark = freeCombo("cbbRemark", face);
    lblCreator = label(QStringLiteral("开票人"), "lblCreator");
    lblCreatorName = label(QStringLiteral("超级管理员"), "lblCreatorName", false);
    lblCreatorName->setToolTip(QStringLiteral("这个是当前登录帐号的【用户名】"));
    QFont creatorFont = faceFont(15);
    creatorFont.setUnderline(true);
    lblCreatorName->setFont(creatorFont);
    // No key action is set, so this label takes no focus and reacts to the mouse alone.
    connect(lblCreatorName, &ClickLabel::doubleClicked, this, &TfrmEdit::lblCreatorNameDblClick);
    lblPayee = label(QStringLiteral("收款人"), "lblPayee");
    cbbPayee = freeCombo("cbbPayee", face);
    lblSignet = label(QStringLiteral("收款单位（盖章）"), "lblSignet");
    lblSignet->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblLabel = label(QStringLiteral("①存根联(白) ②客户联(红) ③财务联(黄)"), "lblLabel");
    lblLabel->setWordWrap(true);
    lblLabel->setFixedWidth(22);
    lblLabel->setAlignment(Qt::AlignCenter);
    lblLabel->setFont(faceFont(13));

    for (ClickLabel* l : {lblPayer, lblPaytype, lblReason1, lblReason2, lblTotalBig, lblTotal, lblRemark,
                          lblCreator, lblPayee, lblSignet})
        l->setFont(faceFont(16, l == lblTotal));
    for (ClickLabel* l : {lblPayer, lblPaytype, lblReason1, lblReason2, lblTotalBig, lblTotal, lblRemark})
        l->setAlignment(Qt::AlignCenter);
    lblPayer->setBuddy(cbbPayer);
    lblReason1->setBuddy(cbbReason1);
    lblReason2->setBuddy(cbbReason2);
    lblRemark->setBuddy(cbbRemark);
    lblPayee->setBuddy(cbbPayee);
    lblPaytype->setBuddy(cbbPaytype);

    // Title row: the number sits at the right of the centred title.
    auto* head = new QGridLayout;
    // The empty left column is as wide as the number label's minimum, which keeps the title in the
    // middle as long as the number needs no more than 260 pixels.
    head->setColumnMinimumWidth(0, 260);
    head->addWidget(lblTitle, 0, 1);
    head->addWidget(lblReceiptNo, 0, 2);
    head->setColumnStretch(1, 1);

    auto* dateRow = new QHBoxLayout;
    dateRow->addStretch();
    dateRow->addWidget(chkCanEditDate);
    dateRow->addWidget(dtpReceiptDate_Date);
    dateRow->addWidget(dtpReceiptDate_Time);

    auto* ruled = new RuledPanel(face);
    ruled->setObjectName(QStringLiteral("pnlRuled"));
    ruled->setStyleSheet(
        QStringLiteral("QFrame#pnlRuled { border: 2px solid %1; background: white; }").arg(kLine.name()));
    auto* grid = new QGridLayout(ruled);
    grid->setContentsMargins(8, 6, 8, 6);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(12);
    // The capitals and the style box share one wrapper and so count as a single grid cell. Showing
    // or hiding the box changes the room inside that cell and adds no rule to the panel.
    auto* capitals = new QWidget(ruled);
    auto* capitalsRow = new QHBoxLayout(capitals);
    capitalsRow->setContentsMargins(0, 0, 0, 0);
    capitalsRow->addWidget(pnlTotalBigX, 1);
    capitalsRow->addWidget(cbbCNType);
    grid->addWidget(lblPayer, 0, 0);
    grid->addWidget(cbbPayer, 0, 1);
    grid->addWidget(lblPaytype, 0, 2);
    grid->addWidget(cbbPaytype, 0, 3);
    grid->addWidget(lblReason1, 1, 0);
    grid->addWidget(cbbReason1, 1, 1);
    grid->addWidget(lblReason2, 1, 2);
    grid->addWidget(cbbReason2, 1, 3);
    grid->addWidget(lblTotalBig, 2, 0);
    grid->addWidget(capitals, 2, 1);
    grid->addWidget(lblTotal, 2, 2);
    grid->addWidget(edtTotal, 2, 3);
    grid->addWidget(lblRemark, 3, 0);
    grid->addWidget(cbbRemark, 3, 1, 1, 3);
    for (int row = 0; row < 4; ++row)
        grid->setRowMinimumHeight(row, 36);
    grid->setColumnMinimumWidth(0, 140);
    grid->setColumnMinimumWidth(2, 110);
    grid->setColumnStretch(1, 3);
    grid->setColumnStretch(3, 2);

    auto* foot = new QHBoxLayout;
    foot->setSpacing(8);
    foot->addWidget(lblCreator);
    foot->addWidget(lblCreatorName);
    foot->addSpacing(60);
    foot->addWidget(lblPayee);
    cbbPayee->setMinimumWidth(200);
    foot->addWidget(cbbPayee);
    foot->addStretch();
    foot->addWidget(lblSignet);
    foot->addSpacing(40);

    auto* body = new QVBoxLayout;
    body->setSpacing(10);
    body->addLayout(head);
    body->addLayout(dateRow);
    body->addWidget(ruled);
    body->addWidget(lblAmountWarning);
    body->addLayout(foot);
    body->addStretch();

    auto* faceLayout = new QHBoxLayout(face);
    faceLayout->setContentsMargins(28, 18, 8, 18);
    faceLayout->addLayout(body, 1);
    faceLayout->addWidget(lblLabel);

    auto* outer = new QVBoxLayout(GroupBox_Edit);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(10);
    outer->addLayout(buttons);
    outer->addWidget(Panel_Receipt_Container, 1);

    centre->addWidget(GroupBox_Edit, 1, 1);
    // Equal stretch on the empty rows and columns around cell (1, 1) shares the spare space
    // evenly, since the face itself cannot grow.
    centre->setRowStretch(0, 1);
    centre->setRowStretch(2, 1);
    centre->setColumnStretch(0, 1);
    centre->setColumnStretch(2, 1);

    // Data entry first, in the order of the paper; what opens editors comes after it.
    const QList<QWidget*> tabOrder{cbbPayer,
                                   cbbPaytype,
                                   cbbReason1,
                                   cbbReason2,
                                   edtTotal,
                                   cbbRemark,
                                   cbbPayee,
                                   btnSave,
                                   btnSave_Preview,
                                   btnSave_Print,
                                   btnClean,
                                   btnCancel,
                                   btnEdit,
                                   lblReceiptNo,
                                   chkCanEditDate,
                                   dtpReceiptDate_Date,
                                   dtpReceiptDate_Time,
                                   pnlTotalBigX,
                                   cbbCNType,
                                   lblTitle,
                                   lblPayer,
                                   lblPaytype,
                                   lblReason1,
                                   lblReason2,
                                   lblTotalBig,
                                   lblTotal,
                                   lblRemark,
                                   lblCreator,
                                   lblPayee,
                                   lblSignet,
                                   lblLabel};
    // The pairs have to be linked from front to back, because each call places its second widget
    // right after its first. In another order, later calls would pull earlier links apart.
    for (int i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    NameInputsByTheirLabels(this);

    tmrTime = new QTimer(this);
    tmrTime->setObjectName(QStringLiteral("tmrTime"));
    tmrTime->setInterval(1000);

    // Connected after the first values are set, so filling the widgets above does not run these
    // slots. cbbCNTypeChange and cbbPaytypeChange store settings and would otherwise write during
    // construction.
    connect(tmrTime, &QTimer::timeout, this, &TfrmEdit::tmrTimeTimer);
    // clicked comes from the user alone, while toggled would also fire on setChecked. FormCreate
    // and the undo in chkCanEditDateClick can therefore set the box without storing the setting
    // again.
    connect(chkCanEditDate, &QCheckBox::clicked, this, &TfrmEdit::chkCanEditDateClick);
    connect(btnClean, &QPushButton::clicked, this, &TfrmEdit::btnCleanClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmEdit::btnCancelClick);
    connect(btnEdit, &QPushButton::clicked, this, &TfrmEdit::btnEditClick);
    connect(btnSave, &QPushButton::clicked, this, &TfrmEdit::btnSaveClick);
    connect(btnSave_Preview, &QPushButton::clicked, this, &TfrmEdit::btnSave_PreviewClick);
    connect(btnSave_Print, &QPushButton::clicked, this, &TfrmEdit::btnSave_PrintClick);
    connect(edtTotal, &QLineEdit::textChanged, this, &TfrmEdit::edtTotalChange);
    connect(cbbCNType, &QComboBox::currentIndexChanged, this, &TfrmEdit::cbbCNTypeChange);
    connect(cbbReason2, &QComboBox::currentTextChanged, this, &TfrmEdit::cbbPaytypeChange);
}

void TfrmEdit::FormCreate() {
    chkCanEditDate->setChecked(ConfigReadBool(QStringLiteral("CanEditDate"), false));
    // The setting and the clock are opposites: a date that may be edited must not be overwritten
    // every second.
    setClockRunning(!chkCanEditDate->isChecked());
    ApplyTranslate(this);
}

void TfrmEdit::showEvent(QShowEvent* event) {
    TfrmBase::showEvent(event);
    FormShow();
}

void TfrmEdit::FormShow() {
    // A show event arrives each time the form comes back on screen. Loading again during a change
    // would replace the stored receipt's number and creator on the face, and the number would then
    // be saved with it.
    if (m_shown)
        return;
    m_shown = true;
    lblReceiptNo->setText(NextReceiptNo());
    refillLists();
    lblCreatorName->setText(CurrentUser.Realname);
    const int style = ConfigReadInteger(QStringLiteral("CNType"), 0);
    // Restoring the stored style must not run cbbCNTypeChange, which would store it again. As the
    // signal is blocked, edtTotalChange is called by hand at the end. A stored value outside the
    // list, such as 7, falls back to 0.
    const QSignalBlocker block(cbbCNType);
    cbbCNType->setCurrentIndex(style >= 0 && style < cbbCNType->count() ? style : 0);
    edtTotalChange();
}

void TfrmEdit::refillLists() {
    BindBaseDataComboBox(QStringLiteral("tb_Payer"), cbbPayer);
    BindBaseDataCheckComboBox(QStringLiteral("tb_Paytype"), cbbPaytype);
    BindBaseDataComboBox(QStringLiteral("tb_Reason1"), cbbReason1);
    BindBaseDataComboBox(QStringLiteral("tb_Reason2"), cbbReason2);
    BindBaseDataComboBox(QStringLiteral("tb_Remark"), cbbRemark);
    BindBaseDataComboBox(QStringLiteral("tb_Payee"), cbbPayee);
}

bool TfrmEdit::clockRunning() const {
    // The timer itself is the state, so there is no separate flag that could disagree with it.
    return tmrTime->isActive();
}

void TfrmEdit::setClockRunning(bool on) {
    if (on) {
        // The timer first fires after a full second, so the fields are brought up to date at once.
        tmrTimeTimer();
        tmrTime->start();
    } else {
        tmrTime->stop();
    }
    // With the clock running, a typed date would be overwritten at the next tick, so the fields
    // are locked. Stopping the clock is also what unlocks them.
    dtpReceiptDate_Date->setReadOnly(on);
    dtpReceiptDate_Time->setReadOnly(on);
}

void TfrmEdit::tmrTimeTimer() {
    const QDateTime now = Now();
    dtpReceiptDate_Date->setDate(now.date());
    dtpReceiptDate_Time->setTime(now.time());
}

void TfrmEdit::chkCanEditDateClick() {
    // The box has already changed when clicked arrives, so this is the new state and its opposite
    // is the one to go back to on failure.
    const bool on = chkCanEditDate->isChecked();
    // A setting that could not be kept, with its row in the trail, is not in force either.
    if (!ShowOutcome(ProgramSettings::change({QStringLiteral("CanEditDate"),
                                              on ? QStringLiteral("1") : QStringLiteral("0"),
                                              QStringLiteral("0"),
                                              QStringLiteral("可修改日期"),
                                              {QStringLiteral("否"), QStringLiteral("是")}}),
                     QStringLiteral("设置未保存"))) {
        chkCanEditDate->setChecked(!on);
        return;
    }
    // While a stored receipt is being changed its own date stays; the clock resumes after the change.
    if (!m_editing)
        setClockRunning(!on);
}

// Empties the fields that differ from one receipt to the next. The payee is left alone and carries
// over, as do the number and the date, which the callers look after. Setting the amount to 0 also
// runs edtTotalChange, which clears the capitals and the warning.
void TfrmEdit::ClearEntry() {
    cbbPayer->setEditText(QString());
    cbbPaytype->clearChecks();
    cbbReason1->setEditText(QString());
    cbbReason2->setEditText(QString());
    cbbRemark->setEditText(QString());
    edtTotal->setText(QStringLiteral("0"));
}

// Copies the face into the record without touching its Id. The amount's state is not looked at
// here: saveNewReceipt, and btnEditClick for a loaded receipt, turn away a bad amount before they
// call this.
void TfrmEdit::CollectReceipt(TReceiptMain& r) {
    r.Selected = QStringLiteral("0");
    r.Status = StatusValid;
    r.ReceiptNO = lblReceiptNo->text();
    // ShowReceipt reads this text back with DateTimeFormat, so date, one space and time must
    // together keep that form.
    r.ReceiptDate = dtpReceiptDate_Date->date().toString(QLatin1String(DateFormat)) + u' ' +
                    dtpReceiptDate_Time->time().toString(QLatin1String(TimeFormat));
    r.Payer = cbbPayer->currentText();
    r.Paytype = cbbPaytype->text();
    r.Reason1 = cbbReason1->currentText();
    r.Reason2 = cbbReason2->currentText();
    r.Remark = cbbRemark->currentText();
    r.Payee = cbbPayee->currentText();
    r.Creator = CurrentUser.Realname;
    // One value fills every amount field: the typed text rounded to fen.
    const AmountInput amount = ParseAmountInput(edtTotal->text());
    FillReceiptAmount(r, amount.fen, capitalStyle());
    r.PrintTimes = QStringLiteral("0");
    r.LastEditor = CurrentUser.Realname;
    r.LastEditTime = FormatDateTime(Now());
}

void TfrmEdit::edtTotalChange() {
    const QString typed = edtTotal->text().trimmed();
    // An untouched box holds 0 after ClearEntry. Treating it like an empty one keeps a fresh face
    // free of capitals and warnings.
    if (typed.isEmpty() || typed == QLatin1String("0")) {
        pnlTotalBigX->setText(QString());
        lblAmountWarning->hide();
        return;
    }
    const AmountInput amount = ParseAmountInput(typed);
    // Half-typed text such as "-" or "." is not an amount yet: no capitals, and no complaint.
    if (amount.text.isEmpty()) {
        pnlTotalBigX->setText(QString());
        lblAmountWarning->hide();
        return;
    }
    // Said while typing, not first when printing: the receipt can still be saved, but not printed on
    // this template.
    const QString refusal = CurrentTemplateAmountRefusal(amount.text);
    // An empty refusal means the current template takes the amount, so the same string both fills
    // the warning and decides whether it shows.
    lblAmountWarning->setText(refusal);
    lblAmountWarning->setVisible(!refusal.isEmpty());
    const int style = cbbCNType->currentIndex();
    // Without a selected item the index is -1. The capitals are then left as they are, and no
    // unknown style reaches AmountToCapital.
    if (style >= 0 && style <= 3)
        pnlTotalBigX->setText(AmountToCapital(amount.value, style));
    CurrentReceipt.TotalBig_TD = AmountToCapitalDigits(amount.value);
}

void TfrmEdit::amountRefused() {
    // Runs from inside the validator, in the middle of a keystroke or paste. A beep and a
    // three-second tip below the box leave the focus where it is, whereas a message box would
    // interrupt the typing.
    QApplication::beep();
    QToolTip::showText(edtTotal->mapToGlobal(QPoint(0, edtTotal->height())),
                       QStringLiteral("金额只能输入数字、小数点和负号"), edtTotal, {}, 3000);
}

bool TfrmEdit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edtTotal) {
        // The filter sees the release before the line edit does, so the selection is put off until
        // the event loop has let the box finish its own handling. The event is still passed on.
        // Any release counts, including the end of a drag.
        if (event->type() == QEvent::MouseButtonRelease) {
            // edtTotalClick: one click selects the whole amount, ready to be typed over.
            QTimer::singleShot(0, edtTotal, &QLineEdit::selectAll);
        }
    }
    return TfrmBase::eventFilter(watched, event);
}

void TfrmEdit::cbbCNTypeChange() {
    // The item texts go along in index order, in the same place where the date setting passes its
    // words for no and yes.
    QStringList styles;
    for (int i = 0; i < cbbCNType->count(); ++i)
        styles << cbbCNType->itemText(i);
    if (!ShowOutcome(
            ProgramSettings::change({QStringLiteral("CNType"), QString::number(cbbCNType->currentIndex()),
                                     QStringLiteral("0"), QStringLiteral("大写样式"), styles}),
            QStringLiteral("设置未保存"))) {
        // The style in force stays on screen.
        const int kept = ConfigReadInteger(QStringLiteral("CNType"), 0);
        // Blocked so that putting the old style back does not store it and come round to this slot
        // again, which could repeat the failure message.
        const QSignalBlocker block(cbbCNType);
        cbbCNType->setCurrentIndex(kept >= 0 && kept < cbbCNType->count() ? kept : 0);
    }
    // Runs after success and failure alike, so the capitals match whichever style is now selected.
    edtTotalChange();
}

int TfrmEdit::capitalStyle() const {
    // With nothing selected the index is -1, which becomes style 0, the same default FormShow
    // uses.
    return qMax(0, cbbCNType->currentIndex());
}

void TfrmEdit::pnlTotalBigXClick() {
    // A click or key press can reach the capitals only while the form is on screen, so isVisible
    // tells the style box's own state here and not that of a hidden parent.
    cbbCNType->setVisible(!cbbCNType->isVisible());
}

// Connected to cbbReason2, not to the payment box. Changes made by ClearEntry and ShowReceipt are
// stored too, not just typed ones.
void TfrmEdit::cbbPaytypeChange() {
    ConfigWriteString(QStringLiteral("Reason2"), cbbReason2->currentText());
}

// Checks the amount, gathers the face, stores the receipt and then resets the face for the next
// one. Both refusals return before the reset, so what was typed stays. The print slots rely on
// true meaning that the receipt is stored.
bool TfrmEdit::saveNewReceipt(QObject* sender) {
    FSaveSuccess = false;
    const AmountInput amount = ParseAmountInput(edtTotal->text());
    CurrentReceipt.Total = amount.text.isEmpty() ? QStringLiteral("0.00") : amount.text;
    if (amount.state != AmountInputState::Ok) {
        ShowTips(AmountRefusal(amount.state));
        edtTotal->setFocus();
        edtTotal->selectAll();
        return false;
    }
    CollectReceipt(CurrentReceipt);
    // The payer joins the payer list in the same transaction as the receipt: both or neither.
    const Outcome outcome = ReceiptStore::create(CurrentReceipt);
    if (!outcome.isDone()) {
        // Nothing was stored, so neither the record nor m_savedKey may go on naming a receipt, be
        // it this one or the one saved before it.
        CurrentReceipt.Id = QStringLiteral("0");
        m_savedKey = 0;
        ShowOutcome(outcome, QStringLiteral("保存失败"));
        return false;
    }
    // CollectReceipt leaves Id alone, so it stands for this receipt only once create has
    // succeeded.
    m_savedKey = RecordKey(CurrentReceipt.Id);
    FSaveSuccess = true;
    const QString payer = CurrentReceipt.Payer;
    // The list is reloaded only for a payer it does not hold yet. This comes before ClearEntry, so
    // the payer box ends up empty whatever the reload leaves in it.
    if (!payer.isEmpty() && cbbPayer->findText(payer) < 0)
        BindBaseDataComboBox(QStringLiteral("tb_Payer"), cbbPayer);
    // The number stored, which with a second copy running may differ from the one the label showed.
    if (sender == btnSave)
        ShowDone(QStringLiteral("保存成功，单据编号：") + CurrentReceipt.ReceiptNO);
    // This empties the widgets, not the record. With the amount back at 0, edtTotalChange returns
    // before it writes to CurrentReceipt, so the saved values are still there for a print request
    // that follows.
    ClearEntry();
    emit receiptsChanged();
    // Asked for after the store, because the number shown until now may just have been used.
    lblReceiptNo->setText(NextReceiptNo());
    cbbPayer->setFocus(); // ready for the next receipt
    return true;
}

void TfrmEdit::refreshNextNumber() {
    // During a change the label shows the stored receipt's number, and CollectReceipt reads it
    // from there. Replacing it would save that receipt under another number.
    if (!m_editing)
        lblReceiptNo->setText(NextReceiptNo());
}

void TfrmEdit::btnSaveClick() {
    // sender() is null when this is called directly and not through a signal. btnSave then stands
    // in, so the message with the stored number still appears.
    saveNewReceipt(sender() ? sender() : btnSave);
}

void TfrmEdit::btnSave_PreviewClick() {
    // Printing is asked for only once the receipt is stored. The argument tells the receiver which
    // button it was: true for preview, false for print.
    if (saveNewReceipt(btnSave_Preview))
        emit printRequested(true);
}

void TfrmEdit::btnSave_PrintClick() {
    if (saveNewReceipt(btnSave_Print))
        emit printRequested(false);
}

void TfrmEdit::BeginEdit() {
    // Set before modeChanged goes out, so that a slot calling refreshNextNumber in response
    // already leaves the number alone. m_editId stays empty until ShowReceipt has loaded a row.
    m_editing = true;
    m_editId.clear();
    // A running clock would write the present time over the loaded receipt's date within a second.
    // Stopping it also makes both date fields editable, whatever the check box says.
    setClockRunning(false);
    emit modeChanged(true);
    lblReceiptNo->setEnabled(false);
    btnCancel->setEnabled(true);
    btnEdit->setEnabled(true);
    btnSave->setEnabled(false);
    btnSave_Preview->setEnabled(false);
    btnSave_Print->setEnabled(false);
    ClearEntry();
}

void TfrmEdit::ShowReceipt() {
    const qint64 key = RecordKey(CurrentReceipt.Id);
    // Key 0 stands for no receipt. m_editId then stays as BeginEdit left it, and btnEditClick will
    // store nothing.
    if (key == 0)
        return;
    const Read<TQuery> read = ReceiptStore::load(key);
    if (!ShowOutcome(read.outcome, QStringLiteral("读取收据失败")))
        return;
    const TQuery& row = read.value;
    // Set only after the row has been read, because btnEditClick takes a non-empty m_editId as
    // leave to write to that receipt.
    m_editId = QString::number(key);
    lblReceiptNo->setText(row.text(0, QStringLiteral("ReceiptNO")));
    const QDateTime when =
        QDateTime::fromString(row.text(0, QStringLiteral("ReceiptDate")), QLatin1String(DateTimeFormat));
    // A stored date that cannot be parsed leaves the date fields as they were.
    if (when.isValid()) {
        dtpReceiptDate_Date->setDate(when.date());
        dtpReceiptDate_Time->setTime(when.time());
    }
    cbbPayer->setEditText(row.text(0, QStringLiteral("Payer")));
    cbbPaytype->setText(row.text(0, QStringLiteral("Paytype")));
    cbbReason1->setEditText(row.text(0, QStringLiteral("Reason1")));
    cbbReason2->setEditText(row.text(0, QStringLiteral("Reason2")));
    cbbRemark->setEditText(row.text(0, QStringLiteral("Remark")));
    cbbPayee->setEditText(row.text(0, QStringLiteral("Payee")));
    lblCreatorName->setText(row.text(0, QStringLiteral("Creator")));
    // Setting the text runs edtTotalChange when it differs from the 0 left by ClearEntry, which
    // brings up the capitals and the template warning for the stored amount.
    edtTotal->setText(row.text(0, QStringLiteral("Total")));
}

void TfrmEdit::btnEditClick() {
    const AmountInput amount = ParseAmountInput(edtTotal->text());
    // The amount matters only if a receipt was loaded. With m_editId empty nothing is stored, and
    // the button simply ends the edit mode.
    if (!m_editId.isEmpty() && amount.state != AmountInputState::Ok) {
        ShowTips(AmountRefusal(amount.state));
        edtTotal->setFocus();
        edtTotal->selectAll();
        return;
    }
    CollectReceipt(CurrentReceipt);
    if (!m_editId.isEmpty()) {
        // The key comes from m_editId and not from CurrentReceipt.Id, so the change goes to the
        // row ShowReceipt loaded even if the shared record has since been pointed at another
        // receipt.
        const Outcome outcome = ReceiptStore::change(CurrentReceipt, RecordKey(m_editId));
        if (!outcome.isDone()) {
            // Everything typed stays on the face, still in edit mode: 修改 can be pressed again once
            // the database is free, or 取消 gives up.
            ShowError(OutcomeText(outcome, QStringLiteral("修改失败")));
            if (outcome.isRefused())
                EndEdit(); // the receipt is gone: there is nothing left to change
            return;
        }
        ShowDone(QStringLiteral("修改成功"));
        btnEdit->setEnabled(false);
        emit receiptsChanged();
        // EndEdit does not touch the number label, so the next free number is put there here, in
        // place of the changed receipt's own.
        lblReceiptNo->setText(NextReceiptNo());
        ClearEntry();
    }
    EndEdit();
}

void TfrmEdit::btnCancelClick() {
    // Nothing is written to the store before btnEditClick, so giving up needs no undo beyond
    // resetting the face.
    EndEdit();
}

void TfrmEdit::btnCleanClick() {
    // Works in both modes. During a change m_editId is kept, so whatever is typed afterwards still
    // belongs to the loaded receipt.
    ClearEntry();
}

void TfrmEdit::EndEdit() {
    // Cleared before modeChanged goes out, so that a slot calling refreshNextNumber in response is
    // no longer held back.
    m_editing = false;
    m_editId.clear();
    emit modeChanged(false);
    lblReceiptNo->setEnabled(true);
    btnCancel->setEnabled(false);
    btnEdit->setEnabled(false);
    btnSave->setEnabled(true);
    btnSave_Preview->setEnabled(true);
    btnSave_Print->setEnabled(true);
    // ShowReceipt put the stored receipt's creator here; new receipts belong to the user who is
    // logged in.
    lblCreatorName->setText(CurrentUser.Realname);
    ClearEntry();
    // Reads the check box afresh, so a change of the date setting made during the edit, which
    // chkCanEditDateClick stored without touching the clock, takes effect now.
    setClockRunning(!chkCanEditDate->isChecked());
}

void TfrmEdit::lblLabelDblClick() {
    // One slot serves all the editable captions, and sender() tells which of them was activated.
    // Called directly, without a signal, it has no source and does nothing.
    auto* source = qobject_cast<QLabel*>(sender());
    if (!source)
        return;
    // The field name is the object name without its three-letter prefix, so lblPayer becomes
    // Payer.
    QString field = source->objectName();
    if (field.startsWith(QLatin1String("lbl")) || field.startsWith(QLatin1String("pnl")))
        field.remove(0, 3);
    // Created on first use and then kept; as a child of the form it is deleted along with it.
    if (!m_editTranslate)
        m_editTranslate = new TfrmEditTranslate(this);
    m_editTranslate->editText(field, source->text());
}

void TfrmEdit::lblReceiptNoClick() {
    // BeginEdit disables the label, so the numbering window cannot be opened while a stored
    // receipt is being changed.
    if (!lblReceiptNo->isEnabled())
        return;
    if (!m_receiptNo) {
        m_receiptNo = new TfrmReceiptNo(this);
        // Connected once, on creation; doing it on each click would pile up duplicate connections.
        // The saved number goes straight to the label, which is where CollectReceipt picks it up.
        connect(m_receiptNo, &TfrmReceiptNo::receiptNoSaved, lblReceiptNo, &QLabel::setText);
    }
    // show does nothing for a window that is already open, so raise and activateWindow bring it
    // forward when it lies behind another.
    m_receiptNo->show();
    m_receiptNo->raise();
    m_receiptNo->activateWindow();
}

void TfrmEdit::lblCreatorNameDblClick() {
    // For other users the double click has no effect, and no message says so.
    if (CurrentUser.Power == PowerSuperAdmin)
        emit userWindowRequested();
}
