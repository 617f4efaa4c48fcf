/*
 * Declares the tabbed editor that the designer dialog places beside its canvas. It is handed a
 * document and a canvas as plain pointers instead of a report of its own. Changes to items are
 * expressed as callbacks that take a ReportItem by mutable reference, while reading goes through
 * callbacks that receive it const.
 */
#pragma once

#include "toolkit/report/designer/DesignerDocument.h"

#include <QTabWidget>

#include <functional>

class DesignerCanvas;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFontComboBox;
class QFormLayout;
class QLineEdit;
class QPushButton;
class QSpinBox;

// The property panel: the selected items' properties on one tab, the page's on the other. Every edit
// is a document command; the panel shows the document again after each, so it never holds values of
// its own.
class DesignerProperties : public QTabWidget {
    Q_OBJECT

public:
    DesignerProperties(DesignerDocument* doc, DesignerCanvas* canvas, QWidget* parent = nullptr);

    void refresh();

private:
    QWidget* buildItemTab();
    QWidget* buildPageTab();
    void editItems(const QString& property, const std::function<void(ReportItem&)>& edit);
    QDoubleSpinBox* mmSpin(double min, double max);
    // The caller supplies the accessor pair: get cannot alter the item, while set receives it
    // mutable together with the new colour, so one helper can serve several colour properties.
    QPushButton* colourButton(const QString& name, const QString& property,
                              const std::function<QColor(const ReportItem&)>& get,
                              const std::function<void(ReportItem&, QColor)>& set);

    DesignerDocument* m_doc;
    DesignerCanvas* m_canvas;
    bool m_updating = false;
    QList<std::function<void(const ReportItem&)>> m_itemReaders;

    QFormLayout* m_itemForm = nullptr;
    QWidget* m_itemTab = nullptr;
    QWidget* m_noSelection = nullptr;
    // From here on the widget pointers have no initializer, unlike the three above, so they must
    // be assigned during construction before anything such as refresh() reads them.
    QDoubleSpinBox *m_x, *m_y, *m_w, *m_h;
    QLineEdit* m_text;
    QFontComboBox* m_family;
    QDoubleSpinBox* m_size;
    QCheckBox *m_bold, *m_italic, *m_underline, *m_wrap, *m_shrink, *m_showText;
    QComboBox *m_hAlign, *m_vAlign, *m_fit, *m_barcode;
    QCheckBox *m_frameLeft, *m_frameTop, *m_frameRight, *m_frameBottom;
    QDoubleSpinBox *m_frameWidth, *m_lineWidth;
    QPushButton *m_colour, *m_frameColour, *m_background, *m_image;
    QCheckBox* m_hasBackground;
    QLineEdit* m_checked;
    QWidget *m_fontRow, *m_styleRow, *m_alignRow, *m_frameRow, *m_frameButtons;

    QComboBox *m_paper, *m_orientation;
    QDoubleSpinBox *m_customW, *m_customH, *m_marginL, *m_marginT, *m_marginR, *m_marginB, *m_offsetX,
        *m_offsetY, *m_pitch, *m_headerH, *m_detailH, *m_footerH;
    QSpinBox* m_rows;
};
