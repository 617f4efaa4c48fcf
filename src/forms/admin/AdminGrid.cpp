/*
 * Builds the common widgets of the administration windows and turns an Outcome into words for
 * their message line. A window makes its grid here, fills it with ReadOnlyItem and NumberItem
 * cells, and hands its fields, message label and buttons to LayOutAdminEditGroup. Nothing is
 * remembered between calls: widgets belong to the parent passed in, cells to the grid they are put
 * into.
 */
#include "forms/admin/AdminGrid.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

QTableWidget* NewAdminGrid(const QStringList& headers, QWidget* parent) {
    auto* sg = new QTableWidget(0, int(headers.size()), parent);
    sg->setObjectName(QStringLiteral("sg"));
    sg->setHorizontalHeaderLabels(headers);
    sg->verticalHeader()->setVisible(false);
    sg->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    sg->verticalHeader()->setDefaultSectionSize(30);
    sg->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    sg->horizontalHeader()->setFixedHeight(30);
    sg->setSelectionMode(QAbstractItemView::SingleSelection);
    sg->setSelectionBehavior(QAbstractItemView::SelectRows);
    sg->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sg->setAlternatingRowColors(true);
    // Sorting is live from the start, so code that fills rows must turn it off first: a cell set
    // in the sorted column can move its row, and the next cells would land in another one.
    sg->setSortingEnabled(true);
    sg->setWordWrap(false);
    return sg;
}

QTableWidgetItem* ReadOnlyItem(const QString& text, Qt::Alignment align) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    item->setTextAlignment(align);
    return item;
}

QTableWidgetItem* NumberItem(int number) {
    auto* item = new QTableWidgetItem;
    // Kept as an int, so 2 sorts before 10; as text, "10" would come first.
    item->setData(Qt::DisplayRole, number);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}

QLineEdit* NewPasswordBox(const char* objectName, QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(objectName));
    e->setEchoMode(QLineEdit::Password);
    e->setMaxLength(64);
    return e;
}

QLabel* NewMessageLine(QWidget* parent) {
    auto* l = new QLabel(QStringLiteral("提示"), parent);
    l->setObjectName(QStringLiteral("lblMsg"));
    l->setStyleSheet(QStringLiteral("color: red;"));
    l->setWordWrap(true);
    return l;
}

QPushButton* NewAdminButton(const QString& caption, const char* objectName, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(objectName));
    b->setAutoDefault(false);
    b->setMinimumWidth(72);
    return b;
}

void LayOutAdminEditGroup(QWidget* group, QLayout* fields, QLabel* message,
                          const QList<QPushButton*>& buttons) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    for (QPushButton* b : buttons)
        row->addWidget(b);
    row->addStretch();
    // Installs itself on the group, which must not have a layout yet.
    auto* edit = new QVBoxLayout(group);
    edit->addLayout(fields);
    edit->addWidget(message);
    edit->addLayout(row);
}

QString TellOutcome(const Outcome& outcome, const QString& doneText, const QString& failedText) {
    if (outcome.ok())
        return doneText;
    // Answered before ShowOutcome is reached, so a refusal opens no box.
    if (outcome.isRefused())
        return outcome.message.isEmpty() ? failedText : outcome.message;
    ShowOutcome(outcome, failedText);
    return failedText;
}
