#pragma once

#include "toolkit/report/ReportModel.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QUndoStack>

#include <functional>

// The template being designed, and every change to it as an undoable command. No widgets: the
// designer's canvas and panels read report() and redraw on changed(); they never keep a copy of
// their own that could drift from it.
//
// Commands record the whole template before and after (the parts are implicitly shared, so this is
// cheap), so undo and redo give back exactly what was there, whatever the edit touched. Edits that a
// user makes in many small steps — arrow-key nudges of one selection, typing into one field,
// dragging one spin box — join the command before them until endMerge() or a different edit.
class DesignerDocument : public QObject {
    Q_OBJECT

public:
    enum class Align { Left, Right, Top, Bottom, HCentre, VCentre };

    explicit DesignerDocument(QObject* parent = nullptr);

    const Report& report() const { return m_report; }
    // Starts afresh: no undo history, nothing modified.
    void setReport(Report report);
    QUndoStack* undoStack() { return &m_undo; }
    bool isModified() const { return !m_undo.isClean(); }
    void markSaved() { m_undo.setClean(); }

    const ReportItem* item(const QString& id) const;
    // The band holding the item; PageHeader's band kind is returned for an unknown id with *found false.
    ReportBandKind bandOf(const QString& id, bool* found = nullptr) const;
    // Where a band's top-left corner sits on the page, as the layout places its first row.
    QPointF bandOrigin(ReportBandKind kind) const;
    // Every item id in paint order (back to front), band by band.
    QStringList itemIds() const;

    // Each returns the new items' ids. A missing band is made; a missing or repeated id is replaced.
    // A single new item takes the font family most of the template's texts use; pasted ones keep theirs.
    QString insertItem(ReportBandKind band, ReportItem item);
    QStringList insertItems(ReportBandKind band, QList<ReportItem> items, const QString& text);
    void deleteItems(const QStringList& ids);
    // A finished mouse drag: one command.
    void moveItems(const QStringList& ids, QPointF delta);
    // An arrow key: joins the previous nudge of the same items.
    void nudgeItems(const QStringList& ids, QPointF delta);
    void setGeometry(const QString& id, const QRectF& geometry);
    // A property edit applied to every listed item; `property` names the field for merging.
    void editItems(const QStringList& ids, const QString& property,
                   const std::function<void(ReportItem&)>& edit);
    // To the first listed item, which stays where it is.
    void align(const QStringList& ids, Align how);
    void sameWidth(const QStringList& ids);
    void sameHeight(const QStringList& ids);
    void bringToFront(const QStringList& ids);
    void sendToBack(const QStringList& ids);

    void setBandHeight(ReportBandKind kind, double height);
    void editPage(const QString& property, const std::function<void(ReportPageSetup&)>& edit);
    // The detail band's rows per page (0 = as many as fit) and its pitch (0 = its height).
    void setRowsPerPage(int rows);
    void setRowPitch(double pitch);

    // The next edit starts a command of its own even if it could join the last one.
    void endMerge() { ++m_mergeGeneration; }

signals:
    void changed();

private:
    friend class DesignerCommand;
    void apply(const Report& report);
    // Pushes the change from the current template to `after`, unless nothing changed.
    void push(const Report& after, const QString& text, const QString& mergeKey = QString());
    ReportItem* findItem(Report& report, const QString& id) const;
    ReportBand& ensureBand(Report& report, ReportBandKind kind) const;
    QString mergeKey(const QString& what, QStringList ids) const;

    Report m_report;
    QUndoStack m_undo;
    int m_mergeGeneration = 0;
};

// The fields a template can use, handed in by the caller.
struct DesignerFields {
    QStringList d; // the detail dataset's fields
    QStringList t; // the one-row dataset of captions and pictures
    // Fields holding pictures, as "dataset.Field"; they are inserted as pictures bound to the field.
    QStringList pictures;

    bool isPicture(const QString& dataset, const QString& field) const;
};

// A new item as the toolbar inserts it, its top-left corner at `pos` (band coordinates, mm).
ReportItem NewDesignerItem(ReportItemKind kind, QPointF pos);
// A field dropped at `pos`: a text showing "[dataset.Field]", or a picture bound to it.
ReportItem NewFieldItem(const DesignerFields& fields, const QString& dataset, const QString& field,
                        QPointF pos);
