#include "window/quillane.h"

bool Quillane::eventFilter(QObject* obj, QEvent* event) { return QMainWindow::eventFilter(obj, event); }
void Quillane::update_completer() {}
void Quillane::reset_name_field() {}
void Quillane::hide_completer_popup() {}
void Quillane::on_name_changed(const QString&) {}
