#include "window/quillane.h"

#include "engine/scan.h"
#include "storage/fs_util.h"

#include <QSet>

void Quillane::load_files() {
    // A load that finds nothing first brings the deferred clips back; when any came back the
    // whole load runs again. Every round moves files one folder level out of a deferred
    // folder, so the rounds end.
    for (;;) {
        // Built aside first: a scan that throws leaves the current queue as it was.
        QStringList found;
        int scanned = 0;
        for (const InputFolder& folder : store->list_inputs()) {
            if (folder.enabled && !folder.done) {
                add_from_dir(folder.path, found);
                ++scanned;
            }
        }
        // A clip reached through two input folders stays where it first came; paths are
        // compared as texts, so differently cased spellings of one folder both count. One
        // folder's scan lists every path once, so a single folder needs no such pass.
        if (scanned > 1) {
            QStringList unique;
            unique.reserve(found.size());
            QSet<QString> seen;
            seen.reserve(found.size());
            for (const QString& path : found) {
                const qsizetype before = seen.size();
                seen.insert(path);
                if (seen.size() != before)
                    unique.append(path);
            }
            found = std::move(unique);
        }
        files = std::move(found);
        index = files.isEmpty() ? -1 : 0;
        update_status();
        if (files.isEmpty() && restore_deferred_if_any())
            continue;
        show_current_file();
        return;
    }
}

void Quillane::add_from_dir(const QString& d, QStringList& found) {
    found.append(scan_input_folder(d, recursive));
}

bool Quillane::restore_deferred_if_any() {
    bool restored = false;
    for (const InputFolder& folder : store->list_inputs()) {
        if (!folder.enabled || folder.done || !path_exists(folder.path))
            continue;
        // The search is complete before the first move, so a file moved out of an inner
        // deferred folder into an outer one waits for the next round.
        for (const QString& deferred : find_deferred_folders(folder.path, recursive)) {
            const QString home = parent_of(deferred);
            for (const QString& file : deferred_files(deferred)) {
                const QString dest = _finalize_dest(join_path(home, file_name_of(file)));
                const MoveResult result = _try_move_with_retry(file, dest);
                if (result.ok) {
                    restored = true;
                } else {
                    store->log(QStringLiteral("restore_deferred_error"),
                               {{QStringLiteral("src"), file},
                                {QStringLiteral("error"), result.err.value_or(QString())}});
                }
            }
        }
    }
    return restored;
}
