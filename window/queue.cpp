#include "window/quillane.h"

void Quillane::load_files() {}
void Quillane::add_from_dir(const QString&, QStringList&) {}
bool Quillane::restore_deferred_if_any() { return false; }
