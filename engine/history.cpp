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

} // namespace

const OperationState* OperationMap::find(const QString& op_id) const {
    const auto it = position.constFind(op_id);
    if (it == position.constEnd())
        return nullptr;
    return &ops[size_t(*it)].second;
}

OperationMap fold_history(const QList<HistoryEvent>& events) {
    static constexpr QLatin1StringView OP_ID("op_id");
    static constexpr QLatin1StringView TYPE("type");
    static constexpr QLatin1StringView FROM("from");
    static constexpr QLatin1StringView TO("to");

    OperationMap map;
    for (const HistoryEvent& event : events) {
        // Diagnostic events are the common "other" action; leave them before touching the payload.
        const Kind kind = kind_of(event.action);
        if (kind == Kind::Other)
            continue;
        const QString op_id = text_member(event.payload, OP_ID);
        if (op_id.isEmpty())
            continue;
        const auto found = map.position.constFind(op_id);
        OperationState* state = found == map.position.constEnd() ? nullptr : &map.ops[size_t(*found)].second;

        if (kind == Kind::Sorting) {
            const QString to = text_member(event.payload, TO);
            if (!state) {
                OperationState fresh;
                fresh.type = text_member(event.payload, TYPE);
                if (fresh.type.isEmpty())
                    fresh.type = event.action;
                fresh.origin_src = text_member(event.payload, FROM);
                fresh.origin_dst = to;
                map.position.insert(op_id, qsizetype(map.ops.size()));
                map.ops.emplace_back(op_id, std::move(fresh));
                state = &map.ops.back().second;
            }
            state->state = APPLIED;
            state->current_path = to;
            state->last_event_id = event.id;
            continue;
        }

        // An undo or redo never creates a state, and does not check the one it changes.
        if (!state)
            continue;
        QString where = text_member(event.payload, TO);
        if (where.isEmpty())
            where = text_member(event.payload, FROM);
        state->state = kind == Kind::Undo ? UNDONE : APPLIED;
        state->current_path = where;
        state->last_event_id = event.id;
    }
    return map;
}

std::optional<Candidate> choose_candidate(const OperationMap& map, bool for_undo) {
    const QString& wanted = for_undo ? APPLIED : UNDONE;
    const std::pair<QString, OperationState>* best = nullptr;
    for (const auto& entry : map.ops) {
        if (entry.second.state != wanted)
            continue;
        // Strictly greater: of equal ids the earlier operation in the map stays.
        if (!best || entry.second.last_event_id > best->second.last_event_id)
            best = &entry;
    }
    if (!best)
        return std::nullopt;
    return Candidate{best->first, best->second};
}
