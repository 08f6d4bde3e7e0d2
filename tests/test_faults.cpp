// Faults of the disk and of the database met on the real window: each ends with a clear outcome
// (a message box, or a report on standard error) and loses, doubles or overwrites no clip.
// The volume and folder faults mount small file systems or set the immutable attribute, which
// needs root; without it those rows are skipped with a message.

#include "support/fs_conditions.h"
#include "support/keys.h"
#include "support/seed.h"
#include "support/stderr_capture.h"
#include "support/window_fixture.h"

#include "storage/fs_util.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QtTest>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

struct HistoryRow {
    qint64 id;
    QString action;
    QString payload;
};

QList<HistoryRow> history_rows(const TestHome& home) {
    SQLite::Database db(home.db_path(u"p"_s).toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement st(
        db, "SELECT id, action, payload FROM history WHERE action NOT LIKE 'player_%' ORDER BY id");
    QList<HistoryRow> rows;
    while (st.executeStep())
        rows.append({st.getColumn(0).getInt64(), QString::fromStdString(st.getColumn(1).getString()),
                     QString::fromStdString(st.getColumn(2).getString())});
    return rows;
}

QStringList actions(const TestHome& home) {
    QStringList list;
    for (const HistoryRow& row : history_rows(home))
        list.append(row.action);
    return list;
}

qsizetype history_count(const TestHome& home) {
    SQLite::Database db(home.db_path(u"p"_s).toStdString(), SQLite::OPEN_READONLY);
    return db.execAndGet("SELECT count(*) FROM history").getInt();
}

int audit_count(const TestHome& home) {
    SQLite::Database db(home.db_path(u"p"_s).toStdString(), SQLite::OPEN_READONLY);
    return db.execAndGet("SELECT count(*) FROM audit").getInt();
}

QString op_id_of(const HistoryRow& row) {
    return QJsonDocument::fromJson(row.payload.toUtf8()).object().value(u"op_id"_s).toString();
}

// Clips a.wav, b.wav, c.wav (each with its own content) in w/in, the output folder w/out, a
// project "p" on them, opened in a shown window.
struct Desk {
    TestHome home;
    ModalDriver driver;
    QString in;
    QString out;
    std::unique_ptr<Quillane> w;
    QMap<QByteArray, int> initial;

    explicit Desk(const QByteArray& clip_content = QByteArray(), bool open_now = true) {
        in = native_path(home.mkdir(u"w/in"_s));
        out = native_path(home.mkdir(u"w/out"_s));
        if (open_now)
            prepare(clip_content);
    }

    // Writes the clips and the project, then opens the window; a test that mounts something
    // over a folder first calls this after the mount.
    void prepare(const QByteArray& clip_content = QByteArray()) {
        for (const char* name : {"a.wav", "b.wav", "c.wav"})
            home.write_file(u"w/in/"_s + QLatin1StringView(name), clip_content.isEmpty()
                                                                      ? content(QString::fromLatin1(name))
                                                                      : clip_content + name);
        {
            Store store(home.db_path(u"p"_s));
            store.upsert_input(in);
            store.set_setting(u"last_output"_s, out);
        }
        initial = contents();
        open();
    }

    void open() {
        w = open_window(driver, u"p"_s);
        show_window(*w);
    }

    static QByteArray content(QStringView clip) { return "clip:" + clip.toUtf8(); }
    QString at(const QString& relative) const { return native_path(home.path() + u"/w/"_s + relative); }

    // The offscreen platform leaves no window active once a message box has closed, where a
    // desktop gives the activation back; the window's shortcuts need it.
    void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) { press_key(*w, key, mods); }
    void type(const QString& text) { QTest::keyClicks(w->name_edit, text); }

    // move (alice, Return), exclude, defer, undo, redo, restart
    void run(const QString& steps) {
        for (const QString& s : steps.split(u' ', Qt::SkipEmptyParts)) {
            if (s == u"move") {
                type(u"alice"_s);
                press(Qt::Key_Return);
            } else if (s == u"exclude") {
                press(Qt::Key_Delete);
            } else if (s == u"defer") {
                press(Qt::Key_Space, Qt::ShiftModifier);
            } else if (s == u"undo") {
                press(Qt::Key_Z, Qt::ControlModifier);
            } else if (s == u"redo") {
                press(Qt::Key_Y, Qt::ControlModifier);
            } else if (s == u"restart") {
                w.reset();
                open();
            } else {
                QFAIL(qPrintable(u"unknown step "_s + s));
            }
        }
    }

    // The contents of every file below w, counted.
    QMap<QByteArray, int> contents() const {
        QMap<QByteArray, int> counts;
        QDirIterator it(home.path() + u"/w"_s,
                        QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            ++counts[read_file(it.next())];
        return counts;
    }

    // Every clip once, and whatever else was added on purpose.
    bool nothing_lost(const QList<QByteArray>& added = {}) const {
        QMap<QByteArray, int> expected = initial;
        for (const QByteArray& extra : added)
            ++expected[extra];
        return contents() == expected;
    }

    QStringList queue_names() const {
        QStringList names;
        for (const QString& f : w->files)
            names.append(file_name_of(f));
        return names;
    }

    bool queue_entries_exist() const {
        for (const QString& f : w->files) {
            if (!QFileInfo(f).isFile())
                return false;
        }
        return true;
    }
};

// Whether another connection holds the write lock: our own attempt, without waiting, is refused.
bool write_lock_taken(const QString& db_path) {
    try {
        SQLite::Database db(db_path.toStdString(), SQLite::OPEN_READWRITE);
        db.exec("BEGIN IMMEDIATE");
        db.exec("ROLLBACK");
        return false;
    } catch (const SQLite::Exception&) {
        return true;
    }
}

} // namespace

class FaultsTest : public QObject {
    Q_OBJECT

private slots:

    // A file appears at the clip's target while the player lets go of the clip. A sorting
    // operation has chosen its target by then: its move fails with its message, the newcomer is
    // kept as it is and the clip stays. Undo and redo choose theirs after the release: the clip
    // arrives under the next free name.
    void target_taken_during_the_release_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("clip_at"); // where the clip is when the newcomer appears
        QTest::addColumn<QString>("target");  // where the newcomer appears
        QTest::addColumn<QString>("arrives"); // where the clip is in the end
        QTest::addColumn<QString>("title");   // of the message; empty: none
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<QString>("event"); // the history event this request writes
        QTest::newRow("Return") << ""
                                << "move"
                                << "in/a.wav"
                                << "out/alice/a.wav"
                                << "in/a.wav"
                                << "移動エラー"
                                << "ファイルを移動できませんでした:"
                                << "";
        QTest::newRow("Delete") << ""
                                << "exclude"
                                << "in/a.wav"
                                << "in/_excluded_by_quillane/a.wav"
                                << "in/a.wav"
                                << "除外エラー"
                                << "ファイルを除外できませんでした:"
                                << "";
        QTest::newRow("Shift+Space") << ""
                                     << "defer"
                                     << "in/a.wav"
                                     << "in/_deferred_by_quillane/a.wav"
                                     << "in/a.wav"
                                     << "後回しエラー"
                                     << "ファイルを後回しにできませんでした:"
                                     << "";
        QTest::newRow("Ctrl+Z") << "move"
                                << "undo"
                                << "out/alice/a.wav"
                                << "in/a.wav"
                                << "in/a (1).wav"
                                << ""
                                << ""
                                << "undo";
        QTest::newRow("Ctrl+Y") << "move undo"
                                << "redo"
                                << "in/a.wav"
                                << "out/alice/a.wav"
                                << "out/alice/a (1).wav"
                                << ""
                                << ""
                                << "redo";
    }

    void target_taken_during_the_release() {
        QFETCH(QString, before);
        QFETCH(QString, keys);
        QFETCH(QString, clip_at);
        QFETCH(QString, target);
        QFETCH(QString, arrives);
        QFETCH(QString, title);
        QFETCH(QString, sentence);
        QFETCH(QString, event);
        Desk d;
        d.run(before);
        d.driver.boxes.clear();
        const QStringList actions_before = actions(d.home);
        const int audit_before = audit_count(d.home);
        const QStringList queue_before = d.queue_names();

        // Queued now, run by the first pass of pending events: the player's release.
        bool clip_still_there = false;
        QMetaObject::invokeMethod(
            d.w.get(),
            [&] {
                clip_still_there = QFileInfo(d.at(clip_at)).isFile();
                d.home.write_file(u"w/"_s + target, "newcomer");
            },
            Qt::QueuedConnection);
        d.run(keys);

        QVERIFY(clip_still_there);
        QCOMPARE(read_file(d.at(target)), QByteArray("newcomer"));
        QCOMPARE(read_file(d.at(arrives)), Desk::content(u"a.wav"));
        QVERIFY(d.nothing_lost({"newcomer"}));
        QCOMPARE(actions(d.home), event.isEmpty() ? actions_before : actions_before + QStringList{event});
        QCOMPARE(audit_count(d.home), audit_before);
        QVERIFY(d.queue_entries_exist());
        if (title.isEmpty()) {
            QVERIFY(d.driver.boxes.isEmpty());
            const QString to = QJsonDocument::fromJson(history_rows(d.home).back().payload.toUtf8())
                                   .object()
                                   .value(u"to"_s)
                                   .toString();
            QCOMPARE(to, d.at(arrives));
            return;
        }
        QCOMPARE(d.driver.boxes.size(), 1);
        QCOMPARE(d.driver.boxes[0].icon, QMessageBox::Critical);
        QCOMPARE(d.driver.boxes[0].title, title);
        QCOMPARE(d.driver.boxes[0].text, sentence + u'\n' + os_text(EEXIST));
        QCOMPARE(d.queue_names(), queue_before);
    }

    // The output folder, or the input folder, on a volume of its own that fills up during the
    // copy. A move that fits goes across and back.
    void another_volume_data() {
        QTest::addColumn<QString>("mounted"); // the folder that gets a small volume of its own
        QTest::addColumn<QString>("size");    // of that volume
        QTest::addColumn<int>("clip_kib");    // size of each clip
        QTest::addColumn<bool>("fill_after"); // fill the volume after the first move
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("title"); // empty: every step succeeds
        QTest::addColumn<QString>("where"); // where a.wav is in the end
        QTest::addColumn<QString>("events");
        QTest::newRow("room enough: across and back") << "out"
                                                      << "size=2m" << 64 << false << "move undo redo undo"
                                                      << ""
                                                      << "in/a.wav"
                                                      << "move undo redo undo";
        QTest::newRow("output volume full during the copy") << "out"
                                                            << "size=64k" << 256 << false << "move"
                                                            << "移動エラー"
                                                            << "in/a.wav"
                                                            << "";
        QTest::newRow("input volume full when undo copies back") << "in"
                                                                 << "size=1m" << 200 << true << "move undo"
                                                                 << "取り消しエラー"
                                                                 << "out/alice/a.wav"
                                                                 << "move undo_error";
    }

    void another_volume() {
        QFETCH(QString, mounted);
        QFETCH(QString, size);
        QFETCH(int, clip_kib);
        QFETCH(bool, fill_after);
        QFETCH(QString, keys);
        QFETCH(QString, title);
        QFETCH(QString, where);
        QFETCH(QString, events);
        if (!private_mounts())
            QSKIP("small volumes are mounted only by root, in a mount namespace of the test's own");
        Desk d({}, false);
        Mount volume(d.at(mounted), "tmpfs", "tmpfs", 0, size.toLatin1().constData());
        if (!volume.ok())
            QSKIP(qPrintable(u"cannot mount a tmpfs: "_s + volume.error()));
        d.prepare(QByteArray(clip_kib * 1024, 'x'));
        const QByteArray a = QByteArray(clip_kib * 1024, 'x') + "a.wav";

        QList<QByteArray> added;
        if (fill_after) {
            d.run(keys.section(u' ', 0, 0));
            keys = keys.section(u' ', 1);
            // Fill what is left of the volume; the filler is a file like any other.
            QFile filler(d.at(mounted + u"/filler.bin"_s));
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'f');
            while (filler.write(block) == block.size() && filler.flush()) {
            }
            filler.close();
            added.append(read_file(filler.fileName()));
        }
        d.run(keys);

        QCOMPARE(read_file(d.at(where)), a);
        QVERIFY(d.nothing_lost(added));
        QCOMPARE(actions(d.home).join(u' '), events);
        QVERIFY(d.queue_entries_exist());
        if (title.isEmpty()) {
            QVERIFY(d.driver.boxes.isEmpty());
            return;
        }
        QCOMPARE(d.driver.boxes.size(), 1);
        QCOMPARE(d.driver.boxes[0].title, title);
        QVERIFY2(d.driver.boxes[0].text.endsWith(u'\n' + os_text(ENOSPC)),
                 qPrintable(d.driver.boxes[0].text));
        // No half-copied clip is left on the full volume.
        const QString full_side = where.startsWith(u"in/") ? d.at(u"out/alice"_s) : d.at(u"in"_s);
        QDirIterator it(full_side, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            QVERIFY2(f.endsWith(u"filler.bin") || read_file(f).endsWith(".wav"), qPrintable(f));
        }
    }

    // A folder that cannot be written, though root ignores permission bits: a read-only bind
    // mount, or the immutable attribute.
    void folder_cannot_be_written_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("folder"); // relative to w
        QTest::addColumn<QString>("how");    // "read-only" or "immutable"
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("outcome"); // "box:TITLE" or "stderr:ACTION"
        QTest::addColumn<QString>("where");   // where a.wav is in the end
        QTest::addColumn<QString>("events");
        QTest::newRow("output folder read-only: no character folder") << ""
                                                                      << "out"
                                                                      << "read-only"
                                                                      << "move"
                                                                      << "stderr:confirm_and_move"
                                                                      << "in/a.wav"
                                                                      << "";
        QTest::newRow("character folder immutable") << "mkdir:out/alice"
                                                    << "out/alice"
                                                    << "immutable"
                                                    << "move"
                                                    << "box:移動エラー"
                                                    << "in/a.wav"
                                                    << "";
        QTest::newRow("input folder read-only: the copy is taken back") << ""
                                                                        << "in"
                                                                        << "read-only"
                                                                        << "move"
                                                                        << "box:移動エラー"
                                                                        << "in/a.wav"
                                                                        << "";
        QTest::newRow("input folder immutable: no marker folder") << ""
                                                                  << "in"
                                                                  << "immutable"
                                                                  << "exclude"
                                                                  << "stderr:exclude_current"
                                                                  << "in/a.wav"
                                                                  << "";
        QTest::newRow("input folder immutable, marker folder there") << "mkdir:in/_deferred_by_quillane"
                                                                     << "in"
                                                                     << "immutable"
                                                                     << "defer"
                                                                     << "box:後回しエラー"
                                                                     << "in/a.wav"
                                                                     << "";
        QTest::newRow("undo into an immutable input folder") << "move"
                                                             << "in"
                                                             << "immutable"
                                                             << "undo"
                                                             << "box:取り消しエラー"
                                                             << "out/alice/a.wav"
                                                             << "move undo_error";
        QTest::newRow("redo into an immutable character folder") << "move undo"
                                                                 << "out/alice"
                                                                 << "immutable"
                                                                 << "redo"
                                                                 << "box:やり直しエラー"
                                                                 << "in/a.wav"
                                                                 << "move undo redo_error";
    }

    void folder_cannot_be_written() {
        QFETCH(QString, before);
        QFETCH(QString, folder);
        QFETCH(QString, how);
        QFETCH(QString, keys);
        QFETCH(QString, outcome);
        QFETCH(QString, where);
        QFETCH(QString, events);
        if (how == u"read-only" && !private_mounts())
            QSKIP("read-only mounts need root, in a mount namespace of the test's own");
        Desk d;
        if (before.startsWith(u"mkdir:"))
            QVERIFY(QDir().mkpath(d.at(before.mid(6))));
        else
            d.run(before);
        d.driver.boxes.clear();
        QString typed;
        if (keys == u"move") {
            // Typed now, so that only the Return meets the locked folder.
            d.type(u"alice"_s);
            typed = u"alice"_s;
        }
        const QStringList queue_before = d.queue_names();
        std::unique_ptr<Mount> ro;
        std::unique_ptr<Immutable> frozen;
        if (how == u"read-only") {
            ro = Mount::read_only(d.at(folder));
            if (!ro)
                QSKIP("cannot make the folder read-only with a bind mount");
        } else {
            frozen = std::make_unique<Immutable>(d.at(folder));
            if (!frozen->ok())
                QSKIP("the immutable attribute is refused here (it needs root)");
        }
        StderrCapture err;
        if (keys == u"move")
            d.press(Qt::Key_Return);
        else
            d.run(keys);
        const QString reported = err.text();
        ro.reset();
        frozen.reset();

        QCOMPARE(read_file(d.at(where)), Desk::content(u"a.wav"));
        QVERIFY(d.nothing_lost());
        QCOMPARE(actions(d.home).join(u' '), events);
        QVERIFY(d.queue_entries_exist());
        if (outcome.startsWith(u"box:")) {
            QCOMPARE(d.driver.boxes.size(), 1);
            QCOMPARE(d.driver.boxes[0].icon, QMessageBox::Critical);
            QCOMPARE(d.driver.boxes[0].title, outcome.mid(4));
        } else {
            QVERIFY(d.driver.boxes.isEmpty());
            QVERIFY2(reported.contains(u"quillane: "_s + outcome.mid(7) + u" failed: "_s),
                     qPrintable(reported));
            QCOMPARE(d.queue_names(), queue_before);
            QCOMPARE(d.w->name_edit->text(), typed);
        }
        // Once the folder can be written again, the same key does its work.
        if (keys == u"move" || keys == u"exclude") {
            d.driver.boxes.clear();
            d.press(keys == u"move" ? Qt::Key_Return : Qt::Key_Delete);
            QVERIFY(d.driver.boxes.isEmpty());
            QVERIFY(!QFileInfo::exists(d.at(u"in/a.wav"_s)));
            QVERIFY(d.nothing_lost());
        }
    }

    // Another process holds a write transaction on the project database for longer than the
    // store waits. A request whose file has moved when the history refuses its event puts the
    // file back, so the disk never holds a move the history does not know; the error is
    // reported on standard error. Once the database is free, the same key does its work.
    void database_held_by_another_process_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("keys");     // while the database is held
        QTest::addColumn<QString>("reported"); // the action named on standard error
        QTest::addColumn<QString>("stays");    // where a.wav is while and after it is held
        QTest::addColumn<QString>("events");
        QTest::addColumn<QString>("then"); // where a.wav is after the same key, once free
        QTest::newRow("a move: the clip goes back when the history refuses it") << ""
                                                                                << "move"
                                                                                << "confirm_and_move"
                                                                                << "in/a.wav"
                                                                                << ""
                                                                                << "out/alice/a.wav";
        QTest::newRow("an exclude: the clip goes back when the history refuses it")
            << ""
            << "exclude"
            << "exclude_current"
            << "in/a.wav"
            << ""
            << "in/_excluded_by_quillane/a.wav";
        QTest::newRow("an undo: the clip goes back when the history refuses it") << "move"
                                                                                 << "undo"
                                                                                 << "undo_last_persistent"
                                                                                 << "out/alice/a.wav"
                                                                                 << "move"
                                                                                 << "in/a.wav";
        QTest::newRow("a redo: the clip goes back when the history refuses it") << "move undo"
                                                                                << "redo"
                                                                                << "redo_last_persistent"
                                                                                << "in/a.wav"
                                                                                << "move undo"
                                                                                << "out/alice/a.wav";
        QTest::newRow("start-up") << ""
                                  << "restart"
                                  << ""
                                  << "in/a.wav"
                                  << ""
                                  << "";
    }

    void database_held_by_another_process() {
        QFETCH(QString, before);
        QFETCH(QString, keys);
        QFETCH(QString, reported);
        QFETCH(QString, stays);
        QFETCH(QString, events);
        QFETCH(QString, then);
        const QString sqlite = QStandardPaths::findExecutable(u"sqlite3"_s);
        if (sqlite.isEmpty())
            QSKIP("the sqlite3 program is needed to hold the database from another process");
        Desk d;
        d.run(before);
        if (keys == u"move")
            d.type(u"alice"_s); // typed before, so that only the Return meets the held database
        const QStringList queue_before = d.queue_names();
        QProcess holder;
        holder.start(sqlite, {d.home.db_path(u"p"_s)});
        QVERIFY(holder.waitForStarted());
        // The probe below takes the write lock for a moment itself: without a wait of its own,
        // the holder's BEGIN could meet one of those moments and give up for good.
        holder.write(".timeout 10000\nBEGIN IMMEDIATE;\n");
        QVERIFY(holder.waitForBytesWritten(5000));
        QTRY_VERIFY_WITH_TIMEOUT(write_lock_taken(d.home.db_path(u"p"_s)), 5000);

        StderrCapture err;
        if (keys == u"restart") {
            d.w.reset();
            d.driver.choose_project(u"p"_s);
            QVERIFY_THROWS_EXCEPTION(std::exception, Quillane{});
        } else if (keys == u"move") {
            d.press(Qt::Key_Return);
        } else {
            d.run(keys);
        }
        const QString text = err.text();
        holder.write("ROLLBACK;\n.quit\n");
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(5000));

        QCOMPARE(read_file(d.at(stays)), Desk::content(u"a.wav"));
        QVERIFY(d.nothing_lost());
        QCOMPARE(actions(d.home).join(u' '), events);
        QCOMPARE(audit_count(d.home), before.isEmpty() ? 0 : 1);
        QVERIFY(d.driver.boxes.isEmpty());
        if (keys == u"restart") {
            d.open();
            QCOMPARE(d.queue_names(), queue_before);
            return;
        }
        QVERIFY2(text.contains(u"quillane: "_s + reported + u" failed: "_s), qPrintable(text));
        QCOMPARE(d.queue_names(), queue_before);
        QVERIFY(d.queue_entries_exist());

        if (keys == u"move")
            d.press(Qt::Key_Return);
        else
            d.run(keys);
        QCOMPARE(read_file(d.at(then)), Desk::content(u"a.wav"));
        QVERIFY(d.nothing_lost());
        QCOMPARE(actions(d.home).size(), events.split(u' ', Qt::SkipEmptyParts).size() + 1);
    }

    void garbage_database_before_start_up() {
        Desk d;
        d.run(u"move"_s);
        d.w.reset();
        const QByteArray garbage = QByteArray("not a database ") + QByteArray(8192, '\x13');
        QFile db(d.home.db_path(u"p"_s));
        QVERIFY(db.open(QIODevice::WriteOnly | QIODevice::Truncate));
        db.write(garbage);
        db.close();
        QFile::remove(d.home.db_path(u"p"_s) + u"-wal"_s);
        QFile::remove(d.home.db_path(u"p"_s) + u"-shm"_s);

        d.driver.choose_project(u"p"_s);
        QVERIFY_THROWS_EXCEPTION(std::exception, Quillane{});
        QCOMPARE(read_file(d.home.db_path(u"p"_s)), garbage);
        QCOMPARE(read_file(d.at(u"out/alice/a.wav"_s)), Desk::content(u"a.wav"));
        QVERIFY(d.nothing_lost());
    }

    // Rows another program appended to the history, after one move of our own; then two undo
    // and two redo requests. {home} stands for the work folder, {op} for our move's id.
    void foreign_history_rows_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("payload");      // "NULL" for a missing payload
        QTest::addColumn<QString>("a_after_undo"); // where our clip is after the first undo
        QTest::addColumn<QString>("first_box");    // title of the first message, if any
        QTest::addColumn<QString>("c_after_undo"); // where c.wav is then (b.wav always stays)

        const QString ours_back = u"in/a.wav"_s;
        const QString ours_stays = u"out/alice/a.wav"_s;
        QTest::newRow("array payload") << "move"
                                       << "[\"op_id\", \"F\"]" << ours_back << ""
                                       << "in/c.wav";
        QTest::newRow("text payload") << "move"
                                      << "\"move\"" << ours_back << ""
                                      << "in/c.wav";
        QTest::newRow("number payload") << "move"
                                        << "42" << ours_back << ""
                                        << "in/c.wav";
        QTest::newRow("null payload") << "move"
                                      << "null" << ours_back << ""
                                      << "in/c.wav";
        QTest::newRow("no payload") << "move"
                                    << "NULL" << ours_back << ""
                                    << "in/c.wav";
        QTest::newRow("not JSON") << "move"
                                  << "{op_id: F" << ours_back << ""
                                  << "in/c.wav";
        QTest::newRow("op_id a number") << "move"
                                        << "{\"op_id\": 7, \"type\": \"move\", \"from\": "
                                           "\"{home}/in/b.wav\", \"to\": \"{home}/in/c.wav\"}"
                                        << ours_back << ""
                                        << "in/c.wav";
        QTest::newRow("empty op_id") << "move"
                                     << "{\"op_id\": \"\", \"type\": \"move\", \"from\": "
                                        "\"{home}/in/b.wav\", \"to\": \"{home}/in/c.wav\"}"
                                     << ours_back << ""
                                     << "in/c.wav";
        QTest::newRow("unknown action") << "rename"
                                        << "{\"op_id\": \"F\", \"type\": \"move\", \"from\": "
                                           "\"{home}/in/b.wav\", \"to\": \"{home}/in/c.wav\"}"
                                        << ours_back << ""
                                        << "in/c.wav";
        QTest::newRow("undo of an operation never made")
            << "undo"
            << "{\"op_id\": \"F\", \"type\": \"move\", \"from\": \"{home}/in/b.wav\", \"to\": "
               "\"{home}/in/c.wav\"}"
            << ours_back << ""
            << "in/c.wav";
        QTest::newRow("missing to") << "move"
                                    << "{\"op_id\": \"F\", \"type\": \"move\", \"from\": \"{home}/in/b.wav\"}"
                                    << ours_stays << "取り消しエラー"
                                    << "in/c.wav";
        QTest::newRow("missing from") << "move"
                                      << "{\"op_id\": \"F\", \"type\": \"move\", \"to\": \"{home}/in/b.wav\"}"
                                      << ours_stays << "取り消しエラー"
                                      << "in/c.wav";
        QTest::newRow("members of the wrong kind")
            << "exclude"
            << "{\"op_id\": \"F\", \"type\": 3, \"from\": {\"x\": 1}, \"to\": [\"{home}/in/b.wav\"]}"
            << ours_stays << "取り消しエラー"
            << "in/c.wav";
        QTest::newRow("missing type: moves c back to b's name")
            << "move"
            << "{\"op_id\": \"F\", \"from\": \"{home}/in/b.wav\", \"to\": \"{home}/in/c.wav\"}" << ours_stays
            << ""
            << "in/b (1).wav";
        QTest::newRow("our move undone elsewhere")
            << "undo"
            << "{\"op_id\": \"{op}\", \"type\": \"move\", \"from\": \"{home}/out/alice/a.wav\", \"to\": "
               "\"{home}/gone/a.wav\"}"
            << ours_stays << "取り消しなし"
            << "in/c.wav";
        QTest::newRow("a folder recorded as the clip")
            << "move"
            << "{\"op_id\": \"F\", \"type\": \"move\", \"from\": \"{home}/moved\", \"to\": \"{home}/in\"}"
            << ours_stays << "取り消しエラー"
            << "in/c.wav";
        // The system would end the path at the NUL and take c.wav for the clip: no such place.
        QTest::newRow("a NUL inside the recorded place")
            << "move"
            << "{\"op_id\": \"F\", \"type\": \"move\", \"from\": \"{home}/in/b.wav\", \"to\": "
               "\"{home}/in/c.wav\\u0000x\"}"
            << ours_stays << "取り消しエラー"
            << "in/c.wav";
    }

    void foreign_history_rows() {
        QFETCH(QString, action);
        QFETCH(QString, payload);
        QFETCH(QString, a_after_undo);
        QFETCH(QString, first_box);
        QFETCH(QString, c_after_undo);
        Desk d;
        d.run(u"move"_s);
        const QString op = op_id_of(history_rows(d.home).front());
        {
            SQLite::Database db(d.home.db_path(u"p"_s).toStdString(), SQLite::OPEN_READWRITE);
            SQLite::Statement st(
                db, "INSERT INTO history(ts, action, payload) VALUES('2024-01-01T00:00:00', ?, ?)");
            st.bind(1, action.toStdString());
            if (payload == u"NULL")
                st.bind(2);
            else
                st.bind(
                    2,
                    foreign_payload(d.home.path() + u"/w"_s, payload).replace(u"{op}"_s, op).toStdString());
            st.exec();
        }
        const QList<HistoryRow> rows_before = history_rows(d.home);

        d.run(u"undo"_s);
        QCOMPARE(read_file(d.at(u"in/b.wav"_s)), Desk::content(u"b.wav"));
        QCOMPARE(read_file(d.at(c_after_undo)), Desk::content(u"c.wav"));
        QVERIFY(QFileInfo(d.at(a_after_undo)).isFile());
        QCOMPARE(read_file(d.at(a_after_undo)), Desk::content(u"a.wav"));
        if (first_box.isEmpty())
            QVERIFY(d.driver.boxes.isEmpty());
        else
            QCOMPARE(d.driver.boxes.value(0).title, first_box);
        d.run(u"undo redo redo"_s);

        // Whatever the rows said: no clip lost or doubled, the input folder where it was, the
        // queue on real files, our rows and the foreign one unchanged, the history still read.
        QVERIFY(d.nothing_lost());
        QVERIFY(QFileInfo(d.at(u"in"_s)).isDir());
        QVERIFY(d.queue_entries_exist());
        static const QSet<QString> allowed{u"取り消しなし"_s, u"やり直しなし"_s, u"取り消しエラー"_s,
                                           u"やり直しエラー"_s};
        for (const SeenBox& box : d.driver.boxes)
            QVERIFY2(allowed.contains(box.title), qPrintable(box.title + u": "_s + box.text));
        const QList<HistoryRow> rows = history_rows(d.home);
        QVERIFY(rows.size() >= rows_before.size());
        for (qsizetype i = 0; i < rows_before.size(); ++i) {
            QCOMPARE(rows[i].id, rows_before[i].id);
            QCOMPARE(rows[i].payload, rows_before[i].payload);
        }
        Store store(d.home.db_path(u"p"_s));
        QCOMPARE(store.fetch_history().size(), history_count(d.home));
    }

    // The clip is gone, or a folder stands in its place, between the scan and the move.
    void clip_gone_before_the_move_data() {
        QTest::addColumn<QString>("change"); // "delete", "folder", "folder with a clip"
        QTest::addColumn<bool>("during");    // during the player's release, else before the key
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("title");
        for (const auto& [keys, title] : {std::pair{"move", "移動エラー"}, std::pair{"exclude", "除外エラー"},
                                          std::pair{"defer", "後回しエラー"}}) {
            QTest::addRow("%s: deleted during the release", keys) << "delete" << true << keys << title;
            QTest::addRow("%s: an empty folder in its place", keys) << "folder" << false << keys << title;
            QTest::addRow("%s: a folder holding a clip in its place", keys)
                << "folder with a clip" << false << keys << title;
        }
        QTest::newRow("move: a folder in its place during the release")
            << "folder with a clip" << true << "move"
            << "移動エラー";
    }

    void clip_gone_before_the_move() {
        QFETCH(QString, change);
        QFETCH(bool, during);
        QFETCH(QString, keys);
        QFETCH(QString, title);
        Desk d;
        if (keys == u"move")
            d.type(u"alice"_s);
        const QString a = d.at(u"in/a.wav"_s);
        auto make_change = [&] {
            QVERIFY(QFile::remove(a));
            if (change != u"delete")
                QVERIFY(QDir().mkdir(a));
            if (change == u"folder with a clip")
                d.home.write_file(u"w/in/a.wav/inner.wav"_s, "inner");
        };
        if (during)
            QMetaObject::invokeMethod(d.w.get(), make_change, Qt::QueuedConnection);
        else
            make_change();
        const QStringList queue_before = d.queue_names();
        const bool keys_for_move = keys == u"move";
        if (keys_for_move)
            d.press(Qt::Key_Return);
        else
            d.run(keys);

        QCOMPARE(d.driver.boxes.size(), 1);
        QCOMPARE(d.driver.boxes[0].icon, QMessageBox::Critical);
        QCOMPARE(d.driver.boxes[0].title, title);
        QCOMPARE(actions(d.home), QStringList());
        QCOMPARE(audit_count(d.home), 0);
        QCOMPARE(d.queue_names(), queue_before);
        QCOMPARE(QFileInfo(a).isDir(), change != u"delete");
        if (change == u"folder with a clip")
            QCOMPARE(read_file(a + u"/inner.wav"_s), QByteArray("inner"));
        // The other clips are untouched, and the next one can be sorted once the user moves on.
        QCOMPARE(read_file(d.at(u"in/b.wav"_s)), Desk::content(u"b.wav"));
        QCOMPARE(read_file(d.at(u"in/c.wav"_s)), Desk::content(u"c.wav"));
    }
};

QUILLANE_TEST_MAIN(FaultsTest)
#include "test_faults.moc"
