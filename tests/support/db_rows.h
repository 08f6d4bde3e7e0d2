#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class TestHome;

// What the program wrote, read through a second, read-only connection of the test's own, so a
// check never rests on the class under test alone. `key` names the project inside the test home.
// Texts are read as bytes, so a NUL inside one is kept.

// Every row of a query, each column as text (NULL as empty text).
QList<QStringList> query_rows(const QString& db_path, const char* sql);

// The first column of every row of a query.
QStringList query_column(const QString& db_path, const char* sql);

// The same on project `key` in the test home.
QList<QStringList> query_rows(const TestHome& home, const char* sql,
                              const QString& key = QStringLiteral("p"));
QStringList query_column(const TestHome& home, const char* sql, const QString& key = QStringLiteral("p"));

struct HistoryRow {
    qint64 id = 0;
    QString action;
    QString payload;
};

// The rows of sorting, undo and redo; the player's diagnostic rows depend on the machine's media
// back end and are left out.
QList<HistoryRow> history_rows(const TestHome& home, const QString& key = QStringLiteral("p"));

// The action of every history row, in order, the player's diagnostic rows included.
QStringList history_actions(const TestHome& home, const QString& key = QStringLiteral("p"));

QJsonObject payload_of(const HistoryRow& row);
QString op_id_of(const HistoryRow& row);

// A text quoted as the store writes it into a payload; only the backslash is escaped, which is
// all that the paths and names of the tests need.
QString quoted(const QString& text);

// The payload text exactly as the store writes it for a sorting, undo or redo event.
QString payload_text(const QString& op_id, const QString& type, const QString& from, const QString& to);

struct AuditRow {
    QString op;
    QString src;
    QString dst;
    std::optional<QString> character;
    std::optional<QString> folder;
};

QList<AuditRow> audit_rows(const TestHome& home, const QString& key = QStringLiteral("p"));
int audit_count(const TestHome& home, const QString& key = QStringLiteral("p"));

// A setting of the project; nothing when it has no row.
std::optional<QString> stored_setting(const TestHome& home, const QString& key, const QString& name);

// The character names in the order of their rows.
QStringList stored_names(const TestHome& home, const QString& key = QStringLiteral("p"));
