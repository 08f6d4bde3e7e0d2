#include "window/quillane.h"

#include "storage/app_data_dir.h"
#include "storage/constants.h"
#include "storage/errors.h"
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
    connect(btn_project, &QPushButton::clicked, this,
            [this] { when_idle("change_project", [this] { change_project(); }); });
    connect(btn_out, &QPushButton::clicked, this,
            [this] { when_idle("choose_output", [this] { choose_output(); }); });
    connect(btn_names, &QPushButton::clicked, this,
            [this] { when_idle("edit_names", [this] { edit_names(); }); });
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
    connect(btn_add_in, &QPushButton::clicked, this,
            [this] { when_idle("add_input", [this] { add_input(); }); });
    connect(btn_rm_in, &QPushButton::clicked, this,
            [this] { when_idle("remove_inputs", [this] { remove_inputs(); }); });
    connect(btn_done, &QPushButton::clicked, this,
            [this] { when_idle("toggle_done", [this] { toggle_done(); }); });
    connect(chk_recursive, &QCheckBox::stateChanged, this,
            [this](int state) { when_idle("set_recursive", [this, state] { set_recursive(state); }); });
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
    connect(name_edit, &QLineEdit::textChanged, this, [this](const QString& text) {
        contain("on_name_changed", [this, &text] { on_name_changed(text); });
    });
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
        connect(action, &QAction::triggered, this,
                [this, handler, what] { contain(what, [this, handler] { (this->*handler)(); }); });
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
    if (!busy) {
        contain(action, handler);
        return;
    }
    QTimer::singleShot(10, this,
                       [this, action, handler = std::move(handler)] { when_idle(action, handler); });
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
