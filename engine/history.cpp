#include "engine/history.h"

#include <QJsonValue>
#include <algorithm>
#include <new>

namespace {

// A member that is missing or not a string reads as empty text: the payloads may come from
// another program, and a wrong type must never make a request fail.
QString text_member(const QJsonObject& payload, QLatin1StringView key) {
    const QJsonValue value = payload.value(key);
    return value.isString() ? value.toString() : QString();
}

using Kind = OperationFold::Kind;

constexpr QLatin1StringView OP_ID("op_id");
constexpr QLatin1StringView TYPE("type");
constexpr QLatin1StringView FROM("from");
constexpr QLatin1StringView TO("to");

QByteArrayView utf16_bytes(const QString& text) {
    return QByteArrayView(reinterpret_cast<const char*>(text.utf16()),
                          text.size() * qsizetype(sizeof(char16_t)));
}

} // namespace

Kind OperationFold::kind_of(QAnyStringView action) {
    if (action == u"move" || action == u"exclude" || action == u"defer")
        return Kind::Sorting;
    if (action == u"undo")
        return Kind::Undo;
    if (action == u"redo")
        return Kind::Redo;
    return Kind::Other;
}

void OperationFold::reserve(qsizetype events) {
    // Only a hint: where that much memory is not to be had, the buffers grow as they fill.
    try {
        events_.reserve(size_t(events));
        keys_.reserve(size_t(events));
        ids_.reserve(events * 32); // the length of the ids this program writes
    } catch (const std::bad_alloc&) {
    }
}

void OperationFold::add(Kind kind, QByteArrayView op_id, qint64 at, qint64 event_id) {
    keys_.push_back(Key{qHash(op_id), qsizetype(events_.size())});
    events_.push_back(Event{ids_.size(), op_id.size(), at, event_id, kind});
    ids_.append(op_id.data(), op_id.size());
}

void OperationFold::finish() {
    const auto id_of = [this](const Key& k) {
        const Event& e = events_[size_t(k.order)];
        return QByteArrayView(ids_.constData() + e.id_from, e.id_size);
    };
    // Each id's events together, in their order.
    std::sort(keys_.begin(), keys_.end(), [&](const Key& a, const Key& b) {
        if (a.hash != b.hash)
            return a.hash < b.hash;
        const int by_id = id_of(a).compare(id_of(b));
        return by_id != 0 ? by_id < 0 : a.order < b.order;
    });
    ops_.reserve(keys_.size());
    for (size_t i = 0; i < keys_.size();) {
        const Key& head = keys_[i];
        const QByteArrayView op_id = id_of(head);
        Op* op = nullptr;
        do {
            const Event& e = events_[size_t(keys_[i].order)];
            if (!op) {
                // An undo or redo never creates a state.
                if (e.kind == Kind::Sorting)
                    op = &ops_.emplace_back(Op{op_id, e.at, e.at, true, e.event_id, keys_[i].order});
                continue;
            }
            // Later events never check the state they change: a redo of an applied operation
            // only moves its place.
            op->latest = e.at;
            op->applied = e.kind != Kind::Undo;
            op->last_event_id = e.event_id;
        } while (++i < keys_.size() && keys_[i].hash == head.hash && id_of(keys_[i]) == op_id);
    }
    events_ = {};
    keys_ = {};
}

const OperationFold::Op* OperationFold::candidate(bool for_undo) const {
    const Op* best = nullptr;
    for (const Op& op : ops_) {
        if (op.applied != for_undo)
            continue;
        // Of equal ids the earlier operation in the map.
        if (!best || op.last_event_id > best->last_event_id ||
            (op.last_event_id == best->last_event_id && op.order < best->order))
            best = &op;
    }
    return best;
}

OperationState state_of(const OperationFold::Op& op, const HistoryEvent& first, const HistoryEvent& latest) {
    OperationState s;
    s.type = text_member(first.payload, TYPE);
    if (s.type.isEmpty())
        s.type = first.action;
    s.origin_src = text_member(first.payload, FROM);
    s.origin_dst = text_member(first.payload, TO);
    s.state = op.applied ? QStringLiteral("applied") : QStringLiteral("undone");
    s.current_path = text_member(latest.payload, TO);
    // An undo or redo without "to" leaves the file where its "from" says.
    if (s.current_path.isEmpty() && OperationFold::kind_of(latest.action) != Kind::Sorting)
        s.current_path = text_member(latest.payload, FROM);
    s.last_event_id = op.last_event_id;
    return s;
}

namespace {

QString op_id_text(const OperationFold::Op& op) {
    return QString(reinterpret_cast<const QChar*>(op.op_id.data()),
                   op.op_id.size() / qsizetype(sizeof(char16_t)));
}

OperationState state_in(const OperationMap& map, const OperationFold::Op& op) {
    return state_of(op, map.events.at(op.first), map.events.at(op.latest));
}

} // namespace

QList<std::pair<QString, OperationState>> OperationMap::states() const {
    std::vector<OperationFold::Op> ops = fold.ops();
    std::sort(ops.begin(), ops.end(), [](const auto& a, const auto& b) { return a.order < b.order; });
    QList<std::pair<QString, OperationState>> states;
    for (const OperationFold::Op& op : ops)
        states.append({op_id_text(op), state_in(*this, op)});
    return states;
}

OperationMap fold_history(const QList<HistoryEvent>& events) {
    OperationMap map;
    map.events = events;
    map.fold.reserve(events.size());
    for (qsizetype i = 0; i < events.size(); ++i) {
        const HistoryEvent& event = events.at(i);
        // Diagnostic events are the common "other" action; leave them before touching the payload.
        const Kind kind = OperationFold::kind_of(event.action);
        if (kind == Kind::Other)
            continue;
        const QString op_id = text_member(event.payload, OP_ID);
        if (!op_id.isEmpty())
            map.fold.add(kind, utf16_bytes(op_id), i, event.id);
    }
    map.fold.finish();
    return map;
}

std::optional<Candidate> choose_candidate(const OperationMap& map, bool for_undo) {
    const OperationFold::Op* best = map.fold.candidate(for_undo);
    if (!best)
        return std::nullopt;
    return Candidate{op_id_text(*best), state_in(map, *best)};
}

std::optional<Candidate> choose_candidate_in(Store& store, bool for_undo) {
    // The same fold over the raw rows: its ids are the UTF-8 of the texts, its places rowids.
    OperationFold fold;
    fold.reserve(store.history_rows_hint());
    PayloadReader reader;
    bool utf8_ids = true;
    const bool scanned = store.scan_history([&](const HistoryRowView& row) {
        const Kind kind = OperationFold::kind_of(QUtf8StringView(row.action));
        if (kind == Kind::Other)
            return;
        QByteArrayView op_id;
        switch (reader.text_member(row.payload, OP_ID, op_id)) {
        case PayloadReader::Member::Text:
            if (!op_id.isEmpty())
                fold.add(kind, op_id, row.rowid, row.id);
            break;
        case PayloadReader::Member::None:
            break;
        case PayloadReader::Member::NoUtf8:
            utf8_ids = false;
            break;
        }
    });
    fold.finish();
    const auto full_fold = [&] { return choose_candidate(fold_history(store.fetch_history()), for_undo); };
    // A table without rowids, or an id only another program writes: fold it the reference way.
    if (!scanned || !utf8_ids)
        return full_fold();
    const OperationFold::Op* best = fold.candidate(for_undo);
    if (!best)
        return std::nullopt;
    const std::optional<HistoryEvent> first = store.history_event(best->first);
    const std::optional<HistoryEvent> latest =
        best->latest == best->first ? first : store.history_event(best->latest);
    if (!first || !latest) // rows gone since the pass (another program): fold what is there now
        return full_fold();
    return Candidate{QString::fromUtf8(best->op_id), state_of(*best, *first, *latest)};
}
