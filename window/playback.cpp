#include "window/quillane.h"

#include "storage/errors.h"
#include "storage/fs_util.h"

#include <QApplication>
#include <QLabel>
#include <QMediaPlayer>
#include <QMessageBox>
#include <QUrl>
#include <stdexcept>

namespace {

// Loads a clip into the stopped player. A failure is an exception from the player, or the
// player calling the new source invalid at once; what the back end finds out later (a file
// that cannot be decoded, or is gone) is not observed, and the clip stays silent. The error
// that the player still reports from an earlier source is not taken as this one's.
void load_stopped(QMediaPlayer* player, const QString& clip) {
    player->stop();
    player->setSource(QUrl::fromLocalFile(clip));
    if (player->mediaStatus() == QMediaPlayer::InvalidMedia) {
        const QString why = player->errorString();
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
            load_stopped(player, clip);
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
