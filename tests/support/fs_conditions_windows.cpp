#include "support/fs_conditions.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace {

// The Windows error that stands for an error number where the program meets that fault.
DWORD windows_error(int err) {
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

bool permission_bits_bind() {
    return false;
}

bool case_sensitive_names() {
    return false;
}

bool folder_name_allowed(const QString& name) {
    static const QRegularExpression reserved(QStringLiteral("^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])(\\..*)?$"),
                                             QRegularExpression::CaseInsensitiveOption);
    for (const QChar ch : name) {
        if (ch.unicode() < 0x20)
            return false;
    }
    return !reserved.match(name).hasMatch();
}

bool name_fits(const QString& name) {
    return name.size() <= 255;
}

bool name_limit_shown(const QString& name) {
    static const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    return !wine || name.toUtf8().size() <= 255 || name.size() > 255; // where the two limits agree
}

bool folder_links_followed() {
    return false;
}

bool loops_and_long_names_refused() {
    return false;
}

bool make_link(const QString& target, const QString& link) {
    const std::wstring to = QDir::toNativeSeparators(target).toStdWString();
    const std::wstring at = QDir::toNativeSeparators(link).toStdWString();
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
    const HANDLE h = CreateFileW(native.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return;
    handle_ = reinterpret_cast<qintptr>(h);
    ok_ = true;
}

Immutable::~Immutable() {
    if (ok_)
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
}
