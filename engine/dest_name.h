#pragma once

#include <QString>

// The first of dest, "stem (1).ext", "stem (2).ext", ... in dest's folder at which nothing
// exists. Creates no folder. An error while probing a candidate is thrown.
QString finalize_dest(const QString& dest);
