#include "engine/history.h"

#include <QJsonValue>

namespace {

// A member that is missing or not a string reads as empty text: the payloads may come from
// another program, and a wrong type must never make a request fail.
QString text_member(const QJsonObject& payload, QLatin1StringView key) {
    const QJsonValue value = payload.value(key);
    return value.isString() ? value.toString() : QString();
}

enum class Kind { Sorting, Undo, Redo, Other };

Kind kind_of(const QString& action) {
    if (action == u"move" || action == u"exclude" || action == u"defer")
        return Kind::Sorting;
    if (action == u"undo")
        return Kind::Undo;
    if (action == u"redo")
        return Kind::Redo;
    return Kind::Other;
}

const QString APPLIED = QStringLiteral("applied");
const QString UNDONE = QStringLiteral("undone");

constexpr QLatin1StringView OP_ID("op_id");
constexpr QLatin1StringView TYPE("type");
constexpr QLatin1StringView FROM("from");
constexpr QLatin1StringView TO("to");

} // namespace

OperationState OperationMap::state_of(const Entry& entry) const {
    const HistoryEvent& first = events.at(entry.first);
    const HistoryEvent& latest = events.at(entry.latest);
    OperationState s;
    s.type = text_member(first.payload, TYPE);
    if (s.type.isEmpty())
        s.type = first.action;
    s.origin_src = text_member(first.payload, FROM);
    s.origin_dst = text_member(first.payload, TO);
    s.state = entry.applied ? APPLIED : UNDONE;
    s.current_path = text_member(latest.payload, TO);
    // An undo or redo without "to" leaves the file where its "from" says.
    if (s.current_path.isEmpty() && kind_of(latest.action) != Kind::Sorting)
        s.current_path = text_member(latest.payload, FROM);
    s.last_event_id = entry.last_event_id;
    return s;
}

std::optional<OperationState> OperationMap::find(const QString& op_id) const {
    const auto it = position.constFind(op_id);
    if (it == position.constEnd())
        return std::nullopt;
    return state_of(ops[size_t(*it)]);
}

OperationMap fold_history(const QList<HistoryEvent>& events) {
    OperationMap map;
    map.events = events;
    for (qsizetype i = 0; i < events.size(); ++i) {
        const HistoryEvent& event = events.at(i);
        // Diagnostic events are the common "other" action; leave them before touching the payload.
        const Kind kind = kind_of(event.action);
        if (kind == Kind::Other)
            continue;
        const QString op_id = text_member(event.payload, OP_ID);
        if (op_id.isEmpty())
            continue;
        const auto found = map.position.constFind(op_id);
        if (found == map.position.constEnd()) {
            // An undo or redo never creates a state.
            if (kind != Kind::Sorting)
                continue;
            map.position.insert(op_id, qsizetype(map.ops.size()));
            map.ops.push_back(OperationMap::Entry{op_id, i, i, true, event.id});
            continue;
        }
        // Later events never check the state they change: a redo of an applied operation
        // only moves its place.
        OperationMap::Entry& entry = map.ops[size_t(*found)];
        entry.latest = i;
        entry.applied = kind != Kind::Undo;
        entry.last_event_id = event.id;
    }
    return map;
}

std::optional<Candidate> choose_candidate(const OperationMap& map, bool for_undo) {
    const OperationMap::Entry* best = nullptr;
    for (const OperationMap::Entry& entry : map.ops) {
        if (entry.applied != for_undo)
            continue;
        // Strictly greater: of equal ids the earlier operation in the map stays.
        if (!best || entry.last_event_id > best->last_event_id)
            best = &entry;
    }
    if (!best)
        return std::nullopt;
    return Candidate{best->op_id, map.state_of(*best)};
}
