#include "window/quillane.h"

QString Quillane::_safe_folder_name(const QString& name) { return name; }
void Quillane::_log_op(const QString&, const QString&, const QString&, const QString&, const QString&) {}
QString Quillane::_new_op_id() { return {}; }
void Quillane::confirm_and_move() {}
void Quillane::exclude_current() {}
void Quillane::defer_current() {}
