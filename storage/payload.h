#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <memory>

// A history payload as it is written: named texts in the order in which the writer put them.
using Payload = QList<QPair<QString, QString>>;

// The stored form of a payload: one line of JSON, members in the writer's order separated by
// ", ", keys from values by ": ", non-ASCII characters unescaped, UTF-8.
QByteArray encode_payload(const Payload& payload);

// Reads a stored payload back. A null, empty or unreadable text, and JSON that is not an
// object, read as an empty object: no history row is ever lost to its payload.
QJsonObject decode_payload(const QByteArray& text);

// Reads single text members of stored payloads, exactly as decode_payload reads them, without
// building the object for payloads in the form encode_payload writes: an object of text members
// is read by simdjson, which checks the whole text (UTF-8 included). Anything else, and anything
// on which the two parsers could differ (a repeated key, a member that is not a text, an escape
// or a number that only Qt's parser takes), goes through decode_payload.
class PayloadReader {
public:
    enum class Member {
        Text,  // the member is a text; `out` holds its UTF-8
        None,  // the decoded payload has no text member of that name
        NoUtf8 // it has one that UTF-8 cannot hold (an unpaired surrogate)
    };

    PayloadReader();
    ~PayloadReader();
    PayloadReader(const PayloadReader&) = delete;
    PayloadReader& operator=(const PayloadReader&) = delete;

    // `out` stays valid until the next call.
    Member text_member(QByteArrayView text, QLatin1StringView key, QByteArrayView& out);

private:
    struct Parser;
    std::unique_ptr<Parser> parser_;
    QByteArray decoded_;
};
