#include "window/quillane.h"

#include "engine/op_id.h"
#include "storage/constants.h"
#include "storage/fs_util.h"
#include "storage/safe_key.h"
#include "storage/whitespace.h"

#include <QLineEdit>
#include <QMessageBox>

namespace {

// Takes the current clip, which an operation has just moved, out of the queue and clamps the
// position. The operation's re-entry guard keeps the queue as it was while the player let go of
// the clip, so the current entry is still that clip.
void drop_current_from_queue(QStringList& files, int& index) {
    files.removeAt(index);
    if (index >= files.size())
        index = int(files.size()) - 1;
}

struct MarkerOp {
    const QString& marker;
    QString op;
    QString error_title;
    QString error_text;
};

// Exclude and defer: one algorithm, told apart by these values.
void move_to_marker(Quillane& w, const MarkerOp& how) {
    BusyScope scope(w);
    if (!scope.entered())
        return;

    if (w.index < 0 || w.index >= w.files.size()) {
        w.ensure_focus();
        return;
    }
    const QString src = w.files.at(w.index);
    const QString marker_dir = join_path(parent_of(src), how.marker);
    make_dir(marker_dir);
    const QString target = w._finalize_dest(join_path(marker_dir, file_name_of(src)));
    w._unload_player_current();
    const MoveResult moved = w._try_move_with_retry(src, target);
    if (!moved.ok) {
        QMessageBox::critical(&w, how.error_title, how.error_text + u'\n' + moved.err.value_or(QString()));
        w.ensure_focus();
        return;
    }

    const QString op_id = w._new_op_id();
    w.record_or_move_back(src, target, [&] { w._log_op(how.op, op_id, src, target, how.op); });
    w.store->audit(how.op, AuditEntry{native_path(src), native_path(target), std::nullopt, std::nullopt});

    drop_current_from_queue(w.files, w.index);
    w.update_status();
    if (w.index < 0 && w.files.isEmpty() && w.restore_deferred_if_any()) {
        w.load_files();
        return;
    }
    w.show_current_file();
    w.ensure_focus();
}

} // namespace

QString Quillane::_safe_folder_name(const QString& name) {
    return safe_key(name);
}

void Quillane::_log_op(const QString& action, const QString& op_id, const QString& src, const QString& dst,
                       const QString& typ) {
    store->log(action, Payload{
                           {QStringLiteral("op_id"), op_id},
                           {QStringLiteral("type"), typ},
                           {QStringLiteral("from"), native_path(src)},
                           {QStringLiteral("to"), native_path(dst)},
                       });
}

QString Quillane::_new_op_id() {
    return new_op_id();
}

void Quillane::confirm_and_move() {
    BusyScope scope(*this);
    if (!scope.entered())
        return;

    hide_completer_popup();
    const QString name = trim_ws(name_edit->text());
    if (name.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("未入力"),
                             QStringLiteral("キャラクター名を入力してください。"));
        ensure_focus();
        return;
    }
    if (!output_dir) {
        QMessageBox::warning(this, QStringLiteral("出力未指定"),
                             QStringLiteral("出力フォルダを選択してください。"));
        ensure_focus();
        return;
    }
    if (index < 0 || index >= files.size()) {
        ensure_focus();
        return;
    }

    const QString src = files.at(index);
    const QString folder = _safe_folder_name(name);
    const QString char_dir = join_path(*output_dir, folder);
    make_dirs(char_dir);
    const QString target = _finalize_dest(join_path(char_dir, file_name_of(src)));
    _unload_player_current();
    const MoveResult moved = _try_move_with_retry(src, target);
    if (!moved.ok) {
        QMessageBox::critical(this, QStringLiteral("移動エラー"),
                              QStringLiteral("ファイルを移動できませんでした:\n") +
                                  moved.err.value_or(QString()));
        ensure_focus();
        return;
    }

    const QString op_id = _new_op_id();
    const QString op = QStringLiteral("move");
    record_or_move_back(src, target, [&] { _log_op(op, op_id, src, target, op); });
    store->audit(op, AuditEntry{native_path(src), native_path(target), name, folder});

    drop_current_from_queue(files, index);
    reset_name_field();
    hide_completer_popup();
    update_status();
    if (index < 0 && files.isEmpty() && restore_deferred_if_any()) {
        load_files();
        return;
    }
    show_current_file();
    ensure_focus();
}

void Quillane::exclude_current() {
    move_to_marker(*this, MarkerOp{EXCLUDE_DIR_NAME, QStringLiteral("exclude"), QStringLiteral("除外エラー"),
                                   QStringLiteral("ファイルを除外できませんでした:")});
}

void Quillane::defer_current() {
    move_to_marker(*this, MarkerOp{DEFER_DIR_NAME, QStringLiteral("defer"), QStringLiteral("後回しエラー"),
                                   QStringLiteral("ファイルを後回しにできませんでした:")});
}
