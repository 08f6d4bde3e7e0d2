#include "engine/move_file.h"

#include <filesystem>
#include <system_error>

#include "storage/fs_util.h"

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>
#endif

namespace {

MoveResult moved() {
    return {true, std::nullopt};
}
MoveResult failed(const QString& text) {
    return {false, text};
}

#ifdef Q_OS_WIN

QString last_error_text(DWORD code) {
    wchar_t* buf = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    QString text = n ? QString::fromWCharArray(buf, int(n)).trimmed() : QStringLiteral("error %1").arg(code);
    LocalFree(buf);
    return text;
}

MoveResult move_native(const QString& src, const QString& dst) {
    const std::wstring s = to_fs_path(src).native();
    const std::wstring d = to_fs_path(dst).native();
    // Without MOVEFILE_REPLACE_EXISTING an existing target makes the move fail.
    if (MoveFileExW(s.c_str(), d.c_str(), 0))
        return moved();
    DWORD code = GetLastError();
    if (code != ERROR_NOT_SAME_DEVICE)
        return failed(last_error_text(code));
    // Across volumes: copy (fail if the target exists; content, attributes and times), then
    // delete the source, and take the copy back when that fails so the clip exists once.
    if (!CopyFileW(s.c_str(), d.c_str(), TRUE))
        return failed(last_error_text(GetLastError()));
    if (DeleteFileW(s.c_str()))
        return moved();
    code = GetLastError();
    DeleteFileW(d.c_str());
    return failed(last_error_text(code));
}

#else

QString errno_text(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

int rename_noreplace(const char* src, const char* dst) {
    return int(syscall(SYS_renameat2, AT_FDCWD, src, AT_FDCWD, dst, 1u /* RENAME_NOREPLACE */));
}

bool write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Copies the open source into the open, freshly created target and gives it the source's
// permission bits and times. Returns 0 or the errno of the first failure.
int copy_content(int in, int out, const struct stat& st) {
    std::vector<char> buf(1 << 18);
    for (;;) {
        const ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            break;
        if (!write_all(out, buf.data(), size_t(n)))
            return errno;
    }
    if (::fchmod(out, st.st_mode & 07777) != 0)
        return errno;
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(out, times) != 0)
        return errno;
    if (::fsync(out) != 0)
        return errno;
    return 0;
}

// Makes the new directory entry durable before the source goes; a file system that cannot
// sync a folder is not a reason to fail the move.
void sync_parent(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash ? slash : 1);
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The source goes only after the target is complete; when it cannot go, the target is taken
// back, so that whatever fails the clip exists exactly once, at its source.
MoveResult finish_by_unlinking_source(const char* src, const std::string& dst) {
    sync_parent(dst);
    if (::unlink(src) == 0)
        return moved();
    const int err = errno;
    ::unlink(dst.c_str());
    return failed(errno_text(err));
}

MoveResult copy_across_volumes(const char* src, const std::string& dst) {
    struct stat lst;
    if (::lstat(src, &lst) != 0)
        return failed(errno_text(errno));
    if (S_ISLNK(lst.st_mode)) {
        // A rename moves a link itself, not what it points to; do the same across volumes.
        std::vector<char> target(size_t(lst.st_size > 0 ? lst.st_size : PATH_MAX) + 1);
        const ssize_t n = ::readlink(src, target.data(), target.size());
        if (n < 0)
            return failed(errno_text(errno));
        if (size_t(n) >= target.size())
            return failed(errno_text(ENAMETOOLONG));
        target[size_t(n)] = '\0';
        if (::symlink(target.data(), dst.c_str()) != 0)
            return failed(errno_text(errno));
        return finish_by_unlinking_source(src, dst);
    }
    // Only regular files are copied (opening a pipe, say, could block for good).
    if (!S_ISREG(lst.st_mode))
        return failed(errno_text(S_ISDIR(lst.st_mode) ? EISDIR : EINVAL));
    const int in = ::open(src, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return failed(errno_text(errno));
    struct stat st;
    if (::fstat(in, &st) != 0) {
        const int err = errno;
        ::close(in);
        return failed(errno_text(err));
    }
    // O_EXCL: an existing target, a dangling link included, fails the attempt untouched.
    const int out = ::open(dst.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC, 0600);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        return failed(errno_text(err));
    }
    int err = copy_content(in, out, st);
    ::close(in);
    if (::close(out) != 0 && err == 0)
        err = errno;
    if (err != 0) {
        ::unlink(dst.c_str());
        return failed(errno_text(err));
    }
    return finish_by_unlinking_source(src, dst);
}

MoveResult move_native(const QString& src_text, const QString& dst_text) {
    const std::string src = to_fs_path(src_text).native();
    const std::string dst = to_fs_path(dst_text).native();
    if (rename_noreplace(src.c_str(), dst.c_str()) == 0)
        return moved();
    const int err = errno;
    if (err == EXDEV)
        return copy_across_volumes(src.c_str(), dst);
    if (err != EINVAL && err != ENOSYS)
        return failed(errno_text(err));
    // The file system cannot rename without replacing: a hard link never replaces either.
    // A plain rename would, so it is never used.
    if (::link(src.c_str(), dst.c_str()) != 0) {
        const int link_err = errno;
        if (link_err == EXDEV)
            return copy_across_volumes(src.c_str(), dst);
        return failed(errno_text(link_err));
    }
    if (::unlink(src.c_str()) == 0)
        return moved();
    const int unlink_err = errno;
    ::unlink(dst.c_str());
    return failed(errno_text(unlink_err));
}

#endif

} // namespace

MoveResult move_file_no_replace(const QString& src, const QString& dst) {
    // Only files are ever moved: a folder named by a history row that another program wrote
    // must not be carried off by an undo.
    std::error_code ec;
    if (std::filesystem::is_directory(std::filesystem::symlink_status(to_fs_path(src), ec))) {
        const std::error_code is_dir = std::make_error_code(std::errc::is_a_directory);
        return MoveResult{false, QString::fromLocal8Bit(is_dir.message().c_str())};
    }
    return move_native(src, dst);
}
