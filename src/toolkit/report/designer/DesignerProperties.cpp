/*
 * Shows the first selected item and the page setup in two tabs of controls and writes the user's
 * changes to the document. A control's signal becomes an edit on DesignerDocument, whose changed()
 * leads back to refresh(), which loads the controls from the template again; undo and redo come
 * back the same way. While refresh() runs, m_updating is set, so signals raised by its own writes
 * are not taken for edits. Edits go to the whole selection, though the values shown are the first
 * item's. Both tabs must be built before the first refresh(), which uses their controls without
 * null checks.
 */
#include "toolkit/report/designer/DesignerProperties.h"

#include "storage/MessageBoxes.h"
#include "toolkit/report/designer/DesignerCanvas.h"
#include "toolkit/widgets/WidgetServices.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFontComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// qFuzzyCompare is relative and fails near zero: 0 and 1e-15 count as different, but 1 and 1 +
// 1e-15 as equal, hence the added 1. Skipping equal values also leaves the box's text and cursor
// untouched.
void setIfDifferent(QDoubleSpinBox* box, double value) {
    if (!qFuzzyCompare(box->value() + 1, value + 1))
        box->setValue(value);
}

void showColour(QPushButton* button, const QColor& c) {
    QPixmap swatch(28, 14);
    swatch.fill(c.isValid() ? c : QColor(Qt::transparent));
    button->setIcon(QIcon(swatch));
    button->setText(c.isValid() ? c.name() : DesignerProperties::tr("无"));
}

// Installs the layout on host, which owns it, so callers can add the first widget through the
// returned pointer and later ones through host->layout(). Zero margins keep the controls in line
// with the form's single-widget rows.
QHBoxLayout* row(QWidget* host) {
    auto* l = new QHBoxLayout(host);
    l->setContentsMargins(0, 0, 0, 0);
    return l;
}

} // namespace

DesignerProperties::DesignerProperties(DesignerDocument* doc, DesignerCanvas* canvas, QWidget* parent)
    : QTabWidget(parent), m_doc(doc), m_canvas(canvas) {
    setObjectName(QStringLiteral("designerProperties"));
    addTab(buildItemTab(), tr("对象"));
    addTab(buildPageTab(), tr("页面"));
    // Runs after every change of the template, the panel's own edits included, so a value the
    // document adjusted is shown as it was stored.
    connect(m_doc, &DesignerDocument::changed, this, &DesignerProperties::refresh);
    connect(m_canvas, &DesignerCanvas::selectionChanged, this, [this] {
        setCurrentIndex(m_canvas->selectedIds().isEmpty() ? 1 : 0);
        // Merge keys hold the item ids, so editing the width of a, selecting b, then returning to
        // a and editing its width again would otherwise join both edits into one step.
        m_doc->endMerge();
        refresh();
    });
    setCurrentIndex(1);
    refresh();
}

QDoubleSpinBox* DesignerProperties::mmSpin(double min, double max) {
    auto* s = new QDoubleSpinBox;
    s->setRange(min, max);
    s->setDecimals(1);
    s->setSingleStep(0.5);
    s->setSuffix(QStringLiteral(" mm"));
    // valueChanged comes once typing is finished, not for each key, so entering 120 does not move
    // an item to 1 and 12 on the way.
    s->setKeyboardTracking(false);
    return s;
}

void DesignerProperties::editItems(const QString& property, const std::function<void(ReportItem&)>& edit) {
    // Without this check, showing 12.34 in a one-decimal box would write 12.3 back, because
    // setValue() rounds and raises valueChanged. With nothing selected the id list is empty and
    // the document records no command.
    if (m_updating)
        return;
    m_doc->editItems(m_canvas->selectedIds(), property, edit);
}

// Joins both directions for one colour: a click starts from the first selected item's colour and
// writes the answer to the selection, while the reader added at the end lets refresh() update the
// button. Each call adds a reader, so this belongs in the building phase, not in refresh().
QPushButton* DesignerProperties::colourButton(const QString& name, const QString& property,
                                              const std::function<QColor(const ReportItem&)>& get,
                                              const std::function<void(ReportItem&, QColor)>& set) {
    auto* b = new QPushButton;
    b->setAccessibleName(name);
    // The parameters are references, some to the caller's temporaries, so the lambda holds copies;
    // capturing them by reference would leave them dangling after this call.
    connect(b, &QPushButton::clicked, this, [=, this] {
        const ReportItem* item = m_doc->item(m_canvas->selectedIds().value(0));
        if (!item)
            return;
        // The item pointer serves only for the starting colour. The dialog runs an event loop,
        // during which the template could change, so the edit afterwards looks the items up again
        // by id.
        const QColor c = QColorDialog::getColor(get(*item).isValid() ? get(*item) : Qt::white, this, name);
        // Cancelling gives an invalid colour, which would otherwise be stored as no colour.
        if (c.isValid())
            editItems(property, [&](ReportItem& i) { set(i, c); });
    });
    m_itemReaders << [=](const ReportItem& i) { showColour(b, get(i)); };
    return b;
}

// Creates the rows for all item kinds at once; refresh() then hides those that do not suit the
// kind shown. Each edit names a property for the merge key, so repeated changes under one name
// join, while changes under different names stay separate steps.
QWidget* DesignerProperties::buildItemTab() {
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* host = new QWidget;
    auto* outer = new QVBoxLayout(host);
    m_noSelection =
        new QLabel(tr("在画布上单击一个对象，这里显示它的属性。\n按住 Ctrl 单击或拖出方框可选多个。"));
    static_cast<QLabel*>(m_noSelection)->setWordWrap(true);
    outer->addWidget(m_noSelection);
    m_itemTab = new QWidget;
    outer->addWidget(m_itemTab);
    outer->addStretch();
    m_itemForm = new QFormLayout(m_itemTab);
    QFormLayout* f = m_itemForm;
    f->setRowWrapPolicy(QFormLayout::WrapLongRows);

    // Positions are on the page, as the rulers count, whatever band the item is in.
    m_x = mmSpin(-500, 2000);
    m_y = mmSpin(-500, 2000);
    m_w = mmSpin(0, 2000);
    m_h = mmSpin(0, 2000);
    struct Geo {
        QDoubleSpinBox* box;
        const char* caption;
        int part;
    };
    for (const Geo& g :
         {Geo{m_x, "左边距离", 0}, Geo{m_y, "上边距离", 1}, Geo{m_w, "宽度", 2}, Geo{m_h, "高度", 3}}) {
        f->addRow(tr(g.caption), g.box);
        const int part = g.part;
        connect(g.box, &QDoubleSpinBox::valueChanged, this, [this, part](double v) {
            if (m_updating)
                return;
            const QStringList ids = m_canvas->selectedIds();
            m_doc->editItems(ids, QStringLiteral("geometry%1").arg(part), [&](ReportItem& i) {
                // Taken per item, as a selection can span bands. With a page value of y = 50 and
                // origins of 10 for the header and 30 for the detail, the items get 40 and 20 in
                // their bands and still line up on the page.
                const QPointF origin = m_doc->bandOrigin(m_doc->bandOf(i.id));
                // moveLeft() and moveTop() shift the rectangle and keep its size, where setLeft()
                // and setTop() would stretch it.
                if (part == 0)
                    i.geometry.moveLeft(v - origin.x());
                else if (part == 1)
                    i.geometry.moveTop(v - origin.y());
                else if (part == 2)
                    i.geometry.setWidth(v);
                else
                    i.geometry.setHeight(v);
            });
        });
    }

    m_text = new QLineEdit;
    m_text->setToolTip(tr("方括号中的字段在打印时换成数据，如 No.[d.ReceiptNO]；[Page] 为页码"));
    f->addRow(tr("内容"), m_text);
    // textEdited is raised by typing but not by setText(). Each key press is an edit, and the
    // shared key "text" makes them one step.
    connect(m_text, &QLineEdit::textEdited, this, [this](const QString& t) {
        editItems(QStringLiteral("text"), [&](ReportItem& i) { i.text = t; });
    });
    // Leaving the field or pressing Enter closes the step, so coming back to the same text later
    // starts a new one.
    connect(m_text, &QLineEdit::editingFinished, m_doc, &DesignerDocument::endMerge);

    m_fontRow = new QWidget;
    m_family = new QFontComboBox;
    m_family->setAccessibleName(tr("字体"));
    m_family->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_family->setMinimumContentsLength(6);
    m_size = new QDoubleSpinBox;
    m_size->setAccessibleName(tr("字号"));
    m_size->setRange(3, 200);
    m_size->setDecimals(1);
    m_size->setSuffix(QStringLiteral(" pt"));
    m_size->setKeyboardTracking(false);
    row(m_fontRow)->addWidget(m_family, 1);
    m_fontRow->layout()->addWidget(m_size);
    f->addRow(tr("字体"), m_fontRow);
    // Raised by setCurrentFont() in refresh() as well, where m_updating stops it. Only the family
    // is taken; size and style have controls of their own.
    connect(m_family, &QFontComboBox::currentFontChanged, this, [this](const QFont& font) {
        editItems(QStringLiteral("font.family"), [&](ReportItem& i) { i.font.family = font.family(); });
    });
    connect(m_size, &QDoubleSpinBox::valueChanged, this, [this](double v) {
        editItems(QStringLiteral("font.size"), [&](ReportItem& i) { i.font.pointSize = v; });
    });

    m_styleRow = new QWidget;
    m_bold = new QCheckBox(tr("粗体"));
    m_italic = new QCheckBox(tr("斜体"));
    m_underline = new QCheckBox(tr("下划线"));
    row(m_styleRow)->addWidget(m_bold);
    m_styleRow->layout()->addWidget(m_italic);
    m_styleRow->layout()->addWidget(m_underline);
    f->addRow(tr("字形"), m_styleRow);
    connect(m_bold, &QCheckBox::toggled, this,
            [this](bool on) { editItems(QStringLiteral("bold"), [&](ReportItem& i) { i.font.bold = on; }); });
    connect(m_italic, &QCheckBox::toggled, this, [this](bool on) {
        editItems(QStringLiteral("italic"), [&](ReportItem& i) { i.font.italic = on; });
    });
    connect(m_underline, &QCheckBox::toggled, this, [this](bool on) {
        editItems(QStringLiteral("underline"), [&](ReportItem& i) { i.font.underline = on; });
    });

    m_alignRow = new QWidget;
    m_hAlign = new QComboBox;
    m_hAlign->setAccessibleName(tr("水平对齐"));
    m_hAlign->addItem(tr("靠左"), int(Qt::AlignLeft));
    m_hAlign->addItem(tr("居中"), int(Qt::AlignHCenter));
    m_hAlign->addItem(tr("靠右"), int(Qt::AlignRight));
    m_hAlign->addItem(tr("两端对齐"), int(Qt::AlignJustify));
    m_vAlign = new QComboBox;
    m_vAlign->setAccessibleName(tr("垂直对齐"));
    m_vAlign->addItem(tr("靠上"), int(Qt::AlignTop));
    m_vAlign->addItem(tr("居中"), int(Qt::AlignVCenter));
    m_vAlign->addItem(tr("靠下"), int(Qt::AlignBottom));
    row(m_alignRow)->addWidget(m_hAlign);
    m_alignRow->layout()->addWidget(m_vAlign);
    f->addRow(tr("对齐"), m_alignRow);
    // The template stores both directions in one value, so a change in either list writes the
    // pair: right and top gives AlignRight | AlignTop. In a multiple selection both halves go to
    // every item.
    const auto setAlign = [this] {
        const Qt::Alignment a =
            Qt::Alignment(m_hAlign->currentData().toInt()) | Qt::Alignment(m_vAlign->currentData().toInt());
        editItems(QStringLiteral("alignment"), [&](ReportItem& i) { i.alignment = a; });
    };
    // activated comes from the user's choice alone, not from setCurrentIndex() in refresh().
    connect(m_hAlign, &QComboBox::activated, this, setAlign);
    connect(m_vAlign, &QComboBox::activated, this, setAlign);

    m_wrap = new QCheckBox(tr("自动换行"));
    m_shrink = new QCheckBox(tr("放不下时缩小字体"));
    f->addRow(QString(), m_wrap);
    f->addRow(QString(), m_shrink);
    connect(m_wrap, &QCheckBox::toggled, this,
            [this](bool on) { editItems(QStringLiteral("wrap"), [&](ReportItem& i) { i.wordWrap = on; }); });
    connect(m_shrink, &QCheckBox::toggled, this, [this](bool on) {
        editItems(QStringLiteral("shrink"), [&](ReportItem& i) { i.shrinkToFit = on; });
    });

    m_colour = colourButton(
        tr("颜色"), QStringLiteral("colour"), [](const ReportItem& i) { return i.colour; },
        [](ReportItem& i, QColor c) { i.colour = c; });
    f->addRow(tr("颜色"), m_colour);

    auto* bgRow = new QWidget;
    m_hasBackground = new QCheckBox(tr("填充"));
    m_background = colourButton(
        tr("背景色"), QStringLiteral("background"), [](const ReportItem& i) { return i.background; },
        [](ReportItem& i, QColor c) { i.background = c; });
    row(bgRow)->addWidget(m_hasBackground);
    bgRow->layout()->addWidget(m_background);
    f->addRow(tr("背景色"), bgRow);
    // An invalid colour stands for no fill. Ticking starts with white, and since the colour button
    // uses the same key, ticking and then picking a colour is one step to undo.
    connect(m_hasBackground, &QCheckBox::toggled, this, [this](bool on) {
        editItems(QStringLiteral("background"),
                  [&](ReportItem& i) { i.background = on ? QColor(Qt::white) : QColor(); });
    });

    m_frameRow = new QWidget;
    m_frameLeft = new QCheckBox(tr("左"));
    m_frameTop = new QCheckBox(tr("上"));
    m_frameRight = new QCheckBox(tr("右"));
    m_frameBottom = new QCheckBox(tr("下"));
    auto* all = new QPushButton(tr("全部"));
    auto* none = new QPushButton(tr("无"));
    QHBoxLayout* fr = row(m_frameRow);
    for (QCheckBox* c : {m_frameLeft, m_frameTop, m_frameRight, m_frameBottom})
        fr->addWidget(c);
    f->addRow(tr("边框线"), m_frameRow);
    QWidget* allNone = m_frameButtons = new QWidget;
    row(allNone)->addWidget(all);
    allNone->layout()->addWidget(none);
    static_cast<QHBoxLayout*>(allNone->layout())->addStretch();
    f->addRow(QString(), allNone);
    // Builds the slot for one side from a pointer to member, copied because the slot outlives this
    // call. The four sides share the key "frame", so ticking left and top in a row is one step,
    // and unticking both again removes it.
    const auto frameEdit = [this](bool ReportFrame::*side) {
        return [this, side](bool on) {
            editItems(QStringLiteral("frame"), [&](ReportItem& i) { i.frame.*side = on; });
        };
    };
    connect(m_frameLeft, &QCheckBox::toggled, this, frameEdit(&ReportFrame::left));
    connect(m_frameTop, &QCheckBox::toggled, this, frameEdit(&ReportFrame::top));
    connect(m_frameRight, &QCheckBox::toggled, this, frameEdit(&ReportFrame::right));
    connect(m_frameBottom, &QCheckBox::toggled, this, frameEdit(&ReportFrame::bottom));
    connect(all, &QPushButton::clicked, this,
            [this] { editItems(QStringLiteral("frameAll"), [](ReportItem& i) { i.frame.setAll(true); }); });
    connect(none, &QPushButton::clicked, this,
            [this] { editItems(QStringLiteral("frameAll"), [](ReportItem& i) { i.frame.setAll(false); }); });
    m_frameWidth = mmSpin(0.05, 5);
    // The single decimal from mmSpin() is too coarse for a minimum of 0.05, so line widths get
    // two.
    m_frameWidth->setDecimals(2);
    m_frameWidth->setSingleStep(0.1);
    f->addRow(tr("边框线宽"), m_frameWidth);
    connect(m_frameWidth, &QDoubleSpinBox::valueChanged, this, [this](double v) {
        editItems(QStringLiteral("frameWidth"), [&](ReportItem& i) { i.frame.width = v; });
    });
    m_frameColour = colourButton(
        tr("边框颜色"), QStringLiteral("frameColour"), [](const ReportItem& i) { return i.frame.colour; },
        [](ReportItem& i, QColor c) { i.frame.colour = c; });
    f->addRow(tr("边框颜色"), m_frameColour);

    m_lineWidth = mmSpin(0.05, 5);
    m_lineWidth->setDecimals(2);
    m_lineWidth->setSingleStep(0.1);
    f->addRow(tr("线宽"), m_lineWidth);
    connect(m_lineWidth, &QDoubleSpinBox::valueChanged, this, [this](double v) {
        editItems(QStringLiteral("lineWidth"), [&](ReportItem& i) { i.lineWidth = v; });
    });

    m_fit = new QComboBox;
    m_fit->addItem(tr("保持比例"), int(ReportPictureFit::KeepAspect));
    m_fit->addItem(tr("拉伸填满"), int(ReportPictureFit::Stretch));
    m_fit->addItem(tr("原始大小居中"), int(ReportPictureFit::Centre));
    f->addRow(tr("图片缩放"), m_fit);
    connect(m_fit, &QComboBox::activated, this, [this] {
        const auto fit = ReportPictureFit(m_fit->currentData().toInt());
        editItems(QStringLiteral("fit"), [&](ReportItem& i) { i.fit = fit; });
    });
    m_image = new QPushButton(tr("嵌入图片文件…"));
    f->addRow(tr("图片"), m_image);
    connect(m_image, &QPushButton::clicked, this, [this] {
        const QString file = FileDialogs().openFileName(this, tr("选择图片"), QString(),
                                                        {tr("图片 (*.png *.jpg *.jpeg *.bmp)")});
        QFile in(file);
        if (file.isEmpty() || !in.open(QIODevice::ReadOnly))
            return;
        // The template would be refused when written, so the picture is refused now.
        if (in.size() > ReportMaxPictureBytes) {
            ShowError(tr("图片文件太大（%1 MB），模板中的图片不能超过 %2 MB：%3")
                          .arg(in.size() / (1024 * 1024))
                          .arg(ReportMaxPictureBytes / (1024 * 1024))
                          .arg(QDir::toNativeSeparators(file)));
            return;
        }
        const QByteArray bytes = in.readAll();
        // The bytes take the place of a field binding such as "[d.Photo]", so text is emptied in
        // the same edit and one undo restores both. Every selected item gets the same bytes.
        editItems(QStringLiteral("image"), [&](ReportItem& i) {
            i.image = bytes;
            i.text.clear();
        });
    });

    m_barcode = new QComboBox;
    m_barcode->addItem(tr("二维码 (QR)"), int(ReportBarcodeType::QrCode));
    m_barcode->addItem(tr("条形码 Code 128"), int(ReportBarcodeType::Code128));
    m_barcode->addItem(tr("条形码 EAN-13"), int(ReportBarcodeType::Ean13));
    f->addRow(tr("条码类型"), m_barcode);
    connect(m_barcode, &QComboBox::activated, this, [this] {
        const auto type = ReportBarcodeType(m_barcode->currentData().toInt());
        editItems(QStringLiteral("barcode"), [&](ReportItem& i) { i.barcode = type; });
    });
    m_showText = new QCheckBox(tr("条码下显示文字"));
    f->addRow(QString(), m_showText);
    connect(m_showText, &QCheckBox::toggled, this, [this](bool on) {
        editItems(QStringLiteral("showText"), [&](ReportItem& i) { i.showText = on; });
    });

    m_checked = new QLineEdit;
    m_checked->setPlaceholderText(tr("留空：内容非空且不为 0 时打勾"));
    f->addRow(tr("包含此文字时打勾"), m_checked);
    connect(m_checked, &QLineEdit::textEdited, this, [this](const QString& t) {
        editItems(QStringLiteral("checkedText"), [&](ReportItem& i) { i.checkedText = t; });
    });
    connect(m_checked, &QLineEdit::editingFinished, m_doc, &DesignerDocument::endMerge);

    // setWidget() needs the host's layout to be in place already, so it comes last; the scroll
    // area then owns the host and all its rows.
    scroll->setWidget(host);
    return scroll;
}

// Page settings go through editPage() and band values through their own setters, so the spin box
// slots here test m_updating themselves instead of relying on editItems().
QWidget* DesignerProperties::buildPageTab() {
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* host = new QWidget;
    auto* f = new QFormLayout(host);
    m_paper = new QComboBox;
    for (ReportPaper p :
         {ReportPaper::A4, ReportPaper::A5, ReportPaper::B5, ReportPaper::Form241, ReportPaper::Custom}) {
        const QSizeF s = ReportPaperSize(p);
        m_paper->addItem(
            p == ReportPaper::Custom ? tr("自定义")
            : p == ReportPaper::Form241
                ? tr("241×93 针式打印纸")
                : QStringLiteral("%1 (%2×%3)").arg(ReportPaperName(p)).arg(s.width()).arg(s.height()),
            int(p));
    }
    f->addRow(tr("纸张"), m_paper);
    connect(m_paper, &QComboBox::activated, this, [this] {
        const auto paper = ReportPaper(m_paper->currentData().toInt());
        m_doc->editPage(QStringLiteral("paper"), [&](ReportPageSetup& p) {
            // Switching to custom starts from the size in use, so A5 gives 148 × 210 and the page
            // keeps its shape. The size must be read before p.paper changes. Choosing custom again
            // keeps the size already entered.
            if (paper == ReportPaper::Custom && p.paper != ReportPaper::Custom)
                p.customSize = p.paperSize();
            p.paper = paper;
        });
    });
    m_customW = mmSpin(20, ReportMaxPaperMm);
    m_customH = mmSpin(20, ReportMaxPaperMm);
    f->addRow(tr("自定义宽度"), m_customW);
    f->addRow(tr("自定义高度"), m_customH);
    connect(m_customW, &QDoubleSpinBox::valueChanged, this, [this](double v) {
        if (!m_updating)
            m_doc->editPage(QStringLiteral("customW"), [&](ReportPageSetup& p) { p.customSize.setWidth(v); });
    });
    connect(m_customH, &QDoubleSpinBox::valueChanged, this, [this](double v) {
        if (!m_updating)
            m_doc->editPage(QStringLiteral("customH"),
                            [&](ReportPageSetup& p) { p.customSize.setHeight(v); });
    });
    // The page's shape as the user sees it: a 241 × 93 form fed as it is is 横向. The template keeps
    // the orientation relative to the paper as fed, as printing needs it.
    m_orientation = new QComboBox;
    m_orientation->addItem(tr("纵向"), false);
    m_orientation->addItem(tr("横向"), true);
    f->addRow(tr("方向"), m_orientation);
    connect(m_orientation, &QComboBox::activated, this, [this] {
        const bool wide = m_orientation->currentData().toBool();
        m_doc->editPage(QStringLiteral("orientation"), [&](ReportPageSetup& p) {
            const QSizeF paper = p.paperSize();
            // Portrait means as fed, Landscape means turned. A 241 × 93 form is already wide, so
            // asking for wide gives Portrait and asking for tall gives Landscape; for A4 at 210 ×
            // 297 it is the other way round.
            p.orientation = (paper.width() > paper.height()) == wide ? ReportOrientation::Portrait
                                                                     : ReportOrientation::Landscape;
        });
    });

    struct Field {
        // Address of the member pointer, because the box does not exist until the loop below
        // creates it.
        QDoubleSpinBox** box;
        const char* caption;
        double min;
        std::function<void(ReportPageSetup&, double)> set;
    };
    const Field fields[] = {
        {&m_marginL, "左边距", 0, [](ReportPageSetup& p, double v) { p.margins.setLeft(v); }},
        {&m_marginT, "上边距", 0, [](ReportPageSetup& p, double v) { p.margins.setTop(v); }},
        {&m_marginR, "右边距", 0, [](ReportPageSetup& p, double v) { p.margins.setRight(v); }},
        {&m_marginB, "下边距", 0, [](ReportPageSetup& p, double v) { p.margins.setBottom(v); }},
        {&m_offsetX, "打印偏移（右移）", -100, [](ReportPageSetup& p, double v) { p.printOffset.setX(v); }},
        {&m_offsetY, "打印偏移（下移）", -100, [](ReportPageSetup& p, double v) { p.printOffset.setY(v); }},
    };
    // A negative minimum marks the two print offsets, which step by 0.1 for fine alignment; the
    // margins step by 0.5.
    for (const Field& fd : fields) {
        *fd.box = mmSpin(fd.min, 500);
        (*fd.box)->setSingleStep(fd.min < 0 ? 0.1 : 0.5);
        f->addRow(tr(fd.caption), *fd.box);
        // The caption serves as merge key, so no two fields may share one. Key and setter are
        // copied because the array ends with this function.
        const QString key = QString::fromUtf8(fd.caption);
        const auto set = fd.set;
        connect(*fd.box, &QDoubleSpinBox::valueChanged, this, [this, key, set](double v) {
            if (!m_updating)
                m_doc->editPage(key, [&](ReportPageSetup& p) { set(p, v); });
        });
    }
    auto* note = new QLabel(tr("打印偏移只移动打印出来的内容，用来对准套打纸；预览和 PDF 不受影响。"));
    note->setWordWrap(true);
    f->addRow(note);

    m_rows = new QSpinBox;
    m_rows->setRange(0, 50);
    // Shown in place of the number at the minimum, 0, which stands for automatic; the pitch box
    // below treats its 0 the same way.
    m_rows->setSpecialValueText(tr("自动（放得下几张就几张）"));
    m_rows->setKeyboardTracking(false);
    f->addRow(tr("每页收据张数"), m_rows);
    connect(m_rows, &QSpinBox::valueChanged, this, [this](int v) {
        if (!m_updating)
            m_doc->setRowsPerPage(v);
    });
    m_pitch = mmSpin(0, 2000);
    m_pitch->setSpecialValueText(tr("同明细高度"));
    f->addRow(tr("每张收据间距"), m_pitch);
    connect(m_pitch, &QDoubleSpinBox::valueChanged, this, [this](double v) {
        if (!m_updating)
            m_doc->setRowPitch(v);
    });
    struct Band {
        QDoubleSpinBox** box;
        const char* caption;
        ReportBandKind kind;
    };
    // A band the template does not have reads 0 in its box, and setting a height creates it
    // through setBandHeight().
    for (const Band& b : {Band{&m_headerH, "页眉高度", ReportBandKind::PageHeader},
                          Band{&m_detailH, "明细（每张收据）高度", ReportBandKind::Detail},
                          Band{&m_footerH, "页脚高度", ReportBandKind::PageFooter}}) {
        *b.box = mmSpin(0, 2000);
        f->addRow(tr(b.caption), *b.box);
        const ReportBandKind kind = b.kind;
        connect(*b.box, &QDoubleSpinBox::valueChanged, this, [this, kind](double v) {
            if (!m_updating)
                m_doc->setBandHeight(kind, v);
        });
    }
    scroll->setWidget(host);
    return scroll;
}

// Page controls are loaded on every call, item controls only when the first selected id is found.
// m_updating is a plain flag cleared at the end, so an early return in between would leave the
// panel ignoring edits.
void DesignerProperties::refresh() {
    m_updating = true;
    const Report& r = m_doc->report();
    const ReportPageSetup& p = r.page;
    m_paper->setCurrentIndex(m_paper->findData(int(p.paper)));
    const bool custom = p.paper == ReportPaper::Custom;
    setIfDifferent(m_customW, p.paperSize().width());
    setIfDifferent(m_customH, p.paperSize().height());
    m_customW->setEnabled(custom);
    m_customH->setEnabled(custom);
    // The shape is judged from the page as it is turned, not from the stored orientation: a 241 ×
    // 93 form kept as Portrait shows as wide.
    m_orientation->setCurrentIndex(p.pageSize().width() > p.pageSize().height() ? 1 : 0);
    setIfDifferent(m_marginL, p.margins.left());
    setIfDifferent(m_marginT, p.margins.top());
    setIfDifferent(m_marginR, p.margins.right());
    setIfDifferent(m_marginB, p.margins.bottom());
    setIfDifferent(m_offsetX, p.printOffset.x());
    setIfDifferent(m_offsetY, p.printOffset.y());
    const ReportBand* detail = r.band(ReportBandKind::Detail);
    const ReportBand* header = r.band(ReportBandKind::PageHeader);
    const ReportBand* footer = r.band(ReportBandKind::PageFooter);
    if (m_rows->value() != (detail ? detail->rowsPerPage : 0))
        m_rows->setValue(detail ? detail->rowsPerPage : 0);
    setIfDifferent(m_pitch, detail ? detail->pitch : 0);
    setIfDifferent(m_headerH, header ? header->height : 0);
    setIfDifferent(m_detailH, detail ? detail->height : 0);
    setIfDifferent(m_footerH, footer ? footer->height : 0);

    const QStringList ids = m_canvas->selectedIds();
    // With no selection value(0) is an empty id, which matches no item, so item is null and the
    // hint takes the place of the form.
    const ReportItem* item = m_doc->item(ids.value(0));
    m_itemTab->setVisible(item);
    m_noSelection->setVisible(!item);
    if (item) {
        const QPointF origin = m_doc->bandOrigin(m_doc->bandOf(item->id));
        // The reverse of the geometry slots: band position plus origin, so a detail item at y = 20
        // with its band's origin at 30 shows 50.
        setIfDifferent(m_x, origin.x() + item->geometry.x());
        setIfDifferent(m_y, origin.y() + item->geometry.y());
        setIfDifferent(m_w, item->geometry.width());
        setIfDifferent(m_h, item->geometry.height());
        // Compared first because setText() moves the cursor to the end. refresh() runs after each
        // key typed here, so an unconditional write would throw the cursor out of the middle of
        // the text.
        if (m_text->text() != item->text)
            m_text->setText(item->text);
        m_family->setCurrentFont(QFont(item->font.family));
        setIfDifferent(m_size, item->font.pointSize);
        m_bold->setChecked(item->font.bold);
        m_italic->setChecked(item->font.italic);
        m_underline->setChecked(item->font.underline);
        // Masked because the list entries hold one direction each. A value that is not in the list
        // gives index -1 and an empty box.
        m_hAlign->setCurrentIndex(m_hAlign->findData(int(item->alignment & Qt::AlignHorizontal_Mask)));
        m_vAlign->setCurrentIndex(m_vAlign->findData(int(item->alignment & Qt::AlignVertical_Mask)));
        m_wrap->setChecked(item->wordWrap);
        m_shrink->setChecked(item->shrinkToFit);
        m_hasBackground->setChecked(item->background.isValid());
        m_background->setEnabled(item->background.isValid());
        m_frameLeft->setChecked(item->frame.left);
        m_frameTop->setChecked(item->frame.top);
        m_frameRight->setChecked(item->frame.right);
        m_frameBottom->setChecked(item->frame.bottom);
        setIfDifferent(m_frameWidth, item->frame.width);
        setIfDifferent(m_lineWidth, item->lineWidth);
        m_fit->setCurrentIndex(m_fit->findData(int(item->fit)));
        m_barcode->setCurrentIndex(m_barcode->findData(int(item->barcode)));
        m_showText->setChecked(item->showText);
        if (m_checked->text() != item->checkedText)
            m_checked->setText(item->checkedText);
        for (const auto& read : std::as_const(m_itemReaders))
            read(*item);

        // Rows are chosen by the first selected item alone; in a mixed selection an edit still
        // reaches the items of other kinds.
        const ReportItemKind k = item->kind;
        const bool text = k == ReportItemKind::Text, picture = k == ReportItemKind::Picture,
                   barcode = k == ReportItemKind::Barcode, check = k == ReportItemKind::CheckBox;
        // Lines and rectangles are left out, so contains() hides the content row for them. The
        // label changes with the kind because text means something else in each: the words shown,
        // a picture's field, a barcode's data or what a tick depends on.
        static const QHash<ReportItemKind, QString> captions = {{ReportItemKind::Text, tr("文本")},
                                                                {ReportItemKind::Picture, tr("图片字段")},
                                                                {ReportItemKind::Barcode, tr("条码内容")},
                                                                {ReportItemKind::CheckBox, tr("勾选依据")}};
        m_itemForm->setRowVisible(m_text, captions.contains(k));
        if (auto* label = qobject_cast<QLabel*>(m_itemForm->labelForField(m_text)))
            label->setText(captions.value(k));
        m_text->setAccessibleName(captions.value(k));
        m_itemForm->setRowVisible(m_fontRow, text || barcode);
        m_itemForm->setRowVisible(m_styleRow, text);
        m_itemForm->setRowVisible(m_alignRow, text);
        m_itemForm->setRowVisible(m_wrap, text);
        m_itemForm->setRowVisible(m_shrink, text);
        m_itemForm->setRowVisible(m_colour, !picture);
        // setRowVisible() needs the widget that was passed to addRow(), here the container around
        // the tick and the colour button, which no member holds.
        m_itemForm->setRowVisible(m_hasBackground->parentWidget(), text || k == ReportItemKind::Rectangle);
        m_itemForm->setRowVisible(m_frameRow, text || picture);
        m_itemForm->setRowVisible(m_frameButtons, text || picture);
        m_itemForm->setRowVisible(m_frameWidth, text || picture);
        m_itemForm->setRowVisible(m_frameColour, text || picture);
        m_itemForm->setRowVisible(m_lineWidth,
                                  k == ReportItemKind::Line || k == ReportItemKind::Rectangle || check);
        m_itemForm->setRowVisible(m_fit, picture);
        m_itemForm->setRowVisible(m_image, picture);
        m_itemForm->setRowVisible(m_barcode, barcode);
        m_itemForm->setRowVisible(m_showText, barcode);
        m_itemForm->setRowVisible(m_checked, check);
    }
    m_updating = false;
}
