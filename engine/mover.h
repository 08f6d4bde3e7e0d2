#pragma once

#include "engine/move_file.h"

// Up to `tries` attempts of move_file_no_replace, with a blocking pause of `wait_sec` after every
// failed attempt, the last included. Any exception of an attempt counts as its failure. The
// result carries the last attempt's error; a `tries` of 0 or less makes no attempt and gives
// ok false with no error.
MoveResult try_move_with_retry(const QString& src, const QString& dest, int tries = 10,
                               double wait_sec = 0.05);
