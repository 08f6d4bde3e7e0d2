#include "window/quillane.h"

#include "dialogs/contain.h"
#include "storage/whitespace.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStringListModel>
#include <optional>

namespace {

// Length in code points: a surrogate pair is one character.
qsizetype code_points(const QString& text) {
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++n;
    }
    return n;
}

// Units taken by the one character that ends just before `pos`.
qsizetype previous_char_units(const QString& text, qsizetype pos) {
    if (pos >= 2 && text.at(pos - 1).isLowSurrogate() && text.at(pos - 2).isHighSurrogate())
        return 2;
    return 1;
}

// Removes the selection, or else the one character before the cursor, with the field's
// signals blocked; returns the text left, or nothing when the cursor was at the start.
std::optional<QString> delete_before_cursor(QLineEdit* edit) {
    const QString text = edit->text();
    qsizetype from = edit->selectionStart();
    qsizetype to = 0;
    if (from != -1) {
        to = from + edit->selectedText().size();
    } else {
        to = edit->cursorPosition();
        if (to <= 0)
            return std::nullopt;
        from = to - previous_char_units(text, to);
    }
    const QString left = text.left(from) + text.mid(to);
    {
        const QSignalBlocker blocker(edit);
        edit->setText(left);
    }
    edit->setCursorPosition(int(from));
    return left;
}

// Widget calls whose failure does not matter to the lock.
template <class F> void ignore_errors(F&& f) noexcept {
    try {
        std::forward<F>(f)();
    } catch (...) {
    }
}

enum class FilterKey { None, Undo, Redo, Delete, Blank, Defer, Play };

// Which of the filter's own keys this is, for the watched object (the field or its popup).
FilterKey filter_key(const QKeyEvent* key, bool on_field) {
    const Qt::KeyboardModifiers mods = key->modifiers();
    const bool ctrl = mods.testFlag(Qt::ControlModifier);
    const bool shift = mods.testFlag(Qt::ShiftModifier);
    switch (key->key()) {
    case Qt::Key_Z:
        if (on_field && ctrl)
            return shift ? FilterKey::Redo : FilterKey::Undo;
        return FilterKey::None;
    case Qt::Key_Y:
        return on_field && ctrl ? FilterKey::Redo : FilterKey::None;
    case Qt::Key_Delete:
        return mods == Qt::NoModifier ? FilterKey::Delete : FilterKey::None;
    case Qt::Key_Space:
        if (on_field && mods == Qt::ControlModifier)
            return FilterKey::Blank;
        if (mods == Qt::ShiftModifier)
            return FilterKey::Defer;
        if (mods == Qt::NoModifier)
            return FilterKey::Play;
        return FilterKey::None;
    default:
        return FilterKey::None;
    }
}

} // namespace

bool Quillane::eventFilter(QObject* obj, QEvent* event) {
    const bool on_field = obj == name_edit;
    const bool on_popup = completer && obj == completer->popup();
    if (!on_field && !on_popup)
        return QMainWindow::eventFilter(obj, event);

    const QEvent::Type type = event->type();
    if (type == QEvent::ShortcutOverride) {
        // Accepting the override is deliberate: it claims the keys handled below for the key
        // press, so that each of them arrives here exactly once. Without it a read-only field
        // (a locked name) lets the window's shortcuts take them first: the Delete action would
        // take Delete and exclude the clip without the unlock, and where the platform's Redo is
        // Ctrl+Y as well, Ctrl+Y would meet an ambiguous shortcut that runs nothing. While the
        // popup is open the key press goes to the popup, where the field's own keys pass on;
        // their override is then left to the field.
        const bool field_keys = on_field && !(completer && completer->popup()->isVisible());
        if (filter_key(static_cast<QKeyEvent*>(event), field_keys) != FilterKey::None)
            event->accept();
        return QMainWindow::eventFilter(obj, event);
    }

    if (type == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (filter_key(key, on_field)) {
        case FilterKey::Undo:
            contain("undo_last_persistent", [this] { undo_last_persistent(); });
            return true;
        case FilterKey::Redo:
            contain("redo_last_persistent", [this] { redo_last_persistent(); });
            return true;
        case FilterKey::Delete:
            name_locked = false;
            ignore_errors([this] { name_edit->setReadOnly(false); });
            contain("exclude_current", [this] { exclude_current(); });
            return true;
        case FilterKey::Blank:
            // Goes through the field like typed text, so the lock handler sees it.
            contain("insert_blank", [this] { name_edit->insert(QStringLiteral(" ")); });
            return true;
        case FilterKey::Defer:
            contain("defer_current", [this] { defer_current(); });
            return true;
        case FilterKey::Play:
            contain("toggle_play", [this] { toggle_play(); });
            return true;
        case FilterKey::None:
            break;
        }
        if (on_field && name_locked) {
            if (key->key() == Qt::Key_Backspace) {
                name_locked = false;
                is_deleting = true;
                ignore_errors([this] {
                    name_edit->setReadOnly(false);
                    name_edit->setContextMenuPolicy(Qt::DefaultContextMenu);
                });
                if (std::optional<QString> left = delete_before_cursor(name_edit))
                    prev_name_text = *left;
                hide_completer_popup();
            }
            return true;
        }
        return QMainWindow::eventFilter(obj, event);
    }

    if (on_field && name_locked &&
        (type == QEvent::InputMethod || type == QEvent::DragEnter || type == QEvent::Drop ||
         type == QEvent::ContextMenu))
        return true;
    return QMainWindow::eventFilter(obj, event);
}

void Quillane::on_name_changed(const QString& text) {
    const QString t = trim_ws(text);
    const bool deleting = code_points(t) < code_points(prev_name_text) || is_deleting;

    if (t.isEmpty()) {
        name_locked = false;
        ignore_errors([this] { name_edit->setReadOnly(false); });
        ignore_errors([this] { name_edit->setContextMenuPolicy(Qt::DefaultContextMenu); });
        prev_name_text.clear();
        return;
    }
    if (name_locked) {
        prev_name_text = t;
        return;
    }
    if (deleting) {
        // A shortening edit must not complete the name straight back.
        hide_completer_popup();
        prev_name_text = t;
        is_deleting = false;
        return;
    }

    // toLower is the full, locale-free Unicode mapping (U+0130 becomes two code points).
    const QString needle = t.toLower();
    const QString* match = nullptr;
    int count = 0;
    for (const QString& name : names) {
        if (name.toLower().contains(needle)) {
            match = &name;
            ++count;
        }
    }
    if (count == 1 && match->toLower().startsWith(needle)) {
        const QString m = *match;
        if (m != text) {
            {
                const QSignalBlocker blocker(name_edit);
                name_edit->setText(m);
            }
            name_edit->setCursorPosition(int(m.size()));
        }
        name_locked = true;
        hide_completer_popup();
        ignore_errors([this] { name_edit->setContextMenuPolicy(Qt::NoContextMenu); });
        ignore_errors([this] { name_edit->setReadOnly(true); });
        prev_name_text = t;
        ensure_focus();
        return;
    }
    prev_name_text = t;
}

void Quillane::update_completer() {
    model->setStringList(names);
}

void Quillane::reset_name_field() {
    name_locked = false;
    is_deleting = false;
    {
        // The cleared text must not reach on_name_changed.
        const QSignalBlocker blocker(name_edit);
        name_edit->clear();
    }
    prev_name_text.clear();
    ignore_errors([this] {
        name_edit->setReadOnly(false);
        name_edit->setContextMenuPolicy(Qt::DefaultContextMenu);
    });
}

void Quillane::hide_completer_popup() {
    ignore_errors([this] {
        if (completer) {
            if (QAbstractItemView* popup = completer->popup(); popup && popup->isVisible())
                popup->hide();
        }
    });
}
