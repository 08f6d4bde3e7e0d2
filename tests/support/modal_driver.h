#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>

// A message box that the driver saw and closed.
struct SeenBox {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
};

// Answers the modal widgets that the program opens (message boxes, the project chooser, the
// names editor, folder choosers) from a timer, in the order they appear. Queued handlers are
// used one per modal widget; without one, a message box is closed with its default button
// (OK, or No for a question) and any other dialog is rejected. Every message box is recorded.
class ModalDriver : public QObject {
public:
    using Handler = std::function<void(QWidget*)>;

    ModalDriver();
    ~ModalDriver() override;

    // Queues a handler for the next modal widget.
    void then(Handler handler);

    // Project chooser: type a name and press OK; pick an existing row and press OK; press OK
    // with nothing chosen; Cancel.
    void choose_project(const QString& typed_name);
    void pick_project_row(const QString& row_text);
    void accept_dialog();
    void reject_dialog();

    // Message box: press this button.
    void answer(QMessageBox::StandardButton button);

    // Folder chooser: choose this folder.
    void choose_folder(const QString& path);

    QList<SeenBox> boxes;
    int pending() const { return int(handlers_.size()); }

private:
    void poll();
    void handle(QWidget* modal);

    QTimer timer_;
    QList<Handler> handlers_;
    QList<QPointer<QWidget>> handled_;
};
