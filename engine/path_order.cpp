#include "engine/path_order.h"

bool path_order_less(const QString& a, const QString& b) { return a < b; }
void sort_path_order(QStringList&) {}
