#include "window/quillane.h"

bool Quillane::_goto_file(const QString&) { return false; }
OperationMap Quillane::_build_op_state() { return {}; }
void Quillane::undo_last_persistent() {}
void Quillane::redo_last_persistent() {}
