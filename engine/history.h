#pragma once

#include "storage/store.h"

#include <QAnyStringView>
#include <QByteArrayView>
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

// The fold of the history into one entry per operation id: the rules of the fold, written once
// for the full fold of the decoded events and for the lean pass over the raw rows. The events are
// collected first, their ids in one buffer, and then folded id by id, each id's events in their
// order: over a long history (a million operations) sorting small keys by id takes about half
// the time of the scattered probes of QHash or std::unordered_map. An entry keeps where its first
// and its latest event stand (`at`: an index into the decoded list, or a rowid) rather than their
// paths. Operation ids are given as bytes, equal ids as equal bytes.
class OperationFold {
public:
    enum class Kind { Sorting, Undo, Redo, Other };
    static Kind kind_of(QAnyStringView action);

    struct Op {
        QByteArrayView op_id;
        qint64 first = 0;  // its first sorting event
        qint64 latest = 0; // its latest sorting, undo or redo event
        bool applied = true;
        qint64 last_event_id = 0;
        qsizetype order = 0; // where its first sorting event came among the events: the map's order
    };

    // Room for about `events` events, so that a long history is not copied as it grows.
    void reserve(qsizetype events);
    // Adds one sorting, undo or redo event, in ascending id.
    void add(Kind kind, QByteArrayView op_id, qint64 at, qint64 event_id);
    // Folds the events added; nothing is added after it.
    void finish();

    // Grouped by id (in the order of the ids' hashes), not in the map's order.
    const std::vector<Op>& ops() const { return ops_; }
    // The applied (for undo) or undone (for redo) operation whose latest event is the most
    // recent; of equal ids the earlier in the map.
    const Op* candidate(bool for_undo) const;

private:
    struct Event {
        qsizetype id_from = 0; // its id in ids_
        qsizetype id_size = 0;
        qint64 at = 0;
        qint64 event_id = 0;
        Kind kind = Kind::Other;
    };
    // What the sort moves: an event's place in events_ (its order) beside its id's hash.
    struct Key {
        size_t hash = 0;
        qsizetype order = 0;
    };
    QByteArray ids_;
    std::vector<Event> events_;
    std::vector<Key> keys_;
    std::vector<Op> ops_;
};

// The state of `op` from its first and latest events.
OperationState state_of(const OperationFold::Op& op, const HistoryEvent& first, const HistoryEvent& latest);

// Operation id to state over the decoded history; the fold's ids are the UTF-16 of the texts.
struct OperationMap {
    QList<HistoryEvent> events; // shares the folded list's data
    OperationFold fold;

    // Each operation id with its state, in the order in which the id first appeared in a
    // sorting event.
    QList<std::pair<QString, OperationState>> states() const;
};

// Folds the history (ascending id) into one state per operation id.
OperationMap fold_history(const QList<HistoryEvent>& events);

struct Candidate {
    QString op_id;
    OperationState state;
};

// The operation that undo (for_undo) or redo acts on.
std::optional<Candidate> choose_candidate(const OperationMap& map, bool for_undo);

// The same choice as choose_candidate(fold_history(store.fetch_history()), for_undo), made
// without decoding the history: one pass over the raw rows reads each event's action and
// "op_id" only, and the chosen operation's first and latest events are then read again by rowid.
std::optional<Candidate> choose_candidate_in(Store& store, bool for_undo);
