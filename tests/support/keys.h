#pragma once

#include <Qt>

class Quillane;
class QWidget;

// The offscreen platform leaves no window active once a message box has closed, where a desktop
// gives the activation back; the window's application-wide shortcuts need it. Activates `w`
// when it is not the active window; true when it had to.
bool activate_window(Quillane& w);

// A key press into the name field, the window activated first.
void press_key(Quillane& w, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier);

// Whether the window's focus is on the name field. After a message box the offscreen platform
// may leave no window active, so the window's own focus widget is what tells.
bool focus_on_name(const Quillane& w);

// Lets queued focus returns run, then puts the focus on the input folder list, so that a later
// return to the name field shows.
void keep_focus_elsewhere(Quillane& w);
