#pragma once

// File-system conditions a test sets up, and the platform's own texts for errors. Conditions that
// need a facility of one platform (mounts for the length of a test, the immutable attribute on
// Linux; a file held open without delete sharing on Windows) report ok() false elsewhere, with the
// reason in error(), so that the row skips with it. Implemented once per platform
// (fs_conditions_linux.cpp, fs_conditions_windows.cpp).

#include <QString>
#include <functional>
#include <memory>

// The platform's message for an error number, as the program shows it.
QString os_text(int err);

// Whether this process may mount small volumes for its tests (root, in a mount namespace of its
// own, so that no mount outlives a crashed run). Decided at the first call.
bool private_mounts();

// Whether a folder's permission bits keep this process out of it (they do not bind root, and on
// Windows they only set the read-only attribute).
bool permission_bits_bind();

// Makes a file holding "clip" (or, when `folder`, a folder) at the raw bytes `path`, which need not
// be text: a name that is not UTF-8 exists only where names are bytes. False where names are text
// (Windows) or the system refuses. `raw_exists` tells whether anything stands at such a path.
bool make_raw_entry(const QByteArray& path, bool folder);
bool raw_exists(const QByteArray& path);

// Whether two names that differ only in letter case name two entries (not on Windows).
bool case_sensitive_names();

// Whether the system lets a folder have this name (one component). On Windows it does not for
// the reserved device names (CON, NUL, COM1, LPT1 and the like, with or without an extension)
// nor for names holding control characters; elsewhere the length limit in bytes is the tests' own.
bool folder_name_allowed(const QString& name);

// Whether a name is within the system's length limit for one component: 255 bytes of UTF-8 on
// Linux, 255 UTF-16 units on Windows.
bool name_fits(const QString& name);

// Whether this system can show its own length limit for the name. Wine keeps names on the host's
// file system, whose limit of 255 bytes comes before Windows' limit of 255 UTF-16 units.
bool name_limit_shown(const QString& name);

// Whether a path below a link loop, or with a name past the length limit, is refused as
// unexaminable. Under Wine no link loop can be made (see links_refused) and the system answers
// "not found" for the over-long name, so both count as absent there.
bool loops_and_long_names_refused();

// A symbolic link at `link` with the text `target` (on Windows a symbolic-link reparse point, for a
// folder when `target` is one or the link leads to itself; Qt's own link there is a shortcut file).
bool make_link(const QString& target, const QString& link);

// A mount that lives as long as the object, taken away again whatever happens to the test.
class Mount {
public:
    Mount(const QString& dir, const char* source, const char* type, unsigned long flags, const char* data);
    ~Mount();
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;

    bool ok() const { return ok_; }
    QString error() const { return error_; }

    // A folder bound onto itself and made read-only; nothing when either step is refused.
    static std::unique_ptr<Mount> read_only(const QString& dir);

private:
    Mount() = default;
    QByteArray dir_;
    bool ok_ = false;
    QString error_;
};

// A file or folder that cannot be changed, renamed or deleted while the object lives (the immutable
// attribute on Linux; on Windows a file held open without write or delete sharing).
class Immutable {
public:
    explicit Immutable(const QString& path);
    ~Immutable();
    Immutable(const Immutable&) = delete;
    Immutable& operator=(const Immutable&) = delete;

    bool ok() const { return ok_; }

private:
    qintptr handle_ = -1;
    int flags_ = 0;
    bool ok_ = false;
};

// The platform's message for a path whose folder does not exist (ENOENT on POSIX; Windows tells
// a missing folder from a missing file).
QString os_text_no_folder();

// The platform's message when a file held by Immutable is to be deleted or renamed.
QString os_text_immutable();

// Runs `f` on a thread of its own on which the system refuses the no-replace rename and, when
// `link_err` is not 0, hard links with `link_err`: what a file system without them (some FUSE and
// network mounts) answers on Linux. The refusals end with the thread. Returns why that could not
// be done, null when `f` ran.
QString refusing_renames(int link_err, const std::function<void()>& f);

// An id of the volume that `path` lies on (the device id; on Windows the volume's serial
// number), 0 when it cannot be told.
quint64 volume_id(const QString& path);

// A source folder and a target folder on two volumes of their own for as long as the object
// lives, the target's volume with room for only `target_kib` KiB when that is small (256 or
// less). On Linux two tmpfs mounted over the folders `src_dir` and `dst_dir`; on Windows the
// source stays at `src_dir` and the target is a fresh folder on a drive mapped by the test run to
// a tmpfs of its own (tools/windows/wine_volumes.sh: Y: of 8 MiB, X: of 256 KiB).
class OtherVolumes {
public:
    OtherVolumes(const QString& src_dir, const QString& dst_dir, int target_kib);
    ~OtherVolumes();
    OtherVolumes(const OtherVolumes&) = delete;
    OtherVolumes& operator=(const OtherVolumes&) = delete;

    bool ok() const { return error_.isEmpty(); }
    QString error() const { return error_; }
    QString src() const { return src_; }
    QString dst() const { return dst_; }

private:
    std::unique_ptr<Mount> src_mount_, dst_mount_;
    QString src_, dst_, made_, error_;
};

// Gives a file the permission bits (on Windows the attributes) and the modification time, to the
// finest unit the system keeps, that a move has to carry over; false when the system refuses.
bool stamp_file(const QString& path);
// What of stamp_file's marks `path` lacks, as text; empty when it has them all.
QString stamp_missing(const QString& path);

// Makes a file read-only (its write permission bits taken away; on Windows the read-only
// attribute), and whether that keeps it from being deleted (on Windows it does; on POSIX only the
// folder decides).
bool make_read_only(const QString& path);
bool read_only_undeletable();

// Keeps this thread out of a folder for as long as the object lives: on Linux no permission bits
// and, for root, the capabilities that override them dropped. blocked() false, with the reason in
// error(), where that cannot be had.
class ReadBlocked {
public:
    explicit ReadBlocked(const QString& dir);
    ~ReadBlocked();
    ReadBlocked(const ReadBlocked&) = delete;
    ReadBlocked& operator=(const ReadBlocked&) = delete;

    bool blocked() const { return error_.isEmpty(); }
    QString error() const { return error_; }

private:
    QByteArray path_;
    quint32 saved_[6] = {};
    bool dropped_ = false;
    QString error_;
};

// Why this system cannot make symbolic links, null where it can. Wine's CreateSymbolicLinkW
// reports success and makes nothing, so a link made there is looked for afterwards.
QString links_refused();
