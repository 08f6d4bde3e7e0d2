#include "window/quillane.h"

#include "storage/errors.h"
#include "storage/fs_util.h"

bool Quillane::exists_or_report(const char* action, const QString& path) {
    try {
        return path_exists(path);
    } catch (const std::exception& e) {
        report_error(action, error_text(e));
        return false;
    }
}
