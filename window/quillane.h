#pragma once

#include "engine/history.h"
#include "engine/move_file.h"
#include "storage/store.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QAction;
class QAudioOutput;
class QCheckBox;
class QCompleter;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMediaPlayer;
class QPushButton;
class QSettings;
class QStringListModel;

// The main window and the program's single controller. Its definitions are spread over the
// files of window/ by concern; the rules behind them live in engine/.
class Quillane : public QMainWindow {
    Q_OBJECT

public:
    Quillane();
    ~Quillane() override;

    bool eventFilter(QObject* obj, QEvent* event) override;

    // Construction (quillane.cpp).
    QFrame* _sep();

    // Status line and focus return (quillane.cpp).
    void update_status();
    void ensure_focus();

    // Name field (name_field.cpp).
    void update_completer();
    void reset_name_field();

    // Input-folder panel (inputs_panel.cpp).
    void refresh_inputs_view();
    void _on_input_item_changed(QListWidgetItem* item);

    // Playback (playback.cpp).
    void _unload_player_current();
    void show_current_file();

    // Work queue (queue.cpp).
    void load_files();
    void add_from_dir(const QString& d, QStringList& found);
    bool restore_deferred_if_any();

    // Mover, and the file steps that sorting, undo, the queue and the projects share (moves.cpp).
    MoveResult _try_move_with_retry(const QString& src, const QString& dest, int tries = 10,
                                    double wait_sec = 0.05);
    QString _finalize_dest(const QString& dest);
    // Writes the history event of a file that has just moved from `from` to `to`. Should the
    // history refuse it (the database held by another program, say), the file first goes back,
    // so the disk never holds a move that the history does not know of; the error then ends the
    // request.
    void record_or_move_back(const QString& from, const QString& to, const std::function<void()>& write);
    // Whether anything stands at the path. A path that the system refuses to examine (a name
    // too long, a NUL, a link loop, no search permission, a dead mount) counts as nothing there;
    // the reason goes to standard error as the failure of `action`.
    static bool exists_or_report(const char* action, const QString& path);

    // Sorting (sorting.cpp).
    QString _safe_folder_name(const QString& name);
    void _log_op(const QString& action, const QString& op_id, const QString& src, const QString& dst,
                 const QString& typ);
    QString _new_op_id();
    void defer_current();

    // Undo and redo (undo.cpp).
    bool _goto_file(const QString& target);
    OperationMap _build_op_state();

    // Projects (projects.cpp).
    QString ensure_project(bool force_prompt = false);
    // The project's saved output folder, when something is there.
    std::optional<QString> saved_output_dir();

    // The handlers of the buttons, the box, the name field and the shortcut actions; the
    // constructor connects each through connect_handler.
public slots:
    void edit_names();
    void change_project();
    void add_input();
    void remove_inputs();
    void toggle_done();
    void set_recursive(int state);
    void choose_output();
    void toggle_play();
    void confirm_and_move();
    void exclude_current();
    void undo_last_persistent();
    void redo_last_persistent();
    void on_name_changed(const QString& text);

public:
    // Fields, in the order of construction.
    QString base_dir;
    QString projects_dir;
    std::unique_ptr<QSettings> qsettings;
    QString project_key;
    QString project_dir;
    std::unique_ptr<Store> store;
    bool recursive = false;
    std::optional<QString> output_dir;
    QStringList names;
    QStringList files;
    int index = -1;
    bool name_locked = false;
    QString prev_name_text;
    bool is_deleting = false;
    QPushButton* btn_project = nullptr;
    QPushButton* btn_out = nullptr;
    QPushButton* btn_names = nullptr;
    QListWidget* list_inputs = nullptr;
    QPushButton* btn_add_in = nullptr;
    QPushButton* btn_rm_in = nullptr;
    QPushButton* btn_done = nullptr;
    QCheckBox* chk_recursive = nullptr;
    QLabel* lbl_status = nullptr;
    QLabel* lbl_file = nullptr;
    QLineEdit* name_edit = nullptr;
    std::unique_ptr<QStringListModel> model;
    QCompleter* completer = nullptr;
    QMediaPlayer* player = nullptr;
    QAudioOutput* audio = nullptr;
    QAction* act_play = nullptr;
    QAction* act_enter1 = nullptr;
    QAction* act_enter2 = nullptr;
    QAction* act_del = nullptr;
    QAction* act_undo = nullptr;
    QAction* act_redo = nullptr;

private:
    // True while a sorting operation, an undo or a redo runs. The player release processes
    // pending events, so a second request can arrive in the middle of one; it is ignored.
    bool busy = false;
    // Handlers that arrived while an operation ran, in the order they came, with the name each
    // reports its errors under. They run once the operation has ended.
    std::deque<std::pair<const char*, std::function<void()>>> waiting;
    friend class BusyScope;

    void hide_completer_popup();

    // How a handler meets a request that arrives while a sorting operation, undo or redo is
    // under way (its player release processes pending events).
    enum class WhileBusy {
        Wait, // it runs once the operation has ended (see when_idle)
        Run,  // it runs at once: the operation refuses it itself, or it must see the moment
    };

    // Connects a signal of `sender` to one of the window's handlers, which then runs at the edge
    // of a user action: its errors end it there and are reported under `name`. The handler gets
    // as many of the signal's arguments as it takes (the flag of `clicked` and `triggered` is
    // not passed on).
    template <class Sender, class Signal, class... Args>
    void connect_handler(Sender* sender, Signal signal, void (Quillane::*handler)(Args...), const char* name,
                         WhileBusy while_busy = WhileBusy::Wait);

    // Runs a panel, project or names handler at the edge of a user action. One that arrives
    // while an operation is under way waits until that has ended, so the operation never sees
    // its project, inputs or queue change under it; handlers still waiting go first.
    void when_idle(const char* action, std::function<void()> handler);
    // The end of an operation: the handlers that waited for it run next.
    void operation_ended();
    void run_waiting();
};

// Marks a sorting operation, undo or redo as running for the lifetime of the scope.
class BusyScope {
public:
    explicit BusyScope(Quillane& w) : w_(w), entered_(!w.busy) { w_.busy = true; }
    ~BusyScope() {
        if (entered_)
            w_.operation_ended();
    }
    bool entered() const { return entered_; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    Quillane& w_;
    bool entered_;
};
