#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class Quillane;

// What the command line asked for.
struct Options {
    bool smoke = false; // the smallest size of every case, one repetition, goals not judged
    int reps = 0;       // repetitions per case; 0 keeps each case's own number
    QString only;       // run only the cases whose name contains this text
};

// One line of the table. Times in milliseconds, memory in MiB.
struct Row {
    std::string name;
    std::string size;
    double ours = 0;
    double base = 0;
    bool memory = false; // ours and base are peak resident MiB; the goal is on the difference
    std::string goal;
    bool met = false;
};

// Answers the modal widgets the program opens while a case runs, from a timer: the project
// chooser gets the key queued for it, a message box is recorded and closed, any other dialog
// is rejected. A case that met a message box did not run the path it meant to measure.
class ModalGuard : public QObject {
public:
    ModalGuard();
    QString project_key;
    QStringList boxes;

private:
    void poll();
    QTimer timer_;
};

// The state shared by the cases: options, the temporary folder, the rows so far.
struct Bench {
    Options opt;
    QString root; // temporary folder, removed at the end
    QString data; // <root>/data: clips, output folders, scratch databases
    QString home; // HOME of this process and of every child
    std::vector<Row> rows;
    QStringList failures;
    ModalGuard* guard = nullptr;

    int reps(int normal) const { return opt.smoke ? 1 : (opt.reps > 0 ? opt.reps : normal); }
    bool wants(const char* case_name) const;
    std::vector<int> sizes(std::vector<int> all) const;

    // One flat folder of flat_count() clips, made on first use and shared by the cases.
    QString flat_folder();
    int flat_count() const { return 100000; }

private:
    QString flat_;
};

// Monotonic milliseconds.
inline double now_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v);

// Runs `ours` and `base` `reps` times each, alternating which goes first, after one untimed
// round of each unless `warm` is false; returns the two medians in milliseconds.
std::pair<double, double> measure(int reps, const std::function<void()>& ours,
                                  const std::function<void()>& base, bool warm = true);

// Processes events for about `ms` milliseconds.
void pump(int ms);

// Shows the window and processes events until the platform reports it exposed.
bool show_and_wait(Quillane& w);

// Opens the main window on a project: the guard answers the chooser with the key.
std::unique_ptr<Quillane> open_window(Bench& b, const QString& project_key);

// Creates empty files with these names in `dir` (made with its parents).
void make_files(const QString& dir, const QStringList& names);

// Clip names take_000000.wav ... for `count` clips starting at `first`.
QStringList clip_names(int first, int count);

// Path text helpers for the cases.
QString sub(const QString& dir, const QString& name);
std::string local(const QString& path);

// The baseline listing: the standard library's directory walk, regular files kept, path texts
// sorted. Returns the number of files so that nothing is optimised away.
size_t list_sorted(const std::string& dir, bool recursive);

// Peak resident memory of this process in KiB (Linux: VmHWM).
long peak_rss_kib();

// The cases. Each appends its rows to the bench.
void bench_scan(Bench& b);
void bench_history(Bench& b);
void bench_move(Bench& b);
void bench_startup(Bench& b);

// Child modes of the executable (start-up and memory are measured in fresh processes).
int run_child(const QString& mode, const QString& arg);
