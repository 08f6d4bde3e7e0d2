#include "dialogs/names_editor.h"

#include <QTextEdit>

NamesEditor::NamesEditor(const QStringList& names, QWidget* parent) : QDialog(parent) {
    text = new QTextEdit(this);
    text->setText(names.join(u'\n'));
}

QStringList NamesEditor::get_names() const { return {}; }
