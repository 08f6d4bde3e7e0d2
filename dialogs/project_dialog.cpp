#include "dialogs/project_dialog.h"

#include "storage/errors.h"
#include "storage/safe_key.h"
#include "storage/whitespace.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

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
    connect(btn_rename, &QPushButton::clicked, this, [this] { contain("rename project", [this] { _rename_selected(); }); });
    connect(btn_delete, &QPushButton::clicked, this, [this] { contain("delete project", [this] { _delete_selected(); }); });
    _refresh_list();
}

void ProjectDialog::_refresh_list() {
    listw->clear();
    // Folders and links to folders, hidden ones too; plain code-point order of the names.
    QStringList entries = QDir(projects_dir).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::NoSort);
    std::sort(entries.begin(), entries.end());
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

void ProjectDialog::_rename_selected() {}

void ProjectDialog::_delete_selected() {}
