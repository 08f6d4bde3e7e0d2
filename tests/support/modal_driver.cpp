/*
 * Polls every 10 ms for a visible modal widget and answers each one once, so a test can queue its
 * answers before the call that blocks in a dialog. The timer keeps firing inside the dialog's own
 * event loop, which is what lets the driver reach it. Handlers are taken in queue order, whatever
 * kind of widget appears.
 */
#include "support/modal_driver.h"

#include "dialogs/project_dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

ModalDriver::ModalDriver() {
    timer_.setInterval(10);
    connect(&timer_, &QTimer::timeout, this, &ModalDriver::poll);
    timer_.start();
}

ModalDriver::~ModalDriver() = default;

void ModalDriver::then(Handler handler) { handlers_.append(std::move(handler)); }

void ModalDriver::choose_project(const QString& typed_name) {
    // A handler that meets another kind of widget is used up without closing it, and the widget is
    // not visited again.
    then([typed_name](QWidget* w) {
        auto* dialog = qobject_cast<ProjectDialog*>(w);
        if (!dialog)
            return;
        dialog->new_edit->setText(typed_name);
        dialog->accept();
    });
}

void ModalDriver::pick_project_row(const QString& row_text) {
    then([row_text](QWidget* w) {
        auto* dialog = qobject_cast<ProjectDialog*>(w);
        if (!dialog)
            return;
        // Without an exact match the row already current is accepted.
        const auto found = dialog->listw->findItems(row_text, Qt::MatchExactly);
        if (!found.isEmpty())
            dialog->listw->setCurrentItem(found.front());
        dialog->accept();
    });
}

void ModalDriver::accept_dialog() {
    then([](QWidget* w) {
        if (auto* dialog = qobject_cast<QDialog*>(w))
            dialog->accept();
    });
}

void ModalDriver::reject_dialog() {
    then([](QWidget* w) {
        if (auto* dialog = qobject_cast<QDialog*>(w))
            dialog->reject();
    });
}

void ModalDriver::answer(QMessageBox::StandardButton button) {
    then([button](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            if (QAbstractButton* b = box->button(button))
                b->click();
        }
    });
}

void ModalDriver::choose_folder(const QString& path) {
    then([path](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        if (!dialog)
            return;
        dialog->setDirectory(path);
        dialog->selectFile(path);
        // QFileDialog declares accept as protected, so the call goes through the base class; being
        // virtual, it still runs the file dialog's version.
        static_cast<QDialog*>(dialog)->accept();
    });
}

void ModalDriver::poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible())
        return;
    // The guarded pointers turn null when a widget is destroyed, so a new one at the same address
    // is not taken for an old one.
    for (const auto& seen : handled_) {
        if (seen == modal)
            return;
    }
    // Marked before it is handled, because a handler may run an event loop in which the timer
    // fires again.
    handled_.append(modal);
    handle(modal);
}

void ModalDriver::handle(QWidget* modal) {
    if (auto* box = qobject_cast<QMessageBox*>(modal))
        boxes.append(SeenBox{box->icon(), box->windowTitle(), box->text()});
    if (!handlers_.isEmpty()) {
        Handler handler = handlers_.takeFirst();
        handler(modal);
        return;
    }
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        QAbstractButton* b = box->defaultButton();
        if (!b)
            b = box->button(QMessageBox::Ok);
        if (!b)
            b = box->button(QMessageBox::No);
        if (b)
            b->click();
        else
            box->reject();
        return;
    }
    if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
}
