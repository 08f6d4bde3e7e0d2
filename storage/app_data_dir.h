#pragma once

#include <QString>

// The per-user data folder (".quillane" in the home directory). Its folder "projects" is created
// with every missing parent; a failure is thrown. Returns the data folder's native path text.
QString app_data_dir();
