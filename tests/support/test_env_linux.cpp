/*
 * Points XDG_CONFIG_HOME at a temporary folder and reads stored settings back from the INI file
 * below it, so a test can check what was really written.
 */
#include "support/test_env.h"

#include "storage/constants.h"

#include <QFile>
#include <QSettings>

namespace test_platform {

// One settings folder per test process; QSettings fixes its paths at first use.
void redirect_settings_store() {
    // Static, so that the folder outlives this call and is removed when the process ends.
    static QTemporaryDir config_dir;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_dir.path()));
}

std::vector<QByteArray> home_variables() {
    return {QByteArrayLiteral("HOME")};
}

void set_env(const QByteArray& name, const QString& value) {
    qputenv(name.constData(), QFile::encodeName(value));
}

QString stored_setting(const QString& key) {
    const QString file =
        qEnvironmentVariable("XDG_CONFIG_HOME") + u'/' + ORG_NAME + u'/' + APP_NAME + QStringLiteral(".conf");
    if (!QFile::exists(file))
        return {};
    return QSettings(file, QSettings::IniFormat).value(key).toString();
}

} // namespace test_platform
