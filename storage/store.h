#pragma once

#include "storage/payload.h"

#include <QByteArrayView>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <SQLiteCpp/Database.h>
#include <functional>
#include <optional>

// One row of the input-folder table.
struct InputFolder {
    QString path;
    int enabled = 1;
    int done = 0;
};

// One row of the history table, its payload decoded.
struct HistoryEvent {
    qint64 id = 0;
    QString ts;
    QString action;
    QJsonObject payload;
};

// A history row as stored, for readers that take only a few payload members. The views hold
// only during the visit; a NULL payload is an empty view. `rowid` is the engine's own row
// number: a table written by another program may hold one id in several rows.
struct HistoryRowView {
    qint64 rowid = 0;
    qint64 id = 0;
    QByteArrayView action;
    QByteArrayView payload;
};

// The members of an audit row after its operation; character and folder only for a move.
struct AuditEntry {
    QString src;
    QString dst;
    std::optional<QString> character;
    std::optional<QString> folder;
};

// The database of one project. Every writing operation commits before it returns; every
// failure is thrown (SQLite::Exception), except that an unreadable payload reads as empty.
// One thread at a time may use a Store.
class Store {
public:
    explicit Store(const QString& db_path);

    std::optional<QString> get_setting(const QString& key, const std::optional<QString>& def = std::nullopt);
    void set_setting(const QString& key, const QString& value);

    QStringList get_names();
    void set_names(const QStringList& names);

    QList<InputFolder> list_inputs();
    void upsert_input(const QString& path, bool enabled = true, bool done = false);
    void set_enabled(const QString& path, bool enabled);
    void set_done(const QString& path, bool done);
    void remove_input(const QString& path);

    void log(const QString& action, const Payload& payload);
    QList<HistoryEvent> fetch_history();
    // Every history row in ascending id, nothing decoded: the same rows as fetch_history. Returns
    // false, visiting nothing, when the table has no rowids (a view or a table without rowid
    // that another program made).
    bool scan_history(const std::function<void(const HistoryRowView&)>& visit);
    // About how many rows the history holds, for sizing buffers: not a count.
    qint64 history_rows_hint();
    // One history row by its rowid, decoded as fetch_history decodes it; no value when there is none.
    std::optional<HistoryEvent> history_event(qint64 rowid);

    void audit(const QString& op, const AuditEntry& entry);

    // Local wall-clock time to whole seconds, without zone: 2024-03-05T14:07:09.
    static QString time_stamp();

private:
    void _init_schema();

    SQLite::Database conn;
};
