#include "engine/dest_name.h"

#include "engine/clip.h"
#include "storage/fs_util.h"

QString finalize_dest(const QString& dest) {
    if (!path_exists(dest))
        return dest;
    const QString folder = parent_of(dest);
    const StemExt parts = split_stem_ext(file_name_of(dest));
    // No upper bound and no memory of used numbers: the lowest free number wins, filling gaps.
    for (qulonglong i = 1;; ++i) {
        const QString candidate =
            join_path(folder, parts.stem + QStringLiteral(" (") + QString::number(i) + u')' + parts.ext);
        if (!path_exists(candidate))
            return candidate;
    }
}
