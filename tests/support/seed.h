#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class TestHome;

// The native path text of `relative` (written with '/') inside `root`; `root` itself for an
// empty one.
QString at(const QString& root, const QString& relative);
QStringList at_all(const QString& root, const QStringList& relatives);

// The same inside the test home.
QString at(const TestHome& home, const QString& relative);
QStringList at_all(const TestHome& home, const QStringList& relatives);

// Writes project "p" before a window opens it: the input folders, each a path relative to the
// home, as "relative" or "relative|enabled|done" (1 or 0); the recursive setting when one is
// given; and, unless with_output is false, the folder "out" (created) as the output folder.
void seed_project(const TestHome& home, const QStringList& inputs, std::optional<bool> recursive,
                  bool with_output = true);

// The payload of a history row another program writes, from a template whose paths are written
// with '/' and start at {home}: the paths become native path texts below `root`, escaped as
// JSON strings (a Windows path's backslashes doubled).
QString foreign_payload(const QString& root, QString json_template);

// A path inside the home whose existence cannot be tested, the system refusing to look: "loop"
// (below a symbolic link to itself), "no search" (below a folder without search permission),
// "too long" (5,000 characters), "nul" (a NUL inside). An empty text when this process cannot
// make it (permission bits do not bind root, nor anyone on Windows; see also
// loops_and_long_names_refused).
QString unexaminable_path(const TestHome& home, const QString& kind);
