/*
 * Lets the user pick, name, rename or delete project folders under one directory. The list widget
 * is the only record of the folders: it is filled from disk on construction and again after a
 * successful rename or delete. The name field serves both a new project and a rename, and the
 * caller reads the outcome through get_selection, which creates nothing on disk. Button clicks run
 * inside contain, while failures of the disk operations themselves are caught closer by and shown
 * in a message box.
 */
#include "dialogs/project_dialog.h"

#include "dialogs/contain.h"
#include "storage/errors.h"
#include "storage/fs_util.h"
#include "storage/safe_key.h"
#include "storage/whitespace.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Plain code-point order (UTF-16 units would put characters beyond the BMP before U+E000..U+FFFF).
bool code_point_less(const QString& a, const QString& b) {
    // U+1F600 begins with the unit 0xD83D, below 0xFF21, yet as a code point it sorts after
    // U+FF21.
    const QList<uint> ua = a.toUcs4();
    const QList<uint> ub = b.toUcs4();
    return std::lexicographical_compare(ua.begin(), ua.end(), ub.begin(), ub.end());
}

} // namespace

ProjectDialog::ProjectDialog(const QString& projects_dir_, QWidget* parent)
    : QDialog(parent), projects_dir(projects_dir_) {
    setWindowTitle(QStringLiteral("プロジェクトを選択/作成"));
    setMinimumSize(460, 420);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("既存プロジェクト")));
    // Widgets made without a parent become the dialog's children through its layout, which then
    // deletes them with it.
    listw = new QListWidget();
    layout->addWidget(listw);
    layout->addWidget(new QLabel(QStringLiteral("新規プロジェクト名（任意）")));
    new_edit = new QLineEdit();
    new_edit->setPlaceholderText(QStringLiteral("例: tidewell_labeling"));
    layout->addWidget(new_edit);
    auto* buttons_row = new QHBoxLayout();
    btn_rename = new QPushButton(QStringLiteral("リネーム"));
    btn_delete = new QPushButton(QStringLiteral("削除"));
    buttons_row->addWidget(btn_rename);
    buttons_row->addWidget(btn_delete);
    layout->addLayout(buttons_row);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    layout->addWidget(box);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The handler's own try covers only the rename and what follows; contain takes what the
    // earlier steps throw.
    connect(btn_rename, &QPushButton::clicked, this,
            [this] { contain("rename project", [this] { _rename_selected(); }); });
    connect(btn_delete, &QPushButton::clicked, this,
            [this] { contain("delete project", [this] { _delete_selected(); }); });
    _refresh_list();
}

void ProjectDialog::_refresh_list() {
    // Deletes the items and drops the selection, so item pointers held by a caller dangle
    // afterwards.
    listw->clear();
    QStringList entries = folder_names(projects_dir);
    std::sort(entries.begin(), entries.end(), code_point_less);
    for (const QString& name : entries)
        listw->addItem(name);
}

std::pair<QString, bool> ProjectDialog::get_selection() const {
    const QString typed = trim_ws(new_edit->text());
    // A typed name wins over a selected row; text of whitespace alone counts as not typed.
    if (!typed.isEmpty())
        return {safe_key(typed), true};
    if (const QListWidgetItem* current = listw->currentItem())
        return {current->text(), false};
    return {QString(), false};
}

void ProjectDialog::_rename_selected() {
    const QListWidgetItem* current = listw->currentItem();
    if (!current) {
        QMessageBox::warning(this, QStringLiteral("未選択"),
                             QStringLiteral("リネームするプロジェクトを選択してください。"));
        return;
    }
    // A copy of the text, since the refresh below deletes the item while the name may still be
    // needed.
    const QString old_name = current->text();
    const QString typed = trim_ws(new_edit->text());
    if (typed.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("名称未入力"),
                             QStringLiteral("新しいプロジェクト名を入力してください。"));
        return;
    }
    const QString new_key = safe_key(typed);
    // Compared after safe_key, so different typing that yields the same key also stops here. It
    // must precede the existence test, which would report the project's own folder as a duplicate.
    if (new_key == old_name) {
        QMessageBox::information(this, QStringLiteral("同一名"), QStringLiteral("同じ名前です。"));
        return;
    }
    const QString target = join_path(projects_dir, new_key);
    // Asks the disk, not the list, which may be out of date.
    if (path_exists(target)) {
        QMessageBox::warning(this, QStringLiteral("重複"), QStringLiteral("既に存在します: ") + new_key);
        return;
    }
    try {
        rename_no_replace(join_path(projects_dir, old_name), target);
        QMessageBox::information(this, QStringLiteral("成功"),
                                 old_name + QStringLiteral(" → ") + new_key +
                                     QStringLiteral(" に変更しました。"));
        _refresh_list();
        // The refresh lost the selection, so the renamed project is found again by its exact text.
        const QList<QListWidgetItem*> found = listw->findItems(new_key, Qt::MatchExactly);
        if (!found.isEmpty())
            listw->setCurrentItem(found.front());
    } catch (const std::exception& e) {
        QMessageBox::critical(this, QStringLiteral("エラー"),
                              QStringLiteral("リネームに失敗しました:\n") + error_text(e));
    }
}

void ProjectDialog::_delete_selected() {
    const QListWidgetItem* current = listw->currentItem();
    if (!current) {
        QMessageBox::warning(this, QStringLiteral("未選択"),
                             QStringLiteral("削除するプロジェクトを選択してください。"));
        return;
    }
    const QString name = current->text();
    const auto answer = QMessageBox::question(
        this, QStringLiteral("確認"),
        QStringLiteral("プロジェクト「") + name +
            QStringLiteral("」を**完全に削除**します。フォルダごと消えます。よろしいですか？"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    // Any answer but Yes, which is not the default, leaves the folder alone.
    if (answer != QMessageBox::Yes)
        return;
    try {
        remove_tree(join_path(projects_dir, name));
        QMessageBox::information(this, QStringLiteral("削除完了"),
                                 name + QStringLiteral(" を削除しました。"));
        _refresh_list();
        // With no current row and an empty name field, OK yields no project instead of a neighbour
        // of the deleted one.
        listw->setCurrentItem(nullptr);
    } catch (const std::exception& e) {
        QMessageBox::critical(this, QStringLiteral("エラー"),
                              QStringLiteral("削除に失敗しました:\n") + error_text(e));
    }
}
