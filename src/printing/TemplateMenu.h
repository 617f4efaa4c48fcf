#pragma once

class QAction;
class QMenu;

// Fills the submenu with one radio item per template (caption = template name, Tag = position), the
// current one checked, after listing the template folder afresh.
void LoadTemplateMenu(QMenu* mniTemplate);
// The handler of the template items: the clicked template becomes current and is remembered.
void mniTemplateClick(QAction* item);
