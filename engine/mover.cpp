#include "engine/mover.h"

MoveResult try_move_with_retry(const QString&, const QString&, int, double) { return {}; }
