#include "engine/path_order.h"

#include "platform/native_path.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// The order key of a path, appended to `keys`, so that comparing keys byte by byte is path
// order: the lower-cased text in UTF-8 (whose byte order is code-point order) with every
// separator turned into a NUL byte, which is lower than any byte a name can hold. A component
// that is a prefix of another therefore sorts first, and so do a folder's contents before a
// sibling that extends its name.
void append_order_key(const QString& path, std::string& keys) {
    // Most path texts are ASCII: lower-case and convert them in one pass.
    const size_t start = keys.size();
    const qsizetype n = path.size();
    keys.resize(start + size_t(n));
    char* out = keys.data() + start;
    const QChar* in = path.constData();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = in[i].unicode();
        if (c >= 0x80) {
            keys.resize(start);
            QString lower = path.toLower();
            for (QChar& ch : lower) {
                if (platform::is_separator(ch))
                    ch = QChar(u'\0');
            }
            const QByteArray utf8 = lower.toUtf8();
            keys.append(utf8.constData(), size_t(utf8.size()));
            return;
        }
        // '/' separates on every platform; only a backslash needs asking.
        const bool separator = c == u'/' || (c == u'\\' && platform::is_separator(in[i]));
        out[i] = separator ? '\0' : c >= u'A' && c <= u'Z' ? char(c + (u'a' - u'A')) : char(c);
    }
}

// A key to sort: where it lies in the common buffer, its first bytes as two numbers that
// compare like the bytes (zero-padded, which is exact: a key that ends early is a prefix of
// the other and sorts first either way), and its place in the input.
struct SortItem {
    quint64 head0;
    quint64 head1;
    size_t offset;
    size_t length;
    size_t position;
};

quint64 big_endian_word(const char* p, size_t available) {
    quint64 w = 0;
    for (size_t i = 0; i < 8; ++i)
        w = (w << 8) | (i < available ? quint64(static_cast<unsigned char>(p[i])) : 0);
    return w;
}

} // namespace

void sort_path_order(QStringList& paths) {
    const size_t n = size_t(paths.size());
    if (n < 2)
        return;
    std::string keys;
    std::vector<size_t> ends;
    ends.reserve(n);
    for (const QString& p : std::as_const(paths)) {
        append_order_key(p, keys);
        ends.push_back(keys.size());
    }
    // The paths of one folder share its path text: compare only what follows the part that
    // every key has in common.
    size_t common = ends[0];
    for (size_t i = 1; i < n && common > 0; ++i) {
        const size_t begin = ends[i - 1];
        const size_t limit = std::min(common, ends[i] - begin);
        size_t j = 0;
        while (j < limit && keys[begin + j] == keys[j])
            ++j;
        common = j;
    }
    std::vector<SortItem> items(n);
    for (size_t i = 0; i < n; ++i) {
        const size_t begin = (i == 0 ? 0 : ends[i - 1]) + common;
        const size_t length = ends[i] - begin;
        const char* p = keys.data() + begin;
        items[i] = SortItem{big_endian_word(p, length), big_endian_word(p + 8, length > 8 ? length - 8 : 0),
                            begin, length, i};
    }
    const char* base = keys.data();
    // The position breaks ties, which keeps paths that compare equal in their listed order.
    std::sort(items.begin(), items.end(), [base](const SortItem& x, const SortItem& y) {
        if (x.head0 != y.head0)
            return x.head0 < y.head0;
        if (x.head1 != y.head1)
            return x.head1 < y.head1;
        const int c = std::memcmp(base + x.offset, base + y.offset, std::min(x.length, y.length));
        if (c != 0)
            return c < 0;
        if (x.length != y.length)
            return x.length < y.length;
        return x.position < y.position;
    });
    QStringList sorted;
    sorted.reserve(paths.size());
    for (const SortItem& item : items)
        sorted.append(std::move(paths[qsizetype(item.position)]));
    paths = std::move(sorted);
}
