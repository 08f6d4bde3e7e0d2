/*
 * Writes history payloads as JSON and reads them back, either as a whole object or one text member
 * at a time. text_member tries the strict simdjson pass first; when that refuses the text,
 * decode_payload decides, so a refusal costs time but does not settle the answer. The view it
 * hands out points into the simdjson parser's string buffer or into decoded_. Both are reused,
 * which is why a view lasts only until the next call.
 */
#include "storage/payload.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <simdjson.h>
#include <string>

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

// The pairs (src, a) and (dst, b) become {"src": "a", "dst": "b"}; an empty payload becomes {}. A
// key given twice is written twice.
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

struct PayloadReader::Parser {
    simdjson::ondemand::parser parser;
    std::string padded; // simdjson reads a few bytes past the text

    // Reads `key` from a text that is one object of text members and nothing else; false
    // when the text is anything else.
    bool read(QByteArrayView text, std::string_view key, bool& found, QByteArrayView& out) {
        padded.assign(text.data(), size_t(text.size()));
        // The parser is told the real length and the padded capacity separately, so the extra
        // bytes are readable but not part of the JSON.
        padded.resize(padded.size() + simdjson::SIMDJSON_PADDING);
        simdjson::ondemand::document doc;
        simdjson::ondemand::object object;
        if (parser.iterate(padded.data(), size_t(text.size()), padded.size()).get(doc) ||
            doc.get_object().get(object))
            return false;
        found = false;
        // The loop runs on after a match, because on-demand parsing reports an error only on
        // reaching it. A later repeat of the key or a member that is no text must still refuse the
        // whole text. After a refusal `found` and `out` may already be set and mean nothing.
        for (auto field : object) {
            std::string_view name;
            std::string_view value;
            if (field.unescaped_key().get(name) || field.value().get_string().get(value))
                return false;
            if (name == key) {
                if (found)
                    return false; // a repeated key: which one counts is the parser's business
                found = true;
                out = QByteArrayView(value.data(), qsizetype(value.size()));
            }
        }
        // Only the end of the text may follow the object.
        return doc.current_location().error() == simdjson::OUT_OF_BOUNDS;
    }
};

PayloadReader::PayloadReader() : parser_(std::make_unique<Parser>()) {}
// Defined here because unique_ptr needs the complete Parser type to delete it, and the header only
// declares it.
PayloadReader::~PayloadReader() = default;

PayloadReader::Member PayloadReader::text_member(QByteArrayView text, QLatin1StringView key,
                                                 QByteArrayView& out) {
    if (text.isEmpty())
        return Member::None;
    bool found = false;
    if (parser_->read(text, std::string_view(key.data(), size_t(key.size())), found, out))
        return found ? Member::Text : Member::None;

    // An absent key yields an undefined value, which is no string either, so it also ends as None.
    const QJsonValue value = decode_payload(text.toByteArray()).value(key);
    if (!value.isString())
        return Member::None;
    const QString member = value.toString();
    decoded_ = member.toUtf8();
    // toUtf8 puts a substitute in place of an unpaired surrogate, so only a text that survives the
    // round trip unchanged is handed out.
    if (QString::fromUtf8(decoded_) != member)
        return Member::NoUtf8;
    out = QByteArrayView(decoded_);
    return Member::Text;
}
