#pragma once

#include <QDialog>
#include <QStringList>

class QTextEdit;

// The modal editor of the character names: free text, one name per line or several on a line
// separated by commas; get_names turns it back into a clean list.
class NamesEditor : public QDialog {
    Q_OBJECT

public:
    explicit NamesEditor(const QStringList& names, QWidget* parent = nullptr);

    QStringList get_names() const;

    QTextEdit* text = nullptr;
};
