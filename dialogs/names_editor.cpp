#include "dialogs/names_editor.h"

#include "storage/whitespace.h"

#include <QDialogButtonBox>
#include <QSet>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

bool is_line_end(char16_t c) {
    switch (c) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x85:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

// Cuts a text into lines at every line end; CR LF counts as one, and a line end at the very end
// starts no further line.
QStringList split_lines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const char16_t c = text.at(i).unicode();
        if (!is_line_end(c)) {
            ++i;
            continue;
        }
        lines.append(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
            ++i;
        ++i;
        start = i;
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

} // namespace

NamesEditor::NamesEditor(const QStringList& names, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("キャラクター名を編集"));
    setMinimumSize(480, 360);
    text = new QTextEdit(this);
    text->setPlaceholderText(
        QStringLiteral("1行に1つ、またはカンマ区切りで入力\n例)\nBelric\nYosha\nTam Verrow"));
    // The names go in as plain text: a list whose first name looks like markup would otherwise
    // be rendered as rich text, its line breaks lost, and saved back as one merged name.
    text->setPlainText(names.join(u'\n'));
    auto* layout = new QVBoxLayout(this);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(text);
    layout->addWidget(box);
}

QStringList NamesEditor::get_names() const {
    QStringList pieces;
    for (const QString& line : split_lines(text->toPlainText())) {
        if (line.contains(u',')) {
            for (const QString& piece : line.split(u','))
                pieces.append(trim_ws(piece));
        } else {
            pieces.append(trim_ws(line));
        }
    }
    QStringList kept;
    QSet<QString> seen;
    for (const QString& piece : pieces) {
        if (piece.isEmpty() || seen.contains(piece))
            continue;
        seen.insert(piece);
        kept.append(piece);
    }
    return kept;
}
