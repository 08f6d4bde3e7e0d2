/*
 * Checks how the window turns a project's input folders into its queue of clips, and how it brings
 * deferred files back when that queue comes out empty. Tables give paths relative to the test
 * home; at() and at_all() make them absolute, and seed_project() stores the inputs before
 * open_window() performs the first load. Most failure cases then alter the disk or the database
 * behind the open window and load again, through load_files() or the recursive check box. They
 * compare the queue and index with those before, because a folder that cannot be listed must not
 * cost the user the current queue.
 */
#include "support/db_rows.h"
#include "support/fs_conditions.h"
#include "support/seed.h"
#include "support/window_fixture.h"

#include "storage/errors.h"
#include "storage/fs_util.h"
#include "storage/store.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QScopeGuard>
#include <QtTest>
#include <SQLiteCpp/Database.h>

using namespace Qt::StringLiterals;

namespace {

// The expected status lines below contain this key as well, so the two have to change together.
const QString KEY = QStringLiteral("p");

// History rows other than the player's start-up diagnostic, which depends on the machine.
QList<QStringList> history(const TestHome& home) {
    // Ordering by id gives the rows in the order they were written. Column 0 is the action and
    // column 1 the payload, which the checks on single events rely on.
    return query_rows(home,
                      "SELECT action, payload FROM history WHERE action <> 'player_init_failed' ORDER BY id");
}

// Expected in the file label whenever the queue is empty and the index is -1.
QString end_text() {
    return QStringLiteral("完了！ファイルはありません。");
}

} // namespace

class QueueTest : public QObject {
    Q_OBJECT

private slots:
    // Each row describes a disk layout, the stored inputs and the queue that must result. The
    // moved column lists the files that the load itself carries out of deferred folders; whatever
    // it does not name has to stay put.
    void queueLoad_data() {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("dirs");
        QTest::addColumn<QStringList>("links");
        // An input is a path, optionally followed by its enabled and done flags, as in "off|0|0".
        // A bare path behaves like "|1|0": enabled and not done.
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<bool>("recursive");
        QTest::addColumn<QStringList>("queue");
        QTest::addColumn<QStringList>("moved"); // "from=to"

        const QStringList none;
        // The last extension decides, in any letter case: x.tar.WAV is in, take.wav.bak is out.
        // The name .wav has nothing before its dot and is left out too. Order ignores case, so
        // A.mp3 precedes b.wav, and a..mp3 comes before A.mp3 because a dot sorts before "m".
        QTest::newRow("flat: direct clips in path order, other files and folders left out")
            << QStringList{u"in/b.wav"_s,     u"in/A.mp3"_s,    u"in/c.FLAC"_s,       u"in/x.tar.WAV"_s,
                           u"in/a..mp3"_s,    u"in/e.m4a"_s,    u"in/f.aac"_s,        u"in/g.ogg"_s,
                           u"in/.wav"_s,      u"in/a."_s,       u"in/take.wav.bak"_s, u"in/readme"_s,
                           u"in/notes.txt"_s, u"in/sub/d.wav"_s}
            << QStringList{u"in/folder.wav"_s} << none << QStringList{u"in"_s} << false
            << QStringList{u"in/a..mp3"_s, u"in/A.mp3"_s, u"in/b.wav"_s, u"in/c.FLAC"_s,
                           u"in/e.m4a"_s,  u"in/f.aac"_s, u"in/g.ogg"_s, u"in/x.tar.WAV"_s}
            << none;
        // Paths compare name by name, not as whole strings: "a" is shorter than "a b.wav" and
        // "a.wav", so the folder's clip comes first. As raw text a/z.wav would come last of the
        // three, since a slash sorts after both a space and a dot.
        QTest::newRow("recursive: a folder's clips before a sibling that extends its name")
            << QStringList{u"in/c.wav"_s, u"in/a b.wav"_s, u"in/B.wav"_s, u"in/a.wav"_s, u"in/a/z.wav"_s}
            << none << none << QStringList{u"in"_s} << true
            << QStringList{u"in/a/z.wav"_s, u"in/a b.wav"_s, u"in/a.wav"_s, u"in/B.wav"_s, u"in/c.wav"_s}
            << none;
        // clip.wav keeps the queue from being empty, so later.wav stays in its deferred folder
        // instead of being brought back.
        QTest::newRow("recursive: marker folders not entered, other letter case as the system compares names")
            << QStringList{u"in/clip.wav"_s, u"in/_excluded_by_quillane/old.wav"_s,
                           u"in/sub/_deferred_by_quillane/later.wav"_s,
                           u"in/sub/_excluded_by_quillane/deep/y.wav"_s, u"in/_Deferred_By_Quillane/x.wav"_s}
            << none << none << QStringList{u"in"_s} << true
            << (case_sensitive_names() ? QStringList{u"in/_Deferred_By_Quillane/x.wav"_s, u"in/clip.wav"_s}
                                       : QStringList{u"in/clip.wav"_s})
            << none;
        // The marker rule covers the input folder itself, not just folders met on the way down.
        // Only the exact spelling counts where the system tells letter case apart, so c.wav is
        // queued and the other two are not.
        QTest::newRow("input folders named like marker folders")
            << QStringList{u"_deferred_by_quillane/a.wav"_s, u"_excluded_by_quillane/b.wav"_s,
                           u"_Excluded_By_Quillane/c.wav"_s}
            << none << none
            << QStringList{u"_deferred_by_quillane"_s, u"_excluded_by_quillane"_s, u"_Excluded_By_Quillane"_s}
            << false << QStringList{u"_Excluded_By_Quillane/c.wav"_s} << none;
        // Although "a" is seeded first, B leads: the store's order puts the upper-case letter
        // first, unlike the order of clips inside a folder, which ignores case.
        QTest::newRow("folders in store order, clips in path order")
            << QStringList{u"a/a.wav"_s, u"B/z.wav"_s, u"B/Y.wav"_s} << none << none
            << QStringList{u"a"_s, u"B"_s} << false << QStringList{u"B/Y.wav"_s, u"B/z.wav"_s, u"a/a.wav"_s}
            << none;
        // All four combinations of the two flags appear, and just the enabled folder without the
        // done mark contributes.
        QTest::newRow("only enabled folders without the done mark")
            << QStringList{u"on/1.wav"_s, u"off/2.wav"_s, u"done/3.wav"_s, u"both/4.wav"_s} << none << none
            << QStringList{u"on|1|0"_s, u"off|0|0"_s, u"done|1|1"_s, u"both|0|1"_s} << false
            << QStringList{u"on/1.wav"_s} << none;
        // The walk through "a" already reaches a/sub/y.wav, so the second input adds nothing. The
        // clip keeps its earlier place and does not move behind a/z.wav.
        QTest::newRow("nested inputs: each clip once, where it first came")
            << QStringList{u"a/sub/y.wav"_s, u"a/z.wav"_s} << none << none << QStringList{u"a"_s, u"a/sub"_s}
            << true << QStringList{u"a/sub/y.wav"_s, u"a/z.wav"_s} << none;
        // Duplicates are recognised by path text, not by the file behind it, so in/a.wav and
        // link/a.wav both remain although they are the same file.
        QTest::newRow("one folder under two path texts is listed twice")
            << QStringList{u"in/a.wav"_s} << none << QStringList{u"link=in"_s}
            << QStringList{u"in"_s, u"link"_s} << false << QStringList{u"in/a.wav"_s, u"link/a.wav"_s}
            << none;
        QTest::newRow("vanished input folder passed over")
            << QStringList{u"in/a.wav"_s} << none << none << QStringList{u"gone"_s, u"in"_s} << false
            << QStringList{u"in/a.wav"_s} << none;
        QTest::newRow("only a vanished input folder")
            << none << none << none << QStringList{u"gone"_s} << true << none << none;
        // in/x.wav is a folder: it is no clip, so the first pass finds an empty queue, yet its
        // name is taken. The returning file therefore becomes x (1).wav, with the number in front
        // of the extension.
        QTest::newRow("empty queue: deferred clips come back, a taken name gets a number")
            << QStringList{u"in/_deferred_by_quillane/b.wav"_s, u"in/_deferred_by_quillane/a.wav"_s,
                           u"in/_deferred_by_quillane/x.wav"_s}
            << QStringList{u"in/x.wav"_s} << none << QStringList{u"in"_s} << false
            << QStringList{u"in/a.wav"_s, u"in/b.wav"_s, u"in/x (1).wav"_s}
            << QStringList{u"in/_deferred_by_quillane/a.wav=in/a.wav"_s,
                           u"in/_deferred_by_quillane/b.wav=in/b.wav"_s,
                           u"in/_deferred_by_quillane/x.wav=in/x (1).wav"_s};
        // The search for deferred folders is wider than the scan for clips: it accepts any letter
        // case and looks inside excluded folders. e.wav returns to its excluded parent, which the
        // scan does not enter, and c.txt is no clip, so the queue holds a.wav alone.
        QTest::newRow("recursive: deferred folders at any depth, any letter case, inside markers")
            << QStringList{u"in/sub/_DEFERRED_BY_QUILLANE/c.txt"_s, u"in/_deferred_by_quillane/a.wav"_s,
                           u"in/_excluded_by_quillane/_deferred_by_quillane/e.wav"_s}
            << none << none << QStringList{u"in"_s} << true << QStringList{u"in/a.wav"_s}
            << QStringList{
                   u"in/sub/_DEFERRED_BY_QUILLANE/c.txt=in/sub/c.txt"_s,
                   u"in/_deferred_by_quillane/a.wav=in/a.wav"_s,
                   u"in/_excluded_by_quillane/_deferred_by_quillane/e.wav=in/_excluded_by_quillane/e.wav"_s};
        QTest::newRow("flat: only the deferred folder directly inside the input")
            << QStringList{u"in/sub/_deferred_by_quillane/c.wav"_s} << none << none << QStringList{u"in"_s}
            << false << none << none;
        // The return goes by folder and not by file type, so it can move files and still leave
        // nothing to queue.
        QTest::newRow("non-audio files come back too, the queue stays empty")
            << QStringList{u"in/_deferred_by_quillane/notes.txt"_s, u"in/_deferred_by_quillane/readme"_s}
            << none << none << QStringList{u"in"_s} << false << none
            << QStringList{u"in/_deferred_by_quillane/notes.txt=in/notes.txt"_s,
                           u"in/_deferred_by_quillane/readme=in/readme"_s};
        QTest::newRow("sub-folders of a deferred folder stay")
            << QStringList{u"in/_deferred_by_quillane/sub/a.wav"_s, u"in/_deferred_by_quillane/b.wav"_s}
            << none << none << QStringList{u"in"_s} << false << QStringList{u"in/b.wav"_s}
            << QStringList{u"in/_deferred_by_quillane/b.wav=in/b.wav"_s};
        // The first round lifts a.wav from the inner deferred folder into the outer one, where the
        // scan does not look. The queue is still empty, so a second round lifts it into the input
        // folder, and then it is queued.
        QTest::newRow("deferred inside deferred comes back over two rounds")
            << QStringList{u"in/_deferred_by_quillane/_deferred_by_quillane/a.wav"_s} << none << none
            << QStringList{u"in"_s} << true << QStringList{u"in/a.wav"_s}
            << QStringList{u"in/_deferred_by_quillane/_deferred_by_quillane/a.wav=in/a.wav"_s};
        QTest::newRow("disabled and done folders are not searched for deferred clips")
            << QStringList{u"off/_deferred_by_quillane/a.wav"_s, u"done/_deferred_by_quillane/b.wav"_s}
            << none << none << QStringList{u"off|0|0"_s, u"done|1|1"_s} << false << none << none;
    }

    // The load under test is the one that happens while the window opens; nothing here calls
    // load_files().
    void queueLoad() {
        QFETCH(QStringList, files);
        QFETCH(QStringList, dirs);
        QFETCH(QStringList, links);
        QFETCH(QStringList, inputs);
        QFETCH(bool, recursive);
        QFETCH(QStringList, queue);
        QFETCH(QStringList, moved);

        if (!links.isEmpty() && !links_refused().isNull())
            QSKIP(qPrintable(links_refused()));
        if (inputs.contains(u"_Excluded_By_Quillane"_s) && !case_sensitive_names())
            QSKIP("marker folder names that differ only in letter case are one folder here");
        TestHome home;
        // Each file contains its own path, so after a move its content still tells where it came
        // from.
        for (const QString& f : files)
            home.write_file(f, f.toUtf8());
        for (const QString& d : dirs)
            home.mkdir(d);
        // A link is written as name=target, so the second part is what it points to.
        for (const QString& l : links) {
            const QStringList parts = l.split(u'=');
            QVERIFY(make_link(at(home, parts.at(1)), at(home, parts.at(0))));
        }
        seed_project(home, inputs, recursive);

        ModalDriver driver;
        auto w = open_window(driver);
        QCOMPARE(w->files, at_all(home, queue));
        // An index of -1 marks an empty queue; otherwise the first clip is current after a load.
        QCOMPARE(w->index, queue.isEmpty() ? -1 : 0);
        QCOMPARE(w->lbl_file->text(), queue.isEmpty()
                                          ? end_text()
                                          : QStringLiteral("現在: ") + QFileInfo(queue.front()).fileName());

        // Every file is where the row says: moved ones with their content, the rest untouched.
        QHash<QString, QString> moves;
        for (const QString& m : moved) {
            const QStringList parts = m.split(u'=');
            moves.insert(parts.at(0), parts.at(1));
        }
        for (const QString& f : files) {
            // A file without an entry in the moved column must still be at its first path, so a
            // move that the row does not mention fails here.
            const QString now = moves.value(f, f);
            QVERIFY2(QFileInfo(at(home, now)).isFile(), qPrintable(now));
            QCOMPARE(read_file(at(home, now)), f.toUtf8());
            // The old path must be gone, which tells a move from a copy.
            if (now != f)
                QVERIFY2(!QFileInfo::exists(at(home, f)), qPrintable(f));
        }
        // Shows among other things that the folder in/x.wav was not replaced by the clip of that
        // name.
        for (const QString& d : dirs)
            QVERIFY(QFileInfo(at(home, d)).isDir());

        // A load records nothing, and every input row stays, vanished folders included.
        QCOMPARE(history(home), QList<QStringList>());
        QCOMPARE(query_rows(home, "SELECT count(*) FROM inputs").front().front(),
                 QString::number(inputs.size()));
        QVERIFY(driver.boxes.isEmpty());
    }

    void statusLineAfterLoad_data() {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<bool>("recursive");
        QTest::addColumn<QString>("head"); // the line up to the output part

        // The position counts from one: index 0 of three clips reads 1/3, and an empty queue with
        // index -1 reads 0/0. The disabled folder and the one marked done are not counted as
        // active, which leaves one.
        QTest::newRow("three clips, one active folder")
            << QStringList{u"in/a.wav"_s, u"in/b.wav"_s, u"in/c.wav"_s, u"off/d.wav"_s}
            << QStringList{u"in"_s, u"off|0|0"_s, u"gone|1|1"_s} << true
            << QStringLiteral("1/3 件 | プロジェクト:p | 有効入力:1 | 再帰:ON");
        QTest::newRow("nothing to sort") << QStringList() << QStringList{u"off|0|0"_s} << false
                                         << QStringLiteral("0/0 件 | プロジェクト:p | 有効入力:0 | 再帰:OFF");
        // The counts must describe the queue after the return, 1/2, not the empty one that set it
        // off.
        QTest::newRow("after the deferred clips came back")
            << QStringList{u"in/_deferred_by_quillane/a.wav"_s, u"in/_deferred_by_quillane/b.wav"_s}
            << QStringList{u"in"_s} << false
            << QStringLiteral("1/2 件 | プロジェクト:p | 有効入力:1 | 再帰:OFF");
    }

    void statusLineAfterLoad() {
        QFETCH(QStringList, files);
        QFETCH(QStringList, inputs);
        QFETCH(bool, recursive);
        QFETCH(QString, head);

        TestHome home;
        for (const QString& f : files)
            home.write_file(f);
        seed_project(home, inputs, recursive);
        ModalDriver driver;
        auto w = open_window(driver);
        // The output part holds an absolute path below the test home, so it is added here instead
        // of standing in the table.
        QCOMPARE(w->lbl_status->text(), head + QStringLiteral(" | 出力:") + at(home, QStringLiteral("out")));
    }

    // The file input sorts first, so a load that wrote as it went would leave the queue empty.
    void flatLoadFailsOnFileInputAndKeepsQueue() {
        TestHome home;
        home.write_file(QStringLiteral("afile"));
        home.write_file(QStringLiteral("good/a.wav"));
        home.write_file(QStringLiteral("good/sub/b.wav"));
        // Opened with sub-folders first, because that walk passes over an input that is a plain
        // file while a flat listing throws on it. This gives a filled queue for the failing loads
        // to endanger.
        seed_project(home, {QStringLiteral("afile"), QStringLiteral("good")}, true);

        ModalDriver driver;
        auto w = open_window(driver);
        const QStringList before =
            at_all(home, {QStringLiteral("good/a.wav"), QStringLiteral("good/sub/b.wav")});
        QCOMPARE(w->files, before); // recursive: the file contributes nothing
        QCOMPARE(w->index, 0);

        // Through the check box the error ends the action and goes no further.
        w->chk_recursive->setChecked(false);
        // The setting is saved even though the load that follows fails, so the project now says
        // "false" while the queue is still the recursive one.
        QCOMPARE(query_rows(home, "SELECT value FROM settings WHERE key='recursive'").front().front(),
                 u"false"_s);
        // good/sub/b.wav is still here although a flat load would not list it, which shows that
        // the failed load replaced nothing.
        QCOMPARE(w->files, before);
        QCOMPARE(w->index, 0);

        // Called directly, the error reaches the caller.
        QVERIFY_THROWS_EXCEPTION(FsError, w->load_files());
        QCOMPARE(w->files, before);
        QCOMPARE(w->index, 0);
        QCOMPARE(w->lbl_file->text(), QStringLiteral("現在: a.wav"));
    }

    void unreadableFolder_data() {
        QTest::addColumn<bool>("recursive");
        QTest::addColumn<QString>("locked");
        QTest::addColumn<bool>("fails");
        QTest::newRow("recursive: an unreadable sub-folder is passed over")
            << true << u"in/locked"_s << false;
        QTest::newRow("flat: an unreadable input folder stops the load") << false << u"in"_s << true;
    }

    void unreadableFolder() {
        QFETCH(bool, recursive);
        QFETCH(QString, locked);
        QFETCH(bool, fails);

        TestHome home;
        home.write_file(QStringLiteral("in/a.wav"));
        home.write_file(QStringLiteral("in/locked/b.wav"));
        seed_project(home, {QStringLiteral("in")}, recursive);
        ModalDriver driver;
        auto w = open_window(driver);
        // Taken while everything is still readable. In the recursive row it includes
        // in/locked/b.wav, which has to drop out later; in the flat row it is the queue that must
        // survive.
        const QStringList before = w->files;

        QFile dir(at(home, locked));
        // Set up before the permissions are taken away, so they come back on every way out, a
        // failed check included. The guard refers to dir, which is declared first and therefore
        // destroyed after it.
        const auto restore = qScopeGuard(
            [&dir] { dir.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); });
        if (!permission_bits_bind())
            QSKIP("permission bits do not keep this process out of a folder (root, or Windows)");
        QVERIFY(dir.setPermissions(QFileDevice::Permissions()));

        if (fails) {
            QVERIFY_THROWS_EXCEPTION(FsError, w->load_files());
            QCOMPARE(w->files, before);
        } else {
            w->load_files();
            // The sub-folder that cannot be listed costs its own clip and nothing more: b.wav
            // disappears from the queue, a.wav stays.
            QCOMPARE(w->files, at_all(home, {QStringLiteral("in/a.wav")}));
        }
    }

    // A deferred file that cannot be moved is written to the history and passed over, without a
    // message box. The payload must name the file and give a reason.
    void failingDeferredMoveIsRecorded() {
        TestHome home;
        const QString stuck = home.write_file(QStringLiteral("in/_deferred_by_quillane/a.wav"));
        home.write_file(QStringLiteral("in/_deferred_by_quillane/b.wav"));
        seed_project(home, {QStringLiteral("in")}, false);

        // An immutable file cannot be renamed or deleted, not even by root.
        const Immutable unmovable(stuck);
        if (!unmovable.ok())
            QSKIP("no way to make a file unmovable here (the immutable attribute is refused)");

        ModalDriver driver;
        auto w = open_window(driver);
        // The failure does not stop the return: the next file still comes back.
        QCOMPARE(w->files, at_all(home, {QStringLiteral("in/b.wav")}));
        // A failed move must leave the file where it was and no partial or second copy at its
        // destination.
        QVERIFY(QFileInfo(stuck).isFile());
        QVERIFY(!QFileInfo::exists(at(home, QStringLiteral("in/a.wav"))));
        QVERIFY(driver.boxes.isEmpty());

        const QList<QStringList> events = history(home);
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.front().at(0), u"restore_deferred_error"_s);
        const QString payload = events.front().at(1);
        // The order of the members is checked on the raw text because QJsonObject sorts its keys:
        // once parsed, "error" would come before "src" whatever was stored.
        QVERIFY2(payload.startsWith(QStringLiteral("{\"src\": ")), qPrintable(payload));
        QVERIFY2(payload.indexOf(u"\"error\": "_s) > payload.indexOf(u"\"src\": "_s), qPrintable(payload));
        const QJsonObject members = QJsonDocument::fromJson(payload.toUtf8()).object();
        QCOMPARE(members.keys().size(), 2);
        QCOMPARE(members.value(u"src"_s).toString(), native_path(stuck));
        // The wording of the reason depends on the system, so it is only required to be present.
        QVERIFY(!members.value(u"error"_s).toString().isEmpty());
    }

    // The status line is refreshed for the empty queue before the return runs, so an error in
    // the return leaves the empty queue counted but the old clip still on display.
    void errorInTheReturnLeavesTheEmptyQueueCounted() {
        TestHome home;
        const QString clip = home.write_file(QStringLiteral("in/a.wav"));
        const QString stuck = home.write_file(QStringLiteral("in/_deferred_by_quillane/b.wav"));
        seed_project(home, {QStringLiteral("in")}, false);
        const Immutable unmovable(stuck);
        if (!unmovable.ok())
            QSKIP("no way to make a file unmovable here (the immutable attribute is refused)");

        ModalDriver driver;
        auto w = open_window(driver);
        // A filled queue means that no return has been attempted yet, so the locked file is
        // untouched and the next load will be the first to meet it.
        QCOMPARE(w->files, QStringList{native_path(clip)});
        {
            SQLite::Database db(home.db_path(KEY).toStdString(), SQLite::OPEN_READWRITE);
            // Refuses just the row that reports a failed return, so other history entries can
            // still be written. RAISE(ABORT) makes the insert itself fail, which reaches the
            // window's code as an SQLite::Exception. The block closes this second connection
            // before the load.
            db.exec(
                "CREATE TRIGGER refuse BEFORE INSERT ON history WHEN new.action = 'restore_deferred_error' "
                "BEGIN SELECT RAISE(ABORT, 'refused'); END");
        }
        // With its last clip gone the next load finds an empty queue, which is the condition for
        // starting the return.
        QVERIFY(QFile::remove(clip));

        // The chain is: empty queue, attempt to move b.wav, failure, attempt to log it, refusal by
        // the trigger. A failed move is normally absorbed, but a failure to record it is not and
        // leaves load_files(). Unlike a listing error, this comes after the old queue has been
        // replaced, so files and index are already those of an empty queue.
        QVERIFY_THROWS_EXCEPTION(SQLite::Exception, w->load_files());
        QVERIFY(w->files.isEmpty());
        QCOMPARE(w->index, -1);
        QVERIFY2(w->lbl_status->text().startsWith(u"0/0 件 "_s), qPrintable(w->lbl_status->text()));
        QCOMPARE(w->lbl_file->text(), u"現在: a.wav"_s);
    }
};

QUILLANE_TEST_MAIN(QueueTest)
#include "test_queue.moc"
