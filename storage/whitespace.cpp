#include "storage/whitespace.h"

bool is_white_space(char32_t c) {
    if ((c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20))
        return true;
    switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

QString trim_ws(const QString& text) {
    // Every member of the set lies in the Basic Multilingual Plane, so UTF-16 units suffice.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && is_white_space(text.at(begin).unicode()))
        ++begin;
    while (end > begin && is_white_space(text.at(end - 1).unicode()))
        --end;
    return text.mid(begin, end - begin);
}
