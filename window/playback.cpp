#include "window/quillane.h"

#include "dialogs/contain.h"
#include "storage/errors.h"
#include "storage/fs_util.h"

#include <QApplication>
#include <QAudioOutput>
#include <QLabel>
#include <QLibraryInfo>
#include <QMediaPlayer>
#include <QMessageBox>
#include <QUrl>
#include <QVersionNumber>
#include <stdexcept>

namespace {

// Whether the player must be handed its audio output again at the start of every load.
//
// Qt 6.4's media back end on Linux builds a pipeline for each new source, starts it and seeks it
// before setSource returns. Left to itself it connects the audio output from its decoder thread,
// once decoding has begun; when that happens while the seek is under way, the two threads wait
// for each other for good and the window freezes. An output handed over while the load is being
// set up is connected at once on this thread, before any decoding begins, and the decoder thread
// then finds it connected. The Windows back end and later versions are left alone.
bool output_rejoins_each_load() {
#ifdef Q_OS_WIN
    return false;
#else
    return QLibraryInfo::version() < QVersionNumber(6, 5);
#endif
}

// A connection that lasts as long as the object.
class ScopedConnection {
public:
    explicit ScopedConnection(QMetaObject::Connection connection) : connection_(std::move(connection)) {}
    ~ScopedConnection() { QObject::disconnect(connection_); }
    ScopedConnection(const ScopedConnection&) = delete;
    ScopedConnection& operator=(const ScopedConnection&) = delete;

private:
    QMetaObject::Connection connection_;
};

// For the lifetime of the result, a load that the player sets up hands it its audio output
// again; the player announces the load (LoadingMedia) after it has let go of its outputs and
// before it starts the new pipeline.
QMetaObject::Connection rejoin_output_on_load(QMediaPlayer* player, QAudioOutput* audio) {
    if (!audio || !output_rejoins_each_load())
        return {};
    return QObject::connect(player, &QMediaPlayer::mediaStatusChanged, player,
                            [player, audio](QMediaPlayer::MediaStatus status) {
                                if (status != QMediaPlayer::LoadingMedia || player->audioOutput() != audio)
                                    return;
                                contain("show_current_file", [player, audio] {
                                    player->setAudioOutput(nullptr);
                                    player->setAudioOutput(audio);
                                });
                            });
}

// Loads a clip into the stopped player. A failure is what this load itself produced: an
// exception from the player, or the player calling the source invalid or reporting an error
// while it sets the load up. What the back end finds out later (a file that cannot be decoded,
// or is gone) is not observed, and the clip stays silent. A source that the player holds
// already it does not load again; the status and error that an earlier load left behind are
// then no failure of this one.
void load_stopped(QMediaPlayer* player, QAudioOutput* audio, const QString& clip) {
    player->stop();
    const QUrl url = QUrl::fromLocalFile(clip);
    if (player->source() == url)
        return;
    bool invalid = false;
    QString why;
    {
        const ScopedConnection rejoin(rejoin_output_on_load(player, audio));
        const ScopedConnection status(QObject::connect(
            player, &QMediaPlayer::mediaStatusChanged, player, [&invalid](QMediaPlayer::MediaStatus s) {
                invalid = invalid || s == QMediaPlayer::InvalidMedia;
            }));
        const ScopedConnection error(QObject::connect(
            player, &QMediaPlayer::errorOccurred, player, [&why](QMediaPlayer::Error, const QString& text) {
                why = text.isEmpty() ? QStringLiteral("the player reports an error") : text;
            }));
        player->setSource(url);
    }
    if (invalid || !why.isEmpty()) {
        throw std::runtime_error(
            (why.isEmpty() ? QStringLiteral("the player cannot use this file") : why).toStdString());
    }
}

} // namespace

void Quillane::show_current_file() {
    if (index >= 0 && index < files.size()) {
        const QString clip = files.at(index);
        lbl_file->setText(QStringLiteral("現在: ") + file_name_of(clip));
        if (!player)
            return;
        try {
            load_stopped(player, audio, clip);
        } catch (const std::exception& e) {
            store->log(QStringLiteral("player_set_source_failed"),
                       {{QStringLiteral("file"), clip}, {QStringLiteral("error"), error_text(e)}});
        }
        return;
    }
    lbl_file->setText(QStringLiteral("完了！ファイルはありません。"));
    if (!player)
        return;
    try {
        player->stop();
        player->setSource(QUrl());
    } catch (...) {
        // Nothing is left to play; a player that will not empty itself does no harm.
    }
}

void Quillane::toggle_play() {
    // While a clip is being moved the player has just let go of it; loading it again would hold
    // the file open during the move.
    if (busy)
        return;
    if (!player) {
        QMessageBox::information(this, QStringLiteral("再生不可"),
                                 QStringLiteral("再生バックエンドが利用できません。"));
        return;
    }
    // After a release the clip is loaded again; without a current clip the source stays empty.
    if (player->source().isEmpty())
        show_current_file();
    if (player->playbackState() == QMediaPlayer::PlayingState)
        player->pause();
    else if (!player->source().isEmpty())
        player->play();
    ensure_focus();
}

void Quillane::_unload_player_current() {
    // The file is about to move: the player must let go of it first. Its own failures do not
    // stop the move.
    if (player) {
        try {
            player->stop();
        } catch (...) {
        }
        try {
            player->setSource(QUrl());
        } catch (...) {
        }
    }
    // Lets the back end actually close the file before the caller moves it.
    QApplication::processEvents();
}
