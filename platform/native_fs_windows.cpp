// The Windows half of the platform room. Every path goes to Win32 as a wide string (UTF-16),
// never through the ANSI code page, which cannot hold most names.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/native_fs.h"
#include "platform/native_path.h"

#include <QDir>

#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace platform {

bool is_separator(QChar ch) {
    return ch == u'\\' || ch == u'/';
}

bool same_entry_name(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

fs::path fs_path(const QString& path_text) {
    return fs::path(path_text.toStdWString());
}

QString path_text(const fs::path& path) {
    return QString::fromStdWString(path.native());
}

QString error_message(const std::error_code& ec) {
    // Win32's codes travel in the system category; its own wide message, not the ANSI one.
    if (ec.category() != std::system_category())
        return QString::fromLocal8Bit(ec.message().c_str());
    wchar_t* buf = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        DWORD(ec.value()), 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    const QString text =
        n ? QString::fromWCharArray(buf, int(n)).trimmed() : QStringLiteral("error %1").arg(ec.value());
    if (buf)
        LocalFree(buf);
    return text;
}

std::error_code not_a_folder() {
    return std::error_code(int(ERROR_DIRECTORY), std::system_category());
}

std::error_code is_a_folder() {
    // What Windows answers when a file call meets a folder.
    return std::error_code(int(ERROR_ACCESS_DENIED), std::system_category());
}

} // namespace platform

namespace {

using platform::DirEntry;
using platform::Kind;

std::error_code win_error(DWORD code) {
    return std::error_code(int(code), std::system_category());
}

std::error_code last_error() {
    return win_error(GetLastError());
}

const std::error_code INVALID_PATH = std::make_error_code(std::errc::invalid_argument);

// The UTF-16 text Win32 takes for a path text; false for a text holding a NUL, which the system
// would end there (and so name another file).
bool encode(const QString& text, std::wstring& out) {
    if (text.contains(QChar(0)))
        return false;
    out = text.toStdWString();
    return true;
}

std::wstring join(const std::wstring& dir, const wchar_t* name) {
    std::wstring p = dir;
    if (!p.empty() && p.back() != L'\\' && p.back() != L'/')
        p += L'\\';
    p += name;
    return p;
}

// A reparse point is a link when its tag says it names another place (the name-surrogate bit:
// junctions and volume mount points, symbolic links, WSL links). Other reparse points (cloud
// placeholders, deduplicated files) stand for their own content and are what they look like.
// A reparse point whose tag cannot be read is taken for a link: entering it could leave the tree.
bool is_link(DWORD attributes, DWORD tag) {
    const DWORD name_surrogate = 0x20000000;
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && (tag == 0 || (tag & name_surrogate) != 0);
}

Kind kind_of_attributes(DWORD attributes, DWORD tag) {
    if (is_link(attributes, tag))
        return Kind::Link;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return Kind::Folder;
    if (attributes & FILE_ATTRIBUTE_DEVICE)
        return Kind::Other;
    return Kind::Regular;
}

// The reparse tag of the entry itself, not of what it leads to; 0 when it cannot be read.
DWORD reparse_tag(const std::wstring& path) {
    const HANDLE h = CreateFileW(
        path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    FILE_ATTRIBUTE_TAG_INFO info{};
    const BOOL ok = GetFileInformationByHandleEx(h, FileAttributeTagInfo, &info, sizeof info);
    CloseHandle(h);
    return ok ? info.ReparseTag : 0;
}

// Whether a link leads to a regular file: opened without FILE_FLAG_OPEN_REPARSE_POINT, the
// system follows it; a dangling link cannot be opened.
bool leads_to_regular(const std::wstring& path) {
    const HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const BOOL ok = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    return ok && (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

bool is_dot_or_dot_dot(const wchar_t* n) {
    return n[0] == L'.' && (n[1] == L'\0' || (n[1] == L'.' && n[2] == L'\0'));
}

// Calls `each` with the listing's data for every entry of the folder, "." and ".." aside.
template <class Each> std::error_code for_each_entry(const std::wstring& dir, Each&& each) {
    const std::wstring pattern = join(dir, L"*");
    WIN32_FIND_DATAW data;
    const HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                      FIND_FIRST_EX_LARGE_FETCH);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        const DWORD attributes = GetFileAttributesW(dir.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            // A file is no folder, whatever the listing calls it (Wine: an invalid name).
            if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
                return platform::not_a_folder();
            // Nothing matches only in a folder without even "." and "..", a drive's root.
            if (code == ERROR_FILE_NOT_FOUND)
                return {};
        }
        return win_error(code);
    }
    do {
        if (!is_dot_or_dot_dot(data.cFileName))
            each(data);
    } while (FindNextFileW(h, &data));
    const DWORD code = GetLastError();
    FindClose(h);
    return code == ERROR_NO_MORE_FILES ? std::error_code() : win_error(code);
}

// A printable form of a name that is not valid UTF-16: every unpaired surrogate as \uNNNN.
QString printable(const QString& name) {
    QString out;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            out += c;
            out += name.at(++i);
        } else if (c.isSurrogate()) {
            out += QStringLiteral("\\u%1").arg(uint(c.unicode()), 4, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    return out;
}

std::error_code remove_entry(const std::wstring& path, DWORD attributes, DWORD tag, std::wstring& failed) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !is_link(attributes, tag)) {
        struct Child {
            std::wstring name;
            DWORD attributes;
            DWORD tag;
        };
        std::vector<Child> children;
        const std::error_code ec = for_each_entry(path, [&](const WIN32_FIND_DATAW& d) {
            children.push_back({d.cFileName, d.dwFileAttributes, d.dwReserved0});
        });
        if (ec) {
            failed = path;
            return ec;
        }
        for (const Child& c : children) {
            if (const std::error_code child_ec =
                    remove_entry(join(path, c.name.c_str()), c.attributes, c.tag, failed))
                return child_ec;
        }
        if (RemoveDirectoryW(path.c_str()))
            return {};
    } else {
        // A link to a folder is removed as a folder entry of its own, which leaves what it
        // leads to untouched; every other entry as a file.
        const BOOL ok = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(path.c_str())
                                                                : DeleteFileW(path.c_str());
        if (ok)
            return {};
    }
    failed = path;
    return last_error();
}

// Across volumes: the target is made by exclusive creation and held by this handle alone until
// the source is gone, then it gets the source's times and attributes. Whatever fails (a full
// volume, a source that cannot be deleted) the copy is deleted through that handle, so no part of
// it stays behind and nothing another program put at the name is touched. (The system's own copy
// does not promise to take a half-written target away; under Wine it leaves it.) The source is
// read through a link and deleted by its name, which removes a link as itself.
std::error_code copy_then_delete(const std::wstring& s, const std::wstring& d) {
    const HANDLE in = CreateFileW(s.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (in == INVALID_HANDLE_VALUE)
        return last_error();
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(in, &info)) {
        const std::error_code ec = last_error();
        CloseHandle(in);
        return ec;
    }
    const HANDLE out = CreateFileW(d.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        const std::error_code ec = last_error();
        CloseHandle(in);
        return ec;
    }
    DWORD code = ERROR_SUCCESS;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        DWORD got = 0, put = 0;
        if (!ReadFile(in, buffer.data(), DWORD(buffer.size()), &got, nullptr)) {
            code = GetLastError();
            break;
        }
        if (got == 0)
            break;
        if (!WriteFile(out, buffer.data(), got, &put, nullptr)) {
            code = GetLastError();
            break;
        }
        if (put != got) {
            code = ERROR_DISK_FULL;
            break;
        }
    }
    if (code == ERROR_SUCCESS &&
        !SetFileTime(out, &info.ftCreationTime, &info.ftLastAccessTime, &info.ftLastWriteTime))
        code = GetLastError();
    CloseHandle(in);
    if (code == ERROR_SUCCESS && !DeleteFileW(s.c_str()))
        code = GetLastError();
    if (code != ERROR_SUCCESS) {
        FILE_DISPOSITION_INFO gone{TRUE};
        SetFileInformationByHandle(out, FileDispositionInfo, &gone, sizeof gone);
        CloseHandle(out);
        return win_error(code);
    }
    CloseHandle(out);
    SetFileAttributesW(d.c_str(), info.dwFileAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                                           FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE));
    return {};
}

} // namespace

namespace platform {

Kind kind_of(const QString& path, std::error_code& ec) {
    ec.clear();
    std::wstring p;
    if (!encode(path, p)) {
        ec = INVALID_PATH;
        return Kind::Other;
    }
    const DWORD attributes = GetFileAttributesW(p.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        ec = last_error();
        return Kind::Other;
    }
    return kind_of_attributes(attributes, (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? reparse_tag(p) : 0);
}

std::error_code list_folder(const QString& dir, const std::function<void(const DirEntry&)>& each) {
    std::wstring path;
    if (!encode(dir, path))
        return INVALID_PATH;
    DirEntry entry;
    return for_each_entry(path, [&](const WIN32_FIND_DATAW& d) {
        // The listing carries the reparse tag of a reparse point in dwReserved0.
        entry.kind = kind_of_attributes(d.dwFileAttributes, d.dwReserved0);
        entry.link_to_regular = entry.kind == Kind::Link &&
                                (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                                leads_to_regular(join(path, d.cFileName));
        entry.name = QString::fromWCharArray(d.cFileName);
        entry.exact = entry.name.isValidUtf16();
        if (!entry.exact)
            entry.name = printable(entry.name);
        each(entry);
    });
}

std::error_code move_no_replace(const QString& src_text, const QString& dst_text) {
    std::wstring s, d;
    if (!encode(src_text, s) || !encode(dst_text, d))
        return INVALID_PATH;
    // Without MOVEFILE_REPLACE_EXISTING an existing target makes the move fail; without
    // MOVEFILE_COPY_ALLOWED the system never copies (it would report success with the source
    // left behind when the source cannot be deleted).
    if (MoveFileExW(s.c_str(), d.c_str(), 0))
        return {};
    const DWORD code = GetLastError();
    if (code != ERROR_NOT_SAME_DEVICE)
        return win_error(code);
    return copy_then_delete(s, d);
}

std::error_code rename_no_replace(const QString& from, const QString& to) {
    std::wstring s, d;
    if (!encode(from, s) || !encode(to, d))
        return INVALID_PATH;
    // Without MOVEFILE_REPLACE_EXISTING an existing target is an error.
    if (MoveFileExW(s.c_str(), d.c_str(), 0))
        return {};
    return last_error();
}

std::error_code remove_tree(const QString& dir, QString& failed) {
    failed = dir;
    std::wstring p;
    if (!encode(dir, p))
        return INVALID_PATH;
    const DWORD attributes = GetFileAttributesW(p.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return last_error();
    const DWORD tag = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? reparse_tag(p) : 0;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || is_link(attributes, tag))
        return platform::not_a_folder();
    std::wstring failed_path;
    const std::error_code ec = remove_entry(p, attributes, tag, failed_path);
    failed = ec ? QString::fromStdWString(failed_path) : QString();
    return ec;
}

// Windows names the profile folder in USERPROFILE. Qt's home path asks the logon token first and
// passes over the variable, so it is read here; the token's answer only stands in without one.
QString home_folder() {
    const QString profile = qEnvironmentVariable("USERPROFILE");
    return profile.isEmpty() ? QDir::toNativeSeparators(QDir::homePath()) : profile;
}

} // namespace platform
