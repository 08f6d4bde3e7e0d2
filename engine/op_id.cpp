/*
 * Turns a fresh random UUID into text without braces or hyphens.
 */
#include "engine/op_id.h"

#include <QUuid>

QString new_op_id() { return QUuid::createUuid().toString(QUuid::Id128); }
