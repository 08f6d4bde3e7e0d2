#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// A fresh home for one test: the platform's home variables (HOME; on Windows USERPROFILE too)
// point into a temporary folder, so the data folder and everything the program writes stay
// inside it. The user-level settings store is redirected once per process (see
// QUILLANE_TEST_MAIN) and emptied here.
class TestHome {
public:
    TestHome();
    ~TestHome();

    QString path() const { return dir_.path(); }
    QString data_dir() const;     // <home>/.quillane
    QString projects_dir() const; // <home>/.quillane/projects
    QString project_dir(const QString& key) const;
    QString db_path(const QString& key) const;

    // A sub-folder of the home, created with its parents.
    QString mkdir(const QString& relative) const;
    // A file with the given content, its folders created.
    QString write_file(const QString& relative, const QByteArray& content = QByteArray("clip")) const;

private:
    QTemporaryDir dir_;
    std::vector<std::pair<QByteArray, std::optional<QString>>> saved_;
};

// A tiny valid PCM WAV file of `ms` milliseconds of silence.
QByteArray make_wav(int ms = 200);

// Reads a file whole; empty when it cannot be read.
QByteArray read_file(const QString& path);

// Sets up the process for tests (settings store redirected into a scope of the process's own)
// before the application object exists.
void prepare_test_process();

// The platform facts behind the above, one file per platform (test_env_linux.cpp,
// test_env_windows.cpp).
namespace test_platform {
// Moves the user-level settings store out of the user's own, for the whole process.
void redirect_settings_store();
// The environment variables that name the home folder.
std::vector<QByteArray> home_variables();
// Sets an environment variable to a path, in the encoding the platform's C run time reads.
void set_env(const QByteArray& name, const QString& value);
// A setting as the platform's own store holds it (the registry on Windows, the settings file
// elsewhere), read without QSettings; null when it is not there.
QString stored_setting(const QString& key);
} // namespace test_platform

#define QUILLANE_TEST_MAIN(TestClass)                                                                        \
    int main(int argc, char** argv) {                                                                        \
        prepare_test_process();                                                                              \
        QApplication app(argc, argv);                                                                        \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                             \
        TestClass tc;                                                                                        \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }
