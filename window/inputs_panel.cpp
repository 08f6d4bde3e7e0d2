#include "window/quillane.h"

void Quillane::refresh_inputs_view() { update_status(); }
void Quillane::_on_input_item_changed(QListWidgetItem*) {}
void Quillane::add_input() {}
void Quillane::remove_inputs() {}
void Quillane::toggle_done() {}
void Quillane::set_recursive(int) {}
void Quillane::choose_output() {}
