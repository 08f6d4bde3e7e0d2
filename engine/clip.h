#pragma once

#include <QString>

// A file name split at its last dot: the extension runs from that dot to the end when the dot
// is neither the first nor the last character of the name; otherwise it is empty.
struct StemExt {
    QString stem;
    QString ext;
};
StemExt split_stem_ext(const QString& file_name);

// Whether the name's last extension, lower-cased, is one of the audio extensions.
bool has_audio_extension(const QString& file_name);

// Whether a folder name is one of the two marker folders, as the system compares names: letter
// case included on POSIX; on Windows, where "_Deferred_By_Quillane" is the folder a deferral moves
// into, letter case aside.
bool is_marker_name(const QString& name);
