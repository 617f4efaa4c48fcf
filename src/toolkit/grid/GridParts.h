#pragma once

#include <QFrame>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTreeView>
#include <QWidget>

class DataGrid;
class QLabel;

// The rows without grouping.
class GridTable : public QTableView {
    Q_OBJECT
public:
    explicit GridTable(DataGrid* grid);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    DataGrid* m_grid;
};

// The rows grouped: group rows are drawn across the whole width and open with a click anywhere on them.
class GridView : public QTreeView {
    Q_OBJECT
public:
    explicit GridView(DataGrid* grid);

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    DataGrid* m_grid;
};

// Rows 28 px high; the tick column as a centred check box.
class GridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit GridDelegate(DataGrid* grid);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    DataGrid* m_grid;
};

// The footer under the columns: each column's summary, in cells that follow the header's sections.
class GridFooter : public QWidget {
    Q_OBJECT
public:
    explicit GridFooter(DataGrid* grid);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    DataGrid* m_grid;
};

// The grid's own message line: a failed read, told once, with 重试 beside it.
class GridMessageLine : public QFrame {
    Q_OBJECT
public:
    explicit GridMessageLine(QWidget* parent);
    void showMessage(const QString& text);
    QString text() const;

signals:
    void retryClicked();

private:
    QLabel* m_text;
};

inline constexpr int GridRowHeight = 28;
