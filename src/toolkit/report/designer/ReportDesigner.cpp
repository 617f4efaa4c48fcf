/*
 * Runs a modal editor for report templates, from loading a file to writing it back. The report
 * lives in a DesignerDocument; the canvas, the property panel and the toolbar actions work on that
 * one document, and its undo stack drives the title and the undo buttons. Saving goes through
 * writeTo(), which moves the file name, the disk hash and the read-only flag forward together once
 * a write has been accepted. EditReportTemplate() is the entry point: it installs the hooks before
 * the dialog runs and afterwards reports whether something was saved.
 */
#include "toolkit/report/designer/ReportDesigner.h"

#include "storage/MessageBoxes.h"
#include "toolkit/report/ReportFile.h"
#include "toolkit/report/ReportLayout.h"
#include "toolkit/report/ReportPreview.h"
#include "toolkit/report/designer/DesignerCanvas.h"
#include "toolkit/report/designer/DesignerProperties.h"
#include "toolkit/widgets/WidgetServices.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSaveFile>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeWidget>
#include <QUndoStack>
#include <QVBoxLayout>

namespace {

// copy() writes this format and paste() looks for it, so other clipboard content, plain text for
// instance, is ignored by paste().
constexpr const char* ItemsMime = "application/x-kelvane-report-items";

// Null means the built-in message boxes are used. The pointer is not owned here, so a service that
// is set must outlive its use.
DesignerPromptService* g_prompts = nullptr;

// The field list, whose leaves drag out as "dataset.Field".
class FieldTree : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;

protected:
    QStringList mimeTypes() const override { return {QString::fromLatin1(DesignerFieldMime)}; }
    // A null result stops Qt from starting the drag, which is what happens for a group heading,
    // since it has no parent. For a leaf, the bytes stored under UserRole are passed on unchanged.
    QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override {
        if (items.isEmpty() || !items.first()->parent())
            return nullptr;
        auto* data = new QMimeData;
        data->setData(QString::fromLatin1(DesignerFieldMime),
                      items.first()->data(0, Qt::UserRole).toByteArray());
        return data;
    }
};

// Returns an empty array when the file cannot be opened, so a missing file compares as different
// from one that has since been created. The hash is fed from the open file and needs no separate
// buffer for the whole content.
QByteArray fileHash(const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&f);
    return hash.result();
}

// The starting point for a file that does not exist yet, and the replacement for one that failed
// to load. It has a detail band from the outset, which is also where paste() puts items when
// nothing is selected.
Report emptyTemplate() {
    Report r;
    r.page.paper = ReportPaper::A5;
    r.page.margins = QMarginsF(10, 10, 10, 10);
    ReportBand detail;
    detail.kind = ReportBandKind::Detail;
    detail.height = 90;
    detail.rowsPerPage = 1;
    r.bands << detail;
    return r;
}

} // namespace

// Returns the index of the pressed button in the given list, which must not be empty because
// made.first() is used. The first button is the default and the last answers Escape: with 保存, 不保存,
// 取消, Enter gives 0 and Escape gives 2. Callers compare these positions, so changing the order of
// a list means changing its caller too.
int DesignerPromptService::ask(QWidget* parent, const QString& text, const QStringList& buttons) {
    QMessageBox box(QMessageBox::Question, QObject::tr("模板设计"), text, QMessageBox::NoButton, parent);
    QList<QAbstractButton*> made;
    for (int i = 0; i < buttons.size(); ++i) {
        const QMessageBox::ButtonRole role = i == 0                    ? QMessageBox::AcceptRole
                                             : i == buttons.size() - 1 ? QMessageBox::RejectRole
                                                                       : QMessageBox::DestructiveRole;
        made << box.addButton(buttons.at(i), role);
    }
    box.setDefaultButton(qobject_cast<QPushButton*>(made.first()));
    box.setEscapeButton(made.last());
    box.exec();
    return int(made.indexOf(box.clickedButton()));
}

// Ownership stays with the caller; passing null brings the built-in message boxes back.
void SetDesignerPromptService(DesignerPromptService* service) {
    g_prompts = service;
}

DesignerPromptService& DesignerPrompts() {
    static DesignerPromptService real;
    return g_prompts ? *g_prompts : real;
}

ReportDesigner::ReportDesigner(const QString& fileName, const QString& templateFolder, DesignerFields fields,
                               ReportData previewData, QWidget* parent)
    : QDialog(parent), m_doc(new DesignerDocument(this)), m_fields(std::move(fields)),
      m_previewData(std::move(previewData)), m_file(fileName), m_templateFolder(templateFolder) {
    setObjectName(QStringLiteral("ReportDesigner"));
    setModal(true);
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    setSizeGripEnabled(true);
    // Picture fields are also those whose preview value is an image.
    for (const QString& t : m_fields.t) {
        // Only row 0 of the preview data is examined. If "Logo" holds a QByteArray there, "t.Logo"
        // joins the pictures unless it is already listed. This has to happen before the field list
        // is built, because its tooltips ask isPicture().
        if (m_previewData.value(QStringLiteral("t"), 0, t).typeId() == QMetaType::QByteArray &&
            !m_fields.isPicture(QStringLiteral("t"), t))
            m_fields.pictures << QStringLiteral("t.") + t;
    }

    Report report = emptyTemplate();
    QString unreadable;
    // A missing file is not an error: the blank template stays, no message is set, and 保存 will
    // create the file. After a failed load the blank is assigned again, so nothing the loader may
    // have put into report reaches the canvas.
    if (QFileInfo::exists(m_file) && !LoadReport(m_file, &report, &unreadable))
        report = emptyTemplate();
    // A file that could not be read (damaged, or from a newer version) is not what the canvas shows,
    // so writing the canvas over it would lose it: 保存 is off and only 另存为 is offered.
    m_readOnly = !unreadable.isEmpty();
    m_doc->setReport(report);
    // The baseline that save() compares with. If the file is absent now it is empty, so a file
    // that appears under this name later also triggers the overwrite question.
    m_diskHash = fileHash(m_file);

    // The canvas gets the addresses of m_fields and m_previewData, so these members must stay in
    // place while it uses them.
    m_canvas = new DesignerCanvas(m_doc, &m_fields, &m_previewData);
    m_properties = new DesignerProperties(m_doc, m_canvas);
    buildFieldList();

    auto* toolbar = new QToolBar;
    toolbar->setObjectName(QStringLiteral("designerToolBar"));
    auto* arrange = new QToolBar;
    arrange->setObjectName(QStringLiteral("arrangeToolBar"));
    buildToolBars(toolbar, arrange);

    auto* split = new QSplitter;
    auto* left = new QWidget;
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    auto* hint = new QLabel(tr("字段（拖到画布上，或双击插入）"));
    hint->setWordWrap(true);
    leftLayout->addWidget(hint);
    leftLayout->addWidget(m_fieldList);
    split->addWidget(left);
    split->addWidget(m_canvas);
    split->addWidget(m_properties);
    // Index 1 is the canvas: it takes the extra width when the window grows, while the side panels
    // have no stretch.
    split->setStretchFactor(1, 1);
    split->setSizes({170, 660, 370});

    m_banner = new QLabel;
    m_banner->setObjectName(QStringLiteral("readOnlyBanner"));
    m_banner->setTextFormat(Qt::PlainText);
    m_banner->setWordWrap(true);
    m_banner->setStyleSheet(
        QStringLiteral("QLabel { background: #fff4ce; border: 1px solid #d9a400; padding: 6px; }"));
    m_banner->setText(tr("此模板文件无法读取，以只读方式打开，下面是一个空白模板。“保存”不会改写原文件；"
                         "要保留设计，请用“另存为”保存成新模板。\n") +
                      unreadable);
    m_banner->setVisible(m_readOnly);

    m_status = new QLabel;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(toolbar);
    layout->addWidget(arrange);
    layout->addWidget(m_banner);
    layout->addWidget(split, 1);
    layout->addWidget(m_status);

    // Fires when the document passes between saved and modified, including by undoing back to the
    // saved state, so the title's marker follows without polling.
    connect(m_doc->undoStack(), &QUndoStack::cleanChanged, this, &ReportDesigner::updateTitle);
    connect(m_canvas, &DesignerCanvas::selectionChanged, this, &ReportDesigner::updateActions);
    connect(m_canvas, &DesignerCanvas::cursorMoved, this, [this](QPointF p) {
        m_status->setText(tr("位置：%1, %2 mm    缩放：%3%    方向键移动 1 mm，Shift+方向键移动 0.1 mm")
                              .arg(p.x(), 0, 'f', 1)
                              .arg(p.y(), 0, 'f', 1)
                              .arg(qRound(m_canvas->zoom() * 100)));
    });
    // In a dialog Enter presses the default button, which would be the first one made: the 颜色 picker.
    // Enter in a property box applies what was typed and stays there.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    // Must come after the toolbars and the banner exist, since updateTitle() dereferences
    // m_saveAction and m_banner.
    updateTitle();
    updateActions();
    resize(1200, 800);
    // Queued so that it runs from the event loop, once the dialog has been shown and laid out;
    // called directly, it would measure a canvas that does not have its final size.
    QMetaObject::invokeMethod(m_canvas, &DesignerCanvas::fitPage, Qt::QueuedConnection);
}

ReportDesigner::~ReportDesigner() {
    // The children outlive this object's members: QObject deletes them afterwards, and the document's
    // undo stack says cleanChanged as it goes, into slots that read the file name and the actions.
    for (QObject* child : findChildren<QObject*>())
        QObject::disconnect(child, nullptr, this, nullptr);
    QObject::disconnect(m_doc->undoStack(), nullptr, this, nullptr); // the document's, not a child
}

void ReportDesigner::buildFieldList() {
    m_fieldList = new FieldTree;
    m_fieldList->setObjectName(QStringLiteral("fieldList"));
    m_fieldList->setAccessibleName(tr("字段列表"));
    m_fieldList->setHeaderHidden(true);
    m_fieldList->setDragEnabled(true);
    m_fieldList->setDragDropMode(QAbstractItemView::DragOnly);
    const auto group = [this](const QString& caption, const QString& dataset, const QStringList& names) {
        auto* top = new QTreeWidgetItem(m_fieldList, {caption});
        // Enabled but neither selectable nor draggable, so a heading can be folded while only the
        // leaves act as fields.
        top->setFlags(Qt::ItemIsEnabled);
        for (const QString& n : names) {
            auto* leaf = new QTreeWidgetItem(top, {n});
            // The tree shows just the name; the full key is kept as UTF-8 bytes. Field "Amount" in
            // dataset "d" is stored as "d.Amount", which both the drag and insertSelectedField()
            // read, so the two must agree on this form.
            leaf->setData(0, Qt::UserRole, QString(dataset + u'.' + n).toUtf8());
            leaf->setToolTip(0, m_fields.isPicture(dataset, n) ? tr("[%1.%2]：插入为图片").arg(dataset, n)
                                                               : tr("[%1.%2]").arg(dataset, n));
        }
        top->setExpanded(true);
    };
    group(tr("收据数据 d"), QStringLiteral("d"), m_fields.d);
    group(tr("标题文字与图片 t"), QStringLiteral("t"), m_fields.t);
    connect(m_fieldList, &QTreeWidget::itemDoubleClicked, this, &ReportDesigner::insertSelectedField);
}

void ReportDesigner::buildToolBars(QToolBar* bar, QToolBar* second) {
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    second->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Captures bar by reference, so the later assignment bar = second redirects this same helper
    // to the second toolbar. The slot may be a lambda or a member function; one that takes a bool
    // receives the checked state from triggered.
    const auto add = [&](const QString& text, auto slot, QKeySequence key = {}) {
        QAction* a = bar->addAction(text);
        a->setShortcut(key);
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, this, slot);
        // Adding the action to the dialog as well ties its shortcut to the window itself and not
        // just to the toolbar.
        addAction(a);
        return a;
    };
    m_saveAction = add(
        tr("保存"), [this] { save(); }, QKeySequence::Save);
    add(tr("另存为"), [this] { saveAs(); });
    add(tr("预览"), &ReportDesigner::preview);
    bar->addSeparator();
    // Fixed captions keep the toolbar still; what would be undone is in the tooltip.
    QUndoStack* stack = m_doc->undoStack();
    QAction* undo = new QAction(tr("撤销"), this);
    undo->setShortcut(QKeySequence::Undo);
    connect(undo, &QAction::triggered, stack, &QUndoStack::undo);
    connect(stack, &QUndoStack::canUndoChanged, undo, &QAction::setEnabled);
    connect(stack, &QUndoStack::undoTextChanged, undo,
            [undo](const QString& t) { undo->setToolTip(tr("撤销：%1").arg(t)); });
    // The stack signals only changes, so the initial disabled state has to be set by hand; redo
    // below needs the same.
    undo->setEnabled(false);
    QAction* redo = new QAction(tr("重做"), this);
    connect(redo, &QAction::triggered, stack, &QUndoStack::redo);
    connect(stack, &QUndoStack::canRedoChanged, redo, &QAction::setEnabled);
    connect(stack, &QUndoStack::redoTextChanged, redo,
            [redo](const QString& t) { redo->setToolTip(tr("重做：%1").arg(t)); });
    redo->setEnabled(false);
    // Ctrl+Y comes first and is therefore the shortcut shown; the platform's own redo keys work
    // beside it.
    redo->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence::Redo});
    bar->addAction(undo);
    bar->addAction(redo);
    addAction(undo);
    addAction(redo);
    bar->addSeparator();
    add(tr("文本"), [this] { insertNew(ReportItemKind::Text); });
    add(tr("字段"), &ReportDesigner::insertSelectedField);
    add(tr("图片"), [this] { insertNew(ReportItemKind::Picture); });
    add(tr("线条"), [this] { insertNew(ReportItemKind::Line); });
    add(tr("矩形"), [this] { insertNew(ReportItemKind::Rectangle); });
    add(tr("条形码"), [this] { insertNew(ReportItemKind::Barcode, ReportBarcodeType::Code128); });
    add(tr("二维码"), [this] { insertNew(ReportItemKind::Barcode, ReportBarcodeType::QrCode); });
    add(tr("复选框"), [this] { insertNew(ReportItemKind::CheckBox); });
    // From here on add() fills the second toolbar, because it refers to this variable.
    bar = second;
    // Actions collected in m_selectionActions need at least one selected item, those in
    // m_multiActions at least two; updateActions() switches both groups.
    m_selectionActions << add(tr("剪切"), &ReportDesigner::cut, QKeySequence::Cut);
    m_selectionActions << add(tr("复制"), &ReportDesigner::copy, QKeySequence::Copy);
    add(tr("粘贴"), &ReportDesigner::paste, QKeySequence::Paste);
    m_selectionActions << add(tr("删除"), &ReportDesigner::deleteSelection, QKeySequence::Delete);
    bar->addSeparator();
    using A = DesignerDocument::Align;
    // Builds a slot for one alignment. The selection is read when the action is triggered, not
    // when the toolbar is built.
    const auto align = [this](A how) { return [this, how] { m_doc->align(m_canvas->selectedIds(), how); }; };
    m_multiActions << add(tr("左对齐"), align(A::Left));
    m_multiActions << add(tr("右对齐"), align(A::Right));
    m_multiActions << add(tr("顶端对齐"), align(A::Top));
    m_multiActions << add(tr("底端对齐"), align(A::Bottom));
    m_multiActions << add(tr("水平居中"), align(A::HCentre));
    m_multiActions << add(tr("垂直居中"), align(A::VCentre));
    m_multiActions << add(tr("同宽"), [this] { m_doc->sameWidth(m_canvas->selectedIds()); });
    m_multiActions << add(tr("同高"), [this] { m_doc->sameHeight(m_canvas->selectedIds()); });
    m_selectionActions << add(tr("置于顶层"), [this] { m_doc->bringToFront(m_canvas->selectedIds()); });
    m_selectionActions << add(tr("置于底层"), [this] { m_doc->sendToBack(m_canvas->selectedIds()); });
    bar->addSeparator();
    QAction* grid = add(tr("网格对齐"), [this](bool on) { m_canvas->setSnapToGrid(on); });
    grid->setCheckable(true);
    // setChecked() emits toggled but not triggered, so this sets the button's mark without calling
    // setSnapToGrid().
    grid->setChecked(true);
    grid->setToolTip(tr("拖动时对齐到 1 mm 网格"));
    // Zooming in and out use the same factor, so one step each way returns to the start: 1 becomes
    // 1.25, then 1 again.
    add(
        tr("放大"), [this] { m_canvas->setZoom(m_canvas->zoom() * 1.25); }, QKeySequence::ZoomIn);
    add(
        tr("缩小"), [this] { m_canvas->setZoom(m_canvas->zoom() / 1.25); }, QKeySequence::ZoomOut);
    add(tr("适合页面"), [this] { m_canvas->fitPage(); });
    add(tr("实际大小"), [this] { m_canvas->setZoom(1); });
}

// The [*] in the title is Qt's placeholder, shown as a modified mark only while
// setWindowModified() is true. writeTo() calls this directly as well, because saving an unmodified
// document under a new name causes no change signal but still alters the name and perhaps the
// read-only state.
void ReportDesigner::updateTitle() {
    const QString name = QFileInfo(m_file).fileName();
    setWindowTitle(m_readOnly ? tr("模板设计 - %1（只读）[*]").arg(name) : tr("模板设计 - %1[*]").arg(name));
    setWindowModified(m_doc->isModified());
    m_saveAction->setEnabled(!m_readOnly);
    m_banner->setVisible(m_readOnly);
}

void ReportDesigner::updateActions() {
    const int n = int(m_canvas->selectedIds().size());
    for (QAction* a : std::as_const(m_selectionActions))
        a->setEnabled(n > 0);
    for (QAction* a : std::as_const(m_multiActions))
        a->setEnabled(n > 1);
}

// Places the new item around the middle of the visible part of the canvas. bandAt() returns the
// band and fills in the position, which is rounded to whole units: 12.4, 30.6 becomes 12, 31.
void ReportDesigner::insertNew(ReportItemKind kind, ReportBarcodeType barcode) {
    QPointF at;
    const ReportBandKind band = m_canvas->bandAt(m_canvas->visibleCentre(), &at);
    ReportItem item = NewDesignerItem(kind, QPointF(qRound(at.x()), qRound(at.y())));
    item.barcode = barcode;
    // One-dimensional codes get a wide, low box of 40 by 12; a QR code keeps the size
    // NewDesignerItem() gave it.
    if (kind == ReportItemKind::Barcode && barcode != ReportBarcodeType::QrCode)
        item.geometry.setSize(QSizeF(40, 12));
    m_canvas->selectIds({m_doc->insertItem(band, item)});
    // Hands the keyboard to the canvas, so the arrow keys move the new item instead of acting on
    // the toolbar or the field list.
    m_canvas->setFocus();
}

void ReportDesigner::insertSelectedField() {
    QTreeWidgetItem* current = m_fieldList->currentItem();
    // There may be no current entry at all, or it may be a group heading, which has no parent and
    // carries no field key.
    if (!current || !current->parent()) {
        ShowTips(tr("请先在左边的字段列表中选择一个字段。"));
        return;
    }
    const QString name = QString::fromUtf8(current->data(0, Qt::UserRole).toByteArray());
    // Splitting at the first dot keeps dots inside a field name: "t.a.b" gives dataset "t" and
    // field "a.b".
    const qsizetype dot = name.indexOf(u'.');
    QPointF at;
    const ReportBandKind band = m_canvas->bandAt(m_canvas->visibleCentre(), &at);
    const ReportItem item =
        NewFieldItem(m_fields, name.left(dot), name.mid(dot + 1), QPointF(qRound(at.x()), qRound(at.y())));
    m_canvas->selectIds({m_doc->insertItem(band, item)});
    m_canvas->setFocus();
}

void ReportDesigner::copy() {
    QJsonArray items;
    // Copied through a small template, so the clipboard holds the file format and nothing else.
    for (const QString& id : m_canvas->selectedIds()) {
        // An id that the document no longer knows yields null and is skipped.
        if (const ReportItem* item = m_doc->item(id)) {
            Report one;
            one.bands << ReportBand{};
            one.bands.first().items << *item;
            items.append(ReportToJson(one)
                             .value(QStringLiteral("bands"))
                             .toArray()
                             .first()
                             .toObject()
                             .value(QStringLiteral("items"))
                             .toArray()
                             .first());
        }
    }
    // With nothing to copy, the clipboard keeps its previous content.
    if (items.isEmpty())
        return;
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(ItemsMime), QJsonDocument(items).toJson(QJsonDocument::Compact));
    // The clipboard takes ownership of data, so it must not be deleted here.
    QApplication::clipboard()->setMimeData(data);
}

// The copy has to come first, because it reads the items from the document that the deletion then
// removes.
void ReportDesigner::cut() {
    copy();
    deleteSelection();
}

// Reverses copy(): the stored items are placed in a detail band of an otherwise default report,
// and the normal reader parses that. Content it rejects is dropped without a message and the
// document stays untouched.
void ReportDesigner::paste() {
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (!data || !data->hasFormat(QString::fromLatin1(ItemsMime)))
        return;
    Report wrapper;
    QJsonObject json = ReportToJson(wrapper);
    QJsonObject band{{QStringLiteral("type"), QStringLiteral("detail")},
                     {QStringLiteral("items"),
                      QJsonDocument::fromJson(data->data(QString::fromLatin1(ItemsMime))).array()}};
    // Replaces the bands of the default report, while its remaining settings stay as
    // ReportToJson() wrote them, so the reader gets a complete template.
    json.insert(QStringLiteral("bands"), QJsonArray{band});
    QString error;
    if (!ReportFromJson(json, &wrapper, &error) || wrapper.bands.isEmpty())
        return;
    QList<ReportItem> items = wrapper.bands.first().items;
    // Pasted beside the originals, so the copy is seen to be there.
    for (ReportItem& item : items)
        item.geometry.translate(2, 2);
    const QStringList selected = m_canvas->selectedIds();
    // Stays false when nothing is selected or the band lookup fails, and then the items go to the
    // detail band. Otherwise they go to the band of the first selected item, whichever band they
    // were copied from.
    bool found = false;
    const ReportBandKind kind =
        selected.isEmpty() ? ReportBandKind::Detail : m_doc->bandOf(selected.first(), &found);
    const QStringList ids = m_doc->insertItems(found ? kind : ReportBandKind::Detail, items, tr("粘贴"));
    // Selects by the ids that insertItems() returned, so the pasted items are picked and not their
    // originals.
    m_canvas->selectIds(ids);
}

void ReportDesigner::deleteSelection() {
    const QStringList ids = m_canvas->selectedIds();
    if (!ids.isEmpty())
        m_doc->deleteItems(ids);
}

// Must run after m_file has its final value, since it hashes whatever that name points to.
void ReportDesigner::rememberDisk() {
    m_diskHash = fileHash(m_file);
}

// Writes the report, then lets the optional check accept or refuse the result. If either step
// fails, the error is shown, false is returned, and m_file, the hash and the modified state stay
// as they were. The previous bytes are read first because SaveReport() replaces them.
bool ReportDesigner::writeTo(const QString& fileName) {
    // What the file held, for a save the caller takes back; a file that cannot be read is left alone.
    QFile old(fileName);
    const bool existed = old.exists();
    const bool kept = existed && old.open(QIODevice::ReadOnly);
    const QByteArray previous = kept ? old.readAll() : QByteArray();
    old.close();
    QString error;
    if (!SaveReport(m_doc->report(), fileName, &error)) {
        ShowError(error);
        return false;
    }
    // The check runs on the file already written, so a refusal has to be undone on disk: a file
    // that was new is removed, and one whose old content was read gets that content back.
    if (m_saveCheck && !m_saveCheck(fileName, &error)) {
        if (!existed) {
            QFile::remove(fileName);
        } else if (kept) {
            // QSaveFile writes to a temporary file and swaps it in on commit(), so a failed write
            // does not leave a half-restored template.
            QSaveFile back(fileName);
            if (back.open(QIODevice::WriteOnly))
                back.write(previous);
            back.commit();
        }
        ShowError(error);
        return false;
    }
    // The name is set before rememberDisk(), which hashes m_file; the other way round, the
    // baseline would belong to the old file and the next save would ask about a change nobody
    // made.
    m_file = fileName;
    m_readOnly = false; // the file now holds what the canvas shows
    rememberDisk();
    m_doc->markSaved();
    m_saved = true;
    updateTitle();
    return true;
}

// Returns true only when a file was written, which reject() relies on before it closes the dialog.
// A template that has been deleted meanwhile is written again without a question, as there is
// nothing to overwrite.
bool ReportDesigner::save() {
    if (m_readOnly)
        return saveAs();
    // Another program (or another copy of this one) may have written the template meanwhile; its
    // work is not replaced without asking.
    if (QFileInfo::exists(m_file) && fileHash(m_file) != m_diskHash) {
        const int answer = DesignerPrompts().ask(
            this,
            tr("模板文件“%"
               "1”在打开之后已被其他程序修改。\n覆盖它，您的修改将替换对方的修改；也可以另存为一个新模板。")
                .arg(QDir::toNativeSeparators(m_file)),
            {tr("覆盖"), tr("另存为"), tr("取消")});
        // The numbers are positions in the button list: 1 goes to another file, 0 falls through to
        // the overwrite, and the rest, such as 2 for cancel, stop here.
        if (answer == 1)
            return saveAs();
        if (answer != 0)
            return false;
    }
    return writeTo(m_file);
}

bool ReportDesigner::saveAs() {
    const QString folder = m_templateFolder.isEmpty() ? QFileInfo(m_file).absolutePath() : m_templateFolder;
    // completeBaseName() drops only the last suffix, so "a.b.fr3" is proposed as "a.b_副本.fr3".
    const QString proposed =
        QDir(folder).filePath(QFileInfo(m_file).completeBaseName() + tr("_副本") + QStringLiteral(".fr3"));
    QString name = FileDialogs().saveFileName(this, tr("另存为"), proposed, {tr("报表模板 (*.fr3)")});
    if (name.isEmpty())
        return false;
    // The suffix is added before the comparison below, so typing "form" for an unreadable
    // "form.fr3" is recognised as the same file.
    if (!name.endsWith(QStringLiteral(".fr3"), Qt::CaseInsensitive))
        name += QStringLiteral(".fr3");
    if (m_readOnly && QFileInfo(name) == QFileInfo(m_file)) {
        ShowError(tr("模板文件“%1”无法读取，不能用这里的模板覆盖它。请另选一个文件名。")
                      .arg(QDir::toNativeSeparators(m_file)));
        return false;
    }
    if (!writeTo(name))
        return false;
    // Emitted only after a successful write, and also when save() was redirected here, so
    // listeners learn the new name in both cases.
    emit savedAs(name);
    return true;
}

// Lays out the report held in memory, so unsaved edits appear in the preview without a save.
void ReportDesigner::preview() {
    ReportPreview view(LayoutReport(m_doc->report(), m_previewData), this);
    view.setPdfCheck(m_pdfCheck);
    view.exec();
}

// QDialog sends Escape and, by default, the window's close button here. Choosing 保存 closes only if
// the save succeeded, so a cancelled file dialog or a refused write keeps the editor and its
// changes open; 不保存 closes and drops them.
void ReportDesigner::reject() {
    if (m_doc->isModified()) {
        const int answer =
            DesignerPrompts().ask(this, tr("模板已修改，是否保存？"), {tr("保存"), tr("不保存"), tr("取消")});
        if (answer == 0 && !save())
            return;
        if (answer != 0 && answer != 1)
            return;
    }
    QDialog::reject();
}

// Blocks until the dialog closes. The result tells whether a save took place during the session,
// not how the dialog ended: it still counts when later edits were discarded. Entries in
// pictureFields carry the dataset, as in "t.Logo", the form the constructor appends itself.
bool EditReportTemplate(const QString& file, const QStringList& dFields, const QStringList& tFields,
                        const ReportData& previewData, QWidget* parent, const QStringList& pictureFields,
                        const QString& templateFolder, const DesignerHooks& hooks) {
    ReportDesigner designer(file, templateFolder, DesignerFields{dFields, tFields, pictureFields},
                            previewData, parent);
    // An empty callback is not connected, so callers may leave this hook out.
    if (hooks.onSavedAs)
        QObject::connect(&designer, &ReportDesigner::savedAs, &designer, hooks.onSavedAs);
    designer.setSaveCheck(hooks.saveCheck);
    designer.setPdfCheck(hooks.pdfCheck);
    designer.exec();
    return designer.wasSaved();
}
