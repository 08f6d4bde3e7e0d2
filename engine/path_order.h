#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Path order: texts lower-cased, split at the separator and compared component by component by
// code point, a shorter prefix first.
bool path_order_less(const QString& a, const QString& b);

// Sorts into path order; paths that compare equal keep their order.
void sort_path_order(QStringList& paths);
