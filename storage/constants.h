/*
 * Holds the fixed names and the audio suffix set that other code builds paths and lookups from.
 * AUDIO_EXTS compares exactly, so a suffix must be in lower case with its dot: ".wav" is found,
 * while ".WAV" and "wav" are not.
 */
#pragma once

#include <QSet>
#include <QString>

// The program-wide constants. Nothing else at program level changes or is shared.
inline const QSet<QString> AUDIO_EXTS = {
    QStringLiteral(".m4a"), QStringLiteral(".aac"),  QStringLiteral(".wav"),
    QStringLiteral(".mp3"), QStringLiteral(".flac"), QStringLiteral(".ogg"),
};
inline const QString ORG_NAME = QStringLiteral("Quillane");
inline const QString APP_NAME = QStringLiteral("QuillaneGUI");
inline const QString APP_DIR_NAME = QStringLiteral(".quillane");
inline const QString PROJECTS_DIR = QStringLiteral("projects");
inline const QString DB_NAME = QStringLiteral("quillane.sqlite3");
inline const QString EXCLUDE_DIR_NAME = QStringLiteral("_excluded_by_quillane");
inline const QString DEFER_DIR_NAME = QStringLiteral("_deferred_by_quillane");
