/*
 * Reads a list widget row by row; an empty list gives an empty result.
 */
#include "support/widget_texts.h"

#include <QListWidget>

QStringList row_texts(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out.append(list->item(i)->text());
    return out;
}
