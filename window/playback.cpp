#include "window/quillane.h"

void Quillane::_unload_player_current() {}
void Quillane::show_current_file() {}
void Quillane::toggle_play() {}
