#include "storage/payload.h"

#include <QJsonDocument>
#include <QJsonParseError>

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
