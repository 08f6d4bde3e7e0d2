// Randomized sessions: from a seed, a few input folders of clips with distinct contents and a
// few hundred random user steps on the real window. After every step the disk, the queue and
// the project database are checked from outside the window:
//   - the multiset of file contents under the work folder is the one the session began with;
//   - every queue entry is a file;
//   - the history reads back in ascending ids, every payload an object, every sorting, undo
//     and redo event with its four members;
//   - every applied operation's file is at its current place with that operation's content
//     (a deferred clip that came back out of its marker folder excepted);
//   - one audit row per sorting event, a move's folder being the folder it went to;
//   - no message box but the ones a user may legitimately meet, and no diagnostic event.
//
// Seeds and steps: QUILLANE_SEED (first seed), QUILLANE_SEEDS (how many), QUILLANE_STEPS, or
// the same as --seed=N --seeds=N --steps=N on the command line. A failing seed prints the
// command that replays it. QUILLANE_TRACE=1 prints every step as it runs (to find a hang);
// QUILLANE_WAV_CLIPS=1 makes the clips real WAV files.

#include "support/keys.h"
#include "support/window_fixture.h"

#include "storage/fs_util.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCompleter>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QPushButton>
#include <QSet>
#include <QtTest>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <cstdio>
#include <cstdlib>
#include <random>

using namespace Qt::StringLiterals;

namespace {

struct RunConfig {
    quint32 first_seed = 1;
    int seeds = 3;
    int steps = 250;
    bool trace = false;     // QUILLANE_TRACE=1: every step on standard error as it runs
    bool wav_clips = false; // QUILLANE_WAV_CLIPS=1: clips the media back end can decode
    QString program;
};

RunConfig& config() {
    static RunConfig c;
    return c;
}

// The names offered for completion; several share a folder once made folder-safe (a/b, a_b
// and the typed "a b"), and two contain each other (ミク, 初音 ミク).
const QStringList LISTED_NAMES{u"Anna"_s, u"Tam Verrow"_s, u"a/b"_s,   u"a_b"_s,
                               u"ミク"_s, u"初音 ミク"_s,  u"Belric"_s};
const QStringList NEW_NAMES{u"a b"_s, u"A_B"_s, u"Zed"_s, u"新人"_s, u" padded "_s, u"b/../c"_s, u"Tam"_s};

// File names that meet in several folders, Japanese names, blanks, case variants, several dots.
const QStringList CLIP_NAMES{u"line.wav"_s,     u"line (1).wav"_s, u"Line.wav"_s,  u"ミク_01.wav"_s,
                             u"take two.mp3"_s, u"X.WAV"_s,        u"a..mp3"_s,    u"x.tar.flac"_s,
                             u"台詞 01.ogg"_s,  u".hidden.wav"_s,  u"voice.m4a"_s, u"voice.aac"_s};
const QStringList OTHER_FILES{u"readme.txt"_s, u"take.wav.bak"_s};

// Folders holding clips, relative to the work folder; the first five are input folders (the
// last of them inside the third), the others are reached only by a recursive search.
const QStringList INPUTS{u"in/a b"_s, u"in/a_b"_s, u"in/台詞"_s, u"in2"_s, u"in/台詞/sub"_s};
const QStringList DEEPER{u"in/台詞/sub/deeper"_s, u"in2/x y"_s};

struct Op {
    QString type;
    QString origin_src;
    QString state;
    QString current;
    qint64 last_event = 0;
};

struct HistoryRead {
    QList<std::pair<QString, Op>> ops; // in the order of their first sorting event
    int sorting_events = 0;
    QStringList diagnostics;
    QString problem;
};

QString text_member(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1StringView(key));
    return v.isString() ? v.toString() : QString();
}

// Reads the history with a connection of its own and folds it into one state per operation.
HistoryRead read_history(const QString& db_path) {
    HistoryRead r;
    SQLite::Database db(db_path.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement st(db, "SELECT id, action, payload FROM history");
    qint64 last_id = 0;
    QHash<QString, qsizetype> at;
    while (st.executeStep()) {
        const qint64 id = st.getColumn(0).getInt64();
        const QString action = QString::fromStdString(st.getColumn(1).getString());
        const QByteArray text = QByteArray::fromStdString(st.getColumn(2).getString());
        if (id <= last_id) {
            r.problem = u"history ids not ascending: %1 after %2"_s.arg(id).arg(last_id);
            return r;
        }
        last_id = id;
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(text, &err);
        if (err.error != QJsonParseError::NoError || !doc.isObject()) {
            r.problem = u"history row %1 has a payload that is not an object: %2"_s.arg(id).arg(
                QString::fromUtf8(text));
            return r;
        }
        const QJsonObject p = doc.object();
        const bool sorting = action == u"move" || action == u"exclude" || action == u"defer";
        const bool back_or_again = action == u"undo" || action == u"redo";
        if (!sorting && !back_or_again) {
            if (!action.startsWith(u"player_"))
                r.diagnostics.append(action + u' ' + QString::fromUtf8(text));
            continue;
        }
        const QString op_id = text_member(p, "op_id");
        const QString type = text_member(p, "type");
        const QString from = text_member(p, "from");
        const QString to = text_member(p, "to");
        if (op_id.isEmpty() || type.isEmpty() || from.isEmpty() || to.isEmpty() || p.size() != 4) {
            r.problem =
                u"history row %1 (%2) lacks a member: %3"_s.arg(id).arg(action, QString::fromUtf8(text));
            return r;
        }
        if (sorting) {
            ++r.sorting_events;
            if (!at.contains(op_id)) {
                at.insert(op_id, r.ops.size());
                r.ops.append({op_id, Op{type, from, QString(), QString(), 0}});
            }
        } else if (!at.contains(op_id)) {
            r.problem = u"history row %1: %2 of an unknown operation"_s.arg(id).arg(action);
            return r;
        }
        Op& op = r.ops[at.value(op_id)].second;
        op.state = action == u"undo" ? u"undone"_s : u"applied"_s;
        op.current = to;
        op.last_event = id;
    }
    return r;
}

struct AuditRow {
    qint64 id;
    QString op;
    QString src;
    QString dst;
    std::optional<QString> character;
    std::optional<QString> folder;
};

QList<AuditRow> read_audit(const QString& db_path, qint64 after) {
    SQLite::Database db(db_path.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement st(db,
                         "SELECT id, op, src, dst, character, folder FROM audit WHERE id > ? ORDER BY id");
    st.bind(1, static_cast<int64_t>(after));
    QList<AuditRow> rows;
    auto opt = [](const SQLite::Column& c) {
        return c.isNull() ? std::nullopt : std::optional<QString>(QString::fromStdString(c.getString()));
    };
    while (st.executeStep())
        rows.append({st.getColumn(0).getInt64(), QString::fromStdString(st.getColumn(1).getString()),
                     QString::fromStdString(st.getColumn(2).getString()),
                     QString::fromStdString(st.getColumn(3).getString()), opt(st.getColumn(4)),
                     opt(st.getColumn(5))});
    return rows;
}

int audit_count(const QString& db_path) {
    SQLite::Database db(db_path.toStdString(), SQLite::OPEN_READONLY);
    return db.execAndGet("SELECT count(*) FROM audit").getInt();
}

// Every file below the folder (links not followed), path to content.
QHash<QString, QByteArray> files_below(const QString& root) {
    QHash<QString, QByteArray> found;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = native_path(it.next());
        found.insert(path, read_file(path));
    }
    return found;
}

QMap<QByteArray, int> multiset(const QHash<QString, QByteArray>& files) {
    QMap<QByteArray, int> counts;
    for (const QByteArray& content : files)
        ++counts[content];
    return counts;
}

class Session {
public:
    Session(quint32 seed, int steps) : seed_(seed), steps_(steps), rng_(seed) {}

    // Runs the session; returns the first problem found, or nothing.
    QString run() {
        build();
        open();
        if (QString p = check(files_below(work_)); !p.isEmpty())
            return u"before the first step: "_s + p;
        for (int i = 0; i < steps_; ++i) {
            const QHash<QString, QByteArray> before = files_below(work_);
            if (config().trace)
                std::fprintf(stderr, "step %d...\n", i + 1);
            const QString what = step();
            log_.append(QString::number(i + 1) + u": "_s + what);
            if (config().trace)
                std::fprintf(stderr, "%s\n", qPrintable(log_.back()));
            if (QString p = check(before); !p.isEmpty())
                return u"after step %1 (%2): %3"_s.arg(i + 1).arg(what, p);
            queued_ += w_->files.size();
        }
        return {};
    }

    QStringList recent_steps(int n) const { return log_.mid(std::max<qsizetype>(0, log_.size() - n)); }

    // What the session did, for the run's figures: events per action, message boxes by title,
    // deferred clips seen coming back.
    QString figures() const {
        QMap<QString, int> events;
        SQLite::Database d(db().toStdString(), SQLite::OPEN_READONLY);
        SQLite::Statement st(d, "SELECT action, count(*) FROM history GROUP BY action");
        while (st.executeStep())
            events[QString::fromStdString(st.getColumn(0).getString())] = st.getColumn(1).getInt();
        QMap<QString, int> titles;
        for (const SeenBox& box : driver_.boxes)
            ++titles[box.title];
        QStringList parts;
        for (auto it = events.cbegin(); it != events.cend(); ++it)
            parts.append(it.key() + u'=' + QString::number(it.value()));
        for (auto it = titles.cbegin(); it != titles.cend(); ++it)
            parts.append(it.key() + u'=' + QString::number(it.value()));
        parts.append(u"returned="_s + QString::number(returned_.size()));
        parts.append(u"mean queue="_s + QString::number(double(queued_) / std::max(1, steps_), 'f', 1));
        return parts.join(u' ');
    }

private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
    QString at(const QString& relative) const { return native_path(work_ + u'/' + relative); }
    QString db() const { return home_.db_path(u"p"_s); }

    void build() {
        work_ = native_path(home_.mkdir(u"w"_s));
        out_ = native_path(home_.mkdir(u"w/out"_s));
        int serial = 0;
        QStringList folders = INPUTS + DEEPER;
        for (const QString& folder : folders) {
            home_.mkdir(u"w/"_s + folder);
            // Longer sessions get more clips, so that their queue does not run dry for good.
            const int clips = 3 + pick(7) + steps_ / 150;
            QStringList pool = CLIP_NAMES;
            for (int n = 1; pool.size() < clips; ++n)
                pool.append(u"take %1%2"_s.arg(n).arg(QStringList{u".wav"_s, u".mp3"_s, u".flac"_s}[n % 3]));
            std::shuffle(pool.begin(), pool.end(), rng_);
            for (int k = 0; k < clips; ++k) {
                // Distinct contents: a tag naming seed, serial and name, after a tiny WAV when
                // asked for. Undecodable contents keep the sessions about the files; real clips
                // also exercise the media back end on every load (slower).
                const QByteArray content = (config().wav_clips ? make_wav(5) : QByteArray("clip")) + "|" +
                                           QByteArray::number(seed_) + "|" + QByteArray::number(++serial) +
                                           "|" + pool[k].toUtf8();
                home_.write_file(u"w/"_s + folder + u'/' + pool[k], content);
            }
            if (chance(0.3))
                home_.write_file(u"w/"_s + folder + u'/' + OTHER_FILES[pick(int(OTHER_FILES.size()))],
                                 "other|" + QByteArray::number(++serial));
        }
        Store store(db());
        for (const QString& folder : INPUTS)
            store.upsert_input(at(folder));
        store.set_setting(u"last_output"_s, out_);
        store.set_setting(u"recursive"_s, chance(0.5) ? u"true"_s : u"false"_s);
        store.set_names(LISTED_NAMES);
        initial_ = multiset(files_below(work_));
    }

    void open() {
        w_ = open_window(driver_, u"p"_s);
        show_window(*w_);
    }

    // The offscreen platform leaves no window active after a message box has closed, where a
    // desktop gives the activation back; the user then clicks into the name field.
    void focus_name_field() {
        activate_window(*w_);
        if (w_->focusWidget() != w_->name_edit)
            QTest::mouseClick(w_->name_edit, Qt::LeftButton);
    }

    void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        focus_name_field();
        QTest::keyClick(w_->name_edit, k, mods);
    }

    // A second key pressed right after the first: it is queued now and delivered by the first
    // pass of pending events, which is the player release in the middle of the first request.
    QString press_quickly_after() {
        static const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {
            {Qt::Key_Return, Qt::NoModifier},   {Qt::Key_Delete, Qt::NoModifier},
            {Qt::Key_Space, Qt::ShiftModifier}, {Qt::Key_Z, Qt::ControlModifier},
            {Qt::Key_Y, Qt::ControlModifier},
        };
        static const char* const names[] = {"Return", "Delete", "Shift+Space", "Ctrl+Z", "Ctrl+Y"};
        const int k = pick(5);
        QMetaObject::invokeMethod(
            w_.get(),
            [this, k] {
                if (w_)
                    QTest::keyClick(w_->name_edit, keys[k].first, keys[k].second);
            },
            Qt::QueuedConnection);
        return u" and at once "_s + QLatin1StringView(names[k]);
    }

    // Types as a user does: a blank with Ctrl+Space (Space plays), other characters as key
    // presses carrying their text.
    void type_text(const QString& text) {
        focus_name_field();
        for (const QChar c : text) {
            if (c == u' ')
                QTest::keyClick(w_->name_edit, Qt::Key_Space, Qt::ControlModifier);
            else if (c.unicode() < 0x7f && c.isPrint())
                QTest::keyClick(w_->name_edit, char(c.unicode()));
            else
                QTest::sendKeyEvent(QTest::Click, w_->name_edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }

    // Backspace until the field is empty (the first one also releases a locked name).
    void clear_field() {
        focus_name_field();
        QTest::keyClick(w_->name_edit, Qt::Key_End);
        for (int guard = 0; !w_->name_edit->text().isEmpty() && guard < 200; ++guard)
            QTest::keyClick(w_->name_edit, Qt::Key_Backspace);
    }

    QString step() {
        // Sorting takes clips out of the queue and undo brings them back; the weights keep the
        // queue from running dry for long, so that most steps have a clip to act on.
        const int roll = pick(100);
        if (roll < 22) {
            const bool listed = chance(0.6);
            const QString name = listed        ? LISTED_NAMES[pick(int(LISTED_NAMES.size()))]
                                 : chance(0.8) ? NEW_NAMES[pick(int(NEW_NAMES.size()))]
                                               : u"x"_s + QString::number(pick(5));
            if (chance(0.85))
                clear_field();
            type_text(name);
            const QString quickly = chance(0.1) ? press_quickly_after() : QString();
            return confirm(u"type \""_s + name + u"\", Return"_s) + quickly;
        }
        if (roll < 26)
            return confirm(u"Return"_s);
        if (roll < 32) {
            key(Qt::Key_Delete);
            return u"Delete"_s;
        }
        if (roll < 40) {
            key(Qt::Key_Space, Qt::ShiftModifier);
            return u"Shift+Space"_s;
        }
        if (roll < 64) {
            const QString quickly = chance(0.1) ? press_quickly_after() : QString();
            key(Qt::Key_Z, Qt::ControlModifier);
            return u"Ctrl+Z"_s + quickly;
        }
        if (roll < 70) {
            key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
            return u"Ctrl+Shift+Z"_s;
        }
        if (roll < 76) {
            key(Qt::Key_Y, Qt::ControlModifier);
            return u"Ctrl+Y"_s;
        }
        if (roll < 84) {
            const int row = pick(w_->list_inputs->count());
            QListWidgetItem* item = w_->list_inputs->item(row);
            const bool tick = item->checkState() != Qt::Checked;
            item->setCheckState(tick ? Qt::Checked : Qt::Unchecked);
            return (tick ? u"tick "_s : u"untick "_s) + item->text();
        }
        if (roll < 88) {
            const int row = pick(w_->list_inputs->count());
            w_->list_inputs->clearSelection();
            w_->list_inputs->item(row)->setSelected(true);
            const QString text = w_->list_inputs->item(row)->text();
            QTest::mouseClick(w_->btn_done, Qt::LeftButton);
            return u"done mark on "_s + text;
        }
        if (roll < 94) {
            QTest::mouseClick(w_->chk_recursive, Qt::LeftButton);
            return w_->chk_recursive->isChecked() ? u"recursive on"_s : u"recursive off"_s;
        }
        if (roll < 97) {
            key(Qt::Key_Space);
            return u"Space"_s;
        }
        w_.reset();
        open();
        return u"close the window, open a new one"_s;
    }

    QString confirm(const QString& what) {
        pending_character_ = w_->name_edit->text().trimmed();
        key(Qt::Key_Return);
        return what;
    }

    QString check(const QHash<QString, QByteArray>& before) {
        QTest::qWait(0); // the focus returns and other zero timers run, as between two key presses
        const QHash<QString, QByteArray> now = files_below(work_);
        if (const QMap<QByteArray, int> counts = multiset(now); counts != initial_) {
            for (auto it = initial_.cbegin(); it != initial_.cend(); ++it) {
                if (counts.value(it.key()) != it.value())
                    return u"a clip is %1 (content %2)"_s.arg(
                        counts.value(it.key()) ? u"doubled"_s : u"lost"_s,
                        QString::fromUtf8(it.key().mid(it.key().indexOf('|'))));
            }
            return u"a file with new content appeared"_s;
        }
        for (const QString& f : w_->files) {
            if (!QFileInfo(f).isFile())
                return u"the queue lists %1, which is no file"_s.arg(f);
        }

        const HistoryRead h = read_history(db());
        if (!h.problem.isEmpty())
            return h.problem;
        if (h.diagnostics.size() > diagnostics_seen_)
            return u"diagnostic event: "_s + h.diagnostics.back();
        for (const auto& [op_id, op] : h.ops) {
            if (!content_.contains(op_id)) {
                // A new operation: its clip is what stood at its origin before this step.
                if (!before.contains(op.origin_src))
                    return u"operation %1 starts at %2, where no file was"_s.arg(op_id, op.origin_src);
                content_.insert(op_id, before.value(op.origin_src));
            }
            if (op.state != u"applied")
                continue;
            const QString key = op_id + u'@' + QString::number(op.last_event);
            if (returned_.contains(key))
                continue;
            if (!now.contains(op.current)) {
                if (op.type == u"defer" && file_name_of(parent_of(op.current)) == u"_deferred_by_quillane") {
                    returned_.insert(key); // came back when the queue ran empty
                    continue;
                }
                return u"applied %1 %2 is not at %3"_s.arg(op.type, op_id, op.current);
            }
            if (now.value(op.current) != content_.value(op_id))
                return u"%1 holds another clip than operation %2 put there"_s.arg(op.current, op_id);
        }

        const QList<AuditRow> audit = read_audit(db(), last_audit_);
        for (const AuditRow& row : audit) {
            last_audit_ = row.id;
            if (row.op != u"move") {
                if (row.character || row.folder)
                    return u"audit row %1 (%2) carries a character"_s.arg(row.id).arg(row.op);
                continue;
            }
            if (row.character != pending_character_)
                return u"audit row %1 holds the character \"%2\", typed was \"%3\""_s.arg(row.id).arg(
                    row.character.value_or(u"NULL"_s), pending_character_);
            if (parent_of(parent_of(row.dst)) != out_ || row.folder != file_name_of(parent_of(row.dst)))
                return u"audit row %1: folder %2 does not hold %3"_s.arg(row.id).arg(
                    row.folder.value_or(u"NULL"_s), row.dst);
        }
        if (const int n = audit_count(db()); n != h.sorting_events)
            return u"%1 audit rows for %2 sorting events"_s.arg(n).arg(h.sorting_events);

        for (; boxes_checked_ < driver_.boxes.size(); ++boxes_checked_) {
            const SeenBox& box = driver_.boxes[boxes_checked_];
            static const QSet<QString> plain{u"未入力"_s, u"取り消しなし"_s, u"やり直しなし"_s,
                                             u"再生不可"_s};
            if (plain.contains(box.title))
                continue;
            const QString not_found = u"現在の位置にファイルが見つかりません:\n"_s;
            if ((box.title == u"取り消しエラー" || box.title == u"やり直しエラー") &&
                box.text.startsWith(not_found)) {
                const QString path = box.text.mid(not_found.size());
                if (QFileInfo::exists(path))
                    return u"\"%1\" names %2, which is there"_s.arg(box.title, path);
                continue;
            }
            return u"unexpected message \"%1\": %2"_s.arg(box.title, box.text);
        }
        return {};
    }

    quint32 seed_;
    int steps_;
    std::mt19937 rng_;
    TestHome home_;
    ModalDriver driver_;
    std::unique_ptr<Quillane> w_;
    QString work_;
    QString out_;
    QMap<QByteArray, int> initial_;
    QHash<QString, QByteArray> content_;
    QSet<QString> returned_;
    QString pending_character_;
    qint64 last_audit_ = 0;
    qsizetype boxes_checked_ = 0;
    qsizetype diagnostics_seen_ = 0;
    QStringList log_;
    qint64 queued_ = 0;
};

QtMessageHandler test_handler = nullptr;

// The offscreen platform says at every completion popup that it cannot grab the keyboard or
// raise a window, and the media back end that it finds no sound server; hundreds of such lines
// would bury the session's own report.
void quiet_platform(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg &&
        (message.startsWith(u"This plugin does not support"_s) ||
         QByteArray(context.category ? context.category : "").startsWith("qt.multimedia")))
        return;
    if (test_handler)
        test_handler(type, context, message);
}

int env_int(const char* name, int fallback) {
    bool ok = false;
    const int v = qEnvironmentVariable(name).toInt(&ok);
    return ok ? v : fallback;
}

} // namespace

class RandomSessionsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { test_handler = qInstallMessageHandler(quiet_platform); }

    void random_session_data() {
        QTest::addColumn<quint32>("seed");
        for (int i = 0; i < config().seeds; ++i) {
            const quint32 seed = config().first_seed + quint32(i);
            QTest::addRow("seed %u", seed) << seed;
        }
    }

    void random_session() {
        QFETCH(quint32, seed);
        QElapsedTimer clock;
        clock.start();
        QString problem;
        QStringList recent;
        QString figures;
        {
            Session session(seed, config().steps);
            problem = session.run();
            recent = session.recent_steps(12);
            figures = session.figures();
        }
        if (!problem.isEmpty()) {
            std::fprintf(stderr,
                         "random session: seed %u failed %s\nlast steps:\n  %s\nreplay: QUILLANE_SEED=%u "
                         "QUILLANE_SEEDS=1 QUILLANE_STEPS=%d %s random_session\n",
                         seed, problem.toLocal8Bit().constData(),
                         recent.join(u"\n  "_s).toLocal8Bit().constData(), seed, config().steps,
                         config().program.toLocal8Bit().constData());
            QFAIL(qPrintable(u"seed %1: %2"_s.arg(seed).arg(problem)));
        }
        std::fprintf(stderr, "random session: seed %u passed, %d steps in %lld ms: %s\n", seed,
                     config().steps, static_cast<long long>(clock.elapsed()),
                     figures.toLocal8Bit().constData());
    }
};

int main(int argc, char** argv) {
    prepare_test_process();
    RunConfig& c = config();
    c.program = QString::fromLocal8Bit(argv[0]);
    c.first_seed = quint32(env_int("QUILLANE_SEED", int(c.first_seed)));
    c.seeds = env_int("QUILLANE_SEEDS", c.seeds);
    c.steps = env_int("QUILLANE_STEPS", c.steps);
    c.trace = env_int("QUILLANE_TRACE", 0) != 0;
    c.wav_clips = env_int("QUILLANE_WAV_CLIPS", 0) != 0;
    // Our own options go before the toolkit and the test library see the arguments.
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg.startsWith("--seed="))
            c.first_seed = arg.mid(7).toUInt();
        else if (arg.startsWith("--seeds="))
            c.seeds = arg.mid(8).toInt();
        else if (arg.startsWith("--steps="))
            c.steps = arg.mid(8).toInt();
        else
            rest.push_back(argv[i]);
    }
    int rest_argc = int(rest.size());
    rest.push_back(nullptr);
    QApplication app(rest_argc, rest.data());
    app.setAttribute(Qt::AA_Use96Dpi, true);
    RandomSessionsTest tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, rest_argc, rest.data());
}

#include "test_random_sessions.moc"
