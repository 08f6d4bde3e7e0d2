#pragma once

#include "storage/store.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

// The state of one sorting operation as the history tells it.
struct OperationState {
    QString type;
    QString origin_src;
    QString origin_dst;
    QString state; // "applied" or "undone"
    QString current_path;
    qint64 last_event_id = 0;
};

// Operation id to state, in the order in which each id first appeared in a sorting event.
// Per operation only the id, where its first and its latest event stand in `events` and whether
// it is applied are kept; the paths are read from those two events when a state is asked for.
// A long history thus costs one member lookup per event, and its paths are not copied.
struct OperationMap {
    struct Entry {
        QString op_id;
        qsizetype first = 0;  // its first sorting event
        qsizetype latest = 0; // its latest sorting, undo or redo event
        bool applied = true;
        qint64 last_event_id = 0;
    };

    QList<HistoryEvent> events; // shares the folded list's data
    std::vector<Entry> ops;
    QHash<QString, qsizetype> position;

    OperationState state_of(const Entry& entry) const;
    std::optional<OperationState> find(const QString& op_id) const;
};

// Folds the history (ascending id) into one state per operation id.
OperationMap fold_history(const QList<HistoryEvent>& events);

struct Candidate {
    QString op_id;
    OperationState state;
};

// The applied (for undo) or undone (for redo) operation whose latest event is the most recent;
// of equal ids the earlier in the map.
std::optional<Candidate> choose_candidate(const OperationMap& map, bool for_undo);

// The same choice as choose_candidate(fold_history(store.fetch_history()), for_undo), made
// without decoding the history: one pass over the rows reads each event's action and "op_id"
// only, and the chosen operation's first and latest events are then read again by rowid (rows
// are only ever appended, so they are what the pass saw).
std::optional<Candidate> choose_candidate_in(Store& store, bool for_undo);
