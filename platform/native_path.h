#pragma once

// Path text <-> the platform's native path. Path texts are held in the platform's native form
// (backslashes and drive letters on Windows); only this room knows how the system spells them.

#include <QString>
#include <filesystem>

namespace platform {

// Whether the character separates the components of a native path text.
bool is_separator(QChar ch);

// Whether two names of entries in one folder name the same entry as the system compares names:
// the same text on POSIX; on Windows letter case aside.
bool same_entry_name(const QString& a, const QString& b);

// The standard library's path for a path text, and the path text of such a path. The system
// ends a path at its first NUL: callers refuse such a text before it gets here.
std::filesystem::path fs_path(const QString& path_text);
QString path_text(const std::filesystem::path& path);

} // namespace platform
