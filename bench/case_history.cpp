// Undo and redo over a long history against reading the same rows raw.
#include "bench/harness.h"

#include "engine/history.h"
#include "storage/payload.h"
#include "storage/store.h"
#include "window/quillane.h"

#include <QDir>
#include <QFileInfo>
#include <ctime>
#include <random>
#include <sqlite3.h>
#include <stdexcept>

namespace {

// Character names as people type them, Japanese ones among them.
const QStringList NAMES = {
    QStringLiteral("アリス"), QStringLiteral("Bob"),      QStringLiteral("キャロル"), QStringLiteral("Dave"),
    QStringLiteral("イヴ"),   QStringLiteral("Narrator"), QStringLiteral("フランク"), QStringLiteral("ミナ"),
};

// Owns one SQLite connection of its own: make_history writes the rows through it and bench_history
// reads the baseline through it. Copying is deleted because two copies would close the same handle
// twice.
class Raw {
public:
    explicit Raw(const QString& path) {
        // There is no create flag, so a missing database is an error and not a new empty file. A
        // Store has to have been opened on the path first.
        if (sqlite3_open_v2(local(path).c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open " + local(path));
        // Waits up to 5 seconds for a lock held by another connection to the same file, where the
        // default is to fail at once.
        sqlite3_busy_timeout(db_, 5000);
    }
    ~Raw() { sqlite3_close(db_); }
    Raw(const Raw&) = delete;
    Raw& operator=(const Raw&) = delete;

    void exec(const char* sql) {
        char* err = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
            // The text is copied before sqlite3_free releases it, because the exception outlives
            // the buffer.
            const std::string what = err ? err : "sqlite error";
            sqlite3_free(err);
            throw std::runtime_error(what);
        }
    }
    sqlite3* get() const { return db_; }

private:
    sqlite3* db_ = nullptr;
};

// A prepared statement, finalised at the end of its scope. It has to go before its connection,
// since sqlite3_close refuses to close while statements remain; declaring it after the Raw gives
// that order.
class Stmt {
public:
    Stmt(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &st_, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
    }
    ~Stmt() { sqlite3_finalize(st_); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    sqlite3_stmt* get() const { return st_; }

    void text(int i, const QByteArray& t) {
        // Parameter numbers start at 1. SQLITE_TRANSIENT makes SQLite copy the bytes, which put
        // relies on: its byte arrays are temporaries, gone before run() steps the statement.
        sqlite3_bind_text(st_, i, t.constData(), int(t.size()), SQLITE_TRANSIENT);
    }
    void run() {
        // Only for statements that return no rows, as a row would count as an error here. Without
        // the reset SQLite would refuse the bindings of the next row.
        if (sqlite3_step(st_) != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(sqlite3_db_handle(st_)));
        sqlite3_reset(st_);
    }

private:
    sqlite3_stmt* st_ = nullptr;
};

QByteArray stamp(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    return QByteArray(buf);
}

// Two 64-bit draws give 32 hex digits. Each is padded to 16, so a draw with leading zeros does not
// shorten the id.
QString hex_id(std::mt19937_64& rng) {
    return QStringLiteral("%1%2").arg(rng(), 16, 16, QLatin1Char('0')).arg(rng(), 16, 16, QLatin1Char('0'));
}

// `events` history rows of a long-running project: mostly moves, some excludes and defers,
// a few undone (and some of those redone) operations and diagnostic rows, ending with the
// move of `target_from` to `target_to`, whose file really is there.
void make_history(const QString& db, int events, const QString& base, const QString& target_from,
                  const QString& target_to) {
    // This temporary Store is closed again at the end of the statement. It comes first because Raw
    // cannot create the file and the INSERT below needs the history table to exist.
    Store(db).set_setting(QStringLiteral("recursive"), QStringLiteral("false"));
    Raw raw(db);
    // One transaction for all rows; otherwise each INSERT would be committed alone, far too slow
    // for a million. If something throws before the COMMIT, closing the connection rolls the rows
    // back.
    raw.exec("BEGIN");
    Stmt ins(raw.get(), "INSERT INTO history(ts,action,payload) VALUES(?,?,?)");
    // The seed is fixed, so each run with the same number of events gets the same ids, kinds and
    // targets.
    std::mt19937_64 rng(20240305);
    std::time_t t = 1709647629;
    int written = 0;
    // Every row goes through here, the undo, redo and diagnostic ones too, so `written` is the
    // true row count that the loop's limits depend on. Rows lie 3 seconds apart.
    auto put = [&](const QString& action, const Payload& payload) {
        ins.text(1, stamp(t));
        ins.text(2, action.toUtf8());
        ins.text(3, encode_payload(payload));
        ins.run();
        t += 3;
        ++written;
    };
    const QString move = QStringLiteral("move");
    // Stops one row short to leave room for the target move. A pass writes one to three rows, and
    // each extra row checks the limit again, so 100000 events end the loop at 99999 and the total
    // is exact.
    for (int clip = 0; written < events - 1; ++clip) {
        // A hundred clips share a folder, and the numbers wrap after a thousand: clip 123456 gives
        // 1234 % 1000, so scene_234. These paths are only text in the rows; the real clips are
        // made under "queue".
        const QString folder =
            base + QStringLiteral("/in/scene_%1").arg(clip / 100 % 1000, 3, 10, QLatin1Char('0'));
        const QString file = QStringLiteral("take_%1.wav").arg(clip, 6, 10, QLatin1Char('0'));
        const QString from = folder + u'/' + file;
        // Out of 1000 values, 0-99 exclude (10 %), 100-149 defer (5 %), and the other 850 move to
        // a random character's folder.
        const unsigned roll = unsigned(rng() % 1000);
        QString op = move;
        QString to;
        if (roll < 100) {
            op = QStringLiteral("exclude");
            to = folder + QStringLiteral("/_excluded_by_quillane/") + file;
        } else if (roll < 150) {
            op = QStringLiteral("defer");
            to = folder + QStringLiteral("/_deferred_by_quillane/") + file;
        } else {
            to = base + QStringLiteral("/out/") + NAMES.at(int(rng() % unsigned(NAMES.size()))) + u'/' + file;
        }
        // The undo and redo rows below repeat this id, which ties them to their operation.
        const QString id = hex_id(rng);
        put(op, {{QStringLiteral("op_id"), id},
                 {QStringLiteral("type"), op},
                 {QStringLiteral("from"), from},
                 {QStringLiteral("to"), to}});
        // 0-29 undoes the operation (3 %) and 0-14 of those also redoes it; 995-999 adds a
        // diagnostic row (0.5 %).
        const unsigned next = unsigned(rng() % 1000);
        if (next < 30 && written < events - 1) {
            // An undo row keeps the type of the operation but swaps its two paths; a redo row has
            // them in the first order again.
            put(QStringLiteral("undo"), {{QStringLiteral("op_id"), id},
                                         {QStringLiteral("type"), op},
                                         {QStringLiteral("from"), to},
                                         {QStringLiteral("to"), from}});
            if (next < 15 && written < events - 1)
                put(QStringLiteral("redo"), {{QStringLiteral("op_id"), id},
                                             {QStringLiteral("type"), op},
                                             {QStringLiteral("from"), from},
                                             {QStringLiteral("to"), to}});
        } else if (next > 994 && written < events - 1) {
            put(QStringLiteral("player_set_source_failed"),
                {{QStringLiteral("file"), from},
                 {QStringLiteral("error"), QStringLiteral("Could not open resource")}});
        }
    }
    // Written last and never undone, so it is the newest operation in effect, the one
    // bench_history expects undo to pick.
    put(move, {{QStringLiteral("op_id"), hex_id(rng)},
               {QStringLiteral("type"), move},
               {QStringLiteral("from"), target_from},
               {QStringLiteral("to"), target_to}});
    raw.exec("COMMIT");
}

// Fetches every column of every row, so SQLite has to produce the texts. The sum of ids and byte
// lengths gives the caller a result to use, which keeps the reads from being dropped as dead work.
size_t read_raw(sqlite3* db) {
    Stmt st(db, "SELECT id, ts, action, payload FROM history ORDER BY id ASC");
    size_t sum = 0;
    while (sqlite3_step(st.get()) == SQLITE_ROW) {
        sum += size_t(sqlite3_column_int64(st.get(), 0));
        for (int c = 1; c <= 3; ++c) {
            if (sqlite3_column_text(st.get(), c))
                sum += size_t(sqlite3_column_bytes(st.get(), c));
        }
    }
    return sum;
}

// Throws so that an undo or redo that did not move the clip is never reported as a timing.
void expect_at(const QString& path, const char* after) {
    if (!QFileInfo::exists(path))
        throw std::runtime_error(std::string("the clip is not where it belongs after ") + after + ": " +
                                 local(path));
}

} // namespace

// For each size, builds a project whose last move is real, opens the window on it and times a raw
// read, an undo and a redo per round. The redo brings the clip back to its output folder, so every
// round starts from the same place.
void bench_history(Bench& b) {
    if (!b.wants("undo") && !b.wants("redo") && !b.wants("history"))
        return;
    for (int events : b.sizes({100000, 1000000})) {
        const QString key = QStringLiteral("hist%1").arg(events);
        const QString base = sub(b.data, key);
        const QString in = sub(base, QStringLiteral("queue"));
        const QString out = sub(base, QStringLiteral("out"));
        const QString target_in = sub(in, QStringLiteral("take_target.wav"));
        const QString target_out = sub(out, QStringLiteral("アリス/take_target.wav"));
        make_files(in, clip_names(0, 50));
        // The target lies in the output folder from the start, because the last history row says
        // it has already been moved there.
        make_files(sub(out, QStringLiteral("アリス")), {QStringLiteral("take_target.wav")});
        const QString db =
            sub(b.home, QStringLiteral(".quillane/projects/") + key + QStringLiteral("/quillane.sqlite3"));
        make_history(db, events, base, target_in, target_out);
        {
            // Closed before the window opens, so the window starts with these settings already
            // stored.
            Store store(db);
            store.upsert_input(in);
            store.set_setting(QStringLiteral("last_output"), out);
        }

        auto w = open_window(b, key);
        Raw raw(db);
        size_t sink = 0;
        std::vector<double> undo_ms;
        std::vector<double> redo_ms;
        std::vector<double> raw_ms;
        std::vector<double> fetch_ms;
        std::vector<double> fold_ms;
        // Eleven rounds for 100000 events and five for a million, plus a warm-up round that is
        // thrown away. A single repetition has no warm-up, or nothing would be left to report.
        const int reps = b.reps(events > 200000 ? 5 : 11);
        for (int i = 0; i < reps + (reps > 1 ? 1 : 0); ++i) {
            double t0 = now_ms();
            sink += read_raw(raw.get());
            const double t_raw = now_ms() - t0;

            t0 = now_ms();
            w->undo_last_persistent();
            const double t_undo = now_ms() - t0;
            expect_at(target_in, "undo");
            // Runs the events the undo left queued, outside both timed spans, so that their cost
            // does not fall on the redo.
            pump(5);

            t0 = now_ms();
            w->redo_last_persistent();
            const double t_redo = now_ms() - t0;
            expect_at(target_out, "redo");
            pump(5);

            // The two steps of the read and fold on their own, for finding where the time goes.
            t0 = now_ms();
            const QList<HistoryEvent> events_read = w->store->fetch_history();
            const double t_fetch = now_ms() - t0;
            t0 = now_ms();
            const OperationMap map = fold_history(events_read);
            const double t_fold = now_ms() - t0;
            sink += map.fold.ops().size();

            if (i == 0 && reps > 1)
                continue; // warm-up round
            raw_ms.push_back(t_raw);
            undo_ms.push_back(t_undo);
            redo_ms.push_back(t_redo);
            fetch_ms.push_back(t_fetch);
            fold_ms.push_back(t_fold);
        }
        if (!b.guard->boxes.isEmpty())
            throw std::runtime_error("a message box came up: " +
                                     local(b.guard->boxes.join(QStringLiteral("; "))));
        const double base_ms = median(raw_ms);
        const std::string size = QString::number(events).toStdString() + " events";
        // The 50 ms limit holds only up to 100000 events. With a raw read of 30 ms, an undo of 55
        // ms is within 2x, so it would pass at a million events but fail here.
        const bool small = events <= 100000;
        const std::string goal = small ? "<= 2x, < 50 ms" : "<= 2x";
        auto add = [&](const char* name, const std::vector<double>& samples) {
            const double ours = median(samples);
            b.rows.push_back(
                Row{name, size, ours, base_ms, false, goal, ours <= 2 * base_ms && (!small || ours < 50)});
        };
        add("undo, whole request", undo_ms);
        add("redo, whole request", redo_ms);
        // This row and the next only show where the time goes: they have no goal and count as met.
        b.rows.push_back(
            Row{"  of which Store::fetch_history", size, median(fetch_ms), base_ms, false, "", true});
        b.rows.push_back(Row{"  of which fold_history", size, median(fold_ms), base_ms, false, "", true});
        if (sink == 0)
            throw std::runtime_error("nothing was read");
    }
}
