#include "window/quillane.h"

#include "dialogs/names_editor.h"
#include "dialogs/project_dialog.h"
#include "storage/constants.h"
#include "storage/fs_util.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>

QString Quillane::ensure_project(bool force_prompt) {
    for (;;) {
        const QString last = qsettings->value(QStringLiteral("last_project")).toString();
        if (!force_prompt && !last.isEmpty() && path_exists(join_path(projects_dir, last)))
            return last;
        force_prompt = true;
        ProjectDialog dialog(projects_dir, this);
        QString key;
        if (dialog.exec() == QDialog::Accepted) {
            key = dialog.get_selection().first;
            if (key.isEmpty()) {
                QMessageBox::warning(this, QStringLiteral("未選択"),
                                     QStringLiteral("プロジェクトを選ぶか、新規名称を入力してください。"));
                continue;
            }
        } else {
            key = QStringLiteral("default");
        }
        make_dirs(join_path(projects_dir, key));
        qsettings->setValue(QStringLiteral("last_project"), key);
        qsettings->sync();
        return key;
    }
}

void Quillane::change_project() {
    const QString key = ensure_project(true);
    if (key == project_key)
        return;
    project_key = key;
    project_dir = join_path(projects_dir, key);
    // Assigning drops the previous store, which closes its connection here.
    store = std::make_unique<Store>(join_path(project_dir, DB_NAME));
    store->set_setting(QStringLiteral("project_key"), project_key);
    recursive =
        store->get_setting(QStringLiteral("recursive"), QStringLiteral("false")) == QStringLiteral("true");
    // A change of the box runs set_recursive now, on the new project's store.
    chk_recursive->setChecked(recursive);
    output_dir = saved_output_dir();
    names = store->get_names();
    update_completer();
    btn_project->setText(QStringLiteral("プロジェクトを選択…（現在: ") + project_key + QStringLiteral("）"));
    refresh_inputs_view();
    load_files();
    ensure_focus();
}

std::optional<QString> Quillane::saved_output_dir() {
    const std::optional<QString> out = store->get_setting(QStringLiteral("last_output"));
    if (!out || out->isEmpty())
        return std::nullopt;
    // A folder that cannot be examined (behind a link loop or a folder without search
    // permission, on a dead network mount) is as good as gone: the project opens without an
    // output folder and keeps the setting for a later opening.
    if (exists_or_report("opening the saved output folder", *out))
        return out;
    return std::nullopt;
}

void Quillane::edit_names() {
    NamesEditor editor(names, this);
    if (editor.exec() != QDialog::Accepted)
        return;
    names = editor.get_names();
    store->set_names(names);
    update_completer();
    ensure_focus();
}
