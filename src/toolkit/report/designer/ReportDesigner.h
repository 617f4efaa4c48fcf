#pragma once

#include "toolkit/report/ReportData.h"
#include "toolkit/report/ReportPreview.h"
#include "toolkit/report/designer/DesignerDocument.h"

#include <QByteArray>
#include <QDialog>

#include <functional>

class DesignerCanvas;
class DesignerProperties;
class QAction;
class QLabel;
class QToolBar;
class QTreeWidget;

// The questions the designer asks (save before closing, overwrite a file changed meanwhile). The
// real service shows a QMessageBox; tests install one that answers from a script. Returns the index
// of the chosen button, or -1 when the box was closed.
class DesignerPromptService {
public:
    virtual ~DesignerPromptService() = default;
    virtual int ask(QWidget* parent, const QString& text, const QStringList& buttons);
};
void SetDesignerPromptService(DesignerPromptService* service); // nullptr returns to the real one
DesignerPromptService& DesignerPrompts();

// The template designer: canvas, field list, property panel and toolbar over a DesignerDocument.
// Modal; 保存 writes the same file, 另存为 a new one in the template folder. A file that cannot be read
// opens read-only: a blank template under a banner saying why, with 保存 off until 另存为 has written
// a file of its own.
class ReportDesigner : public QDialog {
    Q_OBJECT

public:
    // A missing file opens as an empty A5 template, saved under that name; an unreadable one as an empty
    // template that 保存 sends to 另存为.
    ReportDesigner(const QString& fileName, const QString& templateFolder, DesignerFields fields,
                   ReportData previewData, QWidget* parent = nullptr);
    ~ReportDesigner() override;

    DesignerDocument* document() { return m_doc; }
    DesignerCanvas* canvas() { return m_canvas; }
    QString fileName() const { return m_file; }
    bool wasSaved() const { return m_saved; }
    bool isReadOnly() const { return m_readOnly; }

    // Asked after every template written, before the save is called done: false, with its reason in
    // *error, puts back what the file held before and fails the save with that reason.
    using SaveCheck = std::function<bool(const QString& fileName, QString* error)>;
    void setSaveCheck(SaveCheck check) { m_saveCheck = std::move(check); }
    // Handed to the preview's PDF export (see ReportPreview::setPdfCheck).
    void setPdfCheck(ReportPreview::PdfCheck check) { m_pdfCheck = std::move(check); }

public slots:
    bool save();
    bool saveAs();
    void preview();
    void reject() override;

signals:
    // A template was written under a new name; the caller refreshes its list of templates.
    void savedAs(const QString& fileName);

private:
    void buildToolBars(QToolBar* bar, QToolBar* second);
    void buildFieldList();
    void insertNew(ReportItemKind kind, ReportBarcodeType barcode = ReportBarcodeType::QrCode);
    void insertSelectedField();
    void copy();
    void cut();
    void paste();
    void deleteSelection();
    bool writeTo(const QString& fileName);
    void rememberDisk();
    void updateTitle();
    void updateActions();

    DesignerDocument* m_doc;
    DesignerFields m_fields;
    ReportData m_previewData;
    QString m_file;
    QString m_templateFolder;
    QByteArray m_diskHash; // the file's content as last read or written; empty when it did not exist
    bool m_saved = false;
    bool m_readOnly = false;
    SaveCheck m_saveCheck;
    ReportPreview::PdfCheck m_pdfCheck;

    DesignerCanvas* m_canvas = nullptr;
    DesignerProperties* m_properties = nullptr;
    QTreeWidget* m_fieldList = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_banner = nullptr;
    QAction* m_saveAction = nullptr;
    QList<QAction*> m_selectionActions;
    QList<QAction*> m_multiActions;
};

// What the caller hears of and decides while the designer is open: `onSavedAs` of every new file
// written, `saveCheck` and `pdfCheck` as ReportDesigner's own.
struct DesignerHooks {
    std::function<void(const QString&)> onSavedAs;
    ReportDesigner::SaveCheck saveCheck;
    ReportPreview::PdfCheck pdfCheck;
};

// Opens the designer on `file` and returns once it is closed: true when the template was saved.
// `pictureFields` ("t.Logo") are inserted as pictures.
bool EditReportTemplate(const QString& file, const QStringList& dFields, const QStringList& tFields,
                        const ReportData& previewData, QWidget* parent, const QStringList& pictureFields = {},
                        const QString& templateFolder = {}, const DesignerHooks& hooks = {});
