#pragma once

#include "receipt/Outcome.h"

#include <QList>
#include <QString>

// The six lists that feed the entry window's drop-downs (tb_Payer and its kind): names only, each
// name once. Shows nothing; the window shows the outcome. A table that is not one of the six is
// refused as failed, so that no name from elsewhere reaches a statement.
namespace BaseData {

struct Entry {
    qint64 id = 0;
    QString name;
};

// The list's name as the windows and the trail say it ("交款单位"); empty for a table that is no list.
QString caption(const QString& table);

// Every entry, in name order.
Read<QList<Entry>> list(const QString& table);
// Whether an entry has exactly this name.
Read<bool> exists(const QString& table, const QString& name);

// Names are stored trimmed. A blank name and a name the list has already are refused in the window's
// words ("请填写名称", "名称已存在 <name>"); the check and the write are one transaction, so that two
// running copies cannot both add the same name.
Outcome add(const QString& table, const QString& name);
// Nothing to do when the entry has that name already; refused without words of its own when the
// entry is gone (the window says its own "修改失败").
Outcome rename(const QString& table, qint64 id, const QString& name);
// Each change writes its row in the trail (the list, the names before and after).
// Nothing to do when the entry is gone already.
Outcome remove(const QString& table, qint64 id);
// Nothing to do when the list is empty.
Outcome removeAll(const QString& table);

} // namespace BaseData
