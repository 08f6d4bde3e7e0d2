/*
 * Gives the cases their files, windows, clock loops and baselines. open_window hands the project
 * key to the guard and builds the window, whose chooser the guard answers from a timer while the
 * constructor waits. The cases then drive Qt's events by hand through pump, since they run outside
 * a normal event loop. measure and median turn repeated timings into the figures of the table.
 * Failures to create files are thrown, so a case never runs on half its data.
 */
#include "bench/harness.h"

#include "dialogs/project_dialog.h"
#include "window/quillane.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

ModalGuard::ModalGuard() {
    // Short interval: in a start-up child the chooser's wait is part of what is measured.
    timer_.setInterval(1);
    connect(&timer_, &QTimer::timeout, this, &ModalGuard::poll);
    timer_.start();
}

// Handles one widget per tick. With dialogs stacked on each other, the active one is answered
// first and the next on a later tick.
void ModalGuard::poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible())
        return;
    if (auto* chooser = qobject_cast<ProjectDialog*>(modal)) {
        chooser->new_edit->setText(project_key);
        chooser->accept();
        return;
    }
    // Has to come before the general case: a message box is a QDialog too and would be rejected
    // there without being recorded.
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        boxes.append(box->windowTitle() + QStringLiteral(": ") + box->text());
        box->reject();
        box->close();
        return;
    }
    if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
}

bool Bench::wants(const char* case_name) const {
    // The filter is a piece of the name, matched with its case: "load" picks both load_files
    // cases, and an empty filter picks everything.
    return opt.only.isEmpty() || QString::fromUtf8(case_name).contains(opt.only);
}

std::vector<int> Bench::sizes(std::vector<int> all) const {
    // Keeps the first entry, so callers have to list the smallest size first.
    if (opt.smoke && !all.empty())
        all.resize(1);
    return all;
}

QString Bench::flat_folder() {
    // An empty path means not made yet. Later calls return the path without looking at the files.
    if (flat_.isEmpty()) {
        flat_ = sub(data, QStringLiteral("flat"));
        make_files(flat_, clip_names(0, flat_count()));
    }
    return flat_;
}

// Takes a copy, so sorting leaves the caller's samples in order. 1, 2, 3, 4 gives 2.5, and no
// samples give 0.
double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::pair<double, double> measure(int reps, const std::function<void()>& ours,
                                  const std::function<void()>& base, bool warm) {
    auto timed = [](const std::function<void()>& f) {
        const double t0 = now_ms();
        f();
        return now_ms() - t0;
    };
    if (warm && reps > 1) {
        ours();
        base();
    }
    std::vector<double> a;
    std::vector<double> b;
    for (int i = 0; i < reps; ++i) {
        // Changing the order spreads drift and the caches warmed by the other side over both.
        if (i % 2 == 0) {
            a.push_back(timed(ours));
            b.push_back(timed(base));
        } else {
            b.push_back(timed(base));
            a.push_back(timed(ours));
        }
    }
    return {median(a), median(b)};
}

void pump(int ms) {
    QElapsedTimer t;
    t.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Objects given to deleteLater wait for a return to the event loop that made them, which
        // these cases do not have, so their deletion is sent explicitly. The loop body runs at
        // least once, even for 0 ms.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    } while (t.elapsed() < ms);
}

bool show_and_wait(Quillane& w) {
    w.show();
    QApplication::setActiveWindow(&w);
    QElapsedTimer t;
    t.start();
    while (!(w.windowHandle() && w.windowHandle()->isExposed())) {
        // Gives up after 10 seconds, so a display that never exposes the window ends the case
        // instead of hanging it.
        if (t.elapsed() > 10000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

std::unique_ptr<Quillane> open_window(Bench& b, const QString& project_key) {
    // Must be set before the constructor runs, because the chooser opens inside it.
    b.guard->project_key = project_key;
    return std::make_unique<Quillane>();
}

void make_files(const QString& dir, const QStringList& names) {
    fs::create_directories(local(dir));
    const std::string prefix = local(dir) + '/';
    for (const QString& name : names) {
        const std::string path = prefix + local(name);
        // O_TRUNC empties a file that is already there, so a repeated call gives the same result.
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            throw std::runtime_error("cannot create " + path);
        ::close(fd);
    }
}

QStringList clip_names(int first, int count) {
    QStringList names;
    names.reserve(count);
    for (int i = first; i < first + count; ++i)
        names.append(QStringLiteral("take_%1.wav").arg(i, 6, 10, QLatin1Char('0')));
    return names;
}

QString sub(const QString& dir, const QString& name) {
    return dir + u'/' + name;
}

std::string local(const QString& path) {
    // Encodes the way Qt names files, so standard library and SQLite calls reach the same file as
    // Qt.
    return QFile::encodeName(path).toStdString();
}

size_t list_sorted(const std::string& dir, bool recursive) {
    std::vector<std::string> paths;
    if (recursive) {
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
            if (e.is_regular_file())
                paths.push_back(e.path().string());
        }
    } else {
        for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
            if (e.is_regular_file())
                paths.push_back(e.path().string());
        }
    }
    std::sort(paths.begin(), paths.end());
    return paths.size();
}

long peak_rss_kib() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    // Stays -1 if the line is not found. VmHWM is a high-water mark, so reading it late still
    // gives the peak.
    long kib = -1;
    while (std::fgets(line, sizeof line, f)) {
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1)
            break;
    }
    std::fclose(f);
    return kib;
}
