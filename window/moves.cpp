/*
 * Wraps file checks and moves for the window, and ties a move to its record.
 */
#include "window/quillane.h"

#include "engine/dest_name.h"
#include "engine/mover.h"
#include "storage/errors.h"
#include "storage/fs_util.h"

// False means either an absent path or a check that threw and was reported under `action`.
bool Quillane::exists_or_report(const char* action, const QString& path) {
    try {
        return path_exists(path);
    } catch (const std::exception& e) {
        report_error(action, error_text(e));
        return false;
    }
}

MoveResult Quillane::_try_move_with_retry(const QString& src, const QString& dest, int tries,
                                          double wait_sec) {
    return try_move_with_retry(src, dest, tries, wait_sec);
}

QString Quillane::_finalize_dest(const QString& dest) {
    return finalize_dest(dest);
}

void Quillane::record_or_move_back(const QString& from, const QString& to,
                                   const std::function<void()>& write) {
    try {
        write();
    } catch (...) {
        // The file already lies at `to`, so the swapped arguments try to return it before the
        // rethrow.
        _try_move_with_retry(to, from);
        throw;
    }
}
