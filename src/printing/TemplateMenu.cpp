/*
 * Builds the template submenu from the template listing and makes a clicked template the current
 * one. Each item carries its position in the listing as a property and the click handler passes
 * that position on, so items and listing must come from the same load; filling the menu therefore
 * loads first.
 */
#include "printing/TemplateMenu.h"

#include "printing/TemplateFiles.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

void LoadTemplateMenu(QMenu* mniTemplate) {
    Templates::LoadTemplates();
    mniTemplate->clear();
    // clear() takes away the actions but not their group, which is a child object of the menu;
    // without this loop each refill would leave another group behind.
    for (QActionGroup* old : mniTemplate->findChildren<QActionGroup*>(QString(), Qt::FindDirectChildrenOnly))
        delete old;
    auto* group = new QActionGroup(mniTemplate);
    group->setExclusive(true);
    const QStringList names = Templates::names();
    for (int i = 0; i < names.size(); ++i) {
        // "&" would be taken as an accelerator mark; the caption must show the file's name unchanged.
        QString caption = names.at(i);
        caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction* item = mniTemplate->addAction(caption);
        item->setObjectName(QStringLiteral("mniTemplateItem%1").arg(i));
        item->setProperty("Tag", i);
        item->setProperty("TemplateName", names.at(i));
        item->setCheckable(true);
        item->setChecked(i == Templates::currentIndex());
        group->addAction(item);
        QObject::connect(item, &QAction::triggered, item, [item] { mniTemplateClick(item); });
    }
}

void mniTemplateClick(QAction* item) {
    const int index = item->property("Tag").toInt();
    if (ShowOutcome(Templates::setCurrentIndex(index), QStringLiteral("更换模板失败"))) {
        item->setChecked(true);
        return;
    }
    // The menu shows the template that stays in force.
    const QList<QAction*> items = item->actionGroup() ? item->actionGroup()->actions() : QList<QAction*>{};
    for (QAction* other : items)
        other->setChecked(other->property("Tag").toInt() == Templates::currentIndex());
}
