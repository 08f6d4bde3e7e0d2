// The POSIX half of the platform room (Linux: the no-replace rename is Linux's renameat2).

#include "platform/native_fs.h"
#include "platform/native_path.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace platform {

bool is_separator(QChar ch) {
    return ch == u'/';
}

bool same_entry_name(const QString& a, const QString& b) {
    return a == b;
}

fs::path fs_path(const QString& path_text) {
    return fs::path(QFile::encodeName(path_text).toStdString());
}

QString path_text(const fs::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

QString error_message(const std::error_code& ec) {
    return QString::fromLocal8Bit(ec.message().c_str());
}

std::error_code not_a_folder() {
    return std::make_error_code(std::errc::not_a_directory);
}

std::error_code is_a_folder() {
    return std::make_error_code(std::errc::is_a_directory);
}

} // namespace platform

namespace {

using platform::DirEntry;
using platform::Kind;

std::error_code os_error(int err) {
    return std::error_code(err, std::system_category());
}

std::error_code last_error() {
    return os_error(errno);
}

// The bytes the system takes for a path text; false for a text holding a NUL, which the system
// would end there (and so name another file).
bool encode(const QString& text, QByteArray& out) {
    if (text.contains(QChar(0)))
        return false;
    out = QFile::encodeName(text);
    return true;
}

const std::error_code INVALID_PATH = std::make_error_code(std::errc::invalid_argument);

int rename_noreplace(const char* src, const char* dst) {
    return int(syscall(SYS_renameat2, AT_FDCWD, src, AT_FDCWD, dst, 1u /* RENAME_NOREPLACE */));
}

// How a file system that cannot rename without replacing refuses the flag.
bool flag_unsupported(int err) {
    return err == EINVAL || err == ENOSYS || err == ENOTSUP || err == EOPNOTSUPP;
}

// How a link is refused where only a copy can do: across volumes, or a file system (some FUSE
// and network mounts) that has no hard links.
bool link_unsupported(int err) {
    return err == EXDEV || err == EPERM || err == ENOTSUP || err == EOPNOTSUPP || err == ENOSYS ||
           err == EMLINK;
}

Kind kind_of_mode(mode_t mode) {
    return S_ISLNK(mode)   ? Kind::Link
           : S_ISDIR(mode) ? Kind::Folder
           : S_ISREG(mode) ? Kind::Regular
                           : Kind::Other;
}

// A printable form of a name that is not UTF-8: its valid sequences as they are, every other
// byte as \xNN.
QString printable(const char* raw, size_t n) {
    QString out;
    for (size_t i = 0; i < n;) {
        const unsigned char b = static_cast<unsigned char>(raw[i]);
        const size_t len = b < 0x80                 ? 1
                           : b >= 0xC2 && b <= 0xDF ? 2
                           : b >= 0xE0 && b <= 0xEF ? 3
                           : b >= 0xF0 && b <= 0xF4 ? 4
                                                    : 0;
        if (len != 0 && i + len <= n) {
            const QByteArray seq(raw + i, qsizetype(len));
            const QString text = QString::fromUtf8(seq);
            if (text.toUtf8() == seq) {
                out += text;
                i += len;
                continue;
            }
        }
        out += QStringLiteral("\\x%1").arg(uint(b), 2, 16, QLatin1Char('0'));
        ++i;
    }
    return out;
}

// Sets the entry's name from its bytes; ASCII, the common case, converts without the codec.
void set_name(DirEntry& e, const char* raw) {
    size_t n = 0;
    bool ascii = true;
    for (; raw[n] != '\0'; ++n)
        ascii = ascii && static_cast<unsigned char>(raw[n]) < 0x80;
    if (ascii) {
        e.name = QString::fromLatin1(raw, qsizetype(n));
        e.exact = true;
        return;
    }
    e.name = QFile::decodeName(raw);
    e.exact = QFile::encodeName(e.name) == QByteArrayView(raw, qsizetype(n));
    if (!e.exact)
        e.name = printable(raw, n);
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
// back, so that whatever fails the file exists exactly once, at its source.
std::error_code finish_by_unlinking_source(const char* src, const std::string& dst) {
    sync_parent(dst);
    if (::unlink(src) == 0)
        return {};
    const int err = errno;
    ::unlink(dst.c_str());
    return os_error(err);
}

// The move where the system can only copy: the target made by exclusive creation, so that it
// never replaces anything either.
std::error_code copy_then_unlink(const char* src, const std::string& dst) {
    struct stat lst;
    if (::lstat(src, &lst) != 0)
        return last_error();
    if (S_ISLNK(lst.st_mode)) {
        // A rename moves a link itself, not what it points to; do the same here.
        std::vector<char> target(size_t(lst.st_size > 0 ? lst.st_size : PATH_MAX) + 1);
        const ssize_t n = ::readlink(src, target.data(), target.size());
        if (n < 0)
            return last_error();
        if (size_t(n) >= target.size())
            return os_error(ENAMETOOLONG);
        target[size_t(n)] = '\0';
        if (::symlink(target.data(), dst.c_str()) != 0)
            return last_error();
        return finish_by_unlinking_source(src, dst);
    }
    // Only regular files are copied (opening a pipe, say, could block for good).
    if (!S_ISREG(lst.st_mode))
        return os_error(S_ISDIR(lst.st_mode) ? EISDIR : EINVAL);
    const int in = ::open(src, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return last_error();
    struct stat st;
    if (::fstat(in, &st) != 0) {
        const int err = errno;
        ::close(in);
        return os_error(err);
    }
    // O_EXCL: an existing target, a dangling link included, fails the attempt untouched.
    const int out = ::open(dst.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC, 0600);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        return os_error(err);
    }
    int err = copy_content(in, out, st);
    ::close(in);
    if (::close(out) != 0 && err == 0)
        err = errno;
    if (err != 0) {
        ::unlink(dst.c_str());
        return os_error(err);
    }
    return finish_by_unlinking_source(src, dst);
}

std::error_code remove_entry(const fs::path& p, QString& failed) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(p, ec);
    if (!ec && fs::is_directory(st)) {
        std::vector<fs::path> children;
        for (fs::directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec))
            children.push_back(it->path());
        if (!ec) {
            for (const fs::path& child : children) {
                if (const std::error_code child_ec = remove_entry(child, failed))
                    return child_ec;
            }
        }
    }
    if (!ec)
        fs::remove(p, ec);
    if (ec)
        failed = platform::path_text(p);
    return ec;
}

} // namespace

namespace platform {

Kind kind_of(const QString& path, std::error_code& ec) {
    ec.clear();
    QByteArray p;
    if (!encode(path, p)) {
        ec = INVALID_PATH;
        return Kind::Other;
    }
    struct stat st;
    if (::lstat(p.constData(), &st) != 0) {
        ec = last_error();
        return Kind::Other;
    }
    return kind_of_mode(st.st_mode);
}

std::error_code list_folder(const QString& dir, const std::function<void(const DirEntry&)>& each) {
    QByteArray path;
    if (!encode(dir, path))
        return INVALID_PATH;
    // The standard library's iterator builds a path object per entry, which costs more than
    // the listing itself in a folder of clips.
    DIR* d = ::opendir(path.constData());
    if (!d)
        return last_error();
    const int fd = ::dirfd(d);
    std::error_code ec;
    DirEntry entry;
    for (;;) {
        errno = 0;
        const dirent* de = ::readdir(d);
        if (!de) {
            if (errno != 0)
                ec = last_error();
            break;
        }
        const char* raw = de->d_name;
        if (raw[0] == '.' && (raw[1] == '\0' || (raw[1] == '.' && raw[2] == '\0')))
            continue;
        struct stat st {};
        switch (de->d_type) {
        case DT_REG:
            entry.kind = Kind::Regular;
            break;
        case DT_DIR:
            entry.kind = Kind::Folder;
            break;
        case DT_LNK:
            entry.kind = Kind::Link;
            break;
        case DT_UNKNOWN:
            entry.kind =
                ::fstatat(fd, raw, &st, AT_SYMLINK_NOFOLLOW) == 0 ? kind_of_mode(st.st_mode) : Kind::Other;
            break;
        default:
            entry.kind = Kind::Other;
        }
        entry.link_to_regular =
            entry.kind == Kind::Link && ::fstatat(fd, raw, &st, 0) == 0 && S_ISREG(st.st_mode);
        set_name(entry, raw);
        each(entry);
    }
    ::closedir(d);
    return ec;
}

std::error_code move_no_replace(const QString& src_text, const QString& dst_text) {
    QByteArray src_bytes, dst_bytes;
    if (!encode(src_text, src_bytes) || !encode(dst_text, dst_bytes))
        return INVALID_PATH;
    const char* src = src_bytes.constData();
    const std::string dst = dst_bytes.toStdString();
    if (rename_noreplace(src, dst.c_str()) == 0)
        return {};
    const int err = errno;
    if (err == EXDEV)
        return copy_then_unlink(src, dst);
    if (!flag_unsupported(err))
        return os_error(err);
    // The file system cannot rename without replacing: a hard link never replaces either.
    // A plain rename would, so it is never used.
    if (::link(src, dst.c_str()) != 0) {
        const int link_err = errno;
        if (link_unsupported(link_err))
            return copy_then_unlink(src, dst);
        return os_error(link_err);
    }
    if (::unlink(src) == 0)
        return {};
    const int unlink_err = errno;
    ::unlink(dst.c_str());
    return os_error(unlink_err);
}

std::error_code rename_no_replace(const QString& from, const QString& to) {
    QByteArray src, dst;
    if (!encode(from, src) || !encode(to, dst))
        return INVALID_PATH;
    if (rename_noreplace(src.constData(), dst.constData()) == 0)
        return {};
    const int err = errno;
    if (!flag_unsupported(err))
        return os_error(err);
    // A file system without the flag: the caller's existence test has to do.
    if (::rename(src.constData(), dst.constData()) == 0)
        return {};
    return last_error();
}

std::error_code remove_tree(const QString& dir, QString& failed) {
    failed = dir;
    if (dir.contains(QChar(0)))
        return INVALID_PATH;
    const fs::path p = fs_path(dir);
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(p, ec);
    if (ec)
        return ec;
    if (!fs::is_directory(st))
        return not_a_folder();
    ec = remove_entry(p, failed);
    if (!ec)
        failed.clear();
    return ec;
}

QString home_folder() {
    return QDir::homePath();
}

} // namespace platform
