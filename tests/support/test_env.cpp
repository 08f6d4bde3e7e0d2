/*
 * Isolates tests from the user's environment and provides small file fixtures. The process is
 * prepared once, before the application object exists; each test home then saves the home
 * variables, points them at its temporary folder and puts them back at the end. Paths below the
 * home are computed without creating anything, except by the two methods that make folders or
 * files.
 */
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QtEndian>

#include "storage/constants.h"

void prepare_test_process() {
    test_platform::redirect_settings_store();
    // A platform chosen by the caller is kept; offscreen is only the default.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
}

TestHome::TestHome() {
    for (const QByteArray& name : test_platform::home_variables()) {
        // No value records that the variable was unset, so the destructor removes it instead of
        // leaving it empty.
        saved_.emplace_back(name, qEnvironmentVariableIsSet(name.constData())
                                      ? std::optional<QString>(qEnvironmentVariable(name.constData()))
                                      : std::nullopt);
        test_platform::set_env(name, QDir::toNativeSeparators(dir_.path()));
    }
    // The settings store must already be redirected by prepare_test_process, or this would empty
    // the user's own settings.
    QSettings(ORG_NAME, APP_NAME).clear();
}

TestHome::~TestHome() {
    QSettings(ORG_NAME, APP_NAME).clear();
    for (const auto& [name, value] : saved_) {
        if (value)
            test_platform::set_env(name, *value);
        else
            qunsetenv(name.constData());
    }
}

QString TestHome::data_dir() const {
    return dir_.path() + QStringLiteral("/.quillane");
}
QString TestHome::projects_dir() const {
    return data_dir() + QStringLiteral("/projects");
}
QString TestHome::project_dir(const QString& key) const {
    return projects_dir() + u'/' + key;
}
QString TestHome::db_path(const QString& key) const {
    return project_dir(key) + QStringLiteral("/quillane.sqlite3");
}

QString TestHome::mkdir(const QString& relative) const {
    const QString p = dir_.path() + u'/' + relative;
    QDir().mkpath(p);
    return p;
}

// The path is returned even when the file could not be opened.
QString TestHome::write_file(const QString& relative, const QByteArray& content) const {
    const QString p = dir_.path() + u'/' + relative;
    QDir().mkpath(QFileInfo(p).path());
    QFile f(p);
    if (f.open(QIODevice::WriteOnly))
        f.write(content);
    return p;
}

QByteArray make_wav(int ms) {
    const quint32 rate = 8000;
    // For 200 ms this gives 1600 samples and 3200 data bytes.
    const quint32 samples = rate * quint32(ms) / 1000;
    const quint32 data_bytes = samples * 2;
    QByteArray wav;
    auto u32 = [&wav](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        wav.append(b, 4);
    };
    auto u16 = [&wav](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        wav.append(b, 2);
    };
    wav.append("RIFF");
    // The RIFF size leaves out the first 8 bytes: 3236 for a file of 3244.
    u32(36 + data_bytes);
    wav.append("WAVEfmt ");
    u32(16);
    u16(1);        // PCM
    u16(1);        // mono
    u32(rate);     // sample rate
    u32(rate * 2); // byte rate
    u16(2);        // block align
    u16(16);       // bits per sample
    wav.append("data");
    u32(data_bytes);
    wav.append(QByteArray(int(data_bytes), '\0'));
    return wav;
}

QByteArray read_file(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}
