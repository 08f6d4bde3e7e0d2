/*
 * Runs undo and redo through the program's window and compares what is left on disk, in the
 * history table and in the message boxes. ScenarioDesk turns a step string into key presses, file
 * changes and foreign history rows, so one table row can describe a whole session. Steps and
 * checks work on the same desk, which holds the home, the window and the driver that collects the
 * boxes. The history table ties it together: a successful undo or redo appends a row, and later
 * requests choose their operation from these rows, even after a restart.
 */
#include "support/db_rows.h"
#include "support/desk.h"
#include "support/seed.h"

#include "storage/fs_util.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMediaPlayer>
#include <QtTest>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

using namespace Qt::StringLiterals;

namespace {

// The desk with a little language for the steps of a scenario.
struct ScenarioDesk : Desk {
    using Desk::Desk;

    // A text shown to the user: {home} stands for the home, paths are written with '/'.
    QString expand(QString text) const {
        // The text is taken by value because replace changes it in place. The separators are
        // converted after the home is filled in, so a slash anywhere in the message changes on
        // Windows, not just one in a path.
        return QDir::toNativeSeparators(text.replace(u"{home}"_s, native_path(home.path())));
    }

    // One step of a scenario:
    //   move:NAME  type NAME and press Return     exclude / defer  Delete / Shift+Space
    //   undo / redo  Ctrl+Z / Ctrl+Shift+Z        restart  close the window, open a new one
    //   pick:K     make the clip at K current (the program has no key for it)
    //   put:REL    another file appears at REL    away:REL  the user moves REL into "aside"
    //   rmdir:REL  the user removes the empty folder REL
    //   row:ACTION:JSON  another program appends a history row ({home} stands for the home)
    void step(const QString& s) {
        // This is everything after the first colon, further colons included: "put:in/a.wav" gives
        // "in/a.wav", and a step without a colon gives an empty text.
        const QString arg = s.section(u':', 1);
        if (s.startsWith(u"move:")) {
            type_name(arg);
            press(Qt::Key_Return);
        } else if (s == u"exclude") {
            press(Qt::Key_Delete);
        } else if (s == u"defer") {
            press(Qt::Key_Space, Qt::ShiftModifier);
        } else if (s == u"undo") {
            undo();
        } else if (s == u"redo") {
            redo();
        } else if (s == u"restart") {
            // The old window has to be gone before the next one opens, so that the two do not
            // overlap and the new one starts from what is on disk.
            w.reset();
            open();
        } else if (s.startsWith(u"pick:")) {
            pick(arg.toInt());
        } else if (s.startsWith(u"put:")) {
            // The content repeats the step itself, so the file can be told apart from a clip of
            // the same name, and a later check can see whether it was overwritten.
            home.write_file(arg, "put:" + arg.toUtf8());
        } else if (s.startsWith(u"away:")) {
            // Renaming does not create folders, so "aside" has to exist first.
            home.mkdir(u"aside"_s);
            QVERIFY(QFile::rename(at(arg), at(u"aside/"_s + file_name_of(arg))));
        } else if (s.startsWith(u"rmdir:")) {
            // Removing succeeds for an empty folder only, so a scenario must first get the clips
            // out of it.
            QVERIFY(QDir().rmdir(at(arg)));
        } else if (s.startsWith(u"row:")) {
            SQLite::Database db(home.db_path(u"p"_s).toStdString(), SQLite::OPEN_READWRITE);
            SQLite::Statement st(
                db, "INSERT INTO history(ts, action, payload) VALUES('2024-01-01T00:00:00', ?, ?)");
            // The action is the text between the first and second colon, and the payload is all
            // that follows the second. The colons inside the JSON therefore survive: in
            // row:undo:{"op_id":"X"} the action is undo and the rest is kept whole.
            st.bind(1, s.section(u':', 1, 1).toStdString());
            st.bind(2, foreign_payload(home.path(), s.section(u':', 2)).toStdString());
            st.exec();
        } else {
            QFAIL(qPrintable(u"unknown step "_s + s));
        }
    }

    void run(const QString& steps) {
        // Steps are split at blanks, so names, paths and JSON inside a step must not contain one.
        // An empty step string runs nothing.
        for (const QString& s : steps.split(u' ', Qt::SkipEmptyParts)) {
            step(s);
            // A failed QVERIFY or QFAIL leaves only the function it stands in. Without this check
            // the remaining steps would run on a desk in the wrong state.
            if (QTest::currentTestFailed())
                return;
        }
    }
};

QString actions(const TestHome& home) {
    QStringList names;
    for (const HistoryRow& row : history_rows(home))
        names.append(row.action);
    return names.join(u' ');
}

QString titles(const ModalDriver& driver) {
    QStringList t;
    for (const SeenBox& box : driver.boxes)
        t.append(box.title);
    return t.join(u'|');
}

// The clips are queued in this order, so a.wav is current at the start and a first move or exclude
// acts on it.
const QStringList ABC{u"a.wav"_s, u"b.wav"_s, u"c.wav"_s};

} // namespace

// Tests build their own desk and share nothing but the constant clip list, so none depends on what
// another left behind.
class UndoTest : public QObject {
    Q_OBJECT

private slots:
    void scenario_data() {
        QTest::addColumn<QStringList>("clips");
        QTest::addColumn<QString>("steps");
        // The clip is named on the left and its present place on the right. In "a.wav=in/a
        // (1).wav" the clip a.wav is still recognised although its file has a new name.
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("actions");
        QTest::addColumn<QString>("boxes");

        // Two undos leave two operations to redo, so the third redo finds none. It shows a box and
        // writes no row, which is why seven steps give six actions.
        QTest::newRow("two moves undone, then redone oldest undo first")
            << ABC << "move:alice move:bob undo undo redo redo redo"
            << "a.wav=out/alice/a.wav b.wav=out/bob/b.wav c.wav=in/c.wav"
            << "move move undo undo redo redo"
            << "やり直しなし";
        QTest::newRow("undo walks back one at a time")
            << ABC << "move:alice move:bob undo"
            << "a.wav=out/alice/a.wav b.wav=in/b.wav c.wav=in/c.wav"
            << "move move undo"
            << "";
        QTest::newRow("exclude and defer undone") << ABC << "exclude defer undo undo undo"
                                                  << "a.wav=in/a.wav b.wav=in/b.wav c.wav=in/c.wav"
                                                  << "exclude defer undo undo"
                                                  << "取り消しなし";
        // Redoing the exclusion makes it the latest operation in effect again, so the second undo
        // takes it once more and does not go on to the move of a.wav.
        QTest::newRow("undo after a redo takes the redone op")
            << ABC << "move:alice exclude undo redo undo"
            << "a.wav=out/alice/a.wav b.wav=in/b.wav c.wav=in/c.wav"
            << "move exclude undo redo undo"
            << "";
        // A new operation does not discard what can be redone: the move to alice comes back
        // although b.wav was excluded in between. The pick makes b.wav current, since the
        // exclusion would otherwise hit the a.wav that undo has just restored.
        QTest::newRow("undo A, new op C, redo gives A back")
            << ABC << "move:alice undo pick:1 exclude redo"
            << "a.wav=out/alice/a.wav b.wav=in/_excluded_by_quillane/b.wav c.wav=in/c.wav"
            << "move undo exclude redo"
            << "";
        // The undos take bob first and then alice, and the single redo brings back alice. Redo
        // thus starts with the operation undone last, and this order has to be found in the
        // database, as the window is new.
        QTest::newRow("restart between the requests")
            << ABC << "move:alice move:bob restart undo restart undo redo"
            << "a.wav=out/alice/a.wav b.wav=in/b.wav c.wav=in/c.wav"
            << "move move undo undo redo"
            << "";
        QTest::newRow("restart after an undo, then redo")
            << ABC << "defer undo restart redo"
            << "a.wav=in/_deferred_by_quillane/a.wav b.wav=in/b.wav c.wav=in/c.wav"
            << "defer undo redo"
            << "";
        // The other file keeps its name and the returning clip gets a number, so undo never
        // overwrites what has taken the old place.
        QTest::newRow("occupied origin: the clip arrives numbered")
            << ABC << "move:alice put:in/a.wav undo"
            << "a.wav=in/a (1).wav b.wav=in/b.wav c.wav=in/c.wav"
            << "move undo"
            << "";
        // Redo has to start from the place the undo row recorded, in/a (1).wav. Taking the origin
        // from the move row would pick up the other file, which now lies at in/a.wav.
        QTest::newRow("redo starts where the numbered undo put it")
            << ABC << "move:alice put:in/a.wav undo redo"
            << "a.wav=out/alice/a.wav b.wav=in/b.wav c.wav=in/c.wav"
            << "move undo redo"
            << "";
        QTest::newRow("occupied destination: redo arrives numbered")
            << ABC << "move:alice undo put:out/alice/a.wav redo"
            << "a.wav=out/alice/a (1).wav b.wav=in/b.wav c.wav=in/c.wav"
            << "move undo redo"
            << "";
        // A clip that is not found stops the request before anything is moved, and no row is
        // written. The next undo therefore chooses the same operation and fails in the same way.
        QTest::newRow("clip moved away by hand: not found, again and again")
            << ABC << "move:alice away:out/alice/a.wav undo undo"
            << "a.wav=aside/a.wav b.wav=in/b.wav c.wav=in/c.wav"
            << "move"
            << "取り消しエラー|取り消しエラー";
        QTest::newRow("a newer op gets past the missing clip")
            << ABC << "move:alice away:out/alice/a.wav undo move:bob undo"
            << "a.wav=aside/a.wav b.wav=in/b.wav c.wav=in/c.wav"
            << "move move undo"
            << "取り消しエラー";
        // With no other clip left, the deferred one is back in its folder without a history row of
        // its own. Undo looks at the recorded place in the deferred folder and finds nothing
        // there.
        QTest::newRow("deferring the only clip: it came back, undo finds nothing")
            << QStringList{u"a.wav"_s} << "defer undo undo"
            << "a.wav=in/a.wav"
            << "defer"
            << "取り消しエラー|取り消しエラー";
        // The undo empties out/alice, which allows its removal. Redo does not create the folder
        // again, and the redo_error row does not use the operation up, so the second redo tries
        // the same one.
        QTest::newRow("character folder vanished: redo fails and is recorded")
            << ABC << "move:alice undo rmdir:out/alice redo redo"
            << "a.wav=in/a.wav b.wav=in/b.wav c.wav=in/c.wav"
            << "move undo redo_error redo_error"
            << "やり直しエラー|やり直しエラー";
        // A single clip is used so that the source folder is empty after the move and can be
        // removed.
        QTest::newRow("source folder vanished: undo fails and is recorded")
            << QStringList{u"a.wav"_s} << "move:alice rmdir:in undo"
            << "a.wav=out/alice/a.wav"
            << "move undo_error"
            << "取り消しエラー";
        QTest::newRow("nothing to undo or redo") << ABC << "undo redo"
                                                 << "a.wav=in/a.wav b.wav=in/b.wav c.wav=in/c.wav"
                                                 << ""
                                                 << "取り消しなし|やり直しなし";
    }

    void scenario() {
        QFETCH(QStringList, clips);
        QFETCH(QString, steps);
        ScenarioDesk d(clips);
        d.run(steps);
        // A failed step has already been reported, and comparing the end state would only add
        // follow-on failures.
        if (QTest::currentTestFailed())
            return;
        QTEST(d.where(), "where");
        QTEST(actions(d.home), "actions");
        QTEST(titles(d.driver), "boxes");
        // What appeared beside the clips was never replaced.
        for (const QString& s : steps.split(u' ')) {
            // Cutting the four characters of "put:" leaves the path, and the expected content is
            // rebuilt from it just as the step wrote it.
            if (s.startsWith(u"put:"))
                QCOMPARE(read_file(d.at(s.mid(4))), "put:" + s.mid(4).toUtf8());
        }
        // Undo and redo write no audit rows: one per sorting operation.
        int sorting = 0;
        // The comparisons count as 0 or 1. For "move exclude undo redo undo" the sum is 2, so two
        // audit rows are expected from five history rows.
        for (const HistoryRow& row : history_rows(d.home))
            sorting += row.action == u"move" || row.action == u"exclude" || row.action == u"defer";
        QCOMPARE(audit_count(d.home), sorting);
    }

    // The message of a request that goes wrong, and what it leaves behind.
    void failure_message_data() {
        QTest::addColumn<QStringList>("clips");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<bool>("undo");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text"); // exact, or the sentence before the error when error_event is set
        QTest::addColumn<QString>("error_event");

        const int info = QMessageBox::Information;
        const int critical = QMessageBox::Critical;
        const QString not_found = u"現在の位置にファイルが見つかりません:\n"_s;
        QTest::newRow("nothing to undo") << ABC << "" << true << info << "取り消しなし"
                                         << "取り消せる操作がありません。"
                                         << "";
        // The first row has an op_id but records a failure, and the second is a move that no later
        // undo could refer to. Neither may be offered for undoing.
        QTest::newRow("only diagnostic rows and rows without op_id")
            << ABC
            << R"(row:undo_error:{"op_id":"X","error":"e"} row:move:{"from":"{home}/in/a.wav","to":"{home}/in/b.wav"})"
            << true << info << "取り消しなし"
            << "取り消せる操作がありません。"
            << "";
        // An operation that is still in effect is no candidate for redo, which needs an undo
        // before it.
        QTest::newRow("nothing to redo") << ABC << "move:alice" << false << info << "やり直しなし"
                                         << "やり直せる操作がありません。"
                                         << "";
        QTest::newRow("undo: clip moved away")
            << ABC << "move:alice away:out/alice/a.wav" << true << critical << "取り消しエラー"
            << not_found + u"{home}/out/alice/a.wav"_s << "";
        QTest::newRow("redo: clip moved away") << ABC << "move:alice undo away:in/a.wav" << false << critical
                                               << "やり直しエラー" << not_found + u"{home}/in/a.wav"_s << "";
        QTest::newRow("undo: the deferred clip came back")
            << QStringList{u"a.wav"_s} << "defer" << true << critical << "取り消しエラー"
            << not_found + u"{home}/in/_deferred_by_quillane/a.wav"_s << "";
        QTest::newRow("undo: the source folder vanished")
            << QStringList{u"a.wav"_s} << "move:alice rmdir:in" << true << critical << "取り消しエラー"
            << "操作を元に戻せませんでした:"
            << "undo_error";
        QTest::newRow("redo: the character folder vanished")
            << ABC << "move:alice undo rmdir:out/alice" << false << critical << "やり直しエラー"
            << "操作をやり直せませんでした:"
            << "redo_error";
        // Rows another program wrote with an empty path: nothing may go to a made-up place.
        QTest::newRow("undo: recorded place is empty text")
            << ABC << R"(row:move:{"op_id":"X","type":"move","from":"{home}/in/b.wav","to":""})" << true
            << critical << "取り消しエラー" << not_found << "";
        // The clip is found at its recorded place, so the request gets past that check and fails
        // only at the move. That is why an undo_error row is expected here and not in the case
        // above.
        QTest::newRow("undo: recorded origin is empty text")
            << ABC << R"(row:move:{"op_id":"X","type":"move","from":"","to":"{home}/in/a.wav"})" << true
            << critical << "取り消しエラー"
            << "操作を元に戻せませんでした:"
            << "undo_error";
        // The undo row tells redo where the clip is now, in/a.wav, and that file exists. The
        // destination is empty in both rows, so the failure comes at the move and is recorded.
        QTest::newRow("redo: recorded destination is empty text")
            << ABC
            << R"(row:move:{"op_id":"X","type":"move","from":"{home}/in/a.wav","to":""} row:undo:{"op_id":"X","type":"move","from":"","to":"{home}/in/a.wav"})"
            << false << critical << "やり直しエラー"
            << "操作をやり直せませんでした:"
            << "redo_error";
        // Recorded places the system refuses to examine are not found either, whatever its
        // reason: the user is told, and the request ends there.
        const QString too_long = u"{home}/"_s + QString(5000, u'x');
        // Common file systems allow 255 characters or bytes in one name, so asking about a name of
        // 5000 gives an error rather than a plain "does not exist".
        QTest::newRow("undo: recorded place is too long a name")
            << ABC
            << u"row:move:{\"op_id\":\"X\",\"type\":\"move\",\"from\":\"{home}/in/b.wav\",\"to\":\""_s +
                   too_long + u"\"}"_s
            << true << critical << "取り消しエラー" << not_found + too_long << "";
        QTest::newRow("redo: recorded place holds a NUL")
            << ABC
            << R"(row:move:{"op_id":"X","type":"move","from":"{home}/in/a.wav","to":"{home}/out/a.wav"} row:undo:{"op_id":"X","type":"move","from":"{home}/out/a.wav","to":"{home}/in/a.wav\u0000x"})"
            << false << critical << "やり直しエラー" << not_found + u"{home}/in/a.wav"_s + QChar(0) + u"x"_s
            << "";
    }

    void failure_message() {
        QFETCH(QStringList, clips);
        QFETCH(QString, steps);
        QFETCH(bool, undo);
        QFETCH(int, icon);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(QString, error_event);
        ScenarioDesk d(clips);
        d.run(steps);
        if (QTest::currentTestFailed())
            return;
        // Boxes from the preparing steps are dropped, so the count of 1 further down covers the
        // tested request alone.
        d.driver.boxes.clear();
        const QString where_before = d.where();
        const QList<HistoryRow> rows_before = history_rows(d.home);
        const QStringList queue_before = d.w->files;
        const int index_before = d.w->index;
        const QString label_before = d.w->lbl_file->text();
        const QUrl source_before = d.w->player ? d.w->player->source() : QUrl();
        // The typed name and the focus placed elsewhere serve as markers: a successful undo clears
        // the field and returns the focus to it, a failed request must do neither.
        QTest::keyClicks(d.w->name_edit, u"carol"_s);
        keep_focus_elsewhere(*d.w);

        // The failure event must come after the box is closed.
        qsizetype rows_while_shown = -1;
        // This has to be registered before the request, because the modal box keeps the request
        // from returning until its button is clicked. The count stays at -1 if no box appears.
        d.driver.then([&](QWidget* box) {
            rows_while_shown = history_rows(d.home).size();
            if (auto* b = qobject_cast<QMessageBox*>(box))
                b->button(QMessageBox::Ok)->click();
        });
        if (undo)
            d.undo();
        else
            d.redo();

        QCOMPARE(d.driver.boxes.size(), 1);
        QCOMPARE(int(d.driver.boxes[0].icon), icon);
        QCOMPARE(d.driver.boxes[0].title, title);
        // No row may have been added while the box was open, so an error row can only have been
        // written after it closed.
        QCOMPARE(rows_while_shown, rows_before.size());
        const QList<HistoryRow> rows = history_rows(d.home);
        if (error_event.isEmpty()) {
            QCOMPARE(d.driver.boxes[0].text, d.expand(text));
            QCOMPARE(rows.size(), rows_before.size());
        } else {
            const QString shown = d.driver.boxes[0].text;
            // The box shows the fixed sentence, a line break and then the error. Skipping the
            // sentence and one more character leaves the error alone.
            QVERIFY2(shown.startsWith(text + u'\n'), qPrintable(shown));
            const QString error = shown.mid(text.size() + 1);
            QVERIFY(!error.isEmpty());
            QCOMPARE(rows.size(), rows_before.size() + 1);
            QCOMPARE(rows.back().action, error_event);
            // In the cases that expect an error row, the last row before the request belongs to
            // the operation concerned, so its op_id is the one to be recorded.
            const QString op_id = payload_of(rows_before.back()).value(u"op_id"_s).toString();
            QCOMPARE(rows.back().payload,
                     u"{\"op_id\": "_s + quoted(op_id) + u", \"error\": "_s + quoted(error) + u'}');
        }
        // Nothing moved, the queue and the display are as they were, the field keeps its text,
        // and no focus return follows.
        QCOMPARE(d.where(), where_before);
        QCOMPARE(d.w->files, queue_before);
        QCOMPARE(d.w->index, index_before);
        QCOMPARE(d.w->lbl_file->text(), label_before);
        QCOMPARE(d.w->name_edit->text(), u"carol"_s);
        // The wait lets the event loop run, because a focus return would come with a delay and an
        // immediate check could miss it.
        QTest::qWait(20);
        QVERIFY(!focus_on_name(*d.w));
        // Before the move the player is left alone; a failed move leaves it released.
        if (d.w->player) {
            if (error_event.isEmpty())
                QCOMPARE(d.w->player->source(), source_before);
            else
                QVERIFY(d.w->player->source().isEmpty());
        }
    }

    void undo_event_records_where_the_clip_went() {
        ScenarioDesk d(ABC);
        d.run(u"move:alice put:in/a.wav undo redo"_s);
        const QList<HistoryRow> rows = history_rows(d.home);
        QCOMPARE(rows.size(), 3);
        const QString op_id = payload_of(rows[0]).value(u"op_id"_s).toString();
        const QString sorted = d.at(u"out/alice/a.wav"_s);
        const QString numbered = d.at(u"in/a (1).wav"_s);
        // The origin and destination are the places actually used. The undo row ends at the
        // numbered name, and the redo row starts from there and leads back to the sorted place,
        // under the same op_id.
        QCOMPARE(rows[1].payload, payload_text(op_id, u"move"_s, sorted, numbered));
        QCOMPARE(rows[2].payload, payload_text(op_id, u"move"_s, numbered, sorted));
    }

    void restored_clip_becomes_current() {
        ScenarioDesk d({u"b.wav"_s, u"c.wav"_s, u"d.wav"_s});
        d.run(u"pick:1 move:alice"_s); // c
        // This file appears while c.wav is sorted away. Undo has to read the folder again, so
        // c.wav returns at index 2 and not at its former 1, and the status counts it as 3 of 4.
        d.home.write_file(u"in/a.wav"_s, "new clip");
        QTest::keyClicks(d.w->name_edit, u"bob"_s);
        keep_focus_elsewhere(*d.w);
        d.undo();
        QCOMPARE(d.queue_names(), (QStringList{u"a.wav"_s, u"b.wav"_s, u"c.wav"_s, u"d.wav"_s}));
        QCOMPARE(d.w->index, 2);
        QCOMPARE(d.w->lbl_file->text(), u"現在: c.wav"_s);
        QVERIFY2(d.w->lbl_status->text().startsWith(u"3/4 件 "_s), qPrintable(d.w->lbl_status->text()));
        if (d.w->player)
            QCOMPARE(d.w->player->source(), QUrl::fromLocalFile(d.at(u"in/c.wav"_s)));
        QCOMPARE(d.w->name_edit->text(), QString());
        // The focus comes back through the event loop after undo has returned, so the check is
        // repeated until it holds or times out.
        QTRY_VERIFY(focus_on_name(*d.w));
    }

    void undo_into_a_folder_outside_the_queue() {
        ScenarioDesk d(ABC);
        d.run(u"move:alice"_s);
        d.w->list_inputs->item(0)->setCheckState(Qt::Unchecked); // the user switches the folder off
        QVERIFY(d.w->files.isEmpty());
        QTest::keyClicks(d.w->name_edit, u"bob"_s);
        // Undo goes by the recorded paths and not by the queue: the file returns to its folder,
        // while the queue stays empty because that folder is switched off.
        d.undo();
        QCOMPARE(read_file(d.at(u"in/a.wav"_s)), Desk::content(u"a.wav"_s));
        QVERIFY(d.w->files.isEmpty());
        QCOMPARE(d.w->lbl_file->text(), u"完了！ファイルはありません。"_s);
        QCOMPARE(d.w->name_edit->text(), QString());
    }

    void name_field_is_reset_by_undo_only() {
        ScenarioDesk d(ABC, true, {u"Alice"_s});
        // Typing three letters lets the field complete them to the only known name and lock itself
        // a little later, hence the repeated check. This works from an empty, unlocked field only,
        // so the later calls also show that sorting and undo have reset it.
        auto lock = [&] {
            QTest::keyClicks(d.w->name_edit, u"Ali"_s);
            QTRY_VERIFY(d.w->name_locked);
            QCOMPARE(d.w->name_edit->text(), u"Alice"_s);
        };
        lock();
        d.press(Qt::Key_Return);
        QCOMPARE(read_file(d.at(u"out/Alice/a.wav"_s)), Desk::content(u"a.wav"_s));

        lock();
        d.undo();
        QCOMPARE(read_file(d.at(u"in/a.wav"_s)), Desk::content(u"a.wav"_s));
        QCOMPARE(d.w->name_edit->text(), QString());
        // The name, the lock, the read-only state and the context menu belong together. Clearing
        // the text alone would leave a field that cannot be typed in.
        QVERIFY(!d.w->name_locked);
        QVERIFY(!d.w->name_edit->isReadOnly());
        QCOMPARE(d.w->name_edit->contextMenuPolicy(), Qt::DefaultContextMenu);

        lock();
        // Redo leaves the locked name alone, so a name chosen for the next clip is not lost.
        d.redo();
        QCOMPARE(read_file(d.at(u"out/Alice/a.wav"_s)), Desk::content(u"a.wav"_s));
        QCOMPARE(d.w->name_edit->text(), u"Alice"_s);
        QVERIFY(d.w->name_locked);
        QVERIFY(d.w->name_edit->isReadOnly());
        // The redone clip lies in a character folder: the rebuilt queue starts again at its first clip.
        QCOMPARE(d.queue_names(), (QStringList{u"b.wav"_s, u"c.wav"_s}));
        QCOMPARE(d.w->index, 0);
    }

    // A second request arriving during the player release of an undo is ignored.
    void request_during_an_undo_is_ignored_data() {
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("mods");
        // The column holds Qt::KeyboardModifiers, and Qt Test insists on exactly that type, so a
        // single modifier has to be wrapped explicitly.
        QTest::newRow("second undo") << Qt::Key_Z << Qt::KeyboardModifiers(Qt::ControlModifier);
        QTest::newRow("redo") << Qt::Key_Z << Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier);
        QTest::newRow("Return") << Qt::Key_Return << Qt::KeyboardModifiers();
        QTest::newRow("Delete") << Qt::Key_Delete << Qt::KeyboardModifiers();
        QTest::newRow("Shift+Space") << Qt::Key_Space << Qt::KeyboardModifiers(Qt::ShiftModifier);
    }

    void request_during_an_undo_is_ignored() {
        QFETCH(Qt::Key, key);
        QFETCH(Qt::KeyboardModifiers, mods);
        ScenarioDesk d(ABC);
        d.run(u"move:alice move:bob"_s);
        // With a name in the field, a Return that got through would have somewhere to sort the
        // current clip, so ignoring it shows in the result.
        QTest::keyClicks(d.w->name_edit, u"carol"_s);
        bool delivered = false;
        // The key press is queued first because it has to arrive while undo is still running. The
        // flag shows that it did; otherwise the test would pass without having tried anything.
        d.queue_press(key, mods, delivered);
        d.undo();
        QVERIFY(delivered);
        // Only the move to bob is taken back. A second undo getting through would also have
        // returned a.wav, and a redo would have sent b.wav out again.
        QCOMPARE(d.where(), u"a.wav=out/alice/a.wav b.wav=in/b.wav c.wav=in/c.wav"_s);
        QCOMPARE(actions(d.home), u"move move undo"_s);
        QVERIFY(d.driver.boxes.isEmpty());
    }
};

QUILLANE_TEST_MAIN(UndoTest)
#include "test_undo.moc"
