#pragma once

#include <QString>
#include <filesystem>

// Path texts are held in the platform's native form (backslashes on Windows). These helpers
// convert at the edge to the standard library's path type and report failures by throwing
// FsError with the platform's own message.

std::filesystem::path to_fs_path(const QString& path_text);
QString from_fs_path(const std::filesystem::path& path);

// The native path text of a path given in either form.
QString native_path(const QString& path);

bool is_separator(QChar ch);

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
