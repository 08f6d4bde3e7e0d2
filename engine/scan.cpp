#include "engine/scan.h"

#include "engine/clip.h"
#include "engine/path_order.h"
#include "platform/native_fs.h"
#include "platform/native_path.h"
#include "storage/constants.h"
#include "storage/errors.h"
#include "storage/fs_util.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

QString entry_name(const fs::directory_entry& e) {
    return platform::path_text(e.path().filename());
}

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

using platform::DirEntry;
using platform::Kind;

// The path text of an entry of a folder: the folder's text and one separator, made once per
// folder, then the name.
QString entry_prefix(const QString& dir_text) {
    return join_path(dir_text, QString());
}

bool is_clip(const DirEntry& e) {
    return (e.kind == Kind::Regular || (e.kind == Kind::Link && e.link_to_regular)) &&
           has_audio_extension(e.name);
}

// Links to folders are never entered, so a link cycle cannot trap the walk.
void walk_clips(const QString& dir, QStringList& out) {
    const QString prefix = entry_prefix(dir);
    platform::list_folder(dir, [&](const DirEntry& e) {
        if (e.kind == Kind::Folder) {
            if (!is_marker_name(e.name))
                walk_clips(prefix + e.name, out);
        } else if (is_clip(e)) {
            out.append(prefix + e.name);
        }
    });
}

void walk_deferred(const QString& dir_text, const fs::path& dir, QStringList& out) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& e = *it;
        const QString name = entry_name(e);
        std::error_code tec;
        // A link is never a deferred folder, even when it leads to one: emptying it would pull
        // files from elsewhere into the input folder (or, for a link to the input folder itself,
        // rename its files again at every refill).
        if (e.is_symlink(tec))
            continue;
        if (e.is_directory(tec)) {
            const QString sub = join_path(dir_text, name);
            if (is_defer_name(name))
                out.append(sub);
            walk_deferred(sub, e.path(), out);
        }
    }
}

} // namespace

QStringList scan_input_folder(const QString& dir, bool recursive) {
    QStringList out;
    if (is_marker_name(own_name(dir)))
        return out;
    const fs::path root = to_fs_path(dir);
    std::error_code ec;
    static_cast<void>(fs::status(root, ec));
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
            if (is_clip(e))
                out.append(prefix + e.name);
        });
        if (ec)
            throw_fs(ec, dir);
    }
    sort_path_order(out);
    return out;
}

QStringList find_deferred_folders(const QString& input_dir, bool recursive) {
    QStringList out;
    if (recursive) {
        walk_deferred(input_dir, to_fs_path(input_dir), out);
        // Path order puts a folder before everything inside it, so outer deferred folders
        // come before the ones nested in them.
        sort_path_order(out);
    } else {
        const QString candidate = join_path(input_dir, DEFER_DIR_NAME);
        std::error_code ec;
        if (fs::is_directory(fs::symlink_status(to_fs_path(candidate), ec)))
            out.append(candidate);
    }
    return out;
}

QStringList deferred_files(const QString& deferred_dir) {
    QStringList out;
    std::error_code ec;
    fs::directory_iterator it(to_fs_path(deferred_dir), ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& e = *it;
        std::error_code tec;
        if (e.is_regular_file(tec))
            out.append(join_path(deferred_dir, entry_name(e)));
    }
    if (ec)
        throw_fs(ec, deferred_dir);
    sort_path_order(out);
    return out;
}
