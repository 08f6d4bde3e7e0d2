#include "support/db_rows.h"
#include "support/keys.h"
#include "support/seed.h"
#include "support/window_fixture.h"

#include "storage/fs_util.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMediaPlayer>
#include <QtTest>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// Project "p" on the input folder "in" holding the clips (paths relative to the home), each
// long enough that none ends while a test looks at it, opened in a window not yet shown.
struct PlayDesk {
    TestHome home;
    ModalDriver driver;
    std::unique_ptr<Quillane> w;

    explicit PlayDesk(const QStringList& clips, bool recursive = false, bool with_output = true) {
        home.mkdir(u"in"_s);
        for (const QString& clip : clips)
            home.write_file(clip, make_wav(5000));
        seed_project(home, {u"in"_s}, recursive, with_output);
        w = open_window(driver);
    }
};

// Space on the window itself, where the window's application-wide shortcut takes it; the window
// is activated first (see activate_window).
void press_space(Quillane& w) {
    activate_window(w);
    QTest::keyClick(&w, Qt::Key_Space);
}

QString end_text() {
    return QStringLiteral("完了！ファイルはありません。");
}

// A window that freezes cannot fail a test, it only hangs it: while this lives, a watch thread
// ends the test process with a message once `limit` has passed.
class FreezeWatch {
public:
    FreezeWatch(std::chrono::seconds limit, const char* what)
        : thread_([this, limit, what] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!ended_.wait_for(lock, limit, [this] { return done_; })) {
                  std::fprintf(stderr, "FAIL: %s did not end within %lld s: the window froze\n", what,
                               static_cast<long long>(limit.count()));
                  std::fflush(stderr);
                  std::_Exit(1);
              }
          }) {}
    ~FreezeWatch() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        ended_.notify_all();
        thread_.join();
    }
    FreezeWatch(const FreezeWatch&) = delete;
    FreezeWatch& operator=(const FreezeWatch&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread thread_; // last, so that it starts after the rest
};

} // namespace

class PlaybackTest : public QObject {
    Q_OBJECT

private slots:
    void spacePlaysAndPauses() {
        PlayDesk d({u"in/a.wav"_s, u"in/b.wav"_s});
        QVERIFY(show_window(*d.w));
        if (!d.w->player)
            QSKIP("no multimedia back end on this machine; the no-player path is tested below");

        // Loaded, but nothing plays until the user asks.
        QCOMPARE(d.w->lbl_file->text(), u"現在: a.wav"_s);
        QCOMPARE(d.w->player->source(), QUrl::fromLocalFile(at(d.home, u"in/a.wav"_s)));
        QCOMPARE(d.w->player->playbackState(), QMediaPlayer::StoppedState);

        press_space(*d.w);
        QCOMPARE(d.w->player->playbackState(), QMediaPlayer::PlayingState);
        press_space(*d.w);
        QCOMPARE(d.w->player->playbackState(), QMediaPlayer::PausedState);
        press_space(*d.w);
        QCOMPARE(d.w->player->playbackState(), QMediaPlayer::PlayingState);
        QVERIFY(d.driver.boxes.isEmpty());

        // Showing another clip stops the one playing and does not start the next.
        d.w->index = 1;
        d.w->show_current_file();
        QCOMPARE(d.w->lbl_file->text(), u"現在: b.wav"_s);
        QCOMPARE(d.w->player->source(), QUrl::fromLocalFile(at(d.home, u"in/b.wav"_s)));
        QCOMPARE(d.w->player->playbackState(), QMediaPlayer::StoppedState);
    }

    void releaseThenSpaceReloadsTheClip() {
        PlayDesk d({u"in/a.wav"_s});
        QVERIFY(show_window(*d.w));
        if (!d.w->player)
            QSKIP("no multimedia back end on this machine");
        press_space(*d.w);
        QCOMPARE(d.w->player->playbackState(), QMediaPlayer::PlayingState);

        d.w->_unload_player_current();
        QVERIFY(d.w->player->source().isEmpty());
        QCOMPARE(d.w->player->playbackState(), QMediaPlayer::StoppedState);
        QCOMPARE(d.w->lbl_file->text(), u"現在: a.wav"_s);

        press_space(*d.w);
        QCOMPARE(d.w->player->source(), QUrl::fromLocalFile(at(d.home, u"in/a.wav"_s)));
        QCOMPARE(d.w->player->playbackState(), QMediaPlayer::PlayingState);
    }

    void spaceBeforeAnyLoadShowsTheEnd() {
        PlayDesk d({u"in/a.wav"_s}, false, false);
        QVERIFY(show_window(*d.w));
        if (!d.w->player)
            QSKIP("no multimedia back end on this machine; the no-player path is tested below");
        QCOMPARE(d.w->lbl_file->text(), u"-"_s);

        press_space(*d.w);
        QCOMPARE(d.w->lbl_file->text(), end_text());
        QVERIFY(d.w->player->source().isEmpty());
        QCOMPARE(d.w->player->playbackState(), QMediaPlayer::StoppedState);
        QVERIFY(d.w->files.isEmpty());
        QVERIFY(d.driver.boxes.isEmpty());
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
        PlayDesk d(clip.isEmpty() ? QStringList() : QStringList{clip}, true);
        QCOMPARE(d.w->lbl_file->text(), label);
        if (d.w->player) {
            QCOMPARE(d.w->player->source(), clip.isEmpty() ? QUrl() : QUrl::fromLocalFile(at(d.home, clip)));
            QCOMPARE(d.w->player->playbackState(), QMediaPlayer::StoppedState);
        }
    }

    // The back end finds out about a vanished file later, if at all; that is no load failure.
    void vanishedClipKeepsItsLabel() {
        PlayDesk d({u"in/a.wav"_s, u"in/b.wav"_s});
        QVERIFY(show_window(*d.w));
        QVERIFY(QFile::remove(at(d.home, u"in/b.wav"_s)));

        d.w->index = 1;
        d.w->show_current_file();
        QCOMPARE(d.w->lbl_file->text(), u"現在: b.wav"_s);
        press_space(*d.w);
        // Whatever error the player reports for it must not be blamed on the next clip either.
        bool reported = false;
        if (d.w->player)
            reported = QTest::qWaitFor([&d] { return d.w->player->error() != QMediaPlayer::NoError; }, 2000);
        if (!reported)
            qInfo("the player reported no error for the vanished clip; the next clip is still checked");
        d.w->index = 0;
        d.w->show_current_file();
        QCOMPARE(d.w->lbl_file->text(), u"現在: a.wav"_s);
        QVERIFY(!history_actions(d.home).contains(u"player_set_source_failed"_s));
        QVERIFY(d.driver.boxes.isEmpty());
    }

    // The player ignores a source it already holds, and keeps the status and error of that
    // source's earlier, late failure; a rebuilt queue showing the same first clip again is no new
    // load, and so no new failure. Each row loads the queue again through the recursive box.
    void lateFailureIsNotRecordedAgain_data() {
        QTest::addColumn<bool>("missing"); // else undecodable
        QTest::newRow("undecodable first clip") << false;
        QTest::newRow("first clip missing at load, then put back") << true;
    }

    void lateFailureIsNotRecordedAgain() {
        QFETCH(bool, missing);
        PlayDesk d({u"in/b.wav"_s});
        if (!d.w->player)
            QSKIP("no multimedia back end on this machine");
        const QString a = at(d.home, u"in/a.wav"_s);
        const QByteArray garbage(5000, 'x');
        if (!missing)
            d.home.write_file(u"in/a.wav"_s, garbage);
        // The queue holds a.wav, but the file is not there when the player loads it.
        d.w->files = QStringList{a, at(d.home, u"in/b.wav"_s)};
        d.w->index = 0;
        d.w->show_current_file();
        QVERIFY(show_window(*d.w));
        if (!QTest::qWaitFor([&d] { return d.w->player->mediaStatus() == QMediaPlayer::InvalidMedia; }, 5000))
            QSKIP("this media back end reports no late failure for the clip");
        if (missing)
            d.home.write_file(u"in/a.wav"_s, garbage);

        for (int round = 0; round < 3; ++round)
            d.w->chk_recursive->click();
        QCOMPARE(d.w->lbl_file->text(), u"現在: a.wav"_s);
        QCOMPARE(d.w->player->source(), QUrl::fromLocalFile(a));
        QVERIFY(!history_actions(d.home).contains(u"player_set_source_failed"_s));
        QVERIFY(d.driver.boxes.isEmpty());
    }

    // A load that fails while the player sets it up is recorded, once, with the clip and the
    // player's own text; nothing is shown. The back end here reports its failures only later, so
    // the player is made to throw from its own source-change notice.
    void failedLoadIsRecorded() {
        PlayDesk d({u"in/a.wav"_s, u"in/b.wav"_s});
        QVERIFY(show_window(*d.w));
        if (!d.w->player)
            QSKIP("no multimedia back end on this machine");
        const QString b = at(d.home, u"in/b.wav"_s);
        QObject::connect(d.w->player, &QMediaPlayer::sourceChanged, d.w.get(), [b](const QUrl& source) {
            if (source == QUrl::fromLocalFile(b))
                throw std::runtime_error("the back end refused the source");
        });

        d.w->index = 1;
        d.w->show_current_file();
        QCOMPARE(d.w->lbl_file->text(), u"現在: b.wav"_s);
        const QList<QStringList> rows = query_rows(
            d.home, "SELECT payload FROM history WHERE action = 'player_set_source_failed' ORDER BY id");
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.front().front(),
                 u"{\"file\": "_s + quoted(b) + u", \"error\": \"the back end refused the source\"}"_s);
        QVERIFY(d.driver.boxes.isEmpty());
    }

    // Qt 6.4's media back end on Linux could freeze the window for good while loading a decodable
    // clip: its decoder thread connected the audio output just as the load sought the new source.
    // Sorting loads the next clip, an undo two in a row (the rebuilt queue's first clip, then the
    // restored one), a redo the next again.
    void undoWithRealClipsDoesNotFreezeThePlayer() {
        PlayDesk d({u"in/a.wav"_s, u"in/b.wav"_s});
        QVERIFY(show_window(*d.w));
        if (!d.w->player)
            QSKIP("no multimedia back end on this machine");
        constexpr int rounds = 40;
        {
            const FreezeWatch watch(std::chrono::seconds(120), "undo and redo with decodable clips");
            for (int round = 0; round < rounds; ++round) {
                QTest::keyClicks(d.w->name_edit, u"Anna"_s);
                press_key(*d.w, Qt::Key_Return);
                press_key(*d.w, Qt::Key_Z, Qt::ControlModifier);
                press_key(*d.w, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
                press_key(*d.w, Qt::Key_Z, Qt::ControlModifier);
            }
        }
        QVERIFY(QFileInfo(at(d.home, u"in/a.wav"_s)).isFile());
        QVERIFY(!QFileInfo::exists(at(d.home, u"out/Anna/a.wav"_s)));
        const QStringList actions = history_actions(d.home);
        QCOMPARE(actions.count(u"move"_s), rounds);
        QCOMPARE(actions.count(u"undo"_s), 2 * rounds);
        QCOMPARE(actions.count(u"redo"_s), rounds);
        QVERIFY(!actions.contains(u"player_set_source_failed"_s));
        QCOMPARE(d.w->lbl_file->text(), u"現在: a.wav"_s);
        QCOMPARE(d.w->player->source(), QUrl::fromLocalFile(at(d.home, u"in/a.wav"_s)));
        QVERIFY(d.driver.boxes.isEmpty());

        // The clip still plays.
        press_space(*d.w);
        QCOMPARE(d.w->player->playbackState(), QMediaPlayer::PlayingState);
    }

    // This machine may well have a back end, so the window's player is taken away after
    // construction to reach the path of a failed player creation.
    void withoutAPlayerSpaceExplains() {
        PlayDesk d({u"in/a.wav"_s, u"in/b.wav"_s});
        QVERIFY(show_window(*d.w));
        d.w->player = nullptr;

        press_space(*d.w);
        press_space(*d.w);
        QCOMPARE(d.driver.boxes.size(), 2);
        for (const SeenBox& box : d.driver.boxes) {
            QCOMPARE(box.icon, QMessageBox::Information);
            QCOMPARE(box.title, u"再生不可"_s);
            QCOMPARE(box.text, u"再生バックエンドが利用できません。"_s);
        }

        // The label still follows the queue, and a release only lets events run.
        d.w->index = 1;
        d.w->show_current_file();
        QCOMPARE(d.w->lbl_file->text(), u"現在: b.wav"_s);
        d.w->_unload_player_current();
        d.w->files.clear();
        d.w->index = -1;
        d.w->show_current_file();
        QCOMPARE(d.w->lbl_file->text(), end_text());
    }
};

QUILLANE_TEST_MAIN(PlaybackTest)
#include "test_playback.moc"
