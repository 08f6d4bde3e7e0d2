#pragma once

#include <QByteArray>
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
