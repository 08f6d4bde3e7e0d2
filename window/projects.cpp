#include "window/quillane.h"

#include "dialogs/names_editor.h"
#include "dialogs/project_dialog.h"
#include "storage/fs_util.h"

#include <QMessageBox>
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

void Quillane::change_project() {}

void Quillane::edit_names() {}
