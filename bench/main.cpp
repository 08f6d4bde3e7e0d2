// quillane_bench: makes its own data in a temporary folder and prints, for each case, the
// program's time, the baseline's time measured in the same run and their ratio.
//   quillane_bench              every case at every size
//   quillane_bench --smoke      the smallest size of every case once (the CTest run)
//   quillane_bench --reps N     N timed repetitions per case
//   quillane_bench --only TEXT  only the cases whose name contains TEXT
#include "bench/harness.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

std::string fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

void print_table(const Bench& b) {
    std::printf("\n%-34s %-16s %12s %12s %9s  %-16s %s\n", "case", "size", "ours", "baseline", "ratio",
                "goal", "result");
    std::printf("%s\n", std::string(112, '-').c_str());
    for (const Row& r : b.rows) {
        std::string ours;
        std::string base;
        std::string ratio;
        if (r.memory) {
            ours = fixed(r.ours, 1) + " MiB";
            base = fixed(r.base, 1) + " MiB";
            ratio = "+" + fixed(r.ours - r.base, 1);
        } else {
            ours = fixed(r.ours, r.ours < 10 ? 2 : 1) + " ms";
            base = fixed(r.base, r.base < 10 ? 2 : 1) + " ms";
            ratio = r.base > 0 ? fixed(r.ours / r.base, 2) + "x" : "-";
        }
        const char* result = r.goal.empty() ? "(part)" : b.opt.smoke ? "(smoke)" : r.met ? "met" : "MISSED";
        std::printf("%-34s %-16s %12s %12s %9s  %-16s %s\n", r.name.c_str(), r.size.c_str(), ours.c_str(),
                    base.c_str(), ratio.c_str(), r.goal.empty() ? "-" : r.goal.c_str(), result);
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    Options opt;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--child-app" || a == "--child-bare") && i + 1 < argc)
            return run_child(QString::fromUtf8(argv[i]), QString::fromLocal8Bit(argv[i + 1]));
        if (a == "--smoke") {
            opt.smoke = true;
        } else if (a == "--reps" && i + 1 < argc) {
            opt.reps = std::atoi(argv[++i]);
        } else if (a == "--only" && i + 1 < argc) {
            opt.only = QString::fromLocal8Bit(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--smoke] [--reps N] [--only TEXT]\n", argv[0]);
            return 2;
        }
    }

    // Everything the program writes stays in one temporary folder: HOME and the settings store
    // point into it before the application object exists, and the children inherit both.
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/quillane_bench-XXXXXX"));
    if (!root.isValid()) {
        std::fprintf(stderr, "cannot create a temporary folder\n");
        return 1;
    }
    Bench b;
    b.opt = opt;
    b.root = root.path();
    b.data = b.root + QStringLiteral("/data");
    b.home = b.root + QStringLiteral("/home");
    QDir().mkpath(b.data);
    QDir().mkpath(b.home);
    QDir().mkpath(b.root + QStringLiteral("/config"));
    qputenv("HOME", QFile::encodeName(b.home));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(b.root + QStringLiteral("/config")));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    ModalGuard guard;
    b.guard = &guard;

    const double t0 = now_ms();
    struct Case {
        const char* name;
        void (*run)(Bench&);
    };
    const Case cases[] = {
        {"queue load", bench_scan},
        {"undo and redo", bench_history},
        {"start-up and memory", bench_startup},
        {"confirm_and_move", bench_move},
    };
    for (const Case& c : cases) {
        const double t = now_ms();
        try {
            c.run(b);
        } catch (const std::exception& e) {
            b.failures.append(QString::fromUtf8(c.name) + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        }
        guard.boxes.clear();
        std::fprintf(stderr, "%s: %.1f s\n", c.name, (now_ms() - t) / 1000);
    }
    print_table(b);
    std::printf("\nwhole run: %.1f s%s\n", (now_ms() - t0) / 1000,
                opt.smoke ? " (smoke: smallest sizes, one repetition, goals not judged)" : "");
    for (const QString& f : b.failures)
        std::printf("FAILED %s\n", f.toLocal8Bit().constData());
    return b.failures.isEmpty() ? 0 : 1;
}
