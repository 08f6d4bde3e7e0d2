#include "window/quillane.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QLineEdit>
#include <QSignalBlocker>

bool Quillane::eventFilter(QObject* obj, QEvent* event) {
    return QMainWindow::eventFilter(obj, event);
}
void Quillane::update_completer() {}
void Quillane::on_name_changed(const QString&) {}

void Quillane::reset_name_field() {
    name_locked = false;
    is_deleting = false;
    {
        // The cleared text must not reach on_name_changed.
        const QSignalBlocker blocker(name_edit);
        name_edit->clear();
    }
    prev_name_text.clear();
    try {
        name_edit->setReadOnly(false);
        name_edit->setContextMenuPolicy(Qt::DefaultContextMenu);
    } catch (...) {
        // Cosmetic: the field is unlocked either way.
    }
}

void Quillane::hide_completer_popup() {
    try {
        if (completer) {
            if (QAbstractItemView* popup = completer->popup(); popup && popup->isVisible())
                popup->hide();
        }
    } catch (...) {
        // Hiding the popup is cosmetic.
    }
}
