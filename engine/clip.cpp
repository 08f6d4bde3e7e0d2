#include "engine/clip.h"

#include "platform/native_path.h"
#include "storage/constants.h"

StemExt split_stem_ext(const QString& file_name) {
    const qsizetype dot = file_name.lastIndexOf(u'.');
    if (dot <= 0 || dot == file_name.size() - 1)
        return {file_name, QString()};
    return {file_name.left(dot), file_name.mid(dot)};
}

bool has_audio_extension(const QString& file_name) {
    // The same split as split_stem_ext, without copying the stem: this runs for every entry
    // of every scanned folder.
    const qsizetype dot = file_name.lastIndexOf(u'.');
    if (dot <= 0 || dot == file_name.size() - 1)
        return false;
    const QStringView ext = QStringView(file_name).mid(dot);
    // The longest audio extension is ".flac"; skip the lower-casing for anything longer.
    if (ext.size() > 5)
        return false;
    char16_t lower[5];
    for (qsizetype i = 0; i < ext.size(); ++i) {
        const char16_t c = ext[i].unicode();
        // A letter outside ASCII may still lower-case to something else: leave it to toLower.
        if (c >= 0x80)
            return AUDIO_EXTS.contains(ext.toString().toLower());
        lower[i] = c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
    }
    // A view of the buffer, not a copy: the set only reads it during the look-up.
    return AUDIO_EXTS.contains(QString::fromRawData(reinterpret_cast<const QChar*>(lower), ext.size()));
}

bool is_marker_name(const QString& name) {
    return platform::same_entry_name(name, EXCLUDE_DIR_NAME) ||
           platform::same_entry_name(name, DEFER_DIR_NAME);
}
