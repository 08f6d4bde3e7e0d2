#include "support/window_fixture.h"

#include "storage/fs_util.h"
#include "storage/store.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMediaPlayer>
#include <QtTest>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

using namespace Qt::StringLiterals;

namespace {

const QString KEY = QStringLiteral("p");

QString at(const TestHome& home, const QString& relative) {
    return native_path(home.path() + u'/' + relative);
}

// Clips long enough that none ends while a test looks at it.
void write_clips(const TestHome& home, const QStringList& relatives) {
    for (const QString& r : relatives)
        home.write_file(r, make_wav(5000));
}

void seed_project(const TestHome& home, const QStringList& inputs, bool recursive, bool with_output = true) {
    Store store(home.db_path(KEY));
    for (const QString& input : inputs)
        store.upsert_input(at(home, input));
    store.set_setting(QStringLiteral("recursive"),
                      recursive ? QStringLiteral("true") : QStringLiteral("false"));
    if (with_output)
        store.set_setting(QStringLiteral("last_output"), native_path(home.mkdir(QStringLiteral("out"))));
}

QStringList history_actions(const TestHome& home) {
    SQLite::Database db(QFile::encodeName(home.db_path(KEY)).toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement st(db, "SELECT action FROM history ORDER BY id");
    QStringList out;
    while (st.executeStep())
        out.append(QString::fromStdString(st.getColumn(0).getString()));
    return out;
}

// The window's application-wide shortcut needs an active window; the offscreen platform does
// not activate it again after a message box closed.
void press_space(Quillane& w) {
    QApplication::setActiveWindow(&w);
    QTest::keyClick(&w, Qt::Key_Space);
}

QString end_text() {
    return QStringLiteral("完了！ファイルはありません。");
}

} // namespace

class PlaybackTest : public QObject {
    Q_OBJECT

private slots:
    void spacePlaysAndPauses() {
        TestHome home;
        write_clips(home, {u"in/a.wav"_s, u"in/b.wav"_s});
        seed_project(home, {u"in"_s}, false);
        ModalDriver driver;
        auto w = open_window(driver);
        QVERIFY(show_window(*w));
        if (!w->player)
            QSKIP("no multimedia back end on this machine; the no-player path is tested below");

        // Loaded, but nothing plays until the user asks.
        QCOMPARE(w->lbl_file->text(), u"現在: a.wav"_s);
        QCOMPARE(w->player->source(), QUrl::fromLocalFile(at(home, u"in/a.wav"_s)));
        QCOMPARE(w->player->playbackState(), QMediaPlayer::StoppedState);

        press_space(*w);
        QCOMPARE(w->player->playbackState(), QMediaPlayer::PlayingState);
        press_space(*w);
        QCOMPARE(w->player->playbackState(), QMediaPlayer::PausedState);
        press_space(*w);
        QCOMPARE(w->player->playbackState(), QMediaPlayer::PlayingState);
        QVERIFY(driver.boxes.isEmpty());

        // Showing another clip stops the one playing and does not start the next.
        w->index = 1;
        w->show_current_file();
        QCOMPARE(w->lbl_file->text(), u"現在: b.wav"_s);
        QCOMPARE(w->player->source(), QUrl::fromLocalFile(at(home, u"in/b.wav"_s)));
        QCOMPARE(w->player->playbackState(), QMediaPlayer::StoppedState);
    }

    void releaseThenSpaceReloadsTheClip() {
        TestHome home;
        write_clips(home, {u"in/a.wav"_s});
        seed_project(home, {u"in"_s}, false);
        ModalDriver driver;
        auto w = open_window(driver);
        QVERIFY(show_window(*w));
        if (!w->player)
            QSKIP("no multimedia back end on this machine");
        press_space(*w);
        QCOMPARE(w->player->playbackState(), QMediaPlayer::PlayingState);

        w->_unload_player_current();
        QVERIFY(w->player->source().isEmpty());
        QCOMPARE(w->player->playbackState(), QMediaPlayer::StoppedState);
        QCOMPARE(w->lbl_file->text(), u"現在: a.wav"_s);

        press_space(*w);
        QCOMPARE(w->player->source(), QUrl::fromLocalFile(at(home, u"in/a.wav"_s)));
        QCOMPARE(w->player->playbackState(), QMediaPlayer::PlayingState);
    }

    void spaceBeforeAnyLoadShowsTheEnd() {
        TestHome home;
        write_clips(home, {u"in/a.wav"_s});
        seed_project(home, {u"in"_s}, false, false);
        ModalDriver driver;
        auto w = open_window(driver);
        QVERIFY(show_window(*w));
        if (!w->player)
            QSKIP("no multimedia back end on this machine; the no-player path is tested below");
        QCOMPARE(w->lbl_file->text(), u"-"_s);

        press_space(*w);
        QCOMPARE(w->lbl_file->text(), end_text());
        QVERIFY(w->player->source().isEmpty());
        QCOMPARE(w->player->playbackState(), QMediaPlayer::StoppedState);
        QVERIFY(w->files.isEmpty());
        QVERIFY(driver.boxes.isEmpty());
    }

    void currentClipLabel_data() {
        QTest::addColumn<QString>("clip"); // empty: no clip at all
        QTest::addColumn<QString>("label");
        QTest::newRow("deep folder: the file name only")
            << u"in/a/b/c/d/e/f/long folder name/take 01.wav"_s << u"現在: take 01.wav"_s;
        QTest::newRow("no clip") << QString() << end_text();
    }

    void currentClipLabel() {
        QFETCH(QString, clip);
        QFETCH(QString, label);
        TestHome home;
        home.mkdir(u"in"_s);
        if (!clip.isEmpty())
            write_clips(home, {clip});
        seed_project(home, {u"in"_s}, true);
        ModalDriver driver;
        auto w = open_window(driver);
        QCOMPARE(w->lbl_file->text(), label);
        if (w->player) {
            QCOMPARE(w->player->source(), clip.isEmpty() ? QUrl() : QUrl::fromLocalFile(at(home, clip)));
            QCOMPARE(w->player->playbackState(), QMediaPlayer::StoppedState);
        }
    }

    // The back end finds out about a vanished file later, if at all; that is no load failure.
    void vanishedClipKeepsItsLabel() {
        TestHome home;
        write_clips(home, {u"in/a.wav"_s, u"in/b.wav"_s});
        seed_project(home, {u"in"_s}, false);
        ModalDriver driver;
        auto w = open_window(driver);
        QVERIFY(show_window(*w));
        QVERIFY(QFile::remove(at(home, u"in/b.wav"_s)));

        w->index = 1;
        w->show_current_file();
        QCOMPARE(w->lbl_file->text(), u"現在: b.wav"_s);
        press_space(*w);
        // Whatever error the player reports for it must not be blamed on the next clip either.
        bool reported = false;
        if (w->player)
            reported = QTest::qWaitFor([&w] { return w->player->error() != QMediaPlayer::NoError; }, 2000);
        if (!reported)
            qInfo("the player reported no error for the vanished clip; the next clip is still checked");
        w->index = 0;
        w->show_current_file();
        QCOMPARE(w->lbl_file->text(), u"現在: a.wav"_s);
        QVERIFY(!history_actions(home).contains(u"player_set_source_failed"_s));
        QVERIFY(driver.boxes.isEmpty());
    }

    // This machine may well have a back end, so the window's player is taken away after
    // construction to reach the path of a failed player creation.
    void withoutAPlayerSpaceExplains() {
        TestHome home;
        write_clips(home, {u"in/a.wav"_s, u"in/b.wav"_s});
        seed_project(home, {u"in"_s}, false);
        ModalDriver driver;
        auto w = open_window(driver);
        QVERIFY(show_window(*w));
        w->player = nullptr;

        press_space(*w);
        press_space(*w);
        QCOMPARE(driver.boxes.size(), 2);
        for (const SeenBox& box : driver.boxes) {
            QCOMPARE(box.icon, QMessageBox::Information);
            QCOMPARE(box.title, u"再生不可"_s);
            QCOMPARE(box.text, u"再生バックエンドが利用できません。"_s);
        }

        // The label still follows the queue, and a release only lets events run.
        w->index = 1;
        w->show_current_file();
        QCOMPARE(w->lbl_file->text(), u"現在: b.wav"_s);
        w->_unload_player_current();
        w->files.clear();
        w->index = -1;
        w->show_current_file();
        QCOMPARE(w->lbl_file->text(), end_text());
    }
};

QUILLANE_TEST_MAIN(PlaybackTest)
#include "test_playback.moc"
