/*
 * Drives keyboard input and focus in the main window for tests, activating the window before a key
 * is sent.
 */
#include "support/keys.h"

#include "window/quillane.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

bool activate_window(Quillane& w) {
    if (QApplication::activeWindow() == &w)
        return false;
    QApplication::setActiveWindow(&w);
    return true;
}

void press_key(Quillane& w, Qt::Key key, Qt::KeyboardModifiers mods) {
    activate_window(w);
    QTest::keyClick(w.name_edit, key, mods);
}

bool focus_on_name(const Quillane& w) {
    return w.focusWidget() == w.name_edit;
}

void keep_focus_elsewhere(Quillane& w) {
    // Focus changes still queued must run first, or they could take the focus back from the list.
    QTest::qWait(0);
    w.list_inputs->setFocus();
    QTRY_COMPARE(w.focusWidget(), static_cast<QWidget*>(w.list_inputs));
}
