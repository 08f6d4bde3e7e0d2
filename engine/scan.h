#pragma once

#include <QString>
#include <QStringList>

// A file or folder whose name does not survive the round trip to text and back (bytes that
// are not UTF-8) names nothing the program can act on: the scans pass it over, and the first
// to meet it reports it once on standard error.

// The clips of one input folder in path order. Nothing at the path, or a folder named like a
// marker folder, gives nothing. Recursive: every clip below the folder, marker folders not
// entered, unreadable folders and a path naming a file passed over. Flat: the direct clips;
// a path naming a file or a folder that cannot be listed throws FsError.
QStringList scan_input_folder(const QString& dir, bool recursive);

// The deferred folders of an input folder that exist and are folders. Recursive: every folder
// below it whose name equals the deferred marker ignoring case, an outer one before those inside
// it; flat: the deferred marker directly inside it.
QStringList find_deferred_folders(const QString& input_dir, bool recursive);

// The regular files directly inside a deferred folder, whatever their names, in path order.
// A folder that cannot be listed throws FsError.
QStringList deferred_files(const QString& deferred_dir);
