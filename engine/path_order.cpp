#include "engine/path_order.h"

#include "storage/fs_util.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

namespace {

// One key per path, so that comparing keys byte by byte is path order: the lower-cased text in
// UTF-8 (whose byte order is code-point order) with every separator turned into a NUL byte,
// which is lower than any byte a name can hold. A component that is a prefix of another
// therefore sorts first, and so do a folder's contents before a sibling that extends its name.
std::string order_key(const QString& path) {
    QString lower = path.toLower();
    for (QChar& ch : lower) {
        if (is_separator(ch))
            ch = QChar(u'\0');
    }
    const QByteArray utf8 = lower.toUtf8();
    return std::string(utf8.constData(), size_t(utf8.size()));
}

} // namespace

bool path_order_less(const QString& a, const QString& b) {
    return order_key(a) < order_key(b);
}

void sort_path_order(QStringList& paths) {
    const size_t n = size_t(paths.size());
    if (n < 2)
        return;
    std::vector<std::string> keys;
    keys.reserve(n);
    for (const QString& p : std::as_const(paths))
        keys.push_back(order_key(p));
    std::vector<size_t> idx(n);
    std::iota(idx.begin(), idx.end(), size_t(0));
    std::stable_sort(idx.begin(), idx.end(), [&keys](size_t x, size_t y) { return keys[x] < keys[y]; });
    QStringList sorted;
    sorted.reserve(paths.size());
    for (size_t i : idx)
        sorted.append(std::move(paths[qsizetype(i)]));
    paths = std::move(sorted);
}
