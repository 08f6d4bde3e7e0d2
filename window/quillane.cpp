#include "window/quillane.h"

#include "dialogs/contain.h"
#include "storage/app_data_dir.h"
#include "storage/constants.h"
#include "storage/fs_util.h"

#include <QAbstractItemView>
#include <QAction>
#include <QAudioOutput>
#include <QCheckBox>
#include <QCompleter>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMediaPlayer>
#include <QPushButton>
#include <QSettings>
#include <QStringListModel>
#include <QTimer>
#include <QVBoxLayout>
#include <stdexcept>

template <class Sender, class Signal, class... Args>
void Quillane::connect_handler(Sender* sender, Signal signal, void (Quillane::*handler)(Args...),
                               const char* name, WhileBusy while_busy) {
    connect(sender, signal, this, [this, handler, name, while_busy](Args... args) {
        if (while_busy == WhileBusy::Run)
            contain(name, [&] { (this->*handler)(args...); });
        else
            when_idle(name, [this, handler, args...] { (this->*handler)(args...); });
    });
}

Quillane::Quillane() : QMainWindow(nullptr) {
    // Window and project.
    setWindowTitle(QStringLiteral("音声ファイル分類補助ツール"));
    setMinimumSize(960, 580);
    base_dir = app_data_dir();
    projects_dir = join_path(base_dir, PROJECTS_DIR);
    qsettings = std::make_unique<QSettings>(ORG_NAME, APP_NAME);
    project_key = ensure_project(true);
    project_dir = join_path(projects_dir, project_key);
    store = std::make_unique<Store>(join_path(project_dir, DB_NAME));
    store->set_setting(QStringLiteral("project_key"), project_key);
    recursive =
        store->get_setting(QStringLiteral("recursive"), QStringLiteral("false")) == QStringLiteral("true");
    output_dir = saved_output_dir();
    names = store->get_names();
    files.clear();
    index = -1;
    name_locked = false;
    prev_name_text.clear();
    is_deleting = false;

    // Widgets.
    auto* central = new QWidget();
    setCentralWidget(central);
    auto* root = new QVBoxLayout(central);
    auto* top = new QHBoxLayout();
    root->addLayout(top);
    btn_project =
        new QPushButton(QStringLiteral("プロジェクトを選択…（現在: ") + project_key + QStringLiteral("）"));
    top->addWidget(btn_project);
    btn_out = new QPushButton(QStringLiteral("出力フォルダ…"));
    top->addWidget(btn_out);
    btn_names = new QPushButton(QStringLiteral("キャラ名を編集…"));
    top->addWidget(btn_names);
    connect_handler(btn_project, &QPushButton::clicked, &Quillane::change_project, "change_project");
    connect_handler(btn_out, &QPushButton::clicked, &Quillane::choose_output, "choose_output");
    connect_handler(btn_names, &QPushButton::clicked, &Quillane::edit_names, "edit_names");
    root->addWidget(_sep());
    auto* row = new QHBoxLayout();
    root->addLayout(row);
    auto* col_left = new QVBoxLayout();
    row->addLayout(col_left, 3);
    auto* col_right = new QVBoxLayout();
    row->addLayout(col_right, 1);
    list_inputs = new QListWidget();
    list_inputs->setSelectionMode(QAbstractItemView::ExtendedSelection);
    col_left->addWidget(new QLabel(QStringLiteral("入力フォルダ（チェック=有効 / グレー=完了は対象外）")));
    col_left->addWidget(list_inputs);
    btn_add_in = new QPushButton(QStringLiteral("追加…"));
    btn_rm_in = new QPushButton(QStringLiteral("選択削除"));
    btn_done = new QPushButton(QStringLiteral("選択に完了タグを付ける/外す"));
    chk_recursive = new QCheckBox(QStringLiteral("再帰的に探索"));
    chk_recursive->setChecked(recursive);
    col_right->addWidget(btn_add_in);
    col_right->addWidget(btn_rm_in);
    col_right->addWidget(btn_done);
    col_right->addWidget(chk_recursive);
    col_right->addStretch(1);
    connect_handler(btn_add_in, &QPushButton::clicked, &Quillane::add_input, "add_input");
    connect_handler(btn_rm_in, &QPushButton::clicked, &Quillane::remove_inputs, "remove_inputs");
    connect_handler(btn_done, &QPushButton::clicked, &Quillane::toggle_done, "toggle_done");
    connect_handler(chk_recursive, &QCheckBox::stateChanged, &Quillane::set_recursive, "set_recursive");
    root->addWidget(_sep());
    lbl_status = new QLabel(QStringLiteral("入力/出力フォルダを選択してください。"));
    lbl_file = new QLabel(QStringLiteral("-"));
    lbl_status->setStyleSheet(QStringLiteral("font-weight:600"));
    lbl_file->setStyleSheet(QStringLiteral("color:#555"));
    root->addWidget(lbl_status);
    root->addWidget(lbl_file);
    name_edit = new QLineEdit();
    name_edit->setPlaceholderText(
        QStringLiteral("キャラクター名（Space:再生 / Ctrl+Space:空白 / Enter:振り分け / Del:除外 / "
                       "Shift+Space:後回し / Ctrl+Z:取り消し / Ctrl+Shift+Z or Ctrl+Y:やり直し）"));
    root->addWidget(name_edit);
    name_edit->setReadOnly(false);

    // Name completion, filters and player.
    model = std::make_unique<QStringListModel>(names);
    completer = new QCompleter(model.get(), this);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setFilterMode(Qt::MatchContains);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    name_edit->setCompleter(completer);
    // At once: the lock must follow the text as it is now, also during an operation.
    connect_handler(name_edit, &QLineEdit::textChanged, &Quillane::on_name_changed, "on_name_changed",
                    WhileBusy::Run);
    name_edit->installEventFilter(this);
    try {
        if (QAbstractItemView* popup = completer->popup())
            popup->installEventFilter(this);
    } catch (...) {
        // The name field keeps its own filter; the popup then goes unwatched.
    }
    player = nullptr;
    try {
        audio = new QAudioOutput(this);
        auto* created = new QMediaPlayer(this);
        created->setAudioOutput(audio);
        if (!created->isAvailable()) {
            delete created;
            throw std::runtime_error("the multimedia back end is not available");
        }
        player = created;
    } catch (const std::exception& e) {
        store->log(QStringLiteral("player_init_failed"), {{QStringLiteral("error"), error_text(e)}});
        player = nullptr;
    }

    // Actions and first display.
    auto make_action = [this](const QList<QKeySequence>& keys, void (Quillane::*handler)(),
                              const char* what) {
        auto* action = new QAction(this);
        if (keys.size() == 1)
            action->setShortcut(keys.front());
        else
            action->setShortcuts(keys);
        action->setShortcutContext(Qt::ApplicationShortcut);
        // At once: the sorting operations, undo and redo refuse a request while one of them
        // runs, and play does nothing then.
        connect_handler(action, &QAction::triggered, handler, what, WhileBusy::Run);
        addAction(action);
        return action;
    };
    act_play = make_action({QKeySequence(Qt::Key_Space)}, &Quillane::toggle_play, "toggle_play");
    act_enter1 = make_action({QKeySequence(Qt::Key_Return)}, &Quillane::confirm_and_move, "confirm_and_move");
    act_enter2 = make_action({QKeySequence(Qt::Key_Enter)}, &Quillane::confirm_and_move, "confirm_and_move");
    act_del = make_action({QKeySequence(Qt::Key_Delete)}, &Quillane::exclude_current, "exclude_current");
    act_undo = make_action({QKeySequence(QKeySequence::Undo)}, &Quillane::undo_last_persistent,
                           "undo_last_persistent");
    // Where the platform's preferred Redo binding is Ctrl+Y itself (Windows, among others), the
    // sequence is carried once: the toolkit treats an action holding the same sequence twice as
    // an ambiguous shortcut and then runs nothing.
    QList<QKeySequence> redo_keys = {QKeySequence(QKeySequence::Redo)};
    if (const QKeySequence ctrl_y(QStringLiteral("Ctrl+Y")); !redo_keys.contains(ctrl_y))
        redo_keys.append(ctrl_y);
    act_redo = make_action(redo_keys, &Quillane::redo_last_persistent, "redo_last_persistent");
    refresh_inputs_view();
    if (output_dir)
        load_files();
    ensure_focus();
}

Quillane::~Quillane() = default;

void Quillane::when_idle(const char* action, std::function<void()> handler) {
    if (busy || !waiting.empty()) {
        waiting.emplace_back(action, std::move(handler));
        return;
    }
    contain(action, handler);
}

void Quillane::operation_ended() {
    busy = false;
    // From the event loop rather than here: the operation's caller (the key filter, an action)
    // is still on the stack, and a waiting handler may open a modal dialog.
    if (!waiting.empty())
        QMetaObject::invokeMethod(
            this, [this] { run_waiting(); }, Qt::QueuedConnection);
}

void Quillane::run_waiting() {
    while (!busy && !waiting.empty()) {
        auto [action, handler] = std::move(waiting.front());
        waiting.pop_front();
        contain(action, handler);
    }
}

QFrame* Quillane::_sep() {
    auto* line = new QFrame();
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

void Quillane::update_status() {
    const qsizetype total = files.size();
    const int position = index >= 0 ? index + 1 : 0;
    int active = 0;
    for (const InputFolder& folder : store->list_inputs()) {
        if (folder.enabled && !folder.done)
            ++active;
    }
    QString text = QString::number(position) + u'/' + QString::number(total) +
                   QStringLiteral(" 件 | プロジェクト:") + project_key + QStringLiteral(" | 有効入力:") +
                   QString::number(active);
    text += recursive ? QStringLiteral(" | 再帰:ON") : QStringLiteral(" | 再帰:OFF");
    if (output_dir)
        text += QStringLiteral(" | 出力:") + native_path(*output_dir);
    lbl_status->setText(text);
}

void Quillane::ensure_focus() {
    // The window is the timer's context so that a callback never outlives it.
    QTimer::singleShot(0, this, [this] {
        name_edit->setFocus();
        name_edit->setCursorPosition(name_edit->text().size());
    });
}
