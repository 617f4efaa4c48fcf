/*
 * Runs the main window: two tabs that hold the receipt list and the entry form, a menu bar, and a
 * status bar with user, address, database and folder. Each menu action carries a number in its
 * "Tag" property; the click slots read it and either run a command or open a window kept in
 * m_windows under that same number. mayOpen decides by the user's power, for the menu as well as
 * for the windows themselves. FormCreate wires list and entry form to each other, and changes made
 * elsewhere or by a restored backup come in through receiptsChangedElsewhere.
 */
#include "app/MainFrm.h"

#include "forms/admin/BackupFrm.h"
#include "forms/admin/BaseDataFrm.h"
#include "forms/admin/DbSettingFrm.h"
#include "forms/admin/EditPasswordFrm.h"
#include "forms/admin/LogoFrm.h"
#include "forms/admin/QRCodeFrm.h"
#include "forms/admin/Translate.h"
#include "forms/admin/TranslateFrm.h"
#include "forms/admin/UserFrm.h"
#include "forms/admin/VerifyFrm.h"
#include "forms/audit/AuditFrm.h"
#include "forms/entry/EditFrm.h"
#include "forms/history/GridSupport.h"
#include "forms/history/ListFrm.h"
#include "forms/stat/StatFrm.h"
#include "printing/ReceiptPrinting.h"
#include "printing/TemplateFiles.h"
#include "printing/TemplateMenu.h"
#include "receipt/AuditTrail.h"
#include "receipt/PrintableReceipts.h"
#include "receipt/ReceiptMain.h"
#include "receipt/ReceiptStore.h"
#include "receipt/UserAccounts.h"
#include "storage/AppPaths.h"
#include "storage/AppState.h"
#include "storage/ChangeListener.h"
#include "storage/IniFile.h"
#include "storage/MessageBoxes.h"
#include "toolkit/grid/DataGrid.h"
#include "toolkit/report/designer/ReportDesigner.h"
#include "toolkit/widgets/CheckComboBox.h"
#include "toolkit/widgets/WidgetServices.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QNetworkInterface>
#include <QPainter>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <QtMath>

namespace {

// Gives an action its object name and the number that MenuItemClick or mniHelperClick later reads
// back from "Tag".
QAction* tagged(QAction* action, const char* name, int tag) {
    action->setObjectName(QString::fromLatin1(name));
    action->setProperty("Tag", tag);
    return action;
}

// Lets the window fill its tab without margins. It needs its own show() because it is a form of
// its own placed inside the page.
void embed(QWidget* tab, QWidget* window) {
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(window);
    window->show();
}

} // namespace

// Takes the first IPv4 address of an interface that is up, running and not loopback, in the order
// Qt lists them. With several networks that is just one of the addresses; with none the result is
// empty.
QString LocalIpAddress() {
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        const auto flags = iface.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning) ||
            (flags & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& entry : iface.addressEntries())
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                return entry.ip().toString();
    }
    return QString();
}

QString HelperAddress(int tag) {
    switch (tag) {
    case 2: {
        // The help page falls back to the local file, so help works without any setting; the other
        // addresses fall back to empty, and runHelperTag then opens nothing.
        return ConfigReadString(QStringLiteral("HelpUrl"),
                                QUrl::fromLocalFile(AppPaths::helpPage()).toString());
    }
    case 3:
        return ConfigReadString(QStringLiteral("WebsiteUrl"), QString());
    case 4:
        return ConfigReadString(QStringLiteral("QQServiceUrl"), QString());
    case 5:
        return ConfigReadString(QStringLiteral("WangwangUrl"), QString());
    case 9:
        return ConfigReadString(QStringLiteral("QQGroupUrl"), QString());
    default:
        return QString();
    }
}

namespace {
// A status-bar panel whose text, when it does not fit, is shortened in the middle ("…") instead of
// widening the window or running under its neighbour; text() keeps the whole text.
class StatusPanel : public QLabel {
public:
    // A width of 0 marks the panel that asks for no width of its own and lives on the stretch the
    // status bar gives it.
    StatusPanel(int width, QWidget* parent) : QLabel(parent), m_width(width) {}
    // A panel of its own width grows to its whole text: the database panel names a server and its
    // database, which a middle ellipsis would cut to "1…1/kelvane". Measured unrounded, as the
    // ellipsis is decided: a width rounded down by a fraction of a pixel is cut all the same.
    QSize sizeHint() const override {
        // Rounded up, so that a text 200.3 pixels wide gets 201 and is not elided for the missing
        // fraction.
        const int text = qCeil(QFontMetricsF(font()).horizontalAdvance(this->text()));
        // The given width is a lower limit: with 200 given, no frame and a text of 230, the hint
        // is 238.
        return QSize(m_width > 0 ? qMax(m_width, text + textMargins()) : 0, QLabel::sizeHint().height());
    }
    // Lets a panel shrink to a third of its width, 250 to 83, before it holds the window open; the
    // text is elided meanwhile.
    QSize minimumSizeHint() const override { return QSize(m_width / 3, QLabel::minimumSizeHint().height()); }

private:
    // What paintEvent leaves around the text.
    int textMargins() const { return width() - contentsRect().width() + 8; }

    int m_width;

protected:
    // Draws the text itself instead of calling QLabel, which would clip a long text rather than
    // shorten it in the middle.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(font());
        const QRect area = contentsRect().adjusted(4, 0, -4, 0);
        p.setPen(palette().color(foregroundRole()));
        p.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width()));
    }
};
} // namespace

TfrmMain::TfrmMain(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("frmMain"));
    // Closing only hides the window; the object lives on until its owner deletes it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(1182, 630 + 50);
    // Room for the menus and the entry buttons; the receipt face scrolls below its own size.
    setMinimumSize(760, 480);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    TabSheetList = new QWidget;
    TabSheetList->setObjectName(QStringLiteral("TabSheetList"));
    TabSheetEdit = new QWidget;
    TabSheetEdit->setObjectName(QStringLiteral("TabSheetEdit"));
    // The order of the tabs is fixed by use: FormCreate switches to 0 for the list and to 1 for
    // the entry form.
    PageControl1->addTab(TabSheetList, QStringLiteral("历史记录"));
    PageControl1->addTab(TabSheetEdit, QStringLiteral("新增单据"));
    setCentralWidget(PageControl1);

    buildMenu();
    buildStatusBar();
    // Comes last, since it fills the tabs, the template menu and the status panels made above.
    FormCreate();
}

void TfrmMain::buildMenu() {
    QMenuBar* mm1 = menuBar();
    mm1->setObjectName(QStringLiteral("mm1"));
    // The tag is the key everything else goes by: runMenuTag, mayOpen, createWindow and m_windows
    // must all mean the same thing by a number. A new item therefore needs a case in createWindow,
    // and one in mayOpen if not everyone may use it.
    auto item = [&](const QString& caption, const char* name, int tag) {
        QAction* a = tagged(mm1->addAction(caption), name, tag);
        connect(a, &QAction::triggered, this, &TfrmMain::MenuItemClick);
        return a;
    };
    // A disabled action whose caption is a bar stands in as a visible divider between groups of
    // the menu bar.
    auto divider = [&](const char* name) {
        QAction* a = mm1->addAction(QStringLiteral("|"));
        a->setObjectName(QString::fromLatin1(name));
        a->setEnabled(false);
    };
    mniUserManager = item(QStringLiteral("用户管理"), "mniUserManager", 1);
    mniDbSetting = item(QStringLiteral("数据库设置"), "mniDbSetting", 16);
    mniBackup = item(QStringLiteral("备份与恢复"), "mniBackup", 18);
    mniAudit = item(QStringLiteral("操作日志"), "mniAudit", 17);
    N5 = item(QStringLiteral("修改密码"), "N5", 2);
    N1 = item(QStringLiteral("更改界面文字"), "N1", 3);
    miLogo = item(QStringLiteral("设置Logo"), "miLogo", 4);
    miQRCode = item(QStringLiteral("设置二维码"), "miQRCode", 5);

    N8 = mm1->addMenu(QStringLiteral("模板管理"));
    N8->setObjectName(QStringLiteral("N8"));
    mniTemplate = N8->addMenu(QStringLiteral("切换当前模板"));
    mniTemplate->setObjectName(QStringLiteral("mniTemplate"));
    // Runs after the item's own handler has made its template current.
    connect(mniTemplate, &QMenu::triggered, this, [this] { frmEdit->edtTotalChange(); });
    // Entries of the template menu share MenuItemClick, but their tags 6 to 8 are commands in
    // runMenuTag, not windows.
    auto sub = [&](const QString& caption, const char* name, int tag) {
        QAction* a = tagged(N8->addAction(caption), name, tag);
        connect(a, &QAction::triggered, this, &TfrmMain::MenuItemClick);
        return a;
    };
    mniEditTemplate = sub(QStringLiteral("修改当前模板"), "mniEditTemplate", 6);
    N11 = sub(QStringLiteral("刷新模板列表"), "N11", 7);
    N10 = sub(QStringLiteral("打开模板目录"), "N10", 8);

    divider("N23");
    mniPayer = item(QStringLiteral("交款单位"), "mniPayer", 9);
    N2 = item(QStringLiteral("收款方式"), "N2", 10);
    N3 = item(QStringLiteral("收款事由"), "N3", 11);
    N19 = item(QStringLiteral("其它说明"), "N19", 12);
    N21 = item(QStringLiteral("收款人"), "N21", 13);
    N22 = item(QStringLiteral("备注"), "N22", 14);
    N4 = item(QStringLiteral("单据统计"), "N4", 15);
    mniVerify = item(QStringLiteral("验证收据"), "mniVerify", 19);
    divider("N20");

    N7 = mm1->addMenu(QStringLiteral("帮助"));
    N7->setObjectName(QStringLiteral("N7"));
    // Helper tags are a separate set of numbers read by mniHelperClick: 2 is the help page here,
    // but the password window in MenuItemClick. A null menu puts the entry straight on the bar.
    auto helper = [&](QMenu* menu, const QString& caption, const char* name, int tag) {
        QAction* a = tagged(menu ? menu->addAction(caption) : mm1->addAction(caption), name, tag);
        connect(a, &QAction::triggered, this, &TfrmMain::mniHelperClick);
        return a;
    };
    N9 = helper(N7, QStringLiteral("使用帮助"), "N9", 2);
    N7->addSeparator();
    N12 = helper(N7, ProductName + QStringLiteral("官网"), "N12", 3);
    QQ1 = helper(N7, QStringLiteral("联系QQ客服"), "QQ1", 4);
    N14 = helper(N7, QStringLiteral("联系旺旺客服"), "N14", 5);
    QQ2 = helper(nullptr, QStringLiteral("QQ群"), "QQ2", 9);
    N6 = helper(nullptr, QStringLiteral("计算器"), "N6", 10);
}

void TfrmMain::buildStatusBar() {
    StatusBar1 = statusBar();
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setToolTip(QStringLiteral("双击打开程序目录"));
    StatusBar1->setSizeGripEnabled(false);
    const int widths[] = {250, 200, 200, 1000};
    for (int i = 0; i < 4; ++i) {
        // The first three panels have a width of their own and no stretch; the last has neither
        // width nor rival and takes what is left.
        auto* panel = new StatusPanel(i < 3 ? widths[i] : 0, StatusBar1);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        panel->setToolTip(StatusBar1->toolTip());
        // Both the panels and the bar are watched, so a double click works on a text as well as in
        // the gaps between.
        panel->installEventFilter(this);
        StatusBar1->addWidget(panel, i < 3 ? 0 : 1);
        statusPanels << panel;
    }
    StatusBar1->installEventFilter(this);
}

// Creates the two embedded forms and connects them. The entry form comes first because the list's
// connections and its source of the capital style refer to it; rights and translation follow once
// menus, panels and forms exist.
void TfrmMain::FormCreate() {
    setWindowTitle(ProductTitle());

    frmEdit = new TfrmEdit(TabSheetEdit);
    frmEdit->setEmbedded(true);
    embed(TabSheetEdit, frmEdit);
    frmEdit->FormShow(); // the entry tab is not in front at start, but its number and lists are ready
    // The entry tab serves both purposes: editing brings it forward under the caption for changing
    // a receipt, and leaving the edit returns to the list and restores the caption for new ones.
    connect(frmEdit, &TfrmEdit::modeChanged, this, [this](bool editing) {
        PageControl1->setCurrentIndex(editing ? 1 : 0);
        PageControl1->setTabText(1, editing ? QStringLiteral("修改单据") : QStringLiteral("新增单据"));
    });

    frmList = new TfrmList(TabSheetList);
    frmList->setEmbedded(true);
    embed(TabSheetList, frmList);
    connect(frmEdit, &TfrmEdit::receiptsChanged, frmList, &TfrmList::BindReceipt);
    // Handed over as a function, so the list asks for the style when it needs it and follows later
    // changes in the entry form.
    frmList->setCapitalStyleSource([this] { return frmEdit->capitalStyle(); });
    // The receipt just saved, whatever row the list has made current meanwhile.
    connect(frmEdit, &TfrmEdit::printRequested, frmList,
            [this](bool preview) { frmList->PrintReceiptKey(frmEdit->savedKey(), preview); });
    // Goes through openWindow, so the request from the entry form is held to the same right as the
    // menu item.
    connect(frmEdit, &TfrmEdit::userWindowRequested, this, [this] { openWindow(1); });
    // A changed base-data list refills the entry window's drop-down of that table.
    SetBaseDataChanged([this](const QString& table) {
        // The box is found by name alone: tb_Payer leads to cbbPayer. Renaming a box in the entry
        // form therefore cuts it off from its list without an error. A table with no box of that
        // name changes nothing.
        const QString name = QStringLiteral("cbb") + QString(table).remove(QStringLiteral("tb_"));
        if (auto* check = frmEdit->findChild<CheckComboBox*>(name))
            BindBaseDataCheckComboBox(table, check);
        else if (auto* plain = frmEdit->findChild<QComboBox*>(name))
            BindBaseDataComboBox(table, plain);
    });
    connect(frmList, &TfrmList::editReceiptRequested, frmEdit, [this] {
        frmEdit->BeginEdit();
        frmEdit->ShowReceipt();
    });

    PageControl1->setCurrentIndex(0);
    LoadTemplateMenu(mniTemplate);

    applyRights();
    statusPanels[1]->setText(QStringLiteral("本机 IP: ") + LocalIpAddress());
    const ConnectionSettings database = CurrentConnectionSettings();
    statusPanels[2]->setText(
        database.mode == DbMode::Server
            ? QStringLiteral("数据库: 网络版 (%1/%2)").arg(database.server.host, database.server.database)
            : QStringLiteral("数据库: 单机版"));
    // The office's other desks store receipts too: what this desk shows follows without 刷新.
    if (database.mode == DbMode::Server) {
        // Made only for a server database; the local file gets no listener. The window is its
        // parent and deletes it.
        m_changes = new ReceiptChangeListener(database.server, this);
        connect(m_changes, &ReceiptChangeListener::receiptsChanged, this,
                &TfrmMain::receiptsChangedElsewhere);
    }
    statusPanels[3]->setText(QStringLiteral("程序目录: ") +
                             QDir::toNativeSeparators(AppPaths::baseDir() + u'/'));

    // Translation goes last, so that it reaches the menus, the list and the entry form as they
    // finally stand.
    SetTranslatedWindows(this, frmList, qobject_cast<QAbstractItemView*>(frmList->tvList->view()), frmEdit);
    ApplyTranslate(this);
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    // The cast serves only to compare addresses with the stored panels; the object is not used as
    // a label, so any watched object may come in here.
    if (event->type() == QEvent::MouseButtonDblClick &&
        (watched == StatusBar1 || statusPanels.contains(static_cast<QLabel*>(watched)))) {
        StatusBar1DblClick();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// Brings everything on screen that depends on stored receipts up to date: the list, the next free
// number and an open statistics window. A restored backup uses the same path as a change from
// another desk.
void TfrmMain::receiptsChangedElsewhere() {
    frmList->RefreshReceipts();
    frmEdit->refreshNextNumber();
    if (auto* stat = qobject_cast<TfrmStat*>(openedWindow(15)))
        stat->RefreshStat();
}

// The one place that ties windows to rights. applyRights asks it to hide menu items and close
// windows, openWindow asks it before showing one. A tag without a case is open to everyone, so a
// restricted window must be listed here.
bool TfrmMain::mayOpen(int tag) const {
    switch (tag) {
    case 1:  // the user accounts
    case 16: // where the receipts are kept
        return CurrentUser.Power == PowerSuperAdmin;
    case 18: // putting a backup in place of the receipt book
        return CurrentUser.Power == PowerSuperAdmin || CurrentUser.Power == PowerAdmin;
    case 17:
        return AuditTrail::MayView(CurrentUser.Power);
    default:
        return true;
    }
}

// Makes menu, user panel and open windows agree with CurrentUser.Power. Runs at start and again
// when recheckUser finds another power, so it must be able to show items as well as hide them.
void TfrmMain::applyRights() {
    mniUserManager->setVisible(mayOpen(1));
    mniDbSetting->setVisible(mayOpen(16));
    mniBackup->setVisible(mayOpen(18));
    mniAudit->setVisible(mayOpen(17));
    statusPanels[0]->setText(QStringLiteral("当前用户: ") + CurrentUser.Realname + QStringLiteral(" [ ") +
                             CurrentUser.Power + QStringLiteral(" ]"));
    // A window opened under the former power is closed if the new one does not allow it; entries
    // whose window is already destroyed read as null and are passed over.
    for (auto it = m_windows.cbegin(); it != m_windows.cend(); ++it)
        if (it.value() && !mayOpen(it.key()))
            it.value()->close();
}

// Checks the logged-in account against a database just restored. An unreadable database, a missing
// account and one that is not valid all end the session; a different power is taken over; an
// unchanged account passes silently.
void TfrmMain::recheckUser() {
    const Read<std::optional<UserAccounts::Account>> read =
        UserAccounts::find(CurrentUser.Id.toLongLong(), CurrentUser.Realname);
    const bool valid = read.ok() && read.value && read.value->status == StatusValid;
    if (!valid) {
        // The rights this session logged in with came from the database that is gone.
        ShowError(read.ok()
                      ? QStringLiteral("恢复的数据库中没有有效的帐号“%1”，程序将关闭，请重新登录。")
                            .arg(CurrentUser.Realname)
                      : QStringLiteral("无法读取恢复的数据库中的帐号，程序将关闭，请重新登录。\r\n\r\n") +
                            read.outcome.message);
        // Every window of the session goes, the backup window that asked included.
        for (const QPointer<QWidget>& w : std::as_const(m_windows))
            if (w)
                w->close();
        close();
        return;
    }
    if (read.value->power == CurrentUser.Power)
        return;
    // Has to be set before applyRights, since mayOpen judges by CurrentUser.Power.
    CurrentUser.Power = read.value->power;
    applyRights();
    ShowTips(QStringLiteral("恢复的数据库中，帐号“%1”的权限是“%2”，已按此权限继续。")
                 .arg(CurrentUser.Realname, CurrentUser.Power));
}

void TfrmMain::StatusBar1DblClick() {
    Desktop().openPath(AppPaths::baseDir() + u'/');
}

void TfrmMain::MenuItemClick() {
    if (auto* a = qobject_cast<QAction*>(sender()))
        runMenuTag(a->property("Tag").toInt());
}

void TfrmMain::mniHelperClick() {
    if (auto* a = qobject_cast<QAction*>(sender()))
        runHelperTag(a->property("Tag").toInt());
}

namespace {

QStringList ColumnsOf(const QString& table) {
    const Read<QStringList> read = ReceiptStore::columnsOf(table);
    // A failed read is reported but does not stop the caller; the designer still opens with
    // whatever columns came back.
    if (!read.ok())
        ShowMethodError(QStringLiteral("GetQuery"), read.outcome.message);
    return read.value;
}

// `capitalStyle`: the entry window's, for the capitals of a sample receipt.
void EditCurrentTemplate(QWidget* parent, QMenu* templateMenu, int capitalStyle) {
    // With no current template the designer gets a default name in the template folder, so a first
    // template can be made from nothing.
    QString file = Templates::currentPath();
    if (file.isEmpty())
        file = QDir(AppPaths::templateDir())
                   .filePath(QStringLiteral("收据") + QLatin1String(Templates::Extension));
    // The names offered for d are the stored receipt columns plus those worked out for printing;
    // those for t are the columns of the translation table.
    const QStringList d = ColumnsOf(QStringLiteral("tb_ReceiptMain")) + PrintableReceipts::DerivedFields();
    const QStringList t = ColumnsOf(QStringLiteral("tb_Translate"));
    ReportData data;
    // The receipt on screen, else the newest one, else a sample: the cashier always sees where real
    // values land.
    const QVariantMap shown =
        PrintableReceipts::previewRow(RecordKey(CurrentReceipt.Id), capitalStyle, CurrentUser.Realname);
    data.setRow(QStringLiteral("d"), shown);
    data.setRow(QStringLiteral("t"), LoadPrintTexts());
    // A saved template and a PDF of a stored receipt are kept only with their rows in the trail.
    const auto kept = [](const Outcome& outcome, const QString& failedText, QString* error) {
        *error = OutcomeText(outcome, failedText);
        return outcome.ok();
    };
    QList<qint64> shownKeys;
    // Only a key above 0 stands for a stored receipt. Otherwise the list stays empty, and the PDF
    // check names no receipt as exported.
    if (const qint64 key = RecordKey(shown.value(QStringLiteral("Id")).toString()); key > 0)
        shownKeys << key;
    DesignerHooks hooks;
    // Refreshes the menu as soon as a template is saved under another name, while the designer may
    // still be open.
    hooks.onSavedAs = [templateMenu](const QString&) { LoadTemplateMenu(templateMenu); };
    // Both checks report through their return value: false, with the reason in *error, when the
    // trail could not take the entry.
    hooks.saveCheck = [kept](const QString& saved, QString* error) {
        return kept(PrintableReceipts::templateSaved(saved), QStringLiteral("保存模板失败"), error);
    };
    hooks.pdfCheck = [kept, shownKeys](const QString& pdf, QString* error) {
        return kept(PrintableReceipts::exported(shownKeys, pdf), QStringLiteral("导出PDF失败"), error);
    };
    EditReportTemplate(file, d, t, data, parent, {QStringLiteral("t.Logo"), QStringLiteral("t.QRCode")},
                       AppPaths::templateDir(), hooks);
    // A template saved under its first name (the folder held none) is new to the menu as well.
    LoadTemplateMenu(templateMenu);
}

} // namespace

// Separates commands from windows: 6 to 8 act on templates at once, every other number goes to
// openWindow, which ignores those it does not know.
void TfrmMain::runMenuTag(int tag) {
    switch (tag) {
    case 6:
        editCurrentTemplate();
        break;
    case 7:
        reloadTemplateMenu();
        break;
    case 8:
        openTemplateFolder();
        break;
    default:
        openWindow(tag);
    }
}

void TfrmMain::editCurrentTemplate() {
    EditCurrentTemplate(this, mniTemplate, frmEdit->capitalStyle());
    frmEdit->edtTotalChange(); // the template's boxes may have changed
}

void TfrmMain::reloadTemplateMenu() {
    LoadTemplateMenu(mniTemplate);
}

void TfrmMain::openTemplateFolder() {
    Desktop().openPath(AppPaths::templateDir());
}

void TfrmMain::runHelperTag(int tag) {
    // The calculator has no address, so it is handled before HelperAddress, which would return an
    // empty one for 10.
    if (tag == 10) {
        StartCalculator();
        return;
    }
    const QString address = HelperAddress(tag);
    if (!address.trimmed().isEmpty())
        Desktop().openUrl(address.trimmed());
}

// Makes a new window for a tag, with the main window as parent, and connects those that can change
// receipts. It checks no rights and keeps no record; openWindow does both. Unknown tags give null.
QWidget* TfrmMain::createWindow(int tag) {
    switch (tag) {
    case 1:
        return new TfrmUser(this);
    case 2:
        return new TfrmEditPassword(this);
    case 3:
        return new TfrmTranslate(this);
    case 4:
        return new TfrmLogo(this);
    case 5:
        return new TfrmQRCode(this);
    case 16:
        return new TfrmDbSetting(this);
    case 17: {
        auto* audit = new TfrmAudit(this);
        connect(audit, &TfrmAudit::receiptRestored, this, [this] { frmList->RefreshReceipts(); });
        return audit;
    }
    case 18: {
        auto* backups = new TfrmBackup(this);
        // Slots run in the order they are connected, so the list and the drop-downs are refreshed
        // first and recheckUser, which may close every window, comes last.
        connect(backups, &TfrmBackup::restored, this, &TfrmMain::receiptsChangedElsewhere);
        connect(backups, &TfrmBackup::restored, frmEdit, &TfrmEdit::refillLists);
        connect(backups, &TfrmBackup::restored, this, &TfrmMain::recheckUser);
        return backups;
    }
    case 15:
        return new TfrmStat(this);
    case 19:
        return new TfrmVerify(this);
    case 9:
        return new TfrmPayer(this);
    case 10:
        return new TfrmPaytype(this);
    case 11:
        return new TfrmReason1(this);
    case 12:
        return new TfrmReason2(this);
    case 13:
        return new TfrmPayee(this);
    case 14:
        return new TfrmRemark(this);
    default:
        return nullptr;
    }
}

void TfrmMain::openWindow(int tag) {
    // Whichever way the window is asked for.
    if (!mayOpen(tag))
        return;
    // operator[] adds an empty entry for a new tag. The QPointer turns null when its window is
    // destroyed, so one test covers both a first opening and a reopening, and a window that still
    // exists is used again.
    QPointer<QWidget>& w = m_windows[tag];
    if (!w)
        w = createWindow(tag);
    if (!w) {
        // Takes the empty entry out again for a tag without a window. w refers into the map and is
        // gone after this, hence the immediate return.
        m_windows.remove(tag);
        return;
    }
    // All three are needed for a window that is already open: it may be hidden, behind others or
    // without the focus.
    w->show();
    w->raise();
    w->activateWindow();
}
