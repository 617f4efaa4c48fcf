#pragma once

#include "storage/Database.h"

#include <QString>

#include <optional>
#include <utility>

// What a service did, for the window to show: the service itself shows nothing, so a window shows
// exactly one box for one failure, and never while a transaction is held.
struct Outcome {
    enum class Kind {
        Done,        // the change was made
        NothingToDo, // nothing needed changing (an empty list to delete): not a failure
        Refused,     // the rules say no; message is the cashier's own sentence
        Failed,      // the database failed; message is the engine's, with its Chinese hint
    };
    Kind kind = Kind::Done;
    QString message;

    static Outcome done() { return {}; }
    static Outcome nothingToDo() { return {Kind::NothingToDo, {}}; }
    static Outcome refused(const QString& why) { return {Kind::Refused, why}; }
    static Outcome failed(const QString& engine) { return {Kind::Failed, engine}; }

    bool isDone() const { return kind == Kind::Done; }
    bool isNothingToDo() const { return kind == Kind::NothingToDo; }
    bool isRefused() const { return kind == Kind::Refused; }
    bool isFailed() const { return kind == Kind::Failed; }
    // Done or nothing to do: what the cashier asked for holds now.
    bool ok() const { return isDone() || isNothingToDo(); }
};

// A value a service read, or why there is none.
template <typename T> struct Read {
    Outcome outcome;
    T value{};
    bool ok() const { return outcome.ok(); }
};

// Runs `work` (which returns an Outcome) and turns a database failure into Outcome::failed. A
// transaction inside `work` is rolled back before the outcome leaves.
template <typename F> Outcome Attempt(F&& work) {
    try {
        return std::forward<F>(work)();
    } catch (const DbError& e) {
        return Outcome::failed(e.message());
    }
}

// The same for a read: `work` returns the value.
template <typename T, typename F> Read<T> AttemptRead(F&& work) {
    try {
        return Read<T>{Outcome::done(), std::forward<F>(work)()};
    } catch (const DbError& e) {
        return Read<T>{Outcome::failed(e.message()), T{}};
    }
}

// The sentence a window shows for an outcome that is not done: `failedText` (the window's own words,
// "修改失败"), then the reason on its own line. Empty for done and nothing to do.
QString OutcomeText(const Outcome& outcome, const QString& failedText);
// Shows that sentence once: a refusal as a tip, a failure in the error box. False unless ok().
bool ShowOutcome(const Outcome& outcome, const QString& failedText);
