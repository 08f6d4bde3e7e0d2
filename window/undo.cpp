#include "window/quillane.h"

#include "storage/fs_util.h"

#include <QMessageBox>

namespace {

// Undo and redo: one algorithm, told apart by these values.
struct Direction {
    bool undo;
    QString action;
    QString none_title;
    QString none_text;
    QString error_title;
    QString failed_text;
    QString error_action;
    // Shown as the move's error when the history records no place to move the file to.
    QString no_target_text;
};

const Direction& undo_direction() {
    static const Direction d{
        true,
        QStringLiteral("undo"),
        QStringLiteral("取り消しなし"),
        QStringLiteral("取り消せる操作がありません。"),
        QStringLiteral("取り消しエラー"),
        QStringLiteral("操作を元に戻せませんでした:"),
        QStringLiteral("undo_error"),
        QStringLiteral("履歴に元の場所が記録されていません。"),
    };
    return d;
}

const Direction& redo_direction() {
    static const Direction d{
        false,
        QStringLiteral("redo"),
        QStringLiteral("やり直しなし"),
        QStringLiteral("やり直せる操作がありません。"),
        QStringLiteral("やり直しエラー"),
        QStringLiteral("操作をやり直せませんでした:"),
        QStringLiteral("redo_error"),
        QStringLiteral("履歴に移動先が記録されていません。"),
    };
    return d;
}

// Returns the target the file went to, or no value when the request ended early.
std::optional<QString> step_history(Quillane& w, const Direction& how) {
    const std::optional<Candidate> candidate = choose_candidate_in(*w.store, how.undo);
    if (!candidate) {
        QMessageBox::information(&w, how.none_title, how.none_text);
        return std::nullopt;
    }
    const QString& current = candidate->state.current_path;
    const QString& origin = how.undo ? candidate->state.origin_src : candidate->state.origin_dst;

    // An empty recorded place (a row another program wrote) names no file: the same report as
    // a clip that is gone, rather than a probe of whatever an empty path resolves to. So does a
    // place that cannot be examined; the user would otherwise be stuck on it without a word.
    if (current.isEmpty() || !Quillane::exists_or_report(how.action.toUtf8().constData(), current)) {
        QMessageBox::critical(&w, how.error_title,
                              QStringLiteral("現在の位置にファイルが見つかりません:\n") +
                                  native_path(current));
        return std::nullopt;
    }

    w._unload_player_current();
    MoveResult moved;
    QString target;
    if (origin.isEmpty()) {
        // Nowhere recorded to go to: never move the clip to a made-up place.
        moved.err = how.no_target_text;
    } else {
        target = w._finalize_dest(origin);
        moved = w._try_move_with_retry(current, target);
    }
    if (!moved.ok) {
        const QString error = moved.err.value_or(QString());
        QMessageBox::critical(&w, how.error_title, how.failed_text + u'\n' + error);
        w.store->log(how.error_action, Payload{
                                           {QStringLiteral("op_id"), candidate->op_id},
                                           {QStringLiteral("error"), error},
                                       });
        return std::nullopt;
    }

    w.record_or_move_back(current, target, [&] {
        w._log_op(how.action, candidate->op_id, current, target, candidate->state.type);
    });
    w.load_files();
    w._goto_file(target);
    return target;
}

} // namespace

bool Quillane::_goto_file(const QString& target) {
    try {
        const QString wanted = native_path(target);
        for (qsizetype i = 0; i < files.size(); ++i) {
            if (files.at(i) == wanted) {
                index = int(i);
                update_status();
                show_current_file();
                ensure_focus();
                return true;
            }
        }
    } catch (...) {
        // Not finding the clip is harmless: the first clip of the queue stays current.
    }
    return false;
}

OperationMap Quillane::_build_op_state() {
    return fold_history(store->fetch_history());
}

void Quillane::undo_last_persistent() {
    BusyScope scope(*this);
    if (!scope.entered())
        return;
    if (!step_history(*this, undo_direction()))
        return;
    reset_name_field();
    ensure_focus();
}

void Quillane::redo_last_persistent() {
    BusyScope scope(*this);
    if (!scope.entered())
        return;
    // Redo sorts the clip again: the name field keeps what the user has typed.
    step_history(*this, redo_direction());
}
