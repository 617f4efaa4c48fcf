#include "forms/history/GridSupport.h"

#include "storage/Database.h"
#include "storage/MessageBoxes.h"
#include "toolkit/widgets/CheckComboBox.h"

#include <QComboBox>

#include <functional>

namespace {

const QString BindComboBoxName = QStringLiteral("BindComboBox");

// Runs the statement and hands the named field of every row, as text, to fill. The list has been
// emptied by then even when the statement failed; a failure is shown (after GetQuery's own box when
// the statement did not run) and gives 0.
int ReadField(const QString& sql, const QString& field, const std::function<void()>& empty,
              const std::function<void(const QStringList&)>& fill) {
    TQuery query;
    const bool opened = GetQuery(query, sql);
    empty();
    if (!opened) {
        ShowMethodError(BindComboBoxName, QStringLiteral("查询没有打开"));
        return 0;
    }
    if (query.fieldIndex(field) < 0) {
        ShowMethodError(BindComboBoxName, QStringLiteral("找不到字段 %1").arg(field));
        return 0;
    }
    QStringList values;
    values.reserve(query.recordCount());
    for (int row = 0; row < query.recordCount(); ++row)
        values << query.text(row, field);
    fill(values);
    return query.recordCount();
}

// " select * " / " from " + table / " order by " + column, once both names are found to be plain
// identifiers: the names are spliced into the statement, so nothing else may reach it.
QString TableStatement(const QString& routine, const QString& table, const QString& column) {
    if (!Db::isIdentifier(table) || !Db::isIdentifier(column)) {
        ShowMethodError(routine, QStringLiteral("无效的表名或字段名"));
        return {};
    }
    return QStringList{QStringLiteral(" select * "), QStringLiteral(" from ") + table,
                       QStringLiteral(" order by ") + column}
        .join(QLatin1Char('\n'));
}

} // namespace

int BindComboBox(QComboBox* list, const QString& sql, const QString& field) {
    if (!list) {
        ShowMethodError(BindComboBoxName, QStringLiteral("没有下拉框"));
        return 0;
    }
    return ReadField(
        sql, field, [list] { list->clear(); },
        [list](const QStringList& values) {
            list->addItems(values);
            if (list->count() == 0)
                return;
            list->setCurrentIndex(0);
            if (list->isEditable())
                list->setEditText(list->itemText(0));
        });
}

int BindComboBox(CheckComboBox* list, const QString& sql, const QString& field) {
    if (!list) {
        ShowMethodError(BindComboBoxName, QStringLiteral("没有下拉框"));
        return 0;
    }
    return ReadField(
        sql, field, [list] { list->clearItems(); },
        [list](const QStringList& values) {
            for (const QString& value : values)
                list->addCheckItem(value);
            if (list->count() > 0)
                list->setCurrentIndex(0);
        });
}

void SetComboBox(QComboBox* list, const QString& value) {
    if (!list) {
        ShowMethodError(QStringLiteral("SetComboBox"), QStringLiteral("没有下拉框"));
        return;
    }
    list->setCurrentIndex(-1);
    const int found = list->findText(value, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (found >= 0)
        list->setCurrentIndex(found);
    else if (list->count() > 0)
        list->setCurrentIndex(0);
}

void BindTableComboBox(const QString& table, const QString& column, QComboBox* list) {
    const QString sql = TableStatement(QStringLiteral("BindTableComboBox"), table, column);
    if (!sql.isEmpty())
        BindComboBox(list, sql, column);
}

void BindTableCheckComboBox(const QString& table, const QString& column, CheckComboBox* list) {
    const QString sql = TableStatement(QStringLiteral("BindTableCheckComboBox"), table, column);
    if (!sql.isEmpty())
        BindComboBox(list, sql, column);
}

void BindBaseDataComboBox(const QString& table, QComboBox* list) {
    BindTableComboBox(table, QStringLiteral("Name"), list);
}

void BindBaseDataCheckComboBox(const QString& table, CheckComboBox* list) {
    BindTableCheckComboBox(table, QStringLiteral("Name"), list);
}
