/*
 * Creates file-system conditions on Linux through direct system calls: mounts, inode flags, a
 * system-call filter, permission bits and capabilities. The classes set their condition up in the
 * constructor and undo it in the destructor, so the condition lasts as long as the object. Failure
 * is reported through return values, ok() or error text and not thrown, which lets a test skip.
 * Many of the conditions need root, and mounts stay hidden from the rest of the system only after
 * private_mounts() has returned true.
 */
#include "support/fs_conditions.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/fs.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

QString os_text(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

bool private_mounts() {
    // The order matters: the process first gets a mount namespace of its own, then marks the whole
    // tree private. Without the second step, mounts under a shared parent would still propagate to
    // the original namespace. The static keeps the answer, so the namespace is split off once.
    static const bool yes = ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 &&
                            ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return yes;
}

bool make_raw_entry(const QByteArray& path, bool folder) {
    if (folder)
        return ::mkdir(path.constData(), 0755) == 0;
    // O_EXCL makes an existing entry a failure instead of writing into it.
    const int fd = ::open(path.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, "clip", 4) == 4;
    // close comes first in the condition so that the descriptor is released even after a failed
    // write.
    return ::close(fd) == 0 && written;
}

bool raw_exists(const QByteArray& path) {
    struct stat st;
    // lstat looks at the entry itself, so a link whose target is missing still exists.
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
    // Counts encoded bytes, not characters: 128 times "é" is 256 bytes and does not fit.
    return name.toUtf8().size() <= 255;
}

bool name_limit_shown(const QString&) {
    return true;
}

bool loops_and_long_names_refused() {
    return true;
}

// The target is stored as given and need not exist, so dangling links and loops can be made.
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
    // Only a mount made here is taken away. If it is still busy, the lazy detach removes it from
    // the tree at once and lets the kernel finish when the last user is gone.
    if (ok_ && ::umount(dir_.constData()) != 0)
        ::umount2(dir_.constData(), MNT_DETACH);
}

std::unique_ptr<Mount> Mount::read_only(const QString& dir) {
    const QByteArray path = QFile::encodeName(dir);
    // Two steps, because a bind mount ignores the read-only flag when it is first made; the
    // remount applies it. If the remount fails, returning destroys `m`, which takes the bind away
    // again.
    auto m = std::make_unique<Mount>(dir, path.constData(), nullptr, MS_BIND, nullptr);
    if (!m->ok() ||
        ::mount(nullptr, path.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        return nullptr;
    return m;
}

Immutable::Immutable(const QString& path) {
    // O_NONBLOCK keeps the open from waiting should the path be a FIFO. The descriptor is stored
    // even if a later step fails, so the destructor can close it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    handle_ = fd;
    if (fd < 0 || ::ioctl(fd, FS_IOC_GETFLAGS, &flags_) != 0)
        return;
    // The changed flags go into a copy; flags_ keeps the original set for the destructor to
    // restore.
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

QString os_text_no_folder() {
    return os_text(ENOENT);
}

// EPERM is what Linux answers to a delete or rename of an immutable file.
QString os_text_immutable() {
    return os_text(EPERM);
}

// A seccomp filter cannot be removed once installed, hence the separate thread, which takes it
// along when it ends. The join means `f` has finished, and `installed` is settled, before the
// function returns. An exception must not leave `f`, since that would terminate the process.
QString refusing_renames(int link_err, const std::function<void()>& f) {
    bool installed = false;
    std::thread thread([&] {
        // The program starts by loading the system call number, which the comparisons below test.
        std::vector<sock_filter> prog{BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
        auto refuse = [&prog](long nr, int err) {
            // On a match the jump goes 0 instructions ahead, to the return with the error;
            // otherwise it skips 1, to the next test. With link_err set the program has 1 + 3 * 2
            // + 1 = 8 instructions, without it 4.
            prog.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __u32(nr), 0, 1));
            prog.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (__u32(err) & SECCOMP_RET_DATA)));
        };
        // EINVAL is the kernel's answer when a file system does not support a rename flag. The
        // filter looks at the number alone, so renameat2 fails whatever its flags are.
        refuse(SYS_renameat2, EINVAL);
        if (link_err != 0) {
            refuse(SYS_linkat, link_err);
            refuse(SYS_link, link_err);
        }
        prog.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
        // The structure points into the vector, so nothing may be appended after this.
        const sock_fprog program{static_cast<unsigned short>(prog.size()), prog.data()};
        // A process without CAP_SYS_ADMIN may install a filter only after giving up new
        // privileges, so that call comes first.
        installed = ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
                    ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
        if (installed)
            f();
    });
    thread.join();
    return installed ? QString() : QStringLiteral("the system does not let a thread filter its own calls");
}

// Follows links, so a link reports the volume of its target.
quint64 volume_id(const QString& path) {
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? quint64(st.st_dev) : 0;
}

OtherVolumes::OtherVolumes(const QString& src_dir, const QString& dst_dir, int target_kib) {
    if (::geteuid() != 0) {
        error_ = QStringLiteral("mounting two small volumes needs root");
        return;
    }
    // Only two sizes exist: 100 gives 256 KiB, 257 gives 8 MiB.
    const QByteArray size = QByteArrayLiteral("size=") + (target_kib <= 256 ? "256k" : "8m");
    src_mount_ = std::make_unique<Mount>(src_dir, "tmpfs", "tmpfs", 0, "size=8m");
    dst_mount_ = std::make_unique<Mount>(dst_dir, "tmpfs", "tmpfs", 0, size.constData());
    // If just one mount worked, its object still takes it away later, and its empty error text
    // adds nothing to the message.
    if (!src_mount_->ok() || !dst_mount_->ok()) {
        error_ = QStringLiteral("cannot mount tmpfs: ") + src_mount_->error() + dst_mount_->error();
        return;
    }
    // A folder inside, so that the source is not the mount's root.
    src_ = src_dir + QStringLiteral("/in");
    dst_ = dst_dir;
    if (!QDir().mkpath(src_))
        error_ = QStringLiteral("cannot make a folder on the mounted volume");
}

// The Mount members do the unmounting as they are destroyed.
OtherVolumes::~OtherVolumes() = default;

namespace {
const struct timespec STAMP_MTIME = {981173106, 123456789}; // 2001-02-03, with nanoseconds
// Differs from the 0644 a new file commonly gets, so a move that drops the mode shows up.
const mode_t STAMP_MODE = 0640;
} // namespace

bool stamp_file(const QString& path) {
    const QByteArray p = QFile::encodeName(path);
    const struct timespec times[2] = {STAMP_MTIME, STAMP_MTIME};
    return ::chmod(p.constData(), STAMP_MODE) == 0 && ::utimensat(AT_FDCWD, p.constData(), times, 0) == 0;
}

QString stamp_missing(const QString& path) {
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return os_text(errno);
    QStringList missing;
    // The mask removes the file type bits. A file left at 0644 is reported as "mode 644", and one
    // whose nanoseconds were lost as "mtime 981173106.0".
    if ((st.st_mode & 07777) != STAMP_MODE)
        missing << QStringLiteral("mode %1").arg(st.st_mode & 07777, 0, 8);
    if (st.st_mtim.tv_sec != STAMP_MTIME.tv_sec || st.st_mtim.tv_nsec != STAMP_MTIME.tv_nsec)
        missing << QStringLiteral("mtime %1.%2").arg(st.st_mtim.tv_sec).arg(st.st_mtim.tv_nsec);
    return missing.join(QStringLiteral(", "));
}

bool make_read_only(const QString& path) {
    return ::chmod(QFile::encodeName(path).constData(), 0444) == 0;
}

bool read_only_undeletable() {
    return false;
}

// Takes the permission bits away, drops root's overriding capabilities if needed, then tries to
// open the folder; that attempt decides blocked(). Capabilities belong to a thread, so the object
// must be destroyed on the thread that made it.
ReadBlocked::ReadBlocked(const QString& dir) : path_(QFile::encodeName(dir)) {
    // Version 3 of the interface passes two structures of three 32-bit words, the six words of
    // saved_.
    static_assert(sizeof saved_ == 2 * sizeof(__user_cap_data_struct));
    ::chmod(path_.constData(), 0);
    __user_cap_header_struct hdr{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved[2] = {};
    if (::geteuid() == 0 && ::syscall(SYS_capget, &hdr, saved) == 0) {
        std::memcpy(saved_, saved, sizeof saved_);
        __user_cap_data_struct lowered[2] = {saved[0], saved[1]};
        // Only the effective set is lowered. The permitted set stays, which is what allows the
        // destructor to raise the capabilities again.
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        dropped_ = ::syscall(SYS_capset, &hdr, lowered) == 0;
    }
    DIR* d = ::opendir(path_.constData());
    if (d) {
        ::closedir(d);
        error_ = QStringLiteral(
            "this process can still read a folder with no permission bits and cannot give that up");
    }
}

// Restores the saved capabilities only if they were dropped, and leaves the folder at 0755
// whatever its mode was before, so that it can be entered and cleaned up.
ReadBlocked::~ReadBlocked() {
    if (dropped_) {
        __user_cap_header_struct hdr{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct saved[2];
        std::memcpy(saved, saved_, sizeof saved_);
        ::syscall(SYS_capset, &hdr, saved);
    }
    ::chmod(path_.constData(), 0755);
}

QString links_refused() {
    return QString();
}
