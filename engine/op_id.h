#pragma once

#include <QString>

// A fresh operation id: the 32 lower-case hex digits of a random version-4 UUID.
QString new_op_id();
