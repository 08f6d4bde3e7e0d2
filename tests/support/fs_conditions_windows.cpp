/*
 * Tells tests which file system conditions Windows offers, sets up those it can, and supplies the
 * system's own message texts to compare with. Where a condition cannot be had, a function answers
 * false, null or a reason, and an object holds an error text or stays not ok. Objects that do
 * change something do it in the constructor and undo it in the destructor. Paths arrive in Qt's
 * form and get native separators before they reach a Windows call.
 */
#include "support/fs_conditions.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cerrno>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace {

// The Windows error that stands for an error number where the program meets that fault.
DWORD windows_error(int err) {
    // Several error numbers share one Windows code, so the mapping cannot be reversed: EACCES,
    // EPERM, EROFS and EISDIR all become access denied, which is also what Windows reports when a
    // folder is opened as a file.
    switch (err) {
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOSPC:
        return ERROR_DISK_FULL;
    case ENOTDIR:
        return ERROR_DIRECTORY;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    default:
        return ERROR_GEN_FAILURE;
    }
}

} // namespace

// With the allocate flag FormatMessageW stores a buffer of its own in buf, which is why the
// address of the pointer is passed as if it were the text. On failure buf stays null, the result
// is empty, and LocalFree accepts the null. Trimming drops the line break that system messages end
// with.
QString os_text(int err) {
    wchar_t* buf = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        windows_error(err), 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    const QString text = n ? QString::fromWCharArray(buf, int(n)).trimmed() : QString();
    LocalFree(buf);
    return text;
}

// Windows has no mounts of this kind: the rows that need them skip, with the reason below.
bool private_mounts() {
    return false;
}

// Windows names are UTF-16 text: no byte string that is not UTF-8 names a file there.
bool make_raw_entry(const QByteArray&, bool) {
    return false;
}

bool raw_exists(const QByteArray&) {
    return false;
}

// False makes unexaminable_path give an empty text for "no search", since a folder cannot be
// locked by permission bits here.
bool permission_bits_bind() {
    return false;
}

bool case_sensitive_names() {
    return false;
}

// A device name is reserved in any letter case and with any extension: "nul" and "Com1.txt" are
// refused, while "console" and "COM10" pass because the match must end at the name or at a dot.
bool folder_name_allowed(const QString& name) {
    static const QRegularExpression reserved(QStringLiteral("^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])(\\..*)?$"),
                                             QRegularExpression::CaseInsensitiveOption);
    for (const QChar ch : name) {
        if (ch.unicode() < 0x20)
            return false;
    }
    return !reserved.match(name).hasMatch();
}

// The size counts UTF-16 units, as NTFS does, so a character outside the basic plane takes two of
// the 255.
bool name_fits(const QString& name) {
    return name.size() <= 255;
}

// Wine stores names on the host, where the limit is commonly 255 bytes, so a name between the two
// limits proves nothing there. 200 letters "é" are 200 units but 400 bytes and give false under
// Wine; 256 letters "x" exceed both limits and give true.
bool name_limit_shown(const QString& name) {
    // Wine's ntdll exports this function and Windows' own does not; the lookup runs once per
    // process.
    static const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    return !wine || name.toUtf8().size() <= 255 || name.size() > 255; // where the two limits agree
}

// False makes unexaminable_path give an empty text for "loop" and "too long".
bool loops_and_long_names_refused() {
    return false;
}

bool make_link(const QString& target, const QString& link) {
    const std::wstring to = QDir::toNativeSeparators(target).toStdWString();
    const std::wstring at = QDir::toNativeSeparators(link).toStdWString();
    // Windows fixes at creation whether a link is a file link or a folder link. A link to itself
    // has no target yet, so isDir is false and the comparison of the two paths makes it a folder
    // link.
    const bool folder = QFileInfo(target).isDir() || QFileInfo(target) == QFileInfo(link);
    return CreateSymbolicLinkW(at.c_str(), to.c_str(),
                               (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) |
                                   SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0;
}

Mount::Mount(const QString&, const char*, const char*, unsigned long, const char*)
    : error_(QStringLiteral("mounting a volume for a test is a Linux facility")) {}

Mount::~Mount() = default;

std::unique_ptr<Mount> Mount::read_only(const QString&) {
    return nullptr;
}

// A file held open without write or delete sharing: nobody else can write, rename or delete it
// until the handle closes. A folder held so still lets its entries change, so folders are refused.
Immutable::Immutable(const QString& path) {
    if (QFileInfo(path).isDir())
        return;
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    // Sharing only reads makes another open for writing or deleting fail with the sharing
    // violation whose text os_text_immutable gives.
    const HANDLE h = CreateFileW(native.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return;
    handle_ = reinterpret_cast<qintptr>(h);
    // Set only once the handle is held, so the destructor closes nothing after an early return.
    ok_ = true;
}

Immutable::~Immutable() {
    if (ok_)
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

namespace {

// Works as os_text does, but takes a Windows code directly, for faults that no error number maps
// to.
QString message(DWORD code) {
    wchar_t* buf = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    const QString text = n ? QString::fromWCharArray(buf, int(n)).trimmed() : QString();
    LocalFree(buf);
    return text;
}

std::wstring wide(const QString& path) {
    return QDir::toNativeSeparators(path).toStdWString();
}

// 2001-02-03 04:05:06 UTC and 1234567 units of 100 ns, the finest time NTFS keeps.
const ULONGLONG STAMP_TIME = 126256467061234567ULL;

} // namespace

// Windows tells a missing folder on the way from a missing last name, while ENOENT in os_text
// yields only the latter.
QString os_text_no_folder() {
    return message(ERROR_PATH_NOT_FOUND);
}

QString os_text_immutable() {
    return message(ERROR_SHARING_VIOLATION);
}

// The callback is never run; the text returned is the reason.
QString refusing_renames(int, const std::function<void()>&) {
    return QStringLiteral("Windows' rename refuses an existing target on every file system; there is no "
                          "fallback to force");
}

// Gives 0 when the path cannot be opened or queried, so 0 does not identify a volume.
quint64 volume_id(const QString& path) {
    // Backup semantics are needed to open a folder at all, and sharing everything keeps this short
    // look from blocking other users of the path.
    const HANDLE h = CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    return ok ? quint64(info.dwVolumeSerialNumber) : 0;
}

OtherVolumes::OtherVolumes(const QString& src_dir, const QString&, int target_kib) {
    // The size picks the drive: 256 KiB still goes to X:, 257 to Y:.
    const QString drive = target_kib <= 256 ? QStringLiteral("X:") : QStringLiteral("Y:");
    QTemporaryDir made(drive + QStringLiteral("/quillane-XXXXXX"));
    if (!made.isValid()) {
        error_ = QStringLiteral("no drive %1 to move to: the test run maps it to a tmpfs of its own "
                                "(tools/windows/wine_volumes.sh, as root)")
                     .arg(drive);
        return;
    }
    // Hands the folder over to the destructor; otherwise it would be deleted when this constructor
    // returns. After a failure made_ stays empty and nothing is removed.
    made.setAutoRemove(false);
    made_ = made.path();
    src_ = src_dir;
    dst_ = QDir::toNativeSeparators(made_);
}

OtherVolumes::~OtherVolumes() {
    if (!made_.isEmpty())
        QDir(made_).removeRecursively();
}

bool stamp_file(const QString& path) {
    // The right to write attributes is enough for setting times, and the content is left alone.
    const HANDLE h = CreateFileW(wide(path).c_str(), FILE_WRITE_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    FILETIME t{DWORD(STAMP_TIME & 0xffffffffu), DWORD(STAMP_TIME >> 32)};
    // The null arguments leave the creation and last access times as they are.
    const bool ok = SetFileTime(h, nullptr, nullptr, &t);
    CloseHandle(h);
    return ok;
}

// An empty text means the stamp is intact; otherwise it holds the system's message or the time
// found.
QString stamp_missing(const QString& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data))
        return message(GetLastError());
    const ULONGLONG t =
        (ULONGLONG(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
    // The comparison is exact, so a copy that keeps only whole seconds shows up as
    // 126256467060000000.
    return t == STAMP_TIME ? QString() : QStringLiteral("last write time %1").arg(t);
}

// This replaces the attribute set instead of adding to it, so a hidden file would no longer be
// hidden.
bool make_read_only(const QString& path) {
    return SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_READONLY);
}

bool read_only_undeletable() {
    return true;
}

ReadBlocked::ReadBlocked(const QString&)
    : error_(QStringLiteral("Windows keeps a user out of a folder by its access rights, which Wine does not "
                            "enforce (real Windows was not tried)")) {}

ReadBlocked::~ReadBlocked() = default;

QString links_refused() {
    // The probe runs once, on the first call, and its answer holds for the rest of the process.
    static const QString why = [] {
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("link"));
        const bool called = make_link(dir.path(), link);
        // Reads the attributes of the link itself, not of its target, so the reparse flag proves
        // that a link exists whatever the call reported.
        const DWORD attributes = GetFileAttributesW(wide(link).c_str());
        const bool made = called && attributes != INVALID_FILE_ATTRIBUTES &&
                          (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        // The target is a folder, so the link is a folder link and needs this call, which removes
        // the link and leaves the target.
        RemoveDirectoryW(wide(link).c_str());
        return made ? QString()
                    : QStringLiteral(
                          "this system makes no symbolic links here (Windows without the privilege "
                          "refuses them; Wine's CreateSymbolicLinkW reports success and makes nothing)");
    }();
    return why;
}
