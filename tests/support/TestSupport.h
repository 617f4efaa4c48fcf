#pragma once

#include "storage/Clock.h"
#include "storage/MessageBoxes.h"
#include "storage/ServerSettings.h"

#include <QFileInfoList>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// A temporary program folder with a fresh Data folder made by the same code as kelvane-initdb.
// While it lives, AppPaths points at it; on destruction the shared connection is closed.
// With KELVANE_TEST_ENGINE=server (set by ctest for a test's server run) its settings point at a fresh
// database on the throwaway server instead, made by the same code as kelvane-initdb --server.
class TestAppFolder {
public:
    explicit TestAppFolder(bool plain = false);
    ~TestAppFolder();
    QString path() const { return m_dir.path(); }
    QString dataFile(const QString& name) const; // a file inside Data
    bool ok() const { return m_ok; }

private:
    QTemporaryDir m_dir;
    bool m_ok = false;
};

// The throwaway PostgreSQL server that the test runner started for this test (tests/support/pg-cluster.sh),
// with its administrator's password; ok false when there is none.
struct ThrowawayServer {
    bool ok = false;
    ServerSettings settings;
    QString password;
};
ThrowawayServer TestServer();
// A throwaway server of one test's own, for a test that stops it: the shared one goes on serving the tests
// that run meanwhile. Started at construction (ok says whether it came up), removed at destruction.
class OwnServer {
public:
    OwnServer();
    ~OwnServer();
    OwnServer(const OwnServer&) = delete;
    OwnServer& operator=(const OwnServer&) = delete;
    const ThrowawayServer& server() const { return m_server; }
    bool pause();  // the server stops, as an administrator stops it
    bool resume(); // and starts again on the same port

private:
    bool script(const QString& action) const;
    QString m_name;
    ThrowawayServer m_server;
};
// A new empty database `name` on that server (dropped first if it exists), holding only the version
// table the program expects unless `bare`; its settings in *settings. Empty when it worked, else why not.
QString CreateServerDatabase(const ThrowawayServer& server, const QString& name, ServerSettings* settings,
                             bool bare = false);

// Records every box instead of showing it; confirm() answers from a script (default: yes).
class FakeMessages : public MessageService {
public:
    struct Shown {
        QString kind; // "done", "error", "confirm", "tips"
        QString text;
    };
    QList<Shown> shown;
    QList<bool> answers;

    FakeMessages() { SetMessageService(this); }
    ~FakeMessages() override { SetMessageService(nullptr); }

    void done(const QString& t) override { shown << Shown{QStringLiteral("done"), t}; }
    void error(const QString& t) override { shown << Shown{QStringLiteral("error"), t}; }
    bool confirm(const QString& t) override {
        shown << Shown{QStringLiteral("confirm"), t};
        return answers.isEmpty() ? true : answers.takeFirst();
    }
    void tips(const QString& t) override { shown << Shown{QStringLiteral("tips"), t}; }
    QString lastGiveUp; // the caption retry() gave its second button, empty for 取消
    // answered from `answers`, like confirm(); 取消 when none is left
    bool retry(const QString& t, const QString& giveUp) override {
        shown << Shown{QStringLiteral("error"), t};
        lastGiveUp = giveUp;
        return answers.isEmpty() ? false : answers.takeFirst();
    }
    QList<int> choices; // answers of choose(); -1 (closed) when none is left
    QStringList lastButtons;
    int choose(const QString& t, const QStringList& buttons) override {
        shown << Shown{QStringLiteral("done"), t};
        lastButtons = buttons;
        return choices.isEmpty() ? -1 : choices.takeFirst();
    }

    void clear() { shown.clear(); }
    QString last() const { return shown.isEmpty() ? QString() : shown.last().text; }
    QString lastKind() const { return shown.isEmpty() ? QString() : shown.last().kind; }
    int count(const QString& kind) const;
};

// A clock that stands still at a chosen moment until moved.
class FakeClock : public Clock {
public:
    explicit FakeClock(const QDateTime& t) : m_now(t) { SetClock(this); }
    ~FakeClock() override { SetClock(nullptr); }
    QDateTime now() const override { return m_now; }
    void set(const QDateTime& t) { m_now = t; }

private:
    QDateTime m_now;
};

// True in a test's server run.
bool TestingOnServer();

// Makes the test database refuse some writes with `message`, as a damaged or protected one would:
// `event` is "insert", "update" or "update of Column"; `condition` (over new.Column) limits it, or
// refuses all when empty. Table, event and condition are the test's own text.
void RefuseWrites(const QString& table, const QString& event, const QString& message,
                  const QString& condition = {});

// Another program (or desk) holding the database's write lock while it lives; meanwhile a write of ours gives
// up at once instead of waiting its full time, as when the cashier presses 取消 in the busy box.
class HeldDatabase {
public:
    HeldDatabase();
    ~HeldDatabase();

private:
    std::unique_ptr<class SqlConnection> m_other;
};

// Runs SQL on the test database directly and returns the first column of the first row as text.
QString ScalarText(const QString& sql, const QVariantList& params = {});
// The first column of every row as text, NULL as "<null>": what a test compares, in words both engines
// understand.
QStringList ColumnTexts(const QString& sql, const QVariantList& params = {});

// The seeds and kept findings of a fuzz target (fuzz/seeds/<target>, fuzz/regressions/<target> in the
// source tree named by KELVANE_SOURCE_DIR), for the tests that read them again; empty without the
// variable.
QFileInfoList FuzzInputs(const QString& target);
