#include "window/quillane.h"

void Quillane::load_files() {}
void Quillane::add_from_dir(const QString&, QStringList&) {}
bool Quillane::restore_deferred_if_any() { return false; }
MoveResult Quillane::_try_move_with_retry(const QString&, const QString&, int, double) { return {}; }
QString Quillane::_finalize_dest(const QString& dest) { return dest; }
