#include "engine/scan.h"

QStringList scan_input_folder(const QString&, bool) { return {}; }
QStringList find_deferred_folders(const QString&, bool) { return {}; }
QStringList deferred_files(const QString&) { return {}; }
