/*
 * Supplies the Qt side of the program's services: message boxes, file and print dialogs, desktop
 * launching, the wait for a locked database, Chinese texts and accessible names. Desktop(),
 * FileDialogs() and PrintDialogs() return the object last installed by their setter, or the
 * built-in one when that is null; the setters keep a bare pointer, so the installed object must
 * outlive its use. Message boxes and the database wait share g_busyBox, which a message deletes
 * before it opens. The Install functions register callbacks, translators or event filters that
 * stay in place afterwards.
 */
#include "toolkit/widgets/WidgetServices.h"

#include "storage/Database.h"
#include "storage/MessageBoxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>
#include <QTranslator>
#include <QUrl>
#include <QWidget>

namespace {

// The "数据库正忙" box while a statement waits for another program's lock.
QPointer<QProgressDialog> g_busyBox;

class QtMessages final : public MessageService {
    // A message comes after the wait it may be about: the busy box goes first. Left up, it would be the
    // active window and so the message's parent, and its timed close would delete the message box under
    // the message's own hands.
    static QWidget* owner() {
        // Deleting an empty QPointer does nothing, and a deleted box clears the pointer, so the
        // busy wait sees that its box is gone. This must come before activeWindow(), which could
        // otherwise return that box.
        delete g_busyBox;
        return QApplication::activeWindow();
    }

public:
    void done(const QString& text) override {
        QMessageBox::information(owner(), QStringLiteral("完成"), text);
    }
    void error(const QString& text) override { QMessageBox::critical(owner(), QStringLiteral("错误"), text); }
    bool confirm(const QString& text) override {
        // No is the default button, so a stray Enter does not confirm; closing the box also counts
        // as No.
        return QMessageBox::question(owner(), QStringLiteral("确认"), text,
                                     QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    }
    void tips(const QString& text) override {
        QMessageBox::information(owner(), QStringLiteral("提示"), text);
    }
    bool retry(const QString& text, const QString& giveUp) override {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("错误"), text,
                        QMessageBox::Retry | QMessageBox::Cancel, owner());
        box.setDefaultButton(QMessageBox::Retry);
        // An empty giveUp leaves the standard caption of the Cancel button.
        if (!giveUp.isEmpty())
            box.button(QMessageBox::Cancel)->setText(giveUp);
        return box.exec() == QMessageBox::Retry;
    }
    // Returns the index into `buttons`. The last button doubles as the escape button, so closing a
    // box of three returns 2. With an empty list Qt adds an OK button of its own, which is not in
    // `added`, and the result is -1.
    int choose(const QString& text, const QStringList& buttons) override {
        QMessageBox box(QMessageBox::Information, QStringLiteral("完成"), text, QMessageBox::NoButton,
                        owner());
        QList<QAbstractButton*> added;
        for (const QString& caption : buttons)
            added << box.addButton(caption, QMessageBox::AcceptRole);
        if (!added.isEmpty()) {
            box.setDefaultButton(qobject_cast<QPushButton*>(added.first()));
            box.setEscapeButton(added.last());
        }
        box.exec();
        return int(added.indexOf(box.clickedButton()));
    }
};

DesktopService g_realDesktop;
DesktopService* g_desktop = nullptr;

// Copies object names into the accessible description, where tools outside the process can read
// them. Names starting with "qt_" belong to Qt's internal widgets and are left out, and a
// description already set is kept.
class IdPublisher final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* obj, QEvent* ev) override {
        if (ev->type() == QEvent::Polish || ev->type() == QEvent::Show) {
            if (auto* w = qobject_cast<QWidget*>(obj)) {
                const QString name = w->objectName();
                if (!name.isEmpty() && !name.startsWith(QLatin1String("qt_")) &&
                    w->accessibleDescription().isEmpty())
                    w->setAccessibleDescription(name);
            }
        }
        // Returning false lets the event go on to its receiver; this filter just looks on.
        return false;
    }
};

} // namespace

void InstallQtMessageService() {
    // Being static, the service stays alive after this function returns, as the registered pointer
    // requires.
    static QtMessages service;
    SetMessageService(&service);
}

bool DesktopService::openUrl(const QString& url) {
    return QDesktopServices::openUrl(QUrl(url));
}
bool DesktopService::openPath(const QString& path) {
    // fromLocalFile takes the path literally: a "#" in a file name stays part of the name instead
    // of starting a URL fragment.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
bool DesktopService::startProgram(const QString& program, const QStringList& args) {
    return QProcess::startDetached(program, args);
}

static FileDialogService g_realFileDialogs;
static FileDialogService* g_fileDialogs = nullptr;

// Returns the chosen path, or an empty string when the user cancels.
QString FileDialogService::saveFileName(QWidget* parent, const QString& title, const QString& proposed,
                                        const QStringList& filters) {
    QFileDialog dialog(parent, title, proposed);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(filters);
    dialog.selectFile(QFileInfo(proposed).fileName());
    // The chosen filter decides the ending of a name typed without one.
    const auto suffixOf = [](const QString& filter) {
        // Takes the first ending of a filter: "图片 (*.png *.jpg)" gives "png". "*.*" does not match
        // and gives an empty suffix, so nothing is appended to the name.
        static const QRegularExpression star(QStringLiteral("\\*\\.([A-Za-z0-9]+)"));
        return star.match(filter).captured(1);
    };
    // Set once by hand, since filterSelected fires on a later choice and not for the filter shown
    // at the start. value(0) of an empty list is an empty string.
    dialog.setDefaultSuffix(suffixOf(filters.value(0)));
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&](const QString& f) { dialog.setDefaultSuffix(suffixOf(f)); });
    // Replacing a file is the user's own choice of name; the writer never leaves it half-written.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

QString FileDialogService::openFileName(QWidget* parent, const QString& title, const QString& folder,
                                        const QStringList& filters) {
    // Qt expects several filters in one string, separated by two semicolons.
    return QFileDialog::getOpenFileName(parent, title, folder, filters.join(QStringLiteral(";;")));
}

QString FileDialogService::existingFolder(QWidget* parent, const QString& title, const QString& folder) {
    return QFileDialog::getExistingDirectory(parent, title, folder);
}

void SetFileDialogService(FileDialogService* service) {
    g_fileDialogs = service;
}
FileDialogService& FileDialogs() {
    return g_fileDialogs ? *g_fileDialogs : g_realFileDialogs;
}

static PrintDialogService g_realPrintDialogs;
static PrintDialogService* g_printDialogs = nullptr;

bool PrintDialogService::exec(QWidget* parent, QPrinter& printer) {
    // The dialog works on the caller's printer, so the user's choices are found in it after exec()
    // returns.
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

void SetPrintDialogService(PrintDialogService* service) {
    g_printDialogs = service;
}
PrintDialogService& PrintDialogs() {
    return g_printDialogs ? *g_printDialogs : g_realPrintDialogs;
}

void SetDesktopService(DesktopService* service) {
    g_desktop = service;
}
DesktopService& Desktop() {
    return g_desktop ? *g_desktop : g_realDesktop;
}

bool StartCalculator() {
#ifdef Q_OS_WIN
    return Desktop().startProgram(QStringLiteral("calc.exe"), {});
#else
    // Tried in this order, and the first one found on the search path is started; with none
    // installed the result is false.
    for (const char* name :
         {"gnome-calculator", "kcalc", "mate-calc", "galculator", "qalculate-gtk", "xcalc"}) {
        const QString exe = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!exe.isEmpty())
            return Desktop().startProgram(exe, {});
    }
    return false;
#endif
}

namespace {

// What Qt's Chinese catalogue has no entry for; asked after the catalogue, so it wins where it has one.
class MissingQtTexts : public QTranslator {
public:
    using QTranslator::QTranslator;
    // A QTranslator without a loaded catalogue counts as empty; this one carries its texts in code
    // and must say otherwise.
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char* disambiguation,
                      int n) const override {
        Q_UNUSED(disambiguation)
        Q_UNUSED(n)
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0 && qstrcmp(context, "QFileIconProvider") != 0)
            return {};
        static const QHash<QByteArray, QString> texts{
            {"Folder", QStringLiteral("文件夹")},   {"File", QStringLiteral("文件")},
            {"%1 File", QStringLiteral("%1 文件")}, {"Drive", QStringLiteral("驱动器")},
            {"Alias", QStringLiteral("别名")},      {"Shortcut", QStringLiteral("快捷方式")},
            {"Unknown", QStringLiteral("未知")},
        };
        // A source text that is not listed gives a null string, which makes Qt go on to the next
        // translator. The "%1" is kept in the translation for Qt to fill in.
        return texts.value(QByteArray(source));
    }
};

} // namespace

namespace {
QString g_saveFolder;
} // namespace

// The remembered folder is checked on each call because it may have been removed or unplugged
// since. Then comes the documents folder, and the home folder if that does not exist either.
QString SaveFolder() {
    if (!g_saveFolder.isEmpty() && QFileInfo(g_saveFolder).isDir())
        return g_saveFolder;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

void RememberSaveFolder(const QString& savedFile) {
    // Keeps the folder, not the file: "/a/b/c.pdf" leaves "/a/b". It is held in memory and so
    // lasts until the program ends.
    g_saveFolder = QFileInfo(savedFile).absolutePath();
}

void InstallDatabaseBusyWait() {
    // The callback is called repeatedly during one wait with the milliseconds waited so far; true
    // means keep trying, false means give up. The statics carry the cancel flag and the timer from
    // call to call.
    SetBusyWait([](int waitedMs) {
        QPointer<QProgressDialog>& box = g_busyBox;
        static bool cancelled = false;
        static QTimer* closer = nullptr;
        if (!closer) {
            // The box goes once the waits stop coming: the statement went through or gave up.
            closer = new QTimer(qApp);
            closer->setSingleShot(true);
            closer->setInterval(300);
            QObject::connect(closer, &QTimer::timeout, [] {
                if (box)
                    box->deleteLater();
                box = nullptr;
            });
        }
        // A count this low marks the first call of a wait, so a cancel from an earlier wait must
        // not end this one.
        if (waitedMs < 20)
            cancelled = false; // a new wait
        // Short waits pass unseen: at 0 or 200 ms no box is made, and the first call at 300 ms or
        // more creates it.
        if (!box && waitedMs >= 300) {
            box = new QProgressDialog(QStringLiteral("数据库正忙，正在重试…"), QStringLiteral("取消"), 0, 0,
                                      QApplication::activeWindow());
            box->setObjectName(QStringLiteral("dlgDatabaseBusy"));
            box->setWindowTitle(QStringLiteral("请稍候"));
            box->setWindowModality(Qt::ApplicationModal);
            // Without this QProgressDialog would hold itself back for its default delay. The 0, 0
            // range above makes it a busy indicator without an end.
            box->setMinimumDuration(0);
            QObject::connect(box, &QProgressDialog::canceled, [] { cancelled = true; });
            box->show();
        }
        // Restarting on each call pushes the timeout back, so it fires 300 ms after the last call.
        closer->start();
        // Until the box is up no click may start other work on the waiting connection; once it is, only
        // the box takes input.
        QEventLoop slice;
        // The loop runs for about 40 ms, which both keeps the window painted and spaces the
        // retries.
        QTimer::singleShot(40, &slice, &QEventLoop::quit);
        slice.exec(box ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
        if (box && box->wasCanceled())
            cancelled = true;
        if (cancelled && box) {
            // Given up: the box goes now, before the message that follows.
            delete box;
            // The box is already deleted, so the timer has nothing left to close.
            closer->stop();
        }
        return !cancelled;
    });
}

void UseChineseLocale() {
    const QByteArray all = qgetenv("LC_ALL");
    // LC_ALL overrides LANG, so LANG counts when LC_ALL is unset or empty. LC_ALL "en_US.UTF-8" is
    // replaced even if LANG is Chinese; a value such as "zh_TW.UTF-8" stays.
    const QByteArray lang = all.isEmpty() ? qgetenv("LANG") : all;
    if (!lang.startsWith("zh"))
        qputenv("LC_ALL", "zh_CN.UTF-8");
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
}

void InstallChineseQtTexts(QApplication& app) {
    // Installed last is asked first: the catalogue before the gaps it leaves.
    app.installTranslator(new MissingQtTexts(&app));
    auto* catalogue = new QTranslator(&app);
    // If the catalogue cannot be loaded it is not installed, and just the texts of MissingQtTexts
    // are Chinese.
    if (catalogue->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                        QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(catalogue);
}

void InstallAccessibleIds(QApplication& app, const char* envVar) {
    // An unset or empty variable leaves the filter out, so descriptions stay untouched in normal
    // use.
    if (qEnvironmentVariableIsEmpty(envVar))
        return;
    app.installEventFilter(new IdPublisher(&app));
}

// Gives each input that is a label's buddy the label's caption as accessible name, replacing a
// name set before; labels without a buddy are skipped.
void NameInputsByTheirLabels(QWidget* window) {
    if (!window)
        return;
    for (QLabel* label : window->findChildren<QLabel*>()) {
        QWidget* input = label->buddy();
        if (!input)
            continue;
        QString caption = label->text();
        // Strips the shortcut marks: "&Name" becomes "Name". In "R&&D" the first ampersand is
        // followed by another and stays while the second goes, which leaves "R&D".
        caption.remove(QRegularExpression(QStringLiteral("&(?!&)")))
            .replace(QStringLiteral("&&"), QStringLiteral("&"));
        input->setAccessibleName(caption.simplified());
    }
}
