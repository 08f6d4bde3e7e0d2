#pragma once

// File-system conditions a test sets up, and the platform's own texts for errors. Conditions that
// need a facility of one platform (mounts for the length of a test, the immutable attribute on
// Linux; a file held open without delete sharing on Windows) report ok() false elsewhere, with the
// reason in error(), so that the row skips with it. Implemented once per platform
// (fs_conditions_linux.cpp, fs_conditions_windows.cpp).

#include <QString>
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
