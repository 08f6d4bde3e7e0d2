// The queue load against the standard library walking the same folders.
#include "bench/harness.h"

#include "storage/store.h"
#include "window/quillane.h"

#include <QDir>
#include <stdexcept>

namespace {

constexpr int FOLDERS = 1000;

// `clips` clips spread evenly over FOLDERS folders below `root`.
void make_tree(const QString& root, int clips) {
    // Whole division: 10000 clips give 10 per folder, 100000 give 100. `clips` has to be a
    // multiple of FOLDERS, or fewer files would exist than run_load expects.
    const int per = clips / FOLDERS;
    for (int f = 0; f < FOLDERS; ++f) {
        const QString dir = sub(root, QStringLiteral("scene_%1").arg(f, 4, 10, QLatin1Char('0')));
        // Numbers run on from folder to folder, so no name repeats: with 10 per folder, the third
        // one starts at take_000020.wav.
        make_files(dir, clip_names(f * per, per));
    }
}

// Stores the settings the window will start from. The Store is closed on return, before run_load
// opens the window.
void seed(const QString& db, const QString& input, bool recursive, const QString& out) {
    Store store(db);
    store.upsert_input(input);
    store.set_setting(QStringLiteral("recursive"),
                      recursive ? QStringLiteral("true") : QStringLiteral("false"));
    store.set_setting(QStringLiteral("last_output"), out);
}

void run_load(Bench& b, const char* name, const QString& key, const QString& input, bool recursive,
              int clips) {
    const QString out = sub(b.data, key + QStringLiteral("_out"));
    QDir().mkpath(out);
    seed(sub(b.home, QStringLiteral(".quillane/projects/") + key + QStringLiteral("/quillane.sqlite3")),
         input, recursive, out);
    auto w = open_window(b, key);
    // Opening the window has already filled the queue once, so a wrong count shows up before
    // anything is timed.
    if (w->files.size() != clips)
        throw std::runtime_error("the queue holds " + std::to_string(w->files.size()) + " clips, not " +
                                 std::to_string(clips));
    const std::string dir = local(input);
    size_t listed = 0;
    // Nine repetitions for 100000 clips, fifteen for 10000. `listed` keeps the count of the latest
    // baseline run, and the check below proves that both sides saw the same number of files.
    const auto [ours, base] = measure(
        b.reps(clips > 20000 ? 9 : 15), [&] { w->load_files(); },
        [&] { listed = list_sorted(dir, recursive); });
    if (listed != size_t(clips))
        throw std::runtime_error("the baseline listed " + std::to_string(listed) + " files");
    b.rows.push_back(Row{name, QString::number(clips).toStdString() + " clips", ours, base, false, "<= 1.5x",
                         ours <= 1.5 * base});
}

} // namespace

void bench_scan(Bench& b) {
    if (b.wants("load_files recursive")) {
        for (int clips : b.sizes({10000, 100000})) {
            const QString root = sub(b.data, QStringLiteral("tree_%1").arg(clips));
            make_tree(root, clips);
            run_load(b, "load_files recursive", QStringLiteral("rec%1").arg(clips), root, true, clips);
        }
    }
    if (b.wants("load_files flat")) {
        // Counts on the shared folder being full, so a case that takes clips out of it has to put
        // them back.
        run_load(b, "load_files flat", QStringLiteral("flat"), b.flat_folder(), false, b.flat_count());
    }
}
