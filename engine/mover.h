#pragma once

#include "engine/move_file.h"

// Up to `tries` attempts of move_file_no_replace, with a blocking pause of `wait_sec` after every
// failed attempt, the last included.
MoveResult try_move_with_retry(const QString& src, const QString& dest, int tries = 10, double wait_sec = 0.05);
