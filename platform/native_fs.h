#pragma once

// The file-system calls whose form differs between the platforms. Every call takes native path
// texts and reports a failure as the system's own error, never by throwing.
//
// One rule for links on every platform: a symbolic link, and on Windows every reparse point
// that names another place (junction, symbolic link, volume mount point), is a link. A link is
// never entered, never taken for the folder it leads to, and removed as the link itself.

#include <QString>
#include <functional>
#include <system_error>

namespace platform {

// The system's message for an error, as the user and the history see it.
QString error_message(const std::error_code& ec);

// The system's own errors for an entry that is no folder where a folder is needed, and for a
// folder where a file is needed, so that such a refusal reads like the system's other messages
// (on Windows, in the system's language).
std::error_code not_a_folder();
std::error_code is_a_folder();

// What stands at a path, links not followed.
enum class Kind { Regular, Folder, Link, Other };

// The kind of what stands at `path`; `ec` is set when that cannot be told (nothing there
// included), and the kind is then Other.
Kind kind_of(const QString& path, std::error_code& ec);

struct DirEntry {
    // The entry's name. When `exact` is false the name does not survive the round trip to
    // text and back (bytes that are not UTF-8, say): it names no file, and `name` is only a
    // printable form for reports, the undecodable units written as \xNN or \uNNNN.
    QString name;
    bool exact = true;
    Kind kind = Kind::Other;
    bool link_to_regular = false; // for a link: whether it leads to a regular file
};

// Calls `each` for every entry directly inside the folder `dir`, "." and ".." aside, in the
// order the system lists them. The kinds come from the listing itself where the system gives
// them, so that only links cost a look-up of their own. Returns the error that kept the folder
// from being opened or read to its end.
std::error_code list_folder(const QString& dir, const std::function<void(const DirEntry&)>& each);

// Moves a file without ever replacing anything: an existing target, even a dangling link,
// fails the move. Within a volume a rename, which moves a link as itself; where the system can
// only copy (across volumes, or where neither a no-replace rename nor a hard link is
// supported), a copy made by exclusive creation (content, permission bits and times; on POSIX
// a link is copied as a link), then the deletion of the source. Whatever fails, the file
// exists exactly once, at its source or at its target.
std::error_code move_no_replace(const QString& src, const QString& dst);

// Renames a folder without replacing what stands at `to` where the system can refuse that;
// where it cannot, the caller's own test for the target has to do.
std::error_code rename_no_replace(const QString& from, const QString& to);

// Deletes the folder `dir` with everything in it. Links inside are removed as themselves and
// never followed, so nothing outside the folder is touched; a `dir` that is itself a link or no
// folder is refused untouched (not_a_folder()). The first item that cannot be removed ends the
// removal: its error is returned and its path put into `failed`.
std::error_code remove_tree(const QString& dir, QString& failed);

// The user's home folder as a path text: $HOME on POSIX, the profile folder (%USERPROFILE%) on
// Windows; empty when there is none.
QString home_folder();

} // namespace platform
