/*
 * Keeps settings, names, input folders, history and audit rows in one SQLite database. The
 * constructor makes the folder, opens the connection, sets the journal mode and creates the
 * tables, in that order; the other methods rely on those tables. Texts are bound as UTF-8 and read
 * back by byte length. Input paths go through native_path before they are bound, so either kind of
 * separator finds the same row on Windows. Database errors leave as SQLiteCpp's exceptions, folder
 * errors as FsError.
 */
#include "storage/store.h"

#include "storage/fs_util.h"

#include <QDateTime>
#include <algorithm>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

namespace {

// A statement waits this long for a lock held by another connection before it fails.
constexpr int BUSY_TIMEOUT_MS = 5000;

// These run at every opening and leave an existing table as it is, so a column added here does not
// reach a database that already has the table.
const char* const SCHEMA[] = {
    "CREATE TABLE IF NOT EXISTS settings(\n"
    "            key TEXT PRIMARY KEY, value TEXT\n"
    "        );",
    "CREATE TABLE IF NOT EXISTS names(\n"
    "            id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT UNIQUE\n"
    "        );",
    "CREATE TABLE IF NOT EXISTS history(\n"
    "            id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "            ts TEXT NOT NULL,\n"
    "            action TEXT NOT NULL,\n"
    "            payload TEXT\n"
    "        );",
    "CREATE TABLE IF NOT EXISTS audit(\n"
    "            id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "            ts TEXT NOT NULL,\n"
    "            op TEXT NOT NULL,   -- 'move' | 'exclude' | 'defer'\n"
    "            src TEXT NOT NULL,\n"
    "            dst TEXT NOT NULL,\n"
    "            character TEXT,     -- move \xe3\x81\xae\xe3\x81\xbf\xef\xbc\x88\xe4\xbb\xbb\xe6\x84\x8f\xef\xbc\x89\n"
    "            folder TEXT         -- move \xe3\x81\xae\xe3\x81\xbf\xef\xbc\x88\xe4\xbb\xbb\xe6\x84\x8f\xef\xbc\x89\n"
    "        );",
    "CREATE TABLE IF NOT EXISTS inputs(\n"
    "            path TEXT PRIMARY KEY,\n"
    "            enabled INTEGER NOT NULL DEFAULT 1,\n"
    "            done INTEGER NOT NULL DEFAULT 0\n"
    "        );",
};

std::string utf8(const QString& text) { return text.toStdString(); }

// The length comes from the column, not from a terminating NUL. A NULL column has no bytes and
// reads as an empty text.
QString text_of(const SQLite::Column& column) {
    return QString::fromUtf8(static_cast<const char*>(column.getBlob()), column.getBytes());
}

// Valid until the statement steps on; a NULL is an empty view.
QByteArrayView text_view(const SQLite::Column& column) {
    // The text is fetched before its length: fetching may convert the value, and the byte count
    // must be that of the converted form.
    const char* text = column.getText();
    return QByteArrayView(text, column.getBytes());
}

// The row of a statement selecting id, ts, action and payload.
HistoryEvent event_of(SQLite::Statement& st) {
    const SQLite::Column payload = st.getColumn(3);
    // A NULL payload leaves this empty, which decode_payload reads as an empty object.
    QByteArray text;
    if (!payload.isNull())
        text = QByteArray(static_cast<const char*>(payload.getBlob()), payload.getBytes());
    return HistoryEvent{st.getColumn(0).getInt64(), text_of(st.getColumn(1)), text_of(st.getColumn(2)),
                        decode_payload(text)};
}

void bind_text(SQLite::Statement& st, int index, const QString& text) { st.bind(index, utf8(text)); }

void bind_optional(SQLite::Statement& st, int index, const std::optional<QString>& text) {
    if (text)
        bind_text(st, index, *text);
    else
        st.bind(index);
}

} // namespace

// The comma expression makes the parent folder before the connection opens, since SQLite creates a
// missing file but not its folder. A bare file name has an empty parent, which make_dirs refuses,
// so db_path must include a folder.
Store::Store(const QString& db_path)
    // SQLite takes the file name as UTF-8 on every platform, not in the locale's encoding. Only
    // one thread at a time uses a Store, so its connection takes no lock at every call.
    : conn((make_dirs(parent_of(native_path(db_path))), utf8(native_path(db_path))),
           SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX, BUSY_TIMEOUT_MS) {
    // WAL lets other connections read while one writes. The mode cannot be switched inside a
    // transaction, so this comes before _init_schema.
    conn.exec("PRAGMA journal_mode=WAL;");
    _init_schema();
}

void Store::_init_schema() {
    // Without the commit the transaction rolls back when it goes out of scope, so a failing
    // statement leaves none of the new tables behind.
    SQLite::Transaction tx(conn);
    for (const char* statement : SCHEMA)
        conn.exec(statement);
    tx.commit();
}

QString Store::time_stamp() {
    // Local time in whole seconds without an offset. Stamps can repeat or run backwards when the
    // clock changes, so the history is ordered by id instead.
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
}

std::optional<QString> Store::get_setting(const QString& key, const std::optional<QString>& def) {
    SQLite::Statement st(conn, "SELECT value FROM settings WHERE key=?");
    bind_text(st, 1, key);
    if (!st.executeStep())
        return def;
    // `def` stands in only for a missing row. A row whose value is NULL gives nullopt, even when a
    // default was passed.
    const SQLite::Column value = st.getColumn(0);
    if (value.isNull())
        return std::nullopt;
    return text_of(value);
}

void Store::set_setting(const QString& key, const QString& value) {
    SQLite::Statement st(
        conn, "INSERT INTO settings(key,value) VALUES(?,?) ON CONFLICT(key) DO UPDATE SET value=excluded.value");
    bind_text(st, 1, key);
    bind_text(st, 2, value);
    st.exec();
}

QStringList Store::get_names() {
    // NOCASE folds ASCII letters only; other letters sort by their bytes.
    SQLite::Statement st(conn, "SELECT name FROM names ORDER BY name COLLATE NOCASE");
    QStringList names;
    while (st.executeStep())
        names.append(text_of(st.getColumn(0)));
    return names;
}

void Store::set_names(const QStringList& names) {
    // Deletion and insertion form one transaction: if an insert throws, the old list comes back.
    SQLite::Transaction tx(conn);
    conn.exec("DELETE FROM names");
    // IGNORE drops exact repeats. "Ann" twice is stored once, but "Ann" and "ann" are both kept,
    // because the UNIQUE column compares bytes.
    SQLite::Statement st(conn, "INSERT OR IGNORE INTO names(name) VALUES(?)");
    for (const QString& name : names) {
        if (name.isEmpty())
            continue;
        bind_text(st, 1, name);
        st.exec();
        // SQLite refuses new bindings on a statement that has run until it is reset.
        st.reset();
    }
    tx.commit();
}

QList<InputFolder> Store::list_inputs() {
    SQLite::Statement st(conn, "SELECT path, enabled, done FROM inputs ORDER BY path");
    QList<InputFolder> rows;
    while (st.executeStep())
        rows.append(InputFolder{text_of(st.getColumn(0)), st.getColumn(1).getInt(), st.getColumn(2).getInt()});
    return rows;
}

void Store::upsert_input(const QString& path, bool enabled, bool done) {
    // For a path already listed both flags are overwritten; set_enabled and set_done change one
    // and keep the other.
    SQLite::Statement st(conn, "INSERT INTO inputs(path,enabled,done) VALUES(?,?,?) ON CONFLICT(path) DO UPDATE "
                               "SET enabled=excluded.enabled, done=excluded.done");
    bind_text(st, 1, native_path(path));
    st.bind(2, enabled ? 1 : 0);
    st.bind(3, done ? 1 : 0);
    st.exec();
}

void Store::set_enabled(const QString& path, bool enabled) {
    // A path that is not listed matches no row, and the call then does nothing and reports no
    // error. The same holds for set_done and remove_input. Letter case counts in the comparison.
    SQLite::Statement st(conn, "UPDATE inputs SET enabled=? WHERE path=?");
    st.bind(1, enabled ? 1 : 0);
    bind_text(st, 2, native_path(path));
    st.exec();
}

void Store::set_done(const QString& path, bool done) {
    SQLite::Statement st(conn, "UPDATE inputs SET done=? WHERE path=?");
    st.bind(1, done ? 1 : 0);
    bind_text(st, 2, native_path(path));
    st.exec();
}

void Store::remove_input(const QString& path) {
    SQLite::Statement st(conn, "DELETE FROM inputs WHERE path=?");
    bind_text(st, 1, native_path(path));
    st.exec();
}

void Store::log(const QString& action, const Payload& payload) {
    const QString ts = time_stamp();
    SQLite::Statement st(conn, "INSERT INTO history(ts,action,payload) VALUES(?,?,?)");
    bind_text(st, 1, ts);
    bind_text(st, 2, action);
    const QByteArray json = encode_payload(payload);
    // Bound as a std::string, so it is stored as text and not as a blob. An empty payload is
    // stored as {} rather than NULL.
    st.bind(3, json.toStdString());
    st.exec();
}

QList<HistoryEvent> Store::fetch_history() {
    SQLite::Statement st(conn, "SELECT id, ts, action, payload FROM history ORDER BY id ASC");
    QList<HistoryEvent> events;
    while (st.executeStep())
        events.append(event_of(st));
    return events;
}

bool Store::scan_history(const std::function<void(const HistoryRowView&)>& visit) {
    // The scan needs rowids, which a view or a WITHOUT ROWID table cannot supply. False therefore
    // means that nothing was scanned, while an empty history returns true without a visit.
    SQLite::Statement has_rowids(conn, "SELECT type = 'table' AND NOT wr FROM pragma_table_list('history')");
    if (!has_rowids.executeStep() || !has_rowids.getColumn(0).getInt())
        return false;
    // The column texts are views into the engine's row buffer, valid until the next step, so
    // nothing is copied for a row that the visitor passes over.
    SQLite::Statement st(conn, "SELECT rowid, id, action, payload FROM history ORDER BY id ASC");
    // One row object serves every visit, so a visitor that wants to keep a text must copy it.
    HistoryRowView row;
    while (st.executeStep()) {
        // In the schema above, id is an alias of the rowid and the two are equal. Both are read
        // because an existing table may be defined differently, and history_event looks a row up
        // by rowid.
        row.rowid = st.getColumn(0).getInt64();
        row.id = st.getColumn(1).getInt64();
        row.action = text_view(st.getColumn(2));
        row.payload = text_view(st.getColumn(3));
        visit(row);
    }
    return true;
}

qint64 Store::history_rows_hint() {
    // The largest id is found in the table's key at once, where counting would read every row;
    // a table that another program wrote may number its rows any way, so it is bounded.
    constexpr qint64 MOST = qint64(1) << 21;
    SQLite::Statement st(conn, "SELECT max(id) FROM history");
    // On an empty table max(id) is a NULL, which reads as 0. An id of 3000000 is cut to 2097152
    // and a negative one raised to 0. Gaps in the ids make the result larger than the real count,
    // so it suits only as an estimate.
    return st.executeStep() ? std::clamp<qint64>(st.getColumn(0).getInt64(), 0, MOST) : 0;
}

std::optional<HistoryEvent> Store::history_event(qint64 rowid) {
    SQLite::Statement st(conn, "SELECT id, ts, action, payload FROM history WHERE rowid=?");
    // qint64 and int64_t can be different 64-bit types; the cast picks the matching bind overload.
    st.bind(1, static_cast<int64_t>(rowid));
    if (!st.executeStep())
        return std::nullopt;
    return event_of(st);
}

void Store::audit(const QString& op, const AuditEntry& entry) {
    const QString ts = time_stamp();
    SQLite::Statement st(conn, "INSERT INTO audit(ts,op,src,dst,character,folder) VALUES(?,?,?,?,?,?)");
    bind_text(st, 1, ts);
    bind_text(st, 2, op);
    bind_text(st, 3, entry.src);
    bind_text(st, 4, entry.dst);
    // An absent value is stored as NULL, which stays distinct from an empty text.
    bind_optional(st, 5, entry.character);
    bind_optional(st, 6, entry.folder);
    st.exec();
}
