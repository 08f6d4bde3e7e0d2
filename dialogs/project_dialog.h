#pragma once

#include <QDialog>
#include <QString>
#include <utility>

class QLineEdit;
class QListWidget;
class QPushButton;

// The modal project chooser: "プロジェクト選択/作成 + リネーム/削除". Lists the project folders,
// takes a new project name, renames and deletes project folders, and returns the chosen key.
class ProjectDialog : public QDialog {
    Q_OBJECT

public:
    explicit ProjectDialog(const QString& projects_dir, QWidget* parent = nullptr);

    // The project key and whether it comes from the typed name; ("", false) when nothing was chosen.
    std::pair<QString, bool> get_selection() const;

    void _refresh_list();
    void _rename_selected();
    void _delete_selected();

    QString projects_dir;
    QListWidget* listw = nullptr;
    QLineEdit* new_edit = nullptr;
    QPushButton* btn_rename = nullptr;
    QPushButton* btn_delete = nullptr;
};
