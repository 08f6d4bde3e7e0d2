/*
 * Queries a project database for the tests and turns the rows into Qt values, with two helpers
 * that build payload text to compare against. A query runs on a short-lived connection opened for
 * that call and closed on return, so it sees what was committed by then. Cells pass through
 * text_of, or through optional_text_of where NULL must stay apart from empty text. SQL that fails,
 * or a missing database, ends the call with an SQLite::Exception.
 */
#include "support/db_rows.h"

#include "support/test_env.h"

#include <QFile>
#include <QJsonDocument>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace {

// Without the create flag a missing file is an error, so a wrong path throws instead of leaving an
// empty database behind.
SQLite::Database open_read_only(const QString& db_path) {
    return SQLite::Database(db_path.toStdString(), SQLite::OPEN_READONLY);
}

QString text_of(const SQLite::Column& c) {
    // The pointer first: the byte count is that of the value as the pointer reads it.
    const char* data = static_cast<const char*>(c.getBlob());
    // The explicit length carries a NUL inside the value through; a NULL column gives a null
    // pointer with length 0 and so an empty text.
    return QString::fromUtf8(data, c.getBytes());
}

// Keeps NULL, as no value, apart from an empty text, which text_of alone would merge.
std::optional<QString> optional_text_of(const SQLite::Column& c) {
    if (c.isNull())
        return std::nullopt;
    return text_of(c);
}

} // namespace

QList<QStringList> query_rows(const QString& db_path, const char* sql) {
    SQLite::Database db = open_read_only(db_path);
    SQLite::Statement st(db, sql);
    QList<QStringList> rows;
    while (st.executeStep()) {
        QStringList row;
        for (int c = 0; c < st.getColumnCount(); ++c)
            row.append(text_of(st.getColumn(c)));
        rows.append(row);
    }
    return rows;
}

QStringList query_column(const QString& db_path, const char* sql) {
    SQLite::Database db = open_read_only(db_path);
    SQLite::Statement st(db, sql);
    QStringList values;
    while (st.executeStep())
        values.append(text_of(st.getColumn(0)));
    return values;
}

QList<QStringList> query_rows(const TestHome& home, const char* sql, const QString& key) {
    return query_rows(home.db_path(key), sql);
}

QStringList query_column(const TestHome& home, const char* sql, const QString& key) {
    return query_column(home.db_path(key), sql);
}

QList<HistoryRow> history_rows(const TestHome& home, const QString& key) {
    SQLite::Database db = open_read_only(home.db_path(key));
    // Ordering by id gives the rows in a fixed order, so that tests can compare them by position.
    SQLite::Statement st(
        db, "SELECT id, action, payload FROM history WHERE action NOT LIKE 'player_%' ORDER BY id");
    QList<HistoryRow> rows;
    while (st.executeStep())
        rows.append({st.getColumn(0).getInt64(), text_of(st.getColumn(1)), text_of(st.getColumn(2))});
    return rows;
}

QStringList history_actions(const TestHome& home, const QString& key) {
    return query_column(home, "SELECT action FROM history ORDER BY id", key);
}

// A payload that is not valid JSON, or whose top level is not an object, gives an empty object
// rather than an error.
QJsonObject payload_of(const HistoryRow& row) {
    return QJsonDocument::fromJson(row.payload.toUtf8()).object();
}

// Empty when the payload has no op_id or holds one that is not a string.
QString op_id_of(const HistoryRow& row) {
    return payload_of(row).value(QStringLiteral("op_id")).toString();
}

QString quoted(const QString& text) {
    QString q = text;
    // Escaping comes before the outer quotes are added: C:\in becomes "C:\\in".
    q.replace(u'\\', QStringLiteral("\\\\"));
    return u'"' + q + u'"';
}

// Built by hand because the comparison is on the text itself, where member order and the space
// after each colon and comma count. For 7, move, a and b it gives {"op_id": "7", "type": "move",
// "from": "a", "to": "b"}.
QString payload_text(const QString& op_id, const QString& type, const QString& from, const QString& to) {
    return QStringLiteral("{\"op_id\": ") + quoted(op_id) + QStringLiteral(", \"type\": ") + quoted(type) +
           QStringLiteral(", \"from\": ") + quoted(from) + QStringLiteral(", \"to\": ") + quoted(to) + u'}';
}

QList<AuditRow> audit_rows(const TestHome& home, const QString& key) {
    SQLite::Database db = open_read_only(home.db_path(key));
    SQLite::Statement st(db, "SELECT op, src, dst, character, folder FROM audit ORDER BY id");
    QList<AuditRow> rows;
    while (st.executeStep())
        rows.append({text_of(st.getColumn(0)), text_of(st.getColumn(1)), text_of(st.getColumn(2)),
                     optional_text_of(st.getColumn(3)), optional_text_of(st.getColumn(4))});
    return rows;
}

int audit_count(const TestHome& home, const QString& key) {
    SQLite::Database db = open_read_only(home.db_path(key));
    return db.execAndGet("SELECT count(*) FROM audit").getInt();
}

std::optional<QString> stored_setting(const TestHome& home, const QString& key, const QString& name) {
    SQLite::Database db = open_read_only(home.db_path(key));
    SQLite::Statement st(db, "SELECT value FROM settings WHERE key=?");
    st.bind(1, name.toStdString());
    if (!st.executeStep())
        return std::nullopt;
    // A row whose value is NULL gives an empty text; only a missing row gives no value.
    return text_of(st.getColumn(0));
}

QStringList stored_names(const TestHome& home, const QString& key) {
    return query_column(home, "SELECT name FROM names ORDER BY id", key);
}
