/*
 * Repeats a no-replace move on the calling thread until one succeeds or the tries run out.
 */
#include "engine/mover.h"

#include <chrono>
#include <exception>
#include <thread>

// With the defaults, ten failures add at least 0.5 s of pauses (10 × 0.05).
MoveResult try_move_with_retry(const QString& src, const QString& dest, int tries, double wait_sec) {
    std::optional<QString> last_err;
    for (int attempt = 0; attempt < tries; ++attempt) {
        try {
            MoveResult r = move_file_no_replace(src, dest);
            if (r.ok)
                return {true, std::nullopt};
            // An empty string, unlike no value, still shows that an attempt was made.
            last_err = r.err.value_or(QString());
        } catch (const std::exception& e) {
            last_err = QString::fromUtf8(e.what());
        } catch (...) {
            last_err = QStringLiteral("unknown error");
        }
        // The pause follows every failure, the last one included.
        if (wait_sec > 0)
            std::this_thread::sleep_for(std::chrono::duration<double>(wait_sec));
    }
    return {false, last_err};
}
