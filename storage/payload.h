#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

// A history payload as it is written: named texts in the order in which the writer put them.
using Payload = QList<QPair<QString, QString>>;

// The stored form of a payload: one line of JSON, members in the writer's order separated by
// ", ", keys from values by ": ", non-ASCII characters unescaped, UTF-8.
QByteArray encode_payload(const Payload& payload);

// Reads a stored payload back. A null, empty or unreadable text, and JSON that is not an
// object, read as an empty object: no history row is ever lost to its payload.
QJsonObject decode_payload(const QByteArray& text);

// The text member `key` of a stored payload, read the way decode_payload(text) reads it, but
// without building the object for payloads in the form encode_payload writes (any other text
// goes through decode_payload). Returns false when the decoded payload has no text member of
// that name. Otherwise `out` identifies the text exactly, so that equal texts give equal bytes
// and different texts different bytes: it is the text's UTF-8, pointing into `text` or into
// `scratch`, except for a text holding an unpaired surrogate, which gets a form that no UTF-8
// has. payload_member_text turns `out` back into the text.
bool payload_text_member(QByteArrayView text, QLatin1StringView key, QByteArray& scratch,
                         QByteArrayView& out);
QString payload_member_text(QByteArrayView member);
