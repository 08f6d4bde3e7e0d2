#include "engine/clip.h"

#include "storage/constants.h"
#include "storage/fs_util.h"

#include <system_error>

StemExt split_stem_ext(const QString& file_name) {
    const qsizetype dot = file_name.lastIndexOf(u'.');
    if (dot <= 0 || dot == file_name.size() - 1)
        return {file_name, QString()};
    return {file_name.left(dot), file_name.mid(dot)};
}

bool has_audio_extension(const QString& file_name) {
    const QString ext = split_stem_ext(file_name).ext;
    // The longest audio extension is ".flac"; skip the lower-casing for anything longer.
    return !ext.isEmpty() && ext.size() <= 5 && AUDIO_EXTS.contains(ext.toLower());
}

bool is_audio_clip(const QString& path) {
    if (!has_audio_extension(file_name_of(path)))
        return false;
    std::error_code ec;
    // status() follows links, so a link to a regular file counts.
    return std::filesystem::is_regular_file(std::filesystem::status(to_fs_path(path), ec));
}

bool is_marker_name(const QString& name) {
    return name == EXCLUDE_DIR_NAME || name == DEFER_DIR_NAME;
}
