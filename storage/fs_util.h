#pragma once

#include <QString>
#include <QStringList>
#include <filesystem>
#include <system_error>

// Path texts are held in the platform's native form (backslashes on Windows). These helpers
// convert at the edge to the standard library's path type and report failures by throwing
// FsError with the platform's own message.

// Throws FsError for a path text the system cannot take: one holding a NUL, which the system
// would end there, so that it named another file (a pasted character name "a<NUL>b" would
// make the folder "a").
void check_path_text(const QString& path_text);

std::filesystem::path to_fs_path(const QString& path_text);

// Throws FsError with the platform's message for the error, followed by the native path text.
[[noreturn]] void throw_fs(const std::error_code& ec, const QString& path);

// The native path text of a path given in either form.
QString native_path(const QString& path);

// The path text of `name` inside the folder `dir`, joined with one native separator.
QString join_path(const QString& dir, const QString& name);

// The last component of a path text, and the folder that holds it.
QString file_name_of(const QString& path);
QString parent_of(const QString& path);

// Whether anything at all (a file, a folder, a link, even a dangling one) stands at the path.
// A failure other than "not there" is thrown.
bool path_exists(const QString& path);

// Creates the folder together with every missing parent; an existing folder is fine.
void make_dirs(const QString& path);

// Creates the folder one level deep: its parent must exist; an existing folder is fine.
void make_dir(const QString& path);

// The names of the folders directly inside `dir`, links to folders included, hidden ones too.
QStringList folder_names(const QString& dir);

// Renames a folder without ever replacing what stands at the target. The caller tests for the
// target first; this closes the gap where the platform would replace an empty folder.
void rename_no_replace(const QString& from, const QString& to);

// Deletes a folder with everything in it. Links are removed as themselves and never followed,
// so nothing outside the folder is touched; a `dir` that is a link (or anything but a real
// folder) is refused untouched. The first item that cannot be removed ends the removal.
void remove_tree(const QString& dir);
