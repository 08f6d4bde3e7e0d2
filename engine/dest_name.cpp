#include "engine/dest_name.h"

QString finalize_dest(const QString& dest) { return dest; }
