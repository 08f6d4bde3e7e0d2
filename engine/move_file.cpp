#include "engine/move_file.h"

MoveResult move_file_no_replace(const QString&, const QString&) { return {}; }
