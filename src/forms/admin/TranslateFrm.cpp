/*
 * Edits the interface texts in a grid with the standard wording beside an editable wanted one.
 * LoadTexts fills the grid and two lists that run parallel to its rows, the column names and the
 * wanted texts as read; btnSaveClick relies on the row number to match them up. Changing a wanted
 * text makes itemChanged call markRow, which colours the rows that differ from the standard. The
 * flag m_loading silences that signal while code, not the user, is changing cells.
 */
#include "forms/admin/TranslateFrm.h"

#include "forms/admin/AdminGrid.h"
#include "receipt/InterfaceTexts.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include <functional>

namespace {

// The order must match the header labels set in the constructor. markRow and sgDblClickCell also
// use these values as ranges, so moving a column changes what they cover.
enum Column { ColNo = 0, ColField = 1, ColOld = 2, ColNew = 3 };

const QColor ChangedColor(Qt::red);

// Enter ends the edit of a wording and goes on to the next one, as in a spreadsheet.
class EnterMovesOnDelegate : public QStyledItemDelegate {
public:
    EnterMovesOnDelegate(std::function<void()> next, QObject* parent)
        : QStyledItemDelegate(parent), m_next(std::move(next)) {}

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                auto* editor = static_cast<QWidget*>(object);
                // The text has to be committed before the editor is closed, or the typed wording
                // would be lost.
                emit commitData(editor);
                emit closeEditor(editor, QAbstractItemDelegate::NoHint);
                // Queued, so the move happens only after this handler has returned and the closing
                // of the editor is dealt with. The delegate's parent, the grid, is the context: if
                // it is destroyed first, the call is dropped.
                QMetaObject::invokeMethod(parent(), m_next, Qt::QueuedConnection);
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    std::function<void()> m_next;
};

} // namespace

TfrmTranslate::TfrmTranslate(QWidget* parent) : TfrmBase(parent) {
    setObjectName(QStringLiteral("frmTranslate"));
    setWindowTitle(QStringLiteral("更改界面文字"));
    resize(720, 500);

    lblTips = new QLabel(
        QStringLiteral("更改下面的文字后需要点【保存】按钮保存，然后重新打开软件才能看到更改结果！\n"), this);
    lblTips->setObjectName(QStringLiteral("lblTips"));
    lblTips->setWordWrap(true);
    lblTips->setStyleSheet(QStringLiteral("color: red;"));
    QFont large = lblTips->font();
    large.setPointSizeF(large.pointSizeF() * 1.4);
    large.setBold(true);
    lblTips->setFont(large);

    sg = new QTableWidget(0, 4, this);
    sg->setObjectName(QStringLiteral("sg"));
    sg->setAccessibleName(QStringLiteral("更改界面文字"));
    sg->setHorizontalHeaderLabels({QStringLiteral("序号"), QStringLiteral("字段名"),
                                   QStringLiteral("原文字（双击此列恢复右侧新文字）"),
                                   QStringLiteral("新文字（该列可编辑）")});
    sg->verticalHeader()->setVisible(false);
    sg->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    sg->verticalHeader()->setDefaultSectionSize(30);
    sg->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    sg->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    sg->horizontalHeader()->setStretchLastSection(true);
    sg->setColumnWidth(ColNo, 60);
    sg->setColumnWidth(ColOld, 300);
    // The field name is hidden from the user; saving takes the names from m_columns, not from this
    // column.
    sg->setColumnHidden(ColField, true);
    sg->setSelectionMode(QAbstractItemView::SingleSelection);
    sg->setSelectionBehavior(QAbstractItemView::SelectItems);
    // CurrentChanged opens the editor as soon as a cell becomes current, which is why
    // moveToNextText only has to set the current cell for typing to go on.
    sg->setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::DoubleClicked |
                        QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed |
                        QAbstractItemView::AnyKeyPressed);
    sg->setItemDelegate(new EnterMovesOnDelegate([this] { moveToNextText(); }, sg));

    lblMsgEdit = new QLabel(QStringLiteral("提示"), this);
    lblMsgEdit->setObjectName(QStringLiteral("lblMsgEdit"));
    lblMsgEdit->setStyleSheet(QStringLiteral("color: red;"));
    lblMsgEdit->setWordWrap(true);

    btnSave = new QPushButton(QStringLiteral("保存"), this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    // Keeps Enter in a dialog from pressing the save button.
    btnSave->setAutoDefault(false);
    btnSave->setMinimumWidth(90);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(lblMsgEdit, 1);
    bottom->addWidget(btnSave);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblTips);
    layout->addWidget(sg, 1);
    layout->addLayout(bottom);

    connect(btnSave, &QPushButton::clicked, this, &TfrmTranslate::btnSaveClick);
    connect(sg, &QTableWidget::cellDoubleClicked, this, &TfrmTranslate::sgDblClickCell);
    // Only the user's edits and the restoring double click get through here; the filling in
    // LoadTexts and the colouring in markRow raise m_loading first.
    connect(sg, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (!m_loading && item->column() == ColNew)
            markRow(item->row());
    });

    FormCreate();
}

void TfrmTranslate::FormCreate() {
    LoadTexts();
}

void TfrmTranslate::showEvent(QShowEvent* event) {
    TfrmBase::showEvent(event);
    // A spontaneous show comes from the window system, for example when a minimised window is
    // restored. Reloading then would throw away edits not yet saved.
    if (!event->spontaneous())
        FormShow();
}

void TfrmTranslate::FormShow() {
    LoadTexts();
}

// Rebuilds the grid from the stored texts and drops whatever was typed. It runs in the constructor
// and again on each show that the program itself causes.
void TfrmTranslate::LoadTexts() {
    m_loading = true;
    sg->setRowCount(0);
    m_columns.clear();
    // Both lists are emptied together with the rows, since all three are matched by index.
    m_loadedWanted.clear();

    const Read<InterfaceTexts::Table> texts = InterfaceTexts::read();
    ShowOutcome(texts.outcome, QString());
    const InterfaceTexts::Table& t = texts.value;
    if (!t.standard.isEmpty()) {
        m_columns = t.columns;
        sg->setRowCount(int(m_columns.size()));

        FIndex = 0;
        for (const QString& column : std::as_const(m_columns)) {
            // FIndex counts from 1 for the number column, so list and row positions are FIndex -
            // 1: the first column shows 1 and reads standard[0] into row 0.
            ++FIndex;
            FFieldName = column.toUpper();
            FOldText = t.standard[FIndex - 1];
            const int row = FIndex - 1;
            sg->setItem(row, ColNo, ReadOnlyItem(QString::number(FIndex), Qt::AlignCenter));
            sg->setItem(row, ColField, ReadOnlyItem(FFieldName, Qt::AlignLeft | Qt::AlignVCenter));
            sg->setItem(row, ColOld, ReadOnlyItem(FOldText, Qt::AlignLeft | Qt::AlignVCenter));
            auto* wanted = new QTableWidgetItem;
            wanted->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            sg->setItem(row, ColNew, wanted);
            // An empty entry is stored for each row first, so the list has its full length even
            // when no wanted texts were read.
            m_loadedWanted << QString();
        }
        if (!t.wanted.isEmpty()) {
            FIndex = 0;
            for (qsizetype i = 0; i < m_columns.size(); ++i) {
                ++FIndex;
                FNewText = t.wanted[FIndex - 1];
                sg->item(FIndex - 1, ColNew)->setText(FNewText);
                m_loadedWanted[FIndex - 1] = FNewText;
            }
        }
        for (int row = 0; row < sg->rowCount(); ++row)
            sg->item(row, ColNo)->setBackground(palette().window());
    }
    // The signal is let through again before the colouring, which markRow guards by itself. Rows
    // are coloured only now, when each one has both of its texts.
    m_loading = false;
    for (int row = 0; row < sg->rowCount(); ++row)
        markRow(row);
}

void TfrmTranslate::markRow(int row) {
    const bool changed = sg->item(row, ColOld)->text() != sg->item(row, ColNew)->text();
    // Setting a colour also emits itemChanged, which would call markRow again without end. The
    // earlier value is put back, not simply false, so a call made during loading would not lift
    // the guard.
    const bool wasLoading = m_loading;
    m_loading = true;
    // The number column is left out and keeps its own look. An empty QVariant removes the colour,
    // so the row returns to the grid's normal text colour.
    for (int col = ColField; col <= ColNew; ++col) {
        if (changed)
            sg->item(row, col)->setForeground(ChangedColor);
        else
            sg->item(row, col)->setData(Qt::ForegroundRole, QVariant());
    }
    m_loading = wasLoading;
}

void TfrmTranslate::moveToNextText() {
    // With no current cell currentRow() is -1 and next becomes 0, which the test rejects; on the
    // last row next equals rowCount() and the cursor stays.
    const int next = sg->currentRow() + 1;
    if (next > 0 && next < sg->rowCount())
        sg->setCurrentCell(next, ColNew);
}

// Copies the standard wording back into the wanted cell. Double clicks on the wanted column itself
// are ignored, because there they open the editor. The new text reaches markRow through
// itemChanged, which clears the red.
void TfrmTranslate::sgDblClickCell(int row, int col) {
    if (row < 0 || row >= sg->rowCount() || col < ColNo || col > ColOld)
        return;
    sg->item(row, ColNew)->setText(sg->item(row, ColOld)->text());
}

void TfrmTranslate::btnSaveClick() {
    // Emptying a wording would leave a blank caption and a nameless menu item behind: nothing is saved
    // while a text that had words is empty. Texts that were empty when read are left alone.
    for (int row = 0; row < sg->rowCount() && row < m_loadedWanted.size(); ++row) {
        // This check covers all rows before anything is stored, so a refusal leaves the table
        // unchanged. For example, a text read as "A" and now holding only blanks stops the save,
        // with its cell made current.
        if (sg->item(row, ColNew)->text().trimmed().isEmpty() && !m_loadedWanted[row].trimmed().isEmpty()) {
            sg->setCurrentCell(row, ColNew);
            lblMsgEdit->setText(QStringLiteral("提示: 文字不能为空"));
            return;
        }
    }
    QList<std::pair<QString, QString>> wanted;
    for (int row = 0; row < sg->rowCount() && row < m_columns.size(); ++row) {
        FFieldName = m_columns[row];
        // Texts are stored without outer blanks, and those still empty are not sent at all.
        FNewText = sg->item(row, ColNew)->text().trimmed();
        if (!FNewText.isEmpty())
            wanted.append({FFieldName, FNewText});
    }
    const InterfaceTexts::Stored stored = InterfaceTexts::storeWanted(wanted);
    if (stored.notStored.isEmpty()) {
        lblMsgEdit->setText(QStringLiteral("提示: 保存成功，重新打开软件生效"));
        return;
    }
    QStringList failed;
    for (const QString& column : stored.notStored) {
        // The user knows a text by its standard wording, so that is what the message names; the
        // column name steps in when the wording is empty.
        const QString old = sg->item(int(m_columns.indexOf(column)), ColOld)->text();
        failed << (old.isEmpty() ? column : old);
    }
    const QString said = QStringLiteral("保存失败，以下文字未能保存：") + failed.join(QStringLiteral("、"));
    lblMsgEdit->setText(QStringLiteral("提示: ") + said);
    // Only the engine's failure needs a box, with its reason; wordings without their row are told above.
    if (stored.outcome.isFailed())
        ShowOutcome(stored.outcome, said);
}
