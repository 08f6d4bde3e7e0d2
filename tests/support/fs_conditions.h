#pragma once

// File-system conditions that need root on Linux: a mount for the length of a test, and the
// immutable attribute. Header only, so the support library itself stays free of them.

#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <memory>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

// The platform's message for an error number, as the program shows it.
inline QString os_text(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

// A mount that lives as long as the object, taken away again whatever happens to the test.
class Mount {
public:
    Mount(const QString& dir, const char* source, const char* type, unsigned long flags, const char* data)
        : dir_(QFile::encodeName(dir)) {
        ok_ = ::mount(source, dir_.constData(), type, flags, data) == 0;
        if (!ok_)
            error_ = os_text(errno);
    }
    ~Mount() {
        if (ok_ && ::umount(dir_.constData()) != 0)
            ::umount2(dir_.constData(), MNT_DETACH);
    }
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;

    bool ok() const { return ok_; }
    QString error() const { return error_; }

    // A folder bound onto itself and made read-only; nothing when either step is refused.
    static std::unique_ptr<Mount> read_only(const QString& dir) {
        const QByteArray path = QFile::encodeName(dir);
        auto m = std::make_unique<Mount>(dir, path.constData(), nullptr, MS_BIND, nullptr);
        if (!m->ok() ||
            ::mount(nullptr, path.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            return nullptr;
        return m;
    }

private:
    QByteArray dir_;
    bool ok_ = false;
    QString error_;
};

// The immutable attribute on a file or folder, cleared again with the object (the temporary
// home could not be removed otherwise).
class Immutable {
public:
    explicit Immutable(const QString& path) {
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0 || ::ioctl(fd_, FS_IOC_GETFLAGS, &flags_) != 0)
            return;
        int set = flags_ | FS_IMMUTABLE_FL;
        ok_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &set) == 0;
    }
    ~Immutable() {
        if (ok_)
            ::ioctl(fd_, FS_IOC_SETFLAGS, &flags_);
        if (fd_ >= 0)
            ::close(fd_);
    }
    Immutable(const Immutable&) = delete;
    Immutable& operator=(const Immutable&) = delete;

    bool ok() const { return ok_; }

private:
    int fd_ = -1;
    int flags_ = 0;
    bool ok_ = false;
};
