/*
 * Turns path texts into file system calls and their failures into FsError, which carries the
 * system's message and the path. Texts are checked for a NUL before a system call sees them,
 * directly or through to_fs_path. The standard library is called with an error_code, so its
 * failures reach throw_fs instead of leaving as another exception type.
 */
#include "storage/fs_util.h"

#include "platform/native_fs.h"
#include "platform/native_path.h"
#include "storage/errors.h"

#include <QDir>

namespace fs = std::filesystem;

void check_path_text(const QString& path_text) {
    if (path_text.contains(QChar(0)))
        throw FsError(platform::error_message(std::make_error_code(std::errc::invalid_argument)) +
                      QStringLiteral(": ") + QDir::toNativeSeparators(path_text));
}

std::filesystem::path to_fs_path(const QString& path_text) {
    check_path_text(path_text);
    return platform::fs_path(path_text);
}

void throw_fs(const std::error_code& ec, const QString& path) {
    throw FsError(platform::error_message(ec) + QStringLiteral(": ") + native_path(path));
}

QString native_path(const QString& path) {
    return QDir::toNativeSeparators(path);
}

QString join_path(const QString& dir, const QString& name) {
    if (dir.isEmpty())
        return name;
    if (platform::is_separator(dir.back()))
        return dir + name;
    return dir + QDir::separator() + name;
}

QString file_name_of(const QString& path) {
    qsizetype i = path.size();
    while (i > 0 && !platform::is_separator(path.at(i - 1)))
        --i;
    return path.mid(i);
}

QString parent_of(const QString& path) {
    qsizetype i = path.size();
    while (i > 0 && !platform::is_separator(path.at(i - 1)))
        --i;
    if (i == 0)
        return QString();
    // Keep the separator of a root ("/" or "C:\") but not a trailing one otherwise.
    qsizetype end = i - 1;
    // "C:\a.txt" has i = 3 and end = 2, so the separator stays: "C:" alone would mean the drive's
    // current folder. "C:\dir\a.txt" has end = 6 and gives "C:\dir".
    if (end == 0 || (end == 2 && path.at(1) == u':'))
        return path.left(i);
    return path.left(end);
}

bool path_exists(const QString& path) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(to_fs_path(path), ec);
    if (ec) {
        // An absent entry may arrive as an error code or as a status that exists() denies; both
        // read as false.
        if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory)
            return false;
        throw_fs(ec, path);
    }
    return fs::exists(st);
}

void make_dirs(const QString& path) {
    std::error_code ec;
    const fs::path p = to_fs_path(path);
    fs::create_directories(p, ec);
    if (ec)
        throw_fs(ec, path);
    // Creation may report no error when something already stands at the path. This test follows
    // links, so a link to a folder passes and a file is refused.
    if (!fs::is_directory(p, ec))
        throw_fs(platform::not_a_folder(), path);
}

void make_dir(const QString& path) {
    std::error_code ec;
    const fs::path p = to_fs_path(path);
    fs::create_directory(p, ec);
    if (ec)
        throw_fs(ec, path);
    if (!fs::is_directory(p, ec))
        throw_fs(platform::not_a_folder(), path);
}

QStringList folder_names(const QString& dir) {
    QStringList names;
    std::error_code ec;
    // A failed open or increment also ends the loop, so ec is tested afterwards to tell a broken
    // listing from a finished one. An entry's own type_ec only skips that entry.
    for (fs::directory_iterator it(to_fs_path(dir), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (it->is_directory(type_ec))
            names.append(platform::path_text(it->path().filename()));
    }
    if (ec)
        throw_fs(ec, dir);
    return names;
}

void rename_no_replace(const QString& from, const QString& to) {
    check_path_text(from);
    check_path_text(to);
    if (const std::error_code ec = platform::rename_no_replace(from, to))
        throw_fs(ec, from);
}

void remove_tree(const QString& dir) {
    check_path_text(dir);
    QString failed;
    // The message names the item that stopped the removal, which may lie deep inside `dir`.
    if (const std::error_code ec = platform::remove_tree(dir, failed))
        throw_fs(ec, failed);
}
