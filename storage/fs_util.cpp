#include "storage/fs_util.h"

#include "storage/errors.h"

#include <QDir>
#include <QFile>
#include <system_error>

namespace fs = std::filesystem;

std::filesystem::path to_fs_path(const QString& path_text) {
    // The system ends a path at its first NUL, so such a text would name another file (a pasted
    // character name "a<NUL>b" would make the folder "a"): it names none.
    if (path_text.contains(QChar(0)))
        throw FsError(
            QString::fromLocal8Bit(std::make_error_code(std::errc::invalid_argument).message().c_str()) +
            QStringLiteral(": ") + QDir::toNativeSeparators(path_text));
#ifdef Q_OS_WIN
    return fs::path(path_text.toStdWString());
#else
    return fs::path(QFile::encodeName(path_text).toStdString());
#endif
}

QString from_fs_path(const std::filesystem::path& path) {
#ifdef Q_OS_WIN
    return QString::fromStdWString(path.native());
#else
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
#endif
}

QString native_path(const QString& path) { return QDir::toNativeSeparators(path); }

bool is_separator(QChar ch) {
#ifdef Q_OS_WIN
    return ch == u'\\' || ch == u'/';
#else
    return ch == u'/';
#endif
}

QString join_path(const QString& dir, const QString& name) {
    if (dir.isEmpty())
        return name;
    if (is_separator(dir.back()))
        return dir + name;
    return dir + QDir::separator() + name;
}

QString file_name_of(const QString& path) {
    qsizetype i = path.size();
    while (i > 0 && !is_separator(path.at(i - 1)))
        --i;
    return path.mid(i);
}

QString parent_of(const QString& path) {
    qsizetype i = path.size();
    while (i > 0 && !is_separator(path.at(i - 1)))
        --i;
    if (i == 0)
        return QString();
    // Keep the separator of a root ("/" or "C:\") but not a trailing one otherwise.
    qsizetype end = i - 1;
    if (end == 0 || (end == 2 && path.at(1) == u':'))
        return path.left(i);
    return path.left(end);
}

namespace {

[[noreturn]] void throw_fs(const std::error_code& ec, const QString& path) {
    throw FsError(QString::fromLocal8Bit(ec.message().c_str()) + QStringLiteral(": ") + native_path(path));
}

} // namespace

bool path_exists(const QString& path) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(to_fs_path(path), ec);
    if (ec) {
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
    if (!fs::is_directory(p, ec))
        throw_fs(std::make_error_code(std::errc::not_a_directory), path);
}

void make_dir(const QString& path) {
    std::error_code ec;
    const fs::path p = to_fs_path(path);
    fs::create_directory(p, ec);
    if (ec)
        throw_fs(ec, path);
    if (!fs::is_directory(p, ec))
        throw_fs(std::make_error_code(std::errc::not_a_directory), path);
}
