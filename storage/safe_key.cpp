#include "storage/safe_key.h"

#include "storage/whitespace.h"

QString safe_key(const QString& name) {
    const QString trimmed = trim_ws(name);

    // Every run of white space becomes one underscore.
    QString joined;
    joined.reserve(trimmed.size());
    bool in_run = false;
    for (const QChar ch : trimmed) {
        if (is_white_space(ch.unicode())) {
            if (!in_run)
                joined.append(u'_');
            in_run = true;
        } else {
            joined.append(ch);
            in_run = false;
        }
    }

    // Dots and underscores go at both ends, before the forbidden characters are replaced, so
    // a replaced character may still begin or end the key.
    auto strippable = [](QChar ch) { return ch == u'.' || ch == u'_'; };
    qsizetype begin = 0;
    qsizetype end = joined.size();
    while (begin < end && strippable(joined.at(begin)))
        ++begin;
    while (end > begin && strippable(joined.at(end - 1)))
        --end;
    QString key = joined.mid(begin, end - begin);
    if (key.isEmpty())
        return QStringLiteral("Unnamed");

    for (QChar& ch : key) {
        switch (ch.unicode()) {
        case u'\\':
        case u'/':
        case u':':
        case u'*':
        case u'?':
        case u'"':
        case u'<':
        case u'>':
        case u'|':
            ch = u'_';
            break;
        default:
            break;
        }
    }
    return key;
}
