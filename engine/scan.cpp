#include "engine/scan.h"

#include "engine/clip.h"
#include "engine/path_order.h"
#include "platform/native_fs.h"
#include "platform/native_path.h"
#include "storage/constants.h"
#include "storage/errors.h"
#include "storage/fs_util.h"

#include <QSet>
#include <filesystem>
#include <system_error>

namespace {

using platform::DirEntry;
using platform::Kind;

// The last component of a folder's path text, ignoring a trailing separator.
QString own_name(const QString& dir) {
    qsizetype end = dir.size();
    while (end > 1 && platform::is_separator(dir.at(end - 1)))
        --end;
    return file_name_of(dir.left(end));
}

bool is_defer_name(const QString& name) {
    return name.size() == DEFER_DIR_NAME.size() && name.compare(DEFER_DIR_NAME, Qt::CaseInsensitive) == 0;
}

// The path text of an entry of a folder: the folder's text and one separator, made once per
// folder, then the name.
QString entry_prefix(const QString& dir_text) {
    return join_path(dir_text, QString());
}

// What the scan and the deferred search take as a file: a regular file, or a link to one.
bool is_file(const DirEntry& e) {
    return e.kind == Kind::Regular || (e.kind == Kind::Link && e.link_to_regular);
}

bool is_clip(const DirEntry& e) {
    return is_file(e) && has_audio_extension(e.name);
}

// Whether an entry's name names it. One that does not survive the round trip to text and back
// (bytes that are not UTF-8) names no file: queued, it could never be moved, and it would hold
// the queue for good. It stays where it is; the first scan that meets it says so on standard
// error, once for the life of the program, as the scans run again at every load.
bool usable(const DirEntry& e, const QString& prefix) {
    if (e.exact)
        return true;
    // The scans run on the GUI thread only.
    static QSet<QString> reported;
    const QString path = prefix + e.name;
    if (!reported.contains(path)) {
        reported.insert(path);
        report_line(QStringLiteral("left in place, its name is not valid text: ") + path);
    }
    return false;
}

// Both walks enter real folders only: a link to a folder is never entered, so a link cycle
// cannot trap them.
void walk_clips(const QString& dir, QStringList& out) {
    const QString prefix = entry_prefix(dir);
    platform::list_folder(dir, [&](const DirEntry& e) {
        if (e.kind == Kind::Folder) {
            if (!is_marker_name(e.name) && usable(e, prefix))
                walk_clips(prefix + e.name, out);
        } else if (is_clip(e) && usable(e, prefix)) {
            out.append(prefix + e.name);
        }
    });
}

// A link is never a deferred folder, even when it leads to one: emptying it would pull files
// from elsewhere into the input folder (or, for a link to the input folder itself, rename its
// files again at every refill).
void walk_deferred(const QString& dir, QStringList& out) {
    const QString prefix = entry_prefix(dir);
    platform::list_folder(dir, [&](const DirEntry& e) {
        if (e.kind != Kind::Folder || !usable(e, prefix))
            return;
        const QString sub = prefix + e.name;
        if (is_defer_name(e.name))
            out.append(sub);
        walk_deferred(sub, out);
    });
}

} // namespace

QStringList scan_input_folder(const QString& dir, bool recursive) {
    QStringList out;
    if (is_marker_name(own_name(dir)))
        return out;
    std::error_code ec;
    static_cast<void>(std::filesystem::status(to_fs_path(dir), ec));
    if (ec) {
        if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory || recursive)
            return out;
        throw_fs(ec, dir);
    }
    if (recursive) {
        walk_clips(dir, out);
    } else {
        const QString prefix = entry_prefix(dir);
        ec = platform::list_folder(dir, [&](const DirEntry& e) {
            if (is_clip(e) && usable(e, prefix))
                out.append(prefix + e.name);
        });
        if (ec)
            throw_fs(ec, dir);
    }
    sort_path_order(out);
    return out;
}

QStringList find_deferred_folders(const QString& input_dir, bool recursive) {
    check_path_text(input_dir);
    QStringList out;
    if (recursive) {
        walk_deferred(input_dir, out);
        // Path order puts a folder before everything inside it, so outer deferred folders
        // come before the ones nested in them.
        sort_path_order(out);
    } else {
        // Looked up, not listed: a file system that ignores letter case finds the marker
        // folder in any case, as it would for the user.
        const QString candidate = join_path(input_dir, DEFER_DIR_NAME);
        std::error_code ec;
        if (platform::kind_of(candidate, ec) == Kind::Folder)
            out.append(candidate);
    }
    return out;
}

QStringList deferred_files(const QString& deferred_dir) {
    check_path_text(deferred_dir);
    QStringList out;
    const QString prefix = entry_prefix(deferred_dir);
    const std::error_code ec = platform::list_folder(deferred_dir, [&](const DirEntry& e) {
        if (is_file(e) && usable(e, prefix))
            out.append(prefix + e.name);
    });
    if (ec)
        throw_fs(ec, deferred_dir);
    sort_path_order(out);
    return out;
}
