#include "dialogs/project_dialog.h"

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
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#ifdef Q_OS_WIN
#include <windows.h>
#elif defined(Q_OS_LINUX)
#include <cstdio>
#include <fcntl.h>
#endif

namespace fs = std::filesystem;

namespace {

[[noreturn]] void throw_fs(const std::error_code& ec, const QString& path) {
    throw FsError(QString::fromLocal8Bit(ec.message().c_str()) + QStringLiteral(": ") + native_path(path));
}

// Renames a folder without ever replacing what stands at the target. The caller tests for the
// target first; this closes the gap where the platform would replace an empty folder.
void rename_no_replace(const QString& from, const QString& to) {
#ifdef Q_OS_WIN
    // Without MOVEFILE_REPLACE_EXISTING an existing target is an error.
    if (!MoveFileExW(reinterpret_cast<LPCWSTR>(from.utf16()), reinterpret_cast<LPCWSTR>(to.utf16()), 0))
        throw_fs(std::error_code(int(GetLastError()), std::system_category()), from);
#else
#ifdef Q_OS_LINUX
    const QByteArray src = to_fs_path(from).native().c_str();
    const QByteArray dst = to_fs_path(to).native().c_str();
    if (renameat2(AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), RENAME_NOREPLACE) == 0)
        return;
    const int err = errno;
    // A file system without the flag: the caller's existence test has to do.
    if (err != EINVAL && err != ENOSYS && err != ENOTSUP)
        throw_fs(std::error_code(err, std::generic_category()), from);
#endif
    std::error_code ec;
    fs::rename(to_fs_path(from), to_fs_path(to), ec);
    if (ec)
        throw_fs(ec, from);
#endif
}

// Removes one entry and, when it is a real folder, everything in it. A link is removed as the
// link itself and never followed, so nothing outside the tree is touched. The first item that
// cannot be removed ends the removal with its error.
void remove_entry(const fs::path& p) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(p, ec);
    if (ec)
        throw_fs(ec, from_fs_path(p));
    if (fs::is_directory(st)) {
        std::vector<fs::path> children;
        for (fs::directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec))
            children.push_back(it->path());
        if (ec)
            throw_fs(ec, from_fs_path(p));
        for (const fs::path& child : children)
            remove_entry(child);
    }
    fs::remove(p, ec);
    if (ec)
        throw_fs(ec, from_fs_path(p));
}

// Deletes a project folder with everything in it. A project entry that is a link (or anything
// but a real folder) is refused untouched, as the platform refuses to remove it as a folder.
void remove_project_tree(const QString& dir) {
    const fs::path p = to_fs_path(dir);
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(p, ec);
    if (ec)
        throw_fs(ec, dir);
    if (!fs::is_directory(st))
        throw_fs(std::make_error_code(std::errc::not_a_directory), dir);
    remove_entry(p);
}

// The names of the folders directly inside `dir`, links to folders included, hidden ones too.
QStringList list_folder_names(const QString& dir) {
    QStringList names;
    std::error_code ec;
    for (fs::directory_iterator it(to_fs_path(dir), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (it->is_directory(type_ec))
            names.append(from_fs_path(it->path().filename()));
    }
    if (ec)
        throw_fs(ec, dir);
    return names;
}

// Plain code-point order (UTF-16 units would put characters beyond the BMP before U+E000..U+FFFF).
bool code_point_less(const QString& a, const QString& b) {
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
    connect(btn_rename, &QPushButton::clicked, this,
            [this] { contain("rename project", [this] { _rename_selected(); }); });
    connect(btn_delete, &QPushButton::clicked, this,
            [this] { contain("delete project", [this] { _delete_selected(); }); });
    _refresh_list();
}

void ProjectDialog::_refresh_list() {
    listw->clear();
    QStringList entries = list_folder_names(projects_dir);
    std::sort(entries.begin(), entries.end(), code_point_less);
    for (const QString& name : entries)
        listw->addItem(name);
}

std::pair<QString, bool> ProjectDialog::get_selection() const {
    const QString typed = trim_ws(new_edit->text());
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
    const QString old_name = current->text();
    const QString typed = trim_ws(new_edit->text());
    if (typed.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("名称未入力"),
                             QStringLiteral("新しいプロジェクト名を入力してください。"));
        return;
    }
    const QString new_key = safe_key(typed);
    if (new_key == old_name) {
        QMessageBox::information(this, QStringLiteral("同一名"), QStringLiteral("同じ名前です。"));
        return;
    }
    const QString target = join_path(projects_dir, new_key);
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
    if (answer != QMessageBox::Yes)
        return;
    try {
        remove_project_tree(join_path(projects_dir, name));
        QMessageBox::information(this, QStringLiteral("削除完了"),
                                 name + QStringLiteral(" を削除しました。"));
        _refresh_list();
        listw->setCurrentItem(nullptr);
    } catch (const std::exception& e) {
        QMessageBox::critical(this, QStringLiteral("エラー"),
                              QStringLiteral("削除に失敗しました:\n") + error_text(e));
    }
}
