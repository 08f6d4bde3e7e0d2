#include "support/fs_conditions.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

QString os_text(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

bool private_mounts() {
    static const bool yes = ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 &&
                            ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return yes;
}

bool make_raw_entry(const QByteArray& path, bool folder) {
    if (folder)
        return ::mkdir(path.constData(), 0755) == 0;
    const int fd = ::open(path.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, "clip", 4) == 4;
    return ::close(fd) == 0 && written;
}

bool raw_exists(const QByteArray& path) {
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

bool permission_bits_bind() {
    return ::geteuid() != 0;
}

bool case_sensitive_names() {
    return true;
}

bool folder_name_allowed(const QString&) {
    return true;
}

bool name_fits(const QString& name) {
    return name.toUtf8().size() <= 255;
}

bool name_limit_shown(const QString&) {
    return true;
}

bool folder_links_followed() {
    return true;
}

bool loops_and_long_names_refused() {
    return true;
}

bool make_link(const QString& target, const QString& link) {
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
}

Mount::Mount(const QString& dir, const char* source, const char* type, unsigned long flags, const char* data)
    : dir_(QFile::encodeName(dir)) {
    ok_ = ::mount(source, dir_.constData(), type, flags, data) == 0;
    if (!ok_)
        error_ = os_text(errno);
}

Mount::~Mount() {
    if (ok_ && ::umount(dir_.constData()) != 0)
        ::umount2(dir_.constData(), MNT_DETACH);
}

std::unique_ptr<Mount> Mount::read_only(const QString& dir) {
    const QByteArray path = QFile::encodeName(dir);
    auto m = std::make_unique<Mount>(dir, path.constData(), nullptr, MS_BIND, nullptr);
    if (!m->ok() ||
        ::mount(nullptr, path.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        return nullptr;
    return m;
}

Immutable::Immutable(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    handle_ = fd;
    if (fd < 0 || ::ioctl(fd, FS_IOC_GETFLAGS, &flags_) != 0)
        return;
    int set = flags_ | FS_IMMUTABLE_FL;
    ok_ = ::ioctl(fd, FS_IOC_SETFLAGS, &set) == 0;
}

// Cleared again with the object: the temporary home could not be removed otherwise.
Immutable::~Immutable() {
    if (ok_)
        ::ioctl(int(handle_), FS_IOC_SETFLAGS, &flags_);
    if (handle_ >= 0)
        ::close(int(handle_));
}
