#pragma once

#include <QString>

// The white space of the whole program: every trimming and every white-space test uses this set
// of 29 characters (general category Zs, or bidirectional class WS, B or S).
bool is_white_space(char32_t c);

// The text without the white space at both ends.
QString trim_ws(const QString& text);
