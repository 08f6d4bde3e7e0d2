#include "support/test_env.h"

#include "storage/constants.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace test_platform {

namespace {

// The key that stands in for HKEY_CURRENT_USER while the process runs, removed at its end.
const std::wstring& scope_name() {
    static const std::wstring name = QStringLiteral("Software\\QuillaneTests\\%1-%2")
                                         .arg(GetCurrentProcessId())
                                         .arg(GetTickCount64())
                                         .toStdWString();
    return name;
}

void remove_scope() {
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegDeleteTreeW(HKEY_CURRENT_USER, scope_name().c_str());
}

} // namespace

// The settings store is the registry under HKEY_CURRENT_USER: for this process that root is a
// key of the process's own, so no test reads or writes the user's own settings.
void redirect_settings_store() {
    HKEY scope = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, scope_name().c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &scope, nullptr) != ERROR_SUCCESS ||
        RegOverridePredefKey(HKEY_CURRENT_USER, scope) != ERROR_SUCCESS) {
        std::fputs("tests: cannot give the settings store a scope of its own\n", stderr);
        std::exit(2);
    }
    RegCloseKey(scope);
    std::atexit(remove_scope);
}

// Windows takes the home folder from the profile (USERPROFILE); HOME is set too, for programs
// that read it.
std::vector<QByteArray> home_variables() {
    return {QByteArrayLiteral("USERPROFILE"), QByteArrayLiteral("HOME")};
}

void set_env(const QByteArray& name, const QString& value) {
    _wputenv_s(QString::fromLatin1(name).toStdWString().c_str(), value.toStdWString().c_str());
}

QString stored_setting(const QString& key) {
    const std::wstring path = (QStringLiteral("Software\\") + ORG_NAME + u'\\' + APP_NAME).toStdWString();
    const std::wstring name = key.toStdWString();
    DWORD bytes = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, path.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, nullptr,
                     &bytes) != ERROR_SUCCESS)
        return {};
    std::wstring value(bytes / sizeof(wchar_t), L'\0');
    if (RegGetValueW(HKEY_CURRENT_USER, path.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, value.data(),
                     &bytes) != ERROR_SUCCESS)
        return {};
    value.resize(wcsnlen(value.c_str(), value.size()));
    return QString::fromStdWString(value);
}

} // namespace test_platform
