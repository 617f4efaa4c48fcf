#pragma once

// A program folder of its own for a benchmark, as kelvane-initdb lays one out.

#include "storage/AppPaths.h"
#include "storage/Schema.h"

#include <QString>

#include <benchmark/benchmark.h>

// Lays out a program folder at `dir`, with the templates found in `templates` when given, and points
// the program at it; the reason when it cannot, else empty.
inline QString LayOutBenchFolder(const QString& dir, const QString& templates = QString()) {
    QString error;
    if (!LayOutDataFolder(dir, false, templates, &error))
        return error.isEmpty() ? QStringLiteral("the program folder was not laid out") : error;
    AppPaths::setBaseDir(dir);
    return {};
}

// The same for one benchmark: false, the benchmark skipped with the reason, when it cannot.
inline bool FreshBenchFolder(benchmark::State& state, const QString& dir) {
    const QString error = LayOutBenchFolder(dir);
    if (!error.isEmpty())
        state.SkipWithError(error.toUtf8().constData());
    return error.isEmpty();
}
