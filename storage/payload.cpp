#include "storage/payload.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QtAlgorithms>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace {

void append_json_string(QString& out, const QString& text) {
    static const char hex[] = "0123456789abcdef";
    out.append(u'"');
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        switch (c) {
        case u'"':
            out.append(u"\\\"");
            break;
        case u'\\':
            out.append(u"\\\\");
            break;
        case u'\n':
            out.append(u"\\n");
            break;
        case u'\r':
            out.append(u"\\r");
            break;
        case u'\t':
            out.append(u"\\t");
            break;
        case u'\b':
            out.append(u"\\b");
            break;
        case u'\f':
            out.append(u"\\f");
            break;
        default:
            if (c < 0x20) {
                out.append(u"\\u00");
                out.append(QLatin1Char(hex[c >> 4]));
                out.append(QLatin1Char(hex[c & 0xF]));
            } else {
                out.append(ch);
            }
        }
    }
    out.append(u'"');
}

} // namespace

QByteArray encode_payload(const Payload& payload) {
    QString out;
    out.append(u'{');
    bool first = true;
    for (const auto& [key, value] : payload) {
        if (!first)
            out.append(u", ");
        first = false;
        append_json_string(out, key);
        out.append(u": ");
        append_json_string(out, value);
    }
    out.append(u'}');
    return out.toUtf8();
}

QJsonObject decode_payload(const QByteArray& text) {
    if (text.isEmpty())
        return {};
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return {};
    return doc.object();
}

namespace {

// A byte that never occurs in UTF-8: marks a member text kept as UTF-16.
constexpr char UTF16_MARK = '\xff';

// Checks one UTF-8 sequence starting at p (its first byte >= 0x80) and returns its length, or
// 0 when it is not plainly valid: overlong forms, surrogates, code points past U+10FFFF and
// noncharacters are left to the full parser.
qsizetype utf8_sequence(const unsigned char* p, const unsigned char* end) {
    const unsigned char b0 = p[0];
    qsizetype n = 0;
    char32_t cp = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        cp = b0 & 0x07;
    } else {
        return 0;
    }
    if (end - p < n)
        return 0;
    for (qsizetype i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return 0;
    if (cp >= 0xD800 && cp <= 0xDFFF)
        return 0;
    if ((cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE)
        return 0;
    return n;
}

// The first byte from `p` on that ends a string, starts an escape, is a control character or
// belongs to a multi-byte sequence, or `end`: the bulk of a path text is skipped sixteen bytes
// at a time where the processor allows.
const unsigned char* skip_plain(const unsigned char* p, const unsigned char* end) {
#if defined(__SSE2__) || defined(_M_X64)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    // A signed comparison: bytes from 0x80 up count as negative, so they are below 0x20 too.
    const __m128i space = _mm_set1_epi8(0x20);
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i special = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), _mm_cmplt_epi8(v, space));
        const int mask = _mm_movemask_epi8(special);
        if (mask != 0)
            return p + qCountTrailingZeroBits(quint32(mask));
        p += 16;
    }
#endif
    while (p < end && *p >= 0x20 && *p < 0x80 && *p != '"' && *p != '\\')
        ++p;
    return p;
}

// Reads one string of the writer's form starting after its opening quote; `p` ends after the
// closing quote. Returns false for anything the writer does not produce. When `unescaped` is
// given and the string holds escapes, the decoded bytes go there and `escaped` is set.
bool read_string(const unsigned char*& p, const unsigned char* end, QByteArrayView& raw,
                 QByteArray* unescaped, bool& escaped) {
    const unsigned char* begin = p;
    escaped = false;
    for (;;) {
        const unsigned char* run = p;
        p = skip_plain(p, end);
        if (unescaped && escaped)
            unescaped->append(reinterpret_cast<const char*>(run), p - run);
        if (p == end)
            return false;
        const unsigned char c = *p;
        if (c == '"') {
            raw = QByteArrayView(reinterpret_cast<const char*>(begin), p - begin);
            ++p;
            return true;
        }
        if (c < 0x20)
            return false;
        if (c == '\\') {
            if (end - p < 2)
                return false;
            char decoded = 0;
            switch (p[1]) {
            case '"':
                decoded = '"';
                break;
            case '\\':
                decoded = '\\';
                break;
            case 'n':
                decoded = '\n';
                break;
            case 'r':
                decoded = '\r';
                break;
            case 't':
                decoded = '\t';
                break;
            case 'b':
                decoded = '\b';
                break;
            case 'f':
                decoded = '\f';
                break;
            default:
                return false; // \u and \/ are left to the full parser
            }
            if (unescaped) {
                if (!escaped) {
                    unescaped->clear();
                    unescaped->append(reinterpret_cast<const char*>(begin), p - begin);
                }
                unescaped->append(decoded);
            }
            escaped = true;
            p += 2;
            continue;
        }
        const qsizetype n = utf8_sequence(p, end);
        if (n == 0)
            return false;
        if (unescaped && escaped)
            unescaped->append(reinterpret_cast<const char*>(p), n);
        p += n;
    }
}

enum class Fast { Found, Absent, Unsure };

Fast find_member(QByteArrayView text, QLatin1StringView key, QByteArray& scratch, QByteArrayView& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    if (p == end || *p != '{')
        return Fast::Unsure;
    ++p;
    if (p < end && *p == '}')
        return p + 1 == end ? Fast::Absent : Fast::Unsure;
    bool found = false;
    for (;;) {
        if (p == end || *p != '"')
            return Fast::Unsure;
        ++p;
        QByteArrayView name;
        bool escaped = false;
        if (!read_string(p, end, name, nullptr, escaped) || escaped)
            return Fast::Unsure; // an escaped key may still spell the wanted one
        if (end - p < 3 || p[0] != ':' || p[1] != ' ' || p[2] != '"')
            return Fast::Unsure;
        p += 3;
        const bool wanted = name == QByteArrayView(key.data(), key.size());
        if (wanted && found)
            return Fast::Unsure; // a repeated key: which one counts is the parser's business
        QByteArrayView value;
        if (!read_string(p, end, value, wanted ? &scratch : nullptr, escaped))
            return Fast::Unsure;
        if (wanted) {
            found = true;
            out = escaped ? QByteArrayView(scratch) : value;
        }
        if (p < end && *p == '}')
            return p + 1 == end ? (found ? Fast::Found : Fast::Absent) : Fast::Unsure;
        if (end - p < 2 || p[0] != ',' || p[1] != ' ')
            return Fast::Unsure;
        p += 2;
    }
}

} // namespace

bool payload_text_member(QByteArrayView text, QLatin1StringView key, QByteArray& scratch,
                         QByteArrayView& out) {
    switch (find_member(text, key, scratch, out)) {
    case Fast::Found:
        return true;
    case Fast::Absent:
        return false;
    case Fast::Unsure:
        break;
    }
    const QJsonValue value = decode_payload(text.toByteArray()).value(key);
    if (!value.isString())
        return false;
    const QString s = value.toString();
    scratch = s.toUtf8();
    if (QString::fromUtf8(scratch) != s) {
        // Unpaired surrogates do not survive UTF-8: keep the text's own units.
        scratch = QByteArray(1, UTF16_MARK) + QByteArray(reinterpret_cast<const char*>(s.constData()),
                                                         s.size() * qsizetype(sizeof(QChar)));
    }
    out = QByteArrayView(scratch);
    return true;
}

QString payload_member_text(QByteArrayView member) {
    if (!member.isEmpty() && member.front() == UTF16_MARK)
        return QString(reinterpret_cast<const QChar*>(member.data() + 1),
                       (member.size() - 1) / qsizetype(sizeof(QChar)));
    return QString::fromUtf8(member);
}
