#include "engine/history.h"

const OperationState* OperationMap::find(const QString&) const { return nullptr; }
OperationMap fold_history(const QList<HistoryEvent>&) { return {}; }
std::optional<Candidate> choose_candidate(const OperationMap&, bool) { return std::nullopt; }
