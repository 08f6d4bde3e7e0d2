/*
 * Qt Test cases that drive a real window with key presses and then check what a move, an exclude
 * or a defer left behind: the files on disk, the history and audit rows in the project database,
 * and the window's queue, labels and focus. The usual case builds a Desk with clips and an output
 * folder, types a name, presses one key and compares. A slot ending in _data supplies rows to the
 * slot of the same name, which runs once per row. Cases that need two input folders or a recursive
 * scan set up TestHome, ModalDriver and Store by hand, before the window opens.
 */
#include "support/db_rows.h"
#include "support/desk.h"

#include "storage/fs_util.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCompleter>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMediaPlayer>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// A window without a player counts as released, so the check also passes on a machine where no
// player could be created. With a player, its source must have been cleared.
bool player_released(const Quillane& w) {
    return !w.player || w.player->source().isEmpty();
}
// Without a player this is true as well, so player_holds and player_released can both hold for one
// window; they tell the two states apart only where a player exists. The clip path is turned into
// a file URL because source() returns a QUrl.
bool player_holds(const Quillane& w, const QString& clip) {
    return !w.player || w.player->source() == QUrl::fromLocalFile(clip);
}

} // namespace

// Each test slot builds its own Desk or TestHome as a local, so nothing is carried from one row to
// the next and the checks can demand exact numbers of history and audit rows.
class SortingTest : public QObject {
    Q_OBJECT

private slots:
    // character is what the audit row must record and folder is the directory name on disk. They
    // differ only in the slash row, where a/b is recorded as typed but the clip lands in a_b.
    // by_keys is false where the text has to be set directly instead of typed.
    void return_moves_the_clip_into_the_character_folder_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("by_keys");
        QTest::addColumn<QString>("character");
        QTest::addColumn<QString>("folder");
        QTest::newRow("plain name") << "alice" << true << "alice"
                                    << "alice";
        QTest::newRow("slash becomes underscore") << "a/b" << true << "a/b"
                                                  << "a_b";
        QTest::newRow("Japanese name") << "ミク" << false << "ミク"
                                       << "ミク";
        QTest::newRow("white space trimmed") << u"\u3000 bob\t"_s << false << "bob"
                                             << "bob";
    }

    // Follows one successful move through every trace it leaves: the source is gone, the content
    // has arrived, one history row and one audit row describe the move, and the window has gone on
    // to the next clip with an empty, unlocked name field.
    void return_moves_the_clip_into_the_character_folder() {
        QFETCH(QString, typed);
        QFETCH(bool, by_keys);
        QFETCH(QString, character);
        QFETCH(QString, folder);
        Desk d({u"line.wav"_s, u"next.wav"_s});
        QCOMPARE(d.queue_names(), (QStringList{u"line.wav"_s, u"next.wav"_s}));
        if (by_keys)
            d.type_name(typed);
        else
            d.w->name_edit->setText(typed); // keys type Latin-1 only, and Space is play/pause here
        QCOMPARE(d.w->name_edit->text(), typed);
        // The focus is taken away first, so the last check of this slot shows that the move
        // brought it back and not merely that it never left.
        keep_focus_elsewhere(*d.w);
        d.press(Qt::Key_Return);

        const QString src = d.at(u"in/line.wav"_s);
        const QString dst = d.at(u"out/"_s + folder + u"/line.wav"_s);
        QVERIFY(!QFileInfo::exists(src));
        QCOMPARE(read_file(dst), Desk::content(u"line.wav"_s));
        QVERIFY(d.driver.boxes.isEmpty());

        const QList<HistoryRow> rows = history_rows(d.home);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].action, u"move"_s);
        // The id differs from run to run, so it is read out of the row and put into the expected
        // payload below. That way the rest of the payload can be compared as a whole.
        const QString op_id = op_id_of(rows[0]);
        // The id is a version 4 UUID written as 32 lower-case hex digits without dashes: 12
        // digits, the version digit 4, 3 digits, a variant digit from 8 to b, and 15 more.
        QVERIFY2(
            QRegularExpression(u"^[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}$"_s).match(op_id).hasMatch(),
            qPrintable(op_id));
        QCOMPARE(rows[0].payload, payload_text(op_id, u"move"_s, src, dst));

        const QList<AuditRow> audit = audit_rows(d.home);
        QCOMPARE(audit.size(), 1);
        QCOMPARE(audit[0].op, u"move"_s);
        QCOMPARE(audit[0].src, src);
        QCOMPARE(audit[0].dst, dst);
        QCOMPARE(audit[0].character, std::optional<QString>(character));
        QCOMPARE(audit[0].folder, std::optional<QString>(folder));

        // The next clip is current, the field is reset, and the status line follows.
        QCOMPARE(d.queue_names(), QStringList{u"next.wav"_s});
        // The index does not advance. line.wav has left the list, so position 0 now belongs to
        // next.wav, and the status line, which counts from one, reads 1/1.
        QCOMPARE(d.w->index, 0);
        QCOMPARE(d.w->lbl_file->text(), u"現在: next.wav"_s);
        QVERIFY(d.w->lbl_status->text().startsWith(u"1/1 件 "_s));
        QCOMPARE(d.w->name_edit->text(), QString());
        QVERIFY(!d.w->name_locked);
        QVERIFY(!d.w->name_edit->isReadOnly());
        QVERIFY(player_holds(*d.w, d.at(u"in/next.wav"_s)));
        // Focus changes may need the event loop, so this check is repeated for a while instead of
        // being made once.
        QTRY_VERIFY(focus_on_name(*d.w));
    }

    // Typing Ali against a list that holds Alice completes the name and locks the field. The move
    // has to undo every part of that state, from the flags and the remembered text to the
    // read-only mode, the context menu and the popup; a part left over would get in the way of the
    // next clip's name.
    void locked_name_is_reset_after_the_move() {
        Desk d({u"a.wav"_s, u"b.wav"_s}, true, {u"Alice"_s});
        d.type_name(u"Ali"_s);
        // The lock is waited for, because Return is meant to act on the completed name Alice and
        // not on the three letters typed.
        QTRY_VERIFY(d.w->name_locked);
        QCOMPARE(d.w->name_edit->text(), u"Alice"_s);
        d.press(Qt::Key_Return);
        QCOMPARE(read_file(d.at(u"out/Alice/a.wav"_s)), Desk::content(u"a.wav"_s));
        QCOMPARE(d.w->name_edit->text(), QString());
        QVERIFY(!d.w->name_locked);
        QVERIFY(!d.w->is_deleting);
        QCOMPARE(d.w->prev_name_text, QString());
        QVERIFY(!d.w->name_edit->isReadOnly());
        QCOMPARE(d.w->name_edit->contextMenuPolicy(), Qt::DefaultContextMenu);
        QVERIFY(!d.w->completer->popup()->isVisible());
    }

    // Each row lists what already stands in out/alice, a trailing slash marking a folder. The
    // number goes before the extension and rises until a name is free: with line.wav and line
    // (1).wav taken, the clip arrives as line (2).wav. A folder occupies a name just as a file
    // does.
    void collision_free_arrival_data() {
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("arrives_as");
        QTest::newRow("line.wav taken") << QStringList{u"line.wav"_s} << "line (1).wav";
        QTest::newRow("line.wav and line (1).wav taken")
            << QStringList{u"line.wav"_s, u"line (1).wav"_s} << "line (2).wav";
        QTest::newRow("a folder named line.wav") << QStringList{u"line.wav/"_s} << "line (1).wav";
    }

    // The files already there get a content made of "old:" and their own name, so the checks can
    // tell the arriving clip from them and see that none was overwritten.
    void collision_free_arrival() {
        QFETCH(QStringList, taken);
        QFETCH(QString, arrives_as);
        Desk d({u"line.wav"_s});
        for (const QString& name : taken) {
            if (name.endsWith(u'/'))
                d.home.mkdir(u"out/alice/"_s + name);
            else
                d.home.write_file(u"out/alice/"_s + name, "old:" + name.toUtf8());
        }
        d.type_name(u"alice"_s);
        d.press(Qt::Key_Return);
        QCOMPARE(read_file(d.at(u"out/alice/"_s + arrives_as)), Desk::content(u"line.wav"_s));
        // Only files are read back; a folder entry has no content to compare.
        for (const QString& name : taken) {
            if (!name.endsWith(u'/'))
                QCOMPARE(read_file(d.at(u"out/alice/"_s + name)), "old:" + name.toUtf8());
        }
        const QList<HistoryRow> rows = history_rows(d.home);
        QCOMPARE(rows.size(), 1);
        // The history must give the path the clip really reached, number included, and not the one
        // tried first. The to field stands last in the payload, so the closing brace is matched
        // along with it.
        QVERIFY(
            rows[0].payload.endsWith(u"\"to\": "_s + quoted(d.at(u"out/alice/"_s + arrives_as)) + u"}"_s));
    }

    // Both input folders hold a line.wav, and both clips go to alice. The one from a is moved
    // first and keeps its name; the one from b finds that name taken and becomes line (1).wav. The
    // different contents show which is which.
    void two_clips_of_one_name_both_arrive() {
        TestHome home;
        ModalDriver driver;
        const QString a = native_path(home.mkdir(u"a"_s));
        const QString b = native_path(home.mkdir(u"b"_s));
        home.write_file(u"a/line.wav"_s, "from a");
        home.write_file(u"b/line.wav"_s, "from b");
        {
            // The inputs and the output folder are stored in a block of their own, so the Store is
            // closed again before the window opens the same database and reads them.
            Store store(home.db_path(u"p"_s));
            store.upsert_input(a);
            store.upsert_input(b);
            store.set_setting(u"last_output"_s, native_path(home.mkdir(u"out"_s)));
        }
        auto w = open_window(driver, u"p"_s);
        show_window(*w);
        // The name is typed anew for each clip, because a finished move empties the field.
        for (int i = 0; i < 2; ++i) {
            QTest::keyClicks(w->name_edit, u"alice"_s);
            QTest::keyClick(w->name_edit, Qt::Key_Return);
        }
        QCOMPARE(read_file(home.path() + u"/out/alice/line.wav"_s), QByteArray("from a"));
        QCOMPARE(read_file(home.path() + u"/out/alice/line (1).wav"_s), QByteArray("from b"));
        QCOMPARE(w->lbl_file->text(), u"完了！ファイルはありません。"_s);
    }

    // The name is tested first, then the output folder, then the queue.
    void checks_come_in_order_data() {
        // An empty title means that no box is expected. In the white-space row the name, the
        // output and the queue are all missing, so the one box that appears tells which check came
        // first; the row with a name but neither output nor clip does the same for the remaining
        // two.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("with_output");
        QTest::addColumn<bool>("with_clip");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        const QString empty_title = u"未入力"_s;
        const QString empty_text = u"キャラクター名を入力してください。"_s;
        const QString out_title = u"出力未指定"_s;
        const QString out_text = u"出力フォルダを選択してください。"_s;
        QTest::newRow("empty name") << "" << true << true << empty_title << empty_text;
        // Besides the plain space and the tab, the text holds the ideographic space U+3000 and the
        // em space U+2003. A name made only of such characters counts as empty.
        QTest::newRow("white space, no output, no queue")
            << u" \u3000\t\u2003"_s << false << false << empty_title << empty_text;
        QTest::newRow("name, no output, no queue") << "alice" << false << false << out_title << out_text;
        QTest::newRow("name, no output, a clip") << "alice" << false << true << out_title << out_text;
        QTest::newRow("name, output, empty queue") << "alice" << true << false << ""
                                                   << "";
    }

    // Whichever check stops the request, it must leave everything as it was: the text in the
    // field, the queue, the clip on disk, and a history and audit without rows. The focus goes
    // back to the name field even when no box is shown.
    void checks_come_in_order() {
        QFETCH(QString, text);
        QFETCH(bool, with_output);
        QFETCH(bool, with_clip);
        QFETCH(QString, title);
        QFETCH(QString, message);
        Desk d(with_clip ? QStringList{u"a.wav"_s} : QStringList{}, with_output);
        d.w->name_edit->setText(text);
        const QStringList files_before = d.w->files;
        keep_focus_elsewhere(*d.w);
        // The key is sent to the window itself while the name field is without focus, so the
        // request has to come through the window's own shortcut.
        QTest::keyClick(d.w.get(), Qt::Key_Return);
        if (title.isEmpty()) {
            QVERIFY(d.driver.boxes.isEmpty());
        } else {
            QCOMPARE(d.driver.boxes.size(), 1);
            QCOMPARE(d.driver.boxes[0].icon, QMessageBox::Warning);
            QCOMPARE(d.driver.boxes[0].title, title);
            QCOMPARE(d.driver.boxes[0].text, message);
        }
        QTRY_VERIFY(focus_on_name(*d.w));
        QCOMPARE(d.w->name_edit->text(), text);
        QCOMPARE(d.w->files, files_before);
        QVERIFY(history_rows(d.home).isEmpty());
        QVERIFY(audit_rows(d.home).isEmpty());
        if (with_clip)
            QCOMPARE(read_file(d.at(u"in/a.wav"_s)), Desk::content(u"a.wav"_s));
    }

    // When a clip leaves the queue the index stays put and thus points at the clip that followed.
    // Of a, b and c, taking index 1 leaves c current at 1. Taking index 2 leaves two clips, so the
    // index drops to 1, which is b. Taking the only clip gives -1.
    void index_is_clamped_data() {
        QTest::addColumn<QStringList>("clips");
        QTest::addColumn<int>("current");
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("label");
        const QStringList abc{u"a.wav"_s, u"b.wav"_s, u"c.wav"_s};
        // Moving and excluding must treat the index alike, so the four cases are built once for
        // Return and once for Delete, eight rows in all.
        for (const auto& [what, key] :
             {std::pair{"move", Qt::Key_Return}, std::pair{"exclude", Qt::Key_Delete}}) {
            QTest::addRow("%s the middle clip", what)
                << abc << 1 << key << QStringList{u"a.wav"_s, u"c.wav"_s} << 1 << "現在: c.wav";
            QTest::addRow("%s the last clip", what)
                << abc << 2 << key << QStringList{u"a.wav"_s, u"b.wav"_s} << 1 << "現在: b.wav";
            QTest::addRow("%s the first clip", what)
                << abc << 0 << key << QStringList{u"b.wav"_s, u"c.wav"_s} << 0 << "現在: b.wav";
            QTest::addRow("%s the only clip", what) << QStringList{u"a.wav"_s} << 0 << key << QStringList{}
                                                    << -1 << "完了！ファイルはありません。";
        }
    }

    void index_is_clamped() {
        QFETCH(QStringList, clips);
        QFETCH(int, current);
        QFETCH(Qt::Key, key);
        QFETCH(QStringList, left);
        QFETCH(int, index);
        QFETCH(QString, label);
        Desk d(clips);
        d.pick(current);
        // Return needs a name to get past its first check. Delete does not use it, so typing it in
        // those rows does no harm.
        d.type_name(u"alice"_s);
        d.press(key);
        QCOMPARE(d.queue_names(), left);
        QCOMPARE(d.w->index, index);
        QCOMPARE(d.w->lbl_file->text(), label);
        // The position shown is one more than the index: index 1 of two clips reads 2/2, and the
        // empty queue with index -1 reads 0/0.
        const QString position = QString::number(index + 1) + u'/' + QString::number(left.size()) + u" 件 "_s;
        QVERIFY2(d.w->lbl_status->text().startsWith(position), qPrintable(d.w->lbl_status->text()));
        QCOMPARE(history_rows(d.home).size(), 1);
    }

    // op is the word expected in both the history row and the audit row, and marker is the folder
    // the clip is moved into.
    void exclude_and_defer_use_marker_folders_data() {
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("mods");
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("marker");
        QTest::newRow("Delete excludes") << Qt::Key_Delete << Qt::KeyboardModifiers() << "exclude"
                                         << "_excluded_by_quillane";
        QTest::newRow("Shift+Space defers")
            << Qt::Key_Space << Qt::KeyboardModifiers(Qt::ShiftModifier) << "defer"
            << "_deferred_by_quillane";
    }

    void exclude_and_defer_use_marker_folders() {
        QFETCH(Qt::Key, key);
        QFETCH(Qt::KeyboardModifiers, mods);
        QFETCH(QString, op);
        QFETCH(QString, marker);
        // Clips in a sub-folder: the marker folder goes beside the clip, not into the input folder.
        TestHome home;
        ModalDriver driver;
        const QString in = native_path(home.mkdir(u"in"_s));
        home.write_file(u"in/sub/a.wav"_s, "a");
        home.write_file(u"in/sub/b.wav"_s, "b");
        // An older a.wav already lies in the marker folder, so the clip excluded or deferred now
        // must arrive as a (1).wav and leave the older one alone.
        home.write_file(u"in/sub/"_s + marker + u"/a.wav"_s, "older a");
        {
            Store store(home.db_path(u"p"_s));
            store.upsert_input(in);
            // The clips lie one level below the input folder, so without the recursive setting the
            // scan would not reach them.
            store.set_setting(u"recursive"_s, u"true"_s);
            store.set_setting(u"last_output"_s, native_path(home.mkdir(u"out"_s)));
        }
        auto w = open_window(driver, u"p"_s);
        show_window(*w);
        // Three .wav files lie below the input folder, but only two are queued: the one inside the
        // marker folder is passed over even by a recursive scan.
        QCOMPARE(w->files.size(), 2);
        QTest::keyClicks(w->name_edit, u"bob"_s);
        QTest::keyClick(w->name_edit, key, mods);

        const QString src = native_path(home.path() + u"/in/sub/a.wav"_s);
        const QString dst = native_path(home.path() + u"/in/sub/"_s + marker + u"/a (1).wav"_s);
        QCOMPARE(read_file(dst), QByteArray("a"));
        QCOMPARE(read_file(home.path() + u"/in/sub/"_s + marker + u"/a.wav"_s), QByteArray("older a"));
        QVERIFY(!QFileInfo::exists(src));
        QVERIFY(driver.boxes.isEmpty());
        const QList<HistoryRow> rows = history_rows(home);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].action, op);
        QCOMPARE(rows[0].payload, payload_text(op_id_of(rows[0]), op, src, dst));
        const QList<AuditRow> audit = audit_rows(home);
        QCOMPARE(audit.size(), 1);
        QCOMPARE(audit[0].op, op);
        QCOMPARE(audit[0].src, src);
        QCOMPARE(audit[0].dst, dst);
        // Neither action files the clip under a character, so both columns are empty although bob
        // stands in the name field.
        QCOMPARE(audit[0].character, std::nullopt);
        QCOMPARE(audit[0].folder, std::nullopt);
        // The name stays for the next clip.
        QCOMPARE(w->name_edit->text(), u"bob"_s);
        QCOMPARE(w->files, QStringList{native_path(home.path() + u"/in/sub/b.wav"_s)});
        QCOMPARE(w->lbl_file->text(), u"現在: b.wav"_s);
        // Return without any further typing shows that the kept name is in working order: b.wav
        // goes straight to bob.
        QTest::keyClick(w->name_edit, Qt::Key_Return);
        QCOMPARE(read_file(home.path() + u"/out/bob/b.wav"_s), QByteArray("b"));
    }

    // Once the queue runs empty, deferred clips are moved back to where they came from. With a
    // single clip this happens within the same key press: a.wav goes into the marker folder and
    // returns, and the emptied folder stays.
    void deferring_the_only_clip_brings_it_back() {
        Desk d({u"a.wav"_s});
        d.press(Qt::Key_Space, Qt::ShiftModifier);
        QCOMPARE(read_file(d.at(u"in/a.wav"_s)), Desk::content(u"a.wav"_s));
        QVERIFY(QFileInfo(d.at(u"in/_deferred_by_quillane"_s)).isDir());
        QVERIFY(QDir(d.at(u"in/_deferred_by_quillane"_s)).isEmpty());
        QCOMPARE(d.w->files, QStringList{d.at(u"in/a.wav"_s)});
        QCOMPARE(d.w->index, 0);
        QCOMPARE(d.w->lbl_file->text(), u"現在: a.wav"_s);
        // Only the defer is recorded. The way back adds no row to the history or the audit, so the
        // payload still names the path in the marker folder although the clip is no longer there.
        const QList<HistoryRow> rows = history_rows(d.home);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].action, u"defer"_s);
        QCOMPARE(rows[0].payload, payload_text(op_id_of(rows[0]), u"defer"_s, d.at(u"in/a.wav"_s),
                                               d.at(u"in/_deferred_by_quillane/a.wav"_s)));
        QCOMPARE(audit_rows(d.home).size(), 1);
    }

    // Here the return of the deferred clip is set off by a move and not by a defer. a.wav waits
    // until b.wav, the last one queued, is sorted; then it is back in its folder and current at
    // index 0.
    void sorting_the_last_clip_brings_the_deferred_back() {
        Desk d({u"a.wav"_s, u"b.wav"_s});
        d.press(Qt::Key_Space, Qt::ShiftModifier); // a waits
        QCOMPARE(d.queue_names(), QStringList{u"b.wav"_s});
        d.type_name(u"alice"_s);
        d.press(Qt::Key_Return);
        QCOMPARE(read_file(d.at(u"out/alice/b.wav"_s)), Desk::content(u"b.wav"_s));
        QCOMPARE(read_file(d.at(u"in/a.wav"_s)), Desk::content(u"a.wav"_s));
        QCOMPARE(d.queue_names(), QStringList{u"a.wav"_s});
        QCOMPARE(d.w->index, 0);
        QCOMPARE(d.w->lbl_file->text(), u"現在: a.wav"_s);
        QCOMPARE(d.w->name_edit->text(), QString());
    }

    // The window still remembers the output folder after it has gone from the disk. The move has
    // to create both out and alice again, not just the last level.
    void output_folder_deleted_after_choice_is_made_again() {
        Desk d({u"a.wav"_s});
        QVERIFY(QDir(d.out).removeRecursively());
        d.type_name(u"alice"_s);
        d.press(Qt::Key_Return);
        QCOMPARE(read_file(d.at(u"out/alice/a.wav"_s)), Desk::content(u"a.wav"_s));
    }

    // A file where the folder must go ends the operation at the folder's creation.
    void file_in_the_way_of_the_folder_data() {
        // in_the_way is a path below the test home where a plain file occupies the name of the
        // folder that the key needs.
        QTest::addColumn<QString>("in_the_way");
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("mods");
        QTest::newRow("character folder") << "out/alice" << Qt::Key_Return << Qt::KeyboardModifiers();
        QTest::newRow("excluded marker")
            << "in/_excluded_by_quillane" << Qt::Key_Delete << Qt::KeyboardModifiers();
        QTest::newRow("deferred marker")
            << "in/_deferred_by_quillane" << Qt::Key_Space << Qt::KeyboardModifiers(Qt::ShiftModifier);
    }

    // A folder that cannot be made ends the request quietly: no box, no rows, and the queue, the
    // index, the typed name and the player's clip are as before. This differs from a move that
    // fails later, which shows a box and leaves the player released.
    void file_in_the_way_of_the_folder() {
        QFETCH(QString, in_the_way);
        QFETCH(Qt::Key, key);
        QFETCH(Qt::KeyboardModifiers, mods);
        Desk d({u"a.wav"_s, u"b.wav"_s});
        d.home.write_file(in_the_way, "not a folder");
        d.type_name(u"alice"_s);
        d.press(key, mods);
        QCOMPARE(read_file(d.at(u"in/a.wav"_s)), Desk::content(u"a.wav"_s));
        QCOMPARE(read_file(d.at(in_the_way)), QByteArray("not a folder"));
        QVERIFY(d.driver.boxes.isEmpty());
        QVERIFY(history_rows(d.home).isEmpty());
        QVERIFY(audit_rows(d.home).isEmpty());
        QCOMPARE(d.queue_names(), (QStringList{u"a.wav"_s, u"b.wav"_s}));
        QCOMPARE(d.w->index, 0);
        QCOMPARE(d.w->name_edit->text(), u"alice"_s);
        QVERIFY(player_holds(*d.w, d.at(u"in/a.wav"_s)));
        // The window goes on working: the next request is not refused as if one were running.
        QVERIFY(QFile::remove(d.at(in_the_way)));
        d.press(key, mods);
        QVERIFY(!QFileInfo::exists(d.at(u"in/a.wav"_s)));
        QCOMPARE(history_rows(d.home).size(), 1);
    }

    // folder_left is the destination folder. It is created before the clip is moved, so it remains
    // when the move fails.
    void failed_move_is_reported_and_recorded_nowhere_data() {
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("mods");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<QString>("folder_left");
        QTest::newRow("move") << Qt::Key_Return << Qt::KeyboardModifiers() << "移動エラー"
                              << "ファイルを移動できませんでした:"
                              << "out/alice";
        QTest::newRow("exclude") << Qt::Key_Delete << Qt::KeyboardModifiers() << "除外エラー"
                                 << "ファイルを除外できませんでした:"
                                 << "in/_excluded_by_quillane";
        QTest::newRow("defer") << Qt::Key_Space << Qt::KeyboardModifiers(Qt::ShiftModifier) << "後回しエラー"
                               << "ファイルを後回しにできませんでした:"
                               << "in/_deferred_by_quillane";
    }

    // The clip is deleted while still queued, so the folder can be made but each attempt to move
    // the file fails. The user then gets one error box, and the clip stays current with the name
    // kept, ready for another try.
    void failed_move_is_reported_and_recorded_nowhere() {
        QFETCH(Qt::Key, key);
        QFETCH(Qt::KeyboardModifiers, mods);
        QFETCH(QString, title);
        QFETCH(QString, sentence);
        QFETCH(QString, folder_left);
        Desk d({u"a.wav"_s, u"b.wav"_s});
        QVERIFY(QFile::remove(d.at(u"in/a.wav"_s))); // gone after the scan
        d.type_name(u"alice"_s);
        keep_focus_elsewhere(*d.w);
        QElapsedTimer clock;
        clock.start();
        d.press(key, mods);
        // Only a lower bound is tested, since a busy machine may take longer.
        QVERIFY(clock.elapsed() >= 500); // ten attempts, each followed by its pause
        QCOMPARE(d.driver.boxes.size(), 1);
        QCOMPARE(d.driver.boxes[0].icon, QMessageBox::Critical);
        QCOMPARE(d.driver.boxes[0].title, title);
        // The fixed sentence is followed by a line break and a reason. The wording of the reason
        // is left open; the size check below only demands that there is one.
        QVERIFY(d.driver.boxes[0].text.startsWith(sentence + u'\n'));
        QVERIFY(d.driver.boxes[0].text.size() > sentence.size() + 1);
        QVERIFY(history_rows(d.home).isEmpty());
        QVERIFY(audit_rows(d.home).isEmpty());
        QCOMPARE(d.queue_names(), (QStringList{u"a.wav"_s, u"b.wav"_s}));
        QCOMPARE(d.w->index, 0);
        QCOMPARE(d.w->lbl_file->text(), u"現在: a.wav"_s);
        QCOMPARE(d.w->name_edit->text(), u"alice"_s);
        QVERIFY(QFileInfo(d.at(folder_left)).isDir());
        // The player let go of the clip for the move and does not load it again after the failure.
        QVERIFY(player_released(*d.w));
        QCOMPARE(read_file(d.at(u"in/b.wav"_s)), Desk::content(u"b.wav"_s));
        QTRY_VERIFY(focus_on_name(*d.w));
    }

    void no_current_clip_only_returns_focus_data() {
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("mods");
        QTest::newRow("exclude") << Qt::Key_Delete << Qt::KeyboardModifiers();
        QTest::newRow("defer") << Qt::Key_Space << Qt::KeyboardModifiers(Qt::ShiftModifier);
    }

    // With an empty queue both keys do nothing but put the focus back, and they do so without a
    // box. Return on an empty queue is covered by checks_come_in_order.
    void no_current_clip_only_returns_focus() {
        QFETCH(Qt::Key, key);
        QFETCH(Qt::KeyboardModifiers, mods);
        Desk d({});
        d.type_name(u"alice"_s);
        keep_focus_elsewhere(*d.w);
        d.press(key, mods);
        QVERIFY(d.driver.boxes.isEmpty());
        QVERIFY(history_rows(d.home).isEmpty());
        QCOMPARE(d.w->index, -1);
        QTRY_VERIFY(focus_on_name(*d.w));
    }

    // The player release lets queued input run in the middle of an operation; a second request
    // arriving there must neither move a second clip nor record a second event.
    void request_during_the_player_release_is_ignored_data() {
        // Undo and redo are among the rows because they too would work on files and history while
        // the move is still under way. The keypad's Enter is a key of its own in Qt and carries
        // the keypad modifier.
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("mods");
        QTest::newRow("second Return") << Qt::Key_Return << Qt::KeyboardModifiers();
        QTest::newRow("keypad Enter") << Qt::Key_Enter << Qt::KeyboardModifiers(Qt::KeypadModifier);
        QTest::newRow("Delete") << Qt::Key_Delete << Qt::KeyboardModifiers();
        QTest::newRow("Shift+Space") << Qt::Key_Space << Qt::KeyboardModifiers(Qt::ShiftModifier);
        QTest::newRow("Ctrl+Z") << Qt::Key_Z << Qt::KeyboardModifiers(Qt::ControlModifier);
        QTest::newRow("Ctrl+Y") << Qt::Key_Y << Qt::KeyboardModifiers(Qt::ControlModifier);
    }

    void request_during_the_player_release_is_ignored() {
        QFETCH(Qt::Key, key);
        QFETCH(Qt::KeyboardModifiers, mods);
        Desk d({u"a.wav"_s, u"b.wav"_s, u"c.wav"_s});
        d.type_name(u"alice"_s);
        bool delivered = false;
        // The key is queued before Return is pressed, so it is already pending when the release of
        // the player lets events through. delivered turns true once it has been handed over.
        d.queue_press(key, mods, delivered);
        d.press(Qt::Key_Return);
        // Without this check the test would also pass if the second key had never arrived, and
        // would then prove nothing.
        QVERIFY(delivered);
        QCOMPARE(read_file(d.at(u"out/alice/a.wav"_s)), Desk::content(u"a.wav"_s));
        QCOMPARE(read_file(d.at(u"in/b.wav"_s)), Desk::content(u"b.wav"_s));
        QCOMPARE(read_file(d.at(u"in/c.wav"_s)), Desk::content(u"c.wav"_s));
        const QList<HistoryRow> rows = history_rows(d.home);
        // One row with the action move means that the second key was dropped and not merely put
        // off; had it run later, b.wav would have been touched too.
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].action, u"move"_s);
        QCOMPARE(audit_rows(d.home).size(), 1);
        QVERIFY(d.driver.boxes.isEmpty());
        QCOMPARE(d.queue_names(), (QStringList{u"b.wav"_s, u"c.wav"_s}));
        QCOMPARE(d.w->index, 0);
        // Once the operation has ended, requests are taken again.
        d.type_name(u"bob"_s);
        d.press(Qt::Key_Return);
        QCOMPARE(read_file(d.at(u"out/bob/b.wav"_s)), Desk::content(u"b.wav"_s));
    }

    void panel_change_during_the_player_release_waits_data() {
        // change picks the control that the queued click works on. Unlike a second key, which is
        // dropped, these changes must still take effect afterwards.
        QTest::addColumn<QString>("change");
        QTest::newRow("project switch") << u"project"_s;
        QTest::newRow("recursive box") << u"recursive"_s;
        QTest::newRow("input folder tick") << u"tick"_s;
    }

    void panel_change_during_the_player_release_waits() {
        // A click queued before Return is delivered by the release's pass of pending events.
        // It must not run in the middle of the move: a project switch there would put the
        // move's history event and audit row into the other project.
        QFETCH(QString, change);
        Desk d({u"a.wav"_s, u"b.wav"_s});
        d.type_name(u"alice"_s);
        bool delivered = false;
        // The project button opens a modal chooser, so its answer, project q, has to be ready
        // before the click is delivered.
        if (change == u"project"_s)
            d.driver.choose_project(u"q"_s);
        // The lambda captures by reference, so d and change must outlive it. They do, because
        // Return delivers it within this slot.
        d.queue(
            [&] {
                if (change == u"project"_s)
                    d.w->btn_project->click();
                else if (change == u"recursive"_s)
                    d.w->chk_recursive->click();
                else
                    d.w->list_inputs->item(0)->setCheckState(Qt::Unchecked);
            },
            delivered);
        d.press(Qt::Key_Return);
        QVERIFY(delivered);
        QCOMPARE(read_file(d.at(u"out/alice/a.wav"_s)), Desk::content(u"a.wav"_s));
        const QList<HistoryRow> rows = history_rows(d.home);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].action, u"move"_s);
        QCOMPARE(audit_rows(d.home).size(), 1);
        // The change runs once the move has ended.
        if (change == u"project"_s) {
            // The delayed change needs a later pass of the event loop, which the QTRY macros keep
            // running while they wait.
            QTRY_COMPARE(d.w->project_key, u"q"_s);
        } else if (change == u"recursive"_s) {
            QTRY_VERIFY(d.w->recursive);
        } else {
            // The tick has to reach the database and then the queue. b.wav is still on disk, but
            // its folder, the only input, is now off, so no clip remains.
            QTRY_COMPARE(d.w->store->list_inputs().front().enabled, 0);
            QTRY_VERIFY(d.w->files.isEmpty());
        }
    }
};

// The class with Q_OBJECT is defined in this source file, so the moc code for it is included after
// the class; without it the test slots could not be found.
QUILLANE_TEST_MAIN(SortingTest)
#include "test_sorting.moc"
