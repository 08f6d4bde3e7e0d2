#include "storage/app_data_dir.h"

#include "storage/constants.h"
#include "storage/errors.h"
#include "storage/fs_util.h"

#include "platform/native_fs.h"

QString app_data_dir() {
    // On Windows this is the user's profile folder, elsewhere $HOME.
    const QString home = platform::home_folder();
    if (home.isEmpty())
        throw FsError(QStringLiteral("no home directory"));
    const QString base = join_path(native_path(home), APP_DIR_NAME);
    make_dirs(join_path(base, PROJECTS_DIR));
    return base;
}
