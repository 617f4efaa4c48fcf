/*
 * Checks which folder the program takes as its base: its own when it may write there, otherwise
 * the user's, which is then laid out with a database, a Grid folder and the shipped templates.
 * choose() hands AppPaths a made-up answer to the writability question and notes which folders
 * were asked about. init() gives each test fresh folders under one temporary directory and clears
 * the base folder set in AppPaths, which the tests share.
 */
#include "storage/AppPaths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// An empty result means the file could not be opened, and two of those compare equal, so make sure
// the file exists before comparing hashes.
QByteArray fileHash(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256)
                                       : QByteArray();
}
} // namespace

// The data folder's place is decided by a writability check that is passed in: the tests run as
// root, who may write anywhere.
class TestAppPaths : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_program, m_user, m_templates;
    QStringList m_asked;

    QString choose(bool writable) {
        return AppPaths::ChooseBaseDir(
            m_program, m_user,
            [this, writable](const QString& dir) {
                m_asked << dir;
                return writable;
            },
            m_templates);
    }

private slots:
    void init() {
        AppPaths::setBaseDir(QString());
        m_asked.clear();
        const QDir root(m_dir.path());
        // Without NoDotAndDotDot the list would hold "..", and the temporary directory's parent
        // would be removed with everything in it.
        for (const QString& d : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            QDir(root.filePath(d)).removeRecursively();
        m_program = root.filePath("program");
        m_user = root.filePath("home/.local/share/Kelvane");
        m_templates = root.filePath("shipped/Template");
        QVERIFY(QDir().mkpath(m_program) && QDir().mkpath(m_templates));
        QFile t(QDir(m_templates).filePath("收据.fr3"));
        QVERIFY(t.open(QIODevice::WriteOnly) && t.write("{}") == 2);
    }
    // The last test leaves a base folder set that goes away with m_dir.
    void cleanupTestCase() { AppPaths::setBaseDir(QString()); }

    void writableProgramFolderKeepsDataBeside() {
        QCOMPARE(choose(true), m_program);
        QCOMPARE(m_asked, QStringList{m_program});
        QVERIFY(!QFileInfo::exists(m_user));
        QVERIFY(!QFileInfo::exists(QDir(m_program).filePath("Data")));
    }

    void readOnlyProgramFolderUsesTheUsersFolderLaidOutOnce() {
        QCOMPARE(choose(false), m_user);
        const QDir data(QDir(m_user).filePath("Data"));
        QVERIFY(data.exists("Data.dll"));
        QVERIFY(data.exists("Grid"));
        QVERIFY(data.exists("Template/收据.fr3"));
        QVERIFY(!QFileInfo::exists(QDir(m_program).filePath("Data")));

        // The user's receipts and choices stay as they are at every later start.
        const QByteArray database = fileHash(data.filePath("Data.dll"));
        // Removing the template stands for the user's own change: the second choose() must neither
        // copy it back nor make the database anew.
        QVERIFY(QFile::remove(data.filePath("Template/收据.fr3")));
        QCOMPARE(choose(false), m_user);
        QCOMPARE(fileHash(data.filePath("Data.dll")), database);
        QVERIFY(!data.exists("Template/收据.fr3"));
    }

    void outsideAnInstallationEverythingIsBesideTheProgram() {
        const QString program = QCoreApplication::applicationDirPath();
        QCOMPARE(AppPaths::baseDir(), program);
        QCOMPARE(AppPaths::sharedDir(), program);
        QCOMPARE(AppPaths::menuEntryFile(), QString());
        QVERIFY(!QFileInfo::exists(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                                   "/Kelvane"));

        AppPaths::setBaseDir(m_program);
        QCOMPARE(AppPaths::templateDir(), m_program + "/Data/Template");
        QCOMPARE(AppPaths::helpPage(), m_program + "/help/index.html");
        QCOMPARE(AppPaths::shippedTemplateDir(), m_program + "/Template");
    }
};

QTEST_MAIN(TestAppPaths)
#include "tst_apppaths.moc"
