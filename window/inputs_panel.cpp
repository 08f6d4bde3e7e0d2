#include "window/quillane.h"

#include "storage/fs_util.h"

#include <QBrush>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QListWidgetItem>
#include <QPersistentModelIndex>

namespace {

// The folder the user picked in a chooser, or an empty text on Cancel.
QString choose_folder(QWidget* parent, const QString& caption) {
    return QFileDialog::getExistingDirectory(parent, caption);
}

// The selected row numbers of a list, each once, in the order the selection gives them.
QList<int> selected_rows(const QListWidget* list) {
    QList<int> rows;
    for (const QModelIndex& i : list->selectionModel()->selectedIndexes()) {
        if (!rows.contains(i.row()))
            rows.append(i.row());
    }
    return rows;
}

} // namespace

void Quillane::refresh_inputs_view() {
    list_inputs->clear();
    // Every earlier attachment goes first, so one tick reaches the handler exactly once
    // however often the list was rebuilt. Nothing attached is no failure.
    QObject::disconnect(list_inputs, &QListWidget::itemChanged, nullptr, nullptr);
    for (const InputFolder& folder : store->list_inputs()) {
        auto* item = new QListWidgetItem(folder.path);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        item->setCheckState(folder.enabled ? Qt::Checked : Qt::Unchecked);
        if (folder.done)
            item->setForeground(QBrush(Qt::gray));
        list_inputs->addItem(item);
    }
    connect(list_inputs, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        // The row is found again when the handler runs: should it wait for an operation, the
        // list may have been rebuilt meanwhile, and then there is nothing left to change.
        const QPersistentModelIndex row(list_inputs->model()->index(list_inputs->row(item), 0));
        when_idle("_on_input_item_changed", [this, row] {
            if (row.isValid())
                _on_input_item_changed(list_inputs->item(row.row()));
        });
    });
    update_status();
}

void Quillane::_on_input_item_changed(QListWidgetItem* item) {
    if (!item)
        return;
    // The row already shows the new state, so only the store and the queue follow.
    store->set_enabled(item->text(), item->checkState() == Qt::Checked);
    load_files();
}

void Quillane::add_input() {
    const QString chosen = choose_folder(this, QStringLiteral("入力フォルダを追加"));
    if (chosen.isEmpty())
        return;
    // A folder listed already comes back enabled and without its done mark.
    store->upsert_input(native_path(chosen), true, false);
    refresh_inputs_view();
    load_files();
    ensure_focus();
}

void Quillane::remove_inputs() {
    // Only the list entries go; the folders and their clips stay on disk.
    for (int row : selected_rows(list_inputs)) {
        if (QListWidgetItem* item = list_inputs->item(row))
            store->remove_input(item->text());
    }
    refresh_inputs_view();
    load_files();
    ensure_focus();
}

void Quillane::toggle_done() {
    // Each selected folder flips on its own, judged by what the store holds right now.
    for (int row : selected_rows(list_inputs)) {
        QListWidgetItem* item = list_inputs->item(row);
        if (!item)
            continue;
        const QString path = item->text();
        for (const InputFolder& folder : store->list_inputs()) {
            if (folder.path == path) {
                store->set_done(path, !folder.done);
                break;
            }
        }
    }
    refresh_inputs_view();
    load_files();
    ensure_focus();
}

void Quillane::set_recursive(int state) {
    recursive = state == Qt::Checked;
    store->set_setting(QStringLiteral("recursive"),
                       recursive ? QStringLiteral("true") : QStringLiteral("false"));
    load_files();
    ensure_focus();
}

void Quillane::choose_output() {
    const QString chosen = choose_folder(this, QStringLiteral("出力フォルダを選択"));
    if (chosen.isEmpty())
        return;
    // The queue stays: the output folder matters only to the next sorting operation.
    output_dir = native_path(chosen);
    store->set_setting(QStringLiteral("last_output"), *output_dir);
    update_status();
    ensure_focus();
}
