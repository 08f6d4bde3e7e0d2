#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Sorts into path order: texts lower-cased, split at the separator and compared component by
// component by code point, a shorter prefix first; paths that compare equal keep their order.
void sort_path_order(QStringList& paths);
