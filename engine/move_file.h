#pragma once

#include <QString>
#include <optional>

// The outcome of a move: on failure, the platform's message for the last error (no value when
// no attempt was made).
struct MoveResult {
    bool ok = false;
    std::optional<QString> err;
};

// One attempt to move a file without ever replacing anything: a target that exists makes the
// attempt fail. Within a volume a rename; across volumes a copy (content, permission bits and
// times) and the deletion of the source, after which the clip exists exactly once whatever fails.
MoveResult move_file_no_replace(const QString& src, const QString& dst);
