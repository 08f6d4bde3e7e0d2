#include "engine/clip.h"

StemExt split_stem_ext(const QString& file_name) { return {file_name, QString()}; }
bool has_audio_extension(const QString&) { return false; }
bool is_audio_clip(const QString&) { return false; }
bool is_marker_name(const QString&) { return false; }
