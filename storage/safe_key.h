#pragma once

#include <QString>

// Turns a display name into the name of a single folder that is safe on Windows. A null text
// counts as the empty text. The result is never empty and never contains a path separator.
QString safe_key(const QString& name);
