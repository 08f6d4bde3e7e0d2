#include "engine/move_file.h"

#include "platform/native_fs.h"
#include "storage/fs_util.h"

#include <system_error>

MoveResult move_file_no_replace(const QString& src, const QString& dst) {
    check_path_text(src);
    check_path_text(dst);
    // Only files are ever moved: a folder named by a history row that another program wrote
    // must not be carried off by an undo.
    std::error_code ec;
    if (platform::kind_of(src, ec) == platform::Kind::Folder)
        return MoveResult{false, platform::error_message(platform::is_a_folder())};
    if (const std::error_code err = platform::move_no_replace(src, dst))
        return MoveResult{false, platform::error_message(err)};
    return MoveResult{true, std::nullopt};
}
