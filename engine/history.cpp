#include "engine/history.h"

#include <QJsonValue>
#include <cstring>
#include <string>
#include <vector>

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

namespace {

Kind kind_of_bytes(QByteArrayView action) {
    if (action == "move" || action == "exclude" || action == "defer")
        return Kind::Sorting;
    if (action == "undo")
        return Kind::Undo;
    if (action == "redo")
        return Kind::Redo;
    return Kind::Other;
}

// Operation ids to their fold state, keyed by the ids' bytes: the ids live in one buffer and the
// table holds positions, so a long history costs no allocation per operation.
class OpTable {
public:
    struct Op {
        size_t key_offset = 0;
        size_t key_size = 0;
        size_t hash = 0;
        // The rowids of its first sorting event and of its latest sorting, undo or redo event:
        // ids need not tell rows apart in a table another program wrote.
        qint64 first_row = 0;
        qint64 latest_row = 0;
        qint64 latest_id = 0;
        bool applied = true;
    };

    // The operation of this id; a new one (first and latest event the row `row`) when `create`
    // is set and there is none, else nullptr. `created` tells which.
    Op* find(QByteArrayView key, bool create, const HistoryRowView& row, bool& created) {
        created = false;
        if ((ops_.size() + 1) * 2 > slots_.size())
            grow();
        const size_t hash = hash_of(key);
        size_t i = hash & mask_;
        for (;; i = (i + 1) & mask_) {
            const quint32 slot = slots_[i];
            if (slot == 0)
                break;
            Op& op = ops_[slot - 1];
            if (op.hash == hash && key_of(op) == key)
                return &op;
        }
        if (!create)
            return nullptr;
        Op op;
        op.key_offset = keys_.size();
        op.key_size = size_t(key.size());
        op.hash = hash;
        op.first_row = op.latest_row = row.rowid;
        op.latest_id = row.id;
        keys_.append(key.data(), size_t(key.size()));
        ops_.push_back(op);
        slots_[i] = quint32(ops_.size());
        created = true;
        return &ops_.back();
    }

    const std::vector<Op>& ops() const { return ops_; }
    QByteArrayView key_of(const Op& op) const {
        return QByteArrayView(keys_.data() + op.key_offset, qsizetype(op.key_size));
    }

private:
    // Operation ids are random digits: a light mix of their words spreads them well enough.
    static size_t hash_of(QByteArrayView key) {
        quint64 h = quint64(key.size()) * 0x9E3779B97F4A7C15ULL;
        qsizetype i = 0;
        for (; i + 8 <= key.size(); i += 8) {
            quint64 w;
            std::memcpy(&w, key.data() + i, 8);
            h = (h ^ w) * 0x9E3779B97F4A7C15ULL;
            h ^= h >> 29;
        }
        for (; i < key.size(); ++i) {
            h = (h ^ quint64(static_cast<unsigned char>(key[i]))) * 0x9E3779B97F4A7C15ULL;
            h ^= h >> 29;
        }
        return size_t(h ^ (h >> 32));
    }

    void grow() {
        const size_t size = slots_.empty() ? 4096 : slots_.size() * 4;
        slots_.assign(size, 0);
        mask_ = size - 1;
        for (size_t k = 0; k < ops_.size(); ++k) {
            size_t i = ops_[k].hash & mask_;
            while (slots_[i] != 0)
                i = (i + 1) & mask_;
            slots_[i] = quint32(k + 1);
        }
    }

    std::string keys_;
    std::vector<Op> ops_;
    std::vector<quint32> slots_;
    size_t mask_ = 0;
};

} // namespace

std::optional<Candidate> choose_candidate_in(Store& store, bool for_undo) {
    OpTable table;
    QByteArray scratch;
    store.scan_history([&](const HistoryRowView& row) {
        const Kind kind = kind_of_bytes(row.action);
        if (kind == Kind::Other)
            return;
        QByteArrayView op_id;
        if (!payload_text_member(row.payload, OP_ID, scratch, op_id) || op_id.isEmpty())
            return;
        bool created = false;
        // An undo or redo never creates a state.
        OpTable::Op* op = table.find(op_id, kind == Kind::Sorting, row, created);
        if (!op || created)
            return;
        op->latest_row = row.rowid;
        op->latest_id = row.id;
        op->applied = kind != Kind::Undo;
    });

    const OpTable::Op* best = nullptr;
    for (const OpTable::Op& op : table.ops()) {
        if (op.applied != for_undo)
            continue;
        // Strictly greater: of equal ids the earlier operation in the map stays.
        if (!best || op.latest_id > best->latest_id)
            best = &op;
    }
    if (!best)
        return std::nullopt;

    std::optional<HistoryEvent> first = store.history_event(best->first_row);
    std::optional<HistoryEvent> latest =
        best->latest_row == best->first_row ? first : store.history_event(best->latest_row);
    if (!first || !latest) // rows gone since the pass (another program): fold what is there now
        return choose_candidate(fold_history(store.fetch_history()), for_undo);
    OperationMap map;
    map.events = {*first, *latest};
    const OperationMap::Entry entry{payload_member_text(table.key_of(*best)), 0, 1, best->applied,
                                    best->latest_id};
    return Candidate{entry.op_id, map.state_of(entry)};
}
