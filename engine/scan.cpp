#include "engine/scan.h"

#include "engine/clip.h"
#include "engine/path_order.h"
#include "storage/constants.h"
#include "storage/errors.h"
#include "storage/fs_util.h"

#include <QFile>
#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#ifndef Q_OS_WIN
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace {

[[noreturn]] void throw_listing(const std::error_code& ec, const QString& path) {
    throw FsError(QString::fromLocal8Bit(ec.message().c_str()) + QStringLiteral(": ") + native_path(path));
}

QString entry_name(const fs::directory_entry& e) {
    return from_fs_path(e.path().filename());
}

// The last component of a folder's path text, ignoring a trailing separator.
QString own_name(const QString& dir) {
    qsizetype end = dir.size();
    while (end > 1 && is_separator(dir.at(end - 1)))
        --end;
    return file_name_of(dir.left(end));
}

bool is_defer_name(const QString& name) {
    return name.size() == DEFER_DIR_NAME.size() && name.compare(DEFER_DIR_NAME, Qt::CaseInsensitive) == 0;
}

// What a folder listing says about an entry, links not followed.
enum class Kind { Regular, Folder, Link, Other };

#ifdef Q_OS_WIN
using NativePath = fs::path;
#else
using NativePath = std::string; // the path as the file system's bytes
#endif

struct Entry {
    QString name;
    Kind kind = Kind::Other;
    bool link_to_regular = false; // for a link: whether it leads to a regular file
    NativePath path;              // for a folder: its own path, to enter it
};

#ifndef Q_OS_WIN
// A name as from_fs_path gives it; ASCII, the common case, converts without the codec.
QString decode_name(const char* raw) {
    size_t n = 0;
    bool ascii = true;
    for (; raw[n] != '\0'; ++n)
        ascii = ascii && static_cast<unsigned char>(raw[n]) < 0x80;
    return ascii ? QString::fromLatin1(raw, qsizetype(n)) : QFile::decodeName(raw);
}
#endif

// Lists the direct entries of a folder, the entry type taken from the listing where the
// platform provides it: only links (and entries of unknown type) cost a look-up of their own.
// Failing to open or to read the folder sets `ec` and ends the listing.
template <class Each> void list_folder(const NativePath& dir, std::error_code& ec, Each&& each) {
#ifdef Q_OS_WIN
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& e = *it;
        std::error_code tec;
        Entry entry;
        entry.name = from_fs_path(e.path().filename());
        if (e.is_symlink(tec)) {
            entry.kind = Kind::Link;
            entry.link_to_regular = e.is_regular_file(tec);
        } else if (e.is_directory(tec)) {
            entry.kind = Kind::Folder;
            entry.path = e.path();
        } else if (e.is_regular_file(tec)) {
            entry.kind = Kind::Regular;
        }
        each(entry);
    }
#else
    // The standard library's iterator builds a path object per entry, which costs more than
    // the listing itself in a folder of clips.
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
        ec = std::error_code(errno, std::system_category());
        return;
    }
    const int fd = ::dirfd(d);
    Entry entry;
    for (;;) {
        errno = 0;
        const dirent* de = ::readdir(d);
        if (!de) {
            if (errno != 0)
                ec = std::error_code(errno, std::system_category());
            break;
        }
        const char* raw = de->d_name;
        if (raw[0] == '.' && (raw[1] == '\0' || (raw[1] == '.' && raw[2] == '\0')))
            continue;
        unsigned char type = de->d_type;
        struct stat st {};
        if (type == DT_UNKNOWN && ::fstatat(fd, raw, &st, AT_SYMLINK_NOFOLLOW) == 0)
            type = S_ISLNK(st.st_mode)   ? DT_LNK
                   : S_ISDIR(st.st_mode) ? DT_DIR
                   : S_ISREG(st.st_mode) ? DT_REG
                                         : 0;
        entry.name = decode_name(raw);
        entry.link_to_regular = false;
        entry.path.clear();
        switch (type) {
        case DT_REG:
            entry.kind = Kind::Regular;
            break;
        case DT_DIR:
            entry.kind = Kind::Folder;
            entry.path = dir;
            entry.path += '/';
            entry.path += raw;
            break;
        case DT_LNK:
            entry.kind = Kind::Link;
            entry.link_to_regular = ::fstatat(fd, raw, &st, 0) == 0 && S_ISREG(st.st_mode);
            break;
        default:
            entry.kind = Kind::Other;
        }
        each(static_cast<const Entry&>(entry));
    }
    ::closedir(d);
#endif
}

NativePath native_of(const QString& dir) {
#ifdef Q_OS_WIN
    return to_fs_path(dir);
#else
    return to_fs_path(dir).native();
#endif
}

// The path text of an entry of a folder: the folder's text and one separator, made once per
// folder, then the name.
QString entry_prefix(const QString& dir_text) {
    return join_path(dir_text, QString());
}

bool is_clip(const Entry& e) {
    return (e.kind == Kind::Regular || (e.kind == Kind::Link && e.link_to_regular)) &&
           has_audio_extension(e.name);
}

// Links to folders are never entered, so a link cycle cannot trap the walk.
void walk_clips(const QString& dir_text, const NativePath& dir, QStringList& out) {
    const QString prefix = entry_prefix(dir_text);
    std::error_code ec;
    list_folder(dir, ec, [&](const Entry& e) {
        if (e.kind == Kind::Folder) {
            if (!is_marker_name(e.name))
                walk_clips(prefix + e.name, e.path, out);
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
        throw_listing(ec, dir);
    }
    const NativePath native = native_of(dir);
    if (recursive) {
        walk_clips(dir, native, out);
    } else {
        const QString prefix = entry_prefix(dir);
        list_folder(native, ec, [&](const Entry& e) {
            if (is_clip(e))
                out.append(prefix + e.name);
        });
        if (ec)
            throw_listing(ec, dir);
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
        throw_listing(ec, deferred_dir);
    sort_path_order(out);
    return out;
}
