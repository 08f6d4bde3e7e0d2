// Start-up and peak memory, each run in a fresh process so that no case sees another's heap.
#include "bench/harness.h"

#include "storage/store.h"
#include "window/quillane.h"

#include <QApplication>
#include <QAudioOutput>
#include <QCoreApplication>
#include <QDir>
#include <QMainWindow>
#include <QMediaPlayer>
#include <QWindow>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. Passing it to posix_spawn gives the child the same
// environment, HOME included.
extern char** environ;

namespace {

const char* const MODE_APP = "--child-app";
const char* const MODE_BARE = "--child-bare";
// The same word is part of the database path in bench_startup. The two have to agree, or the child
// would open a project without the seeded settings.
const QString KEY = QStringLiteral("startup");

void say(const std::string& line) {
    const std::string text = line + '\n';
    // Unbuffered: the parent stops its clock when the first line arrives.
    [[maybe_unused]] const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
}

// Has no time limit of its own; a child that is never exposed is killed at the parent's deadline.
// The handle is null until the native window exists, hence the first test.
void wait_exposed(QWidget& w) {
    while (!(w.windowHandle() && w.windowHandle()->isExposed()))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

// The rest of the child's life: settle, then report what the parent reads after "shown".
int finish(qsizetype files, int boxes) {
    // Work that goes on after showing still counts towards the memory peak. It does not count as
    // start-up time, since "shown" has already been sent.
    pump(300);
    say("files " + std::to_string(files));
    say("boxes " + std::to_string(boxes));
    say("peak_rss_kib " + std::to_string(peak_rss_kib()));
    // Any code but 0 makes run() throw, so a child that met a message box gives no sample.
    return boxes ? 3 : 0;
}

struct ChildResult {
    double shown_ms = 0;
    long rss_kib = 0;
    // -1 tells a missing report from an empty queue.
    long files = -1;
};

// Spawns this executable in a child mode and times it from the spawn to its "shown" line.
ChildResult run(const char* mode, const QString& arg) {
    const std::string exe = local(QCoreApplication::applicationFilePath());
    const std::string a = local(arg);
    int fds[2];
    if (::pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child's standard output becomes the pipe's write end, and both original descriptors are
    // closed in the child.
    posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addclose(&fa, fds[1]);
    char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>(mode), const_cast<char*>(a.c_str()),
                    nullptr};
    pid_t pid = 0;
    const double t0 = now_ms();
    const int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv, environ);
    // The parent closes its own write end next, even if the spawn failed. While it held one, the
    // read below would never see the end of the stream.
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    // posix_spawn returns the error number itself, so the message is made from rc.
    if (rc != 0) {
        ::close(fds[0]);
        throw std::runtime_error(std::string("spawn failed: ") + std::strerror(rc));
    }

    ChildResult result;
    std::string buffer;
    bool shown = false;
    // One limit of two minutes for the child's whole life: the time left is worked out anew before
    // each poll, so steady output does not extend it.
    const double deadline = t0 + 120000;
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        const int left = int(deadline - now_ms());
        // A time-out and a poll error end alike. The killed child did not exit normally, so the
        // status check below throws.
        if (left <= 0 || ::poll(&p, 1, left) <= 0) {
            ::kill(pid, SIGKILL);
            break;
        }
        char chunk[512];
        const ssize_t n = ::read(fds[0], chunk, sizeof chunk);
        if (n <= 0)
            break;
        // A line can arrive in pieces, such as "sho" and then "wn", so the search covers all text
        // so far. The clock stops at the read that completes the line, and later output is only
        // collected.
        if (!shown && buffer.find("shown\n") == std::string::npos) {
            buffer.append(chunk, size_t(n));
            if (buffer.find("shown\n") != std::string::npos) {
                result.shown_ms = now_ms() - t0;
                shown = true;
            }
        } else {
            buffer.append(chunk, size_t(n));
        }
    }
    ::close(fds[0]);
    // Waits in every case, after a kill too, so that no dead child is left behind.
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The number follows its key and ends at the line break: "files 100000" gives 100000. A key
    // that never came leaves the default in place.
    for (const char* key : {"peak_rss_kib ", "files "}) {
        const size_t at = buffer.find(key);
        if (at != std::string::npos) {
            const long v = std::strtol(buffer.c_str() + at + std::strlen(key), nullptr, 10);
            (std::strcmp(key, "files ") == 0 ? result.files : result.rss_kib) = v;
        }
    }
    if (!shown || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(std::string("the child ") + mode + " failed: " + buffer);
    return result;
}

} // namespace

int run_child(const QString& mode, const QString& arg) {
    // QApplication keeps references to argc and argv for as long as it lives, so they are static.
    static int argc = 1;
    static char name[] = "quillane_bench";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    if (mode == QString::fromUtf8(MODE_APP)) {
        // The guard must exist before the window, whose constructor waits in the project chooser
        // until the guard's timer answers it.
        ModalGuard guard;
        guard.project_key = arg;
        auto w = std::make_unique<Quillane>();
        w->show();
        wait_exposed(*w);
        say("shown");
        return finish(w->files.size(), int(guard.boxes.size()));
    }
    if (mode == QString::fromUtf8(MODE_BARE)) {
        // The baseline does the least comparable work: a window of plain Qt with a player and an
        // audio output, and the same folder listed before it is shown. The listing is therefore
        // part of its start-up time.
        QMainWindow w;
        w.setMinimumSize(960, 580);
        auto* audio = new QAudioOutput(&w);
        auto* player = new QMediaPlayer(&w);
        player->setAudioOutput(audio);
        const size_t listed = list_sorted(local(arg), false);
        w.show();
        wait_exposed(w);
        say("shown");
        return finish(qsizetype(listed), 0);
    }
    // An unknown mode; being neither 0 nor silent success, it makes run() throw in a parent.
    return 2;
}

// Starts the program and the bare window in turn, each in a new process, and takes time and peak
// memory from the same runs.
void bench_startup(Bench& b) {
    if (!b.wants("start-up") && !b.wants("memory"))
        return;
    const QString flat = b.flat_folder();
    const QString out = sub(b.data, QStringLiteral("startup_out"));
    QDir().mkpath(out);
    {
        Store store(sub(b.home, QStringLiteral(".quillane/projects/startup/quillane.sqlite3")));
        store.upsert_input(flat);
        store.set_setting(QStringLiteral("last_output"), out);
    }
    const int reps = b.reps(7);
    if (reps > 1) {
        // The media framework builds its plug-in cache in the new home on first use.
        run(MODE_APP, KEY);
        run(MODE_BARE, flat);
    }
    std::vector<double> ours_ms, bare_ms, ours_rss, bare_rss;
    for (int i = 0; i < reps; ++i) {
        for (int turn = 0; turn < 2; ++turn) {
            // Swaps the order every round: app then bare for i = 0, bare then app for i = 1, so
            // that neither always follows the other.
            const bool app_turn = (turn == 0) == (i % 2 == 0);
            const ChildResult r = app_turn ? run(MODE_APP, KEY) : run(MODE_BARE, flat);
            // Both modes have to report the full folder, or they would not have done the same
            // work.
            if (r.files != b.flat_count())
                throw std::runtime_error("a child saw " + std::to_string(r.files) + " clips");
            (app_turn ? ours_ms : bare_ms).push_back(r.shown_ms);
            (app_turn ? ours_rss : bare_rss).push_back(double(r.rss_kib) / 1024.0);
        }
    }
    const std::string size = QString::number(b.flat_count()).toStdString() + " queued";
    const double ours = median(ours_ms);
    const double base = median(bare_ms);
    b.rows.push_back(
        Row{"start-up to a shown window", size, ours, base, false, "<= 1.5x", ours <= 1.5 * base});
    const double ours_mem = median(ours_rss);
    const double base_mem = median(bare_rss);
    // Judged on the difference, not the ratio: a bare window at 150 MiB allows 210 MiB.
    b.rows.push_back(
        Row{"peak resident memory", size, ours_mem, base_mem, true, "<= +60 MiB", ours_mem - base_mem <= 60});
}
