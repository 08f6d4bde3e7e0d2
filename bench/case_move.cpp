// One Return on a shown window with a long queue against the bare file and database work.
#include "bench/harness.h"

#include "storage/fs_util.h"
#include "storage/payload.h"
#include "storage/store.h"
#include "window/quillane.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <cstdio>
#include <filesystem>
#include <sqlite3.h>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// The machine's share of one sorting operation: a rename and two rows, each committed alone,
// into the project's own database.
class BareMove {
public:
    // Both statements are prepared here, so run() pays only for the rename, the bindings and the
    // inserts. The file and its two tables have to exist already.
    explicit BareMove(const QString& db) {
        if (sqlite3_open_v2(local(db).c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open " + local(db));
        sqlite3_busy_timeout(db_, 5000);
        sqlite3_prepare_v2(db_, "INSERT INTO history(ts,action,payload) VALUES(?,?,?)", -1, &history_,
                           nullptr);
        sqlite3_prepare_v2(db_, "INSERT INTO audit(ts,op,src,dst,character,folder) VALUES(?,?,?,?,?,?)", -1,
                           &audit_, nullptr);
        // A failed prepare leaves its handle null, so this one test covers both calls.
        if (!history_ || !audit_)
            throw std::runtime_error(sqlite3_errmsg(db_));
    }
    // The statements go first, since the connection does not close while one is left; finalising a
    // null handle does nothing.
    ~BareMove() {
        sqlite3_finalize(history_);
        sqlite3_finalize(audit_);
        sqlite3_close(db_);
    }
    BareMove(const BareMove&) = delete;
    BareMove& operator=(const BareMove&) = delete;

    // With no BEGIN around them, each insert is a transaction of its own. The folder of `dst` must
    // exist and be on the same file system, as rename does not copy.
    void run(const std::string& src, const std::string& dst) {
        if (std::rename(src.c_str(), dst.c_str()) != 0)
            throw std::runtime_error("rename failed: " + src);
        // A fixed time and a fixed id keep formatting and random numbers out of the baseline.
        static const char ts[] = "2024-03-05T14:07:09";
        const std::string payload =
            "{\"op_id\": \"0123456789abcdef0123456789abcdef\", \"type\": \"move\", \"from\": \"" + src +
            "\", \"to\": \"" + dst + "\"}";
        // SQLITE_STATIC binds without copying, which is right because every text outlives the step
        // that reads it. Nothing bound here may be used after run() returns, so each call binds
        // all parameters again.
        sqlite3_bind_text(history_, 1, ts, -1, SQLITE_STATIC);
        sqlite3_bind_text(history_, 2, "move", -1, SQLITE_STATIC);
        sqlite3_bind_text(history_, 3, payload.c_str(), int(payload.size()), SQLITE_STATIC);
        step(history_);
        sqlite3_bind_text(audit_, 1, ts, -1, SQLITE_STATIC);
        sqlite3_bind_text(audit_, 2, "move", -1, SQLITE_STATIC);
        sqlite3_bind_text(audit_, 3, src.c_str(), int(src.size()), SQLITE_STATIC);
        sqlite3_bind_text(audit_, 4, dst.c_str(), int(dst.size()), SQLITE_STATIC);
        sqlite3_bind_text(audit_, 5, "アリス", -1, SQLITE_STATIC);
        sqlite3_bind_text(audit_, 6, "アリス", -1, SQLITE_STATIC);
        step(audit_);
    }

private:
    void step(sqlite3_stmt* st) {
        if (sqlite3_step(st) != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(db_));
        sqlite3_reset(st);
    }

    sqlite3* db_ = nullptr;
    sqlite3_stmt* history_ = nullptr;
    sqlite3_stmt* audit_ = nullptr;
};

} // namespace

// Each round times one confirm_and_move on the open window, then two of its parts alone, then the
// bare rename and inserts on clips of their own. The moved clips go back to the shared folder at
// the end.
void bench_move(Bench& b) {
    if (!b.wants("confirm_and_move"))
        return;
    const QString key = QStringLiteral("move");
    const QString flat = b.flat_folder();
    const QString out = sub(b.data, QStringLiteral("move_out"));
    const QString db = sub(b.home, QStringLiteral(".quillane/projects/move/quillane.sqlite3"));
    QDir().mkpath(out);
    {
        Store store(db);
        store.upsert_input(flat);
        store.set_setting(QStringLiteral("last_output"), out);
    }
    auto w = open_window(b, key);
    // A shorter queue would make the move look cheaper than it is with the size named in the
    // table.
    if (w->files.size() != b.flat_count())
        throw std::runtime_error("the queue is not full");
    if (!show_and_wait(*w))
        throw std::runtime_error("the window was not exposed");
    // Lets the work that follows showing the window finish before the first round.
    pump(50);

    const int reps = b.reps(41);
    // One round more than is reported, for warming up: 41 repetitions make 42 rounds. Each uses up
    // one bare clip, so as many are created below.
    const int rounds = reps + (reps > 1 ? 1 : 0);
    const QString bare_in = sub(b.data, QStringLiteral("move_bare/in"));
    const QString bare_out = sub(b.data, QStringLiteral("move_bare/out/アリス"));
    make_files(bare_in, clip_names(0, rounds));
    QDir().mkpath(bare_out);
    // Opened on the window's own database, so both sides insert into the same tables at the same
    // size.
    BareMove bare(db);

    const QString name = QStringLiteral("アリス");
    std::vector<double> ours_ms;
    std::vector<double> bare_ms;
    std::vector<double> player_ms;
    std::vector<double> store_ms;
    QStringList moved;
    for (int i = 0; i < rounds; ++i) {
        // Each move needs a name in the field. It is set, and its events are run, before the clock
        // starts.
        w->name_edit->setText(name);
        pump(5);
        // Read before the move, which takes the current clip out of the queue.
        const QString src = w->files.value(w->index);
        const QString next = w->files.value(w->index + 1);
        const qsizetype before = w->files.size();

        double t0 = now_ms();
        w->confirm_and_move();
        const double t_ours = now_ms() - t0;
        // The queue must be one shorter, the same index must now hold the following clip, and the
        // label must show it. With a, b, c at index 0, the move leaves b, c and index 0 is b.
        if (w->files.size() != before - 1 || w->files.value(w->index) != next ||
            !w->lbl_file->text().endsWith(file_name_of(next)))
            throw std::runtime_error("the next clip was not shown after the move");
        // The warm-up round's clip is recorded as well, because it has to go back like the others.
        moved.append(src);
        pump(10);

        // Two steps of the move on their own, for finding where the time goes: the player's
        // release and reload of the current clip, and the program's two committed rows.
        const QString bench_dst = sub(sub(out, name), file_name_of(src));
        t0 = now_ms();
        w->_unload_player_current();
        w->show_current_file();
        const double t_player = now_ms() - t0;
        pump(10);
        t0 = now_ms();
        w->_log_op(QStringLiteral("bench"), QStringLiteral("0123456789abcdef0123456789abcdef"), src,
                   bench_dst, QStringLiteral("move"));
        w->store->audit(QStringLiteral("bench"), AuditEntry{src, bench_dst, name, name});
        const double t_store = now_ms() - t0;
        pump(2);

        // The name is made before the clock starts, but joining and encoding the two paths counts
        // towards the bare time.
        const QString clip = clip_names(i, 1).front();
        t0 = now_ms();
        bare.run(local(sub(bare_in, clip)), local(sub(bare_out, clip)));
        const double t_bare = now_ms() - t0;
        pump(2);

        // The first round has done its work on both sides; only its times are dropped.
        if (i == 0 && rounds > 1)
            continue;
        ours_ms.push_back(t_ours);
        bare_ms.push_back(t_bare);
        player_ms.push_back(t_player);
        store_ms.push_back(t_store);
    }
    if (!b.guard->boxes.isEmpty())
        throw std::runtime_error("a message box came up: " +
                                 local(b.guard->boxes.join(QStringLiteral("; "))));
    // The window is destroyed first, so the folder is not changed under a live queue.
    w.reset();
    // Put the clips back: the flat folder is shared with the other cases.
    for (const QString& src : moved)
        fs::rename(local(sub(sub(out, name), file_name_of(src))), local(src));

    const double ours = median(ours_ms);
    const double base = median(bare_ms);
    // Judged against the median of the bare rounds: a base of 10 ms allows 13 ms.
    b.rows.push_back(Row{"confirm_and_move, shown window",
                         QString::number(b.flat_count()).toStdString() + " queued", ours, base, false,
                         "<= 1.3x", ours <= 1.3 * base});
    // Both parts are shown beside the same base as the whole move, for comparison only, so they
    // count as met.
    b.rows.push_back(Row{"  of which player release + load", "", median(player_ms), base, false, "", true});
    b.rows.push_back(Row{"  of which Store::log + audit", "", median(store_ms), base, false, "", true});
}
