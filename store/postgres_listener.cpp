#include <poll.h>

#include "store/postgres_calls.h"
#include "store/postgres_storage.h"

namespace kl::store {

using namespace postgres;

// A connection of its own that listens for other front-ends' commits. Each notification, each
// reconnection (notifications may have been lost meanwhile) and, as a safety net, a quiet
// interval wakes the writer, which then reads the log from where it stopped.
void PostgresStorage::listenLoop() {
    constexpr int kPollMs = 200;
    constexpr int kSafetyNetMs = 5000;
    Connection listening;
    int quietMs = 0;
    int retryMs = 0;
    const auto wake = [this] {
        std::lock_guard lock(wakeMutex_);
        if (wake_) {
            wake_();
        }
    };
    while (!stopping_) {
        if (!listening || PQstatus(listening.get()) != CONNECTION_OK) {
            if (retryMs > 0) {
                ::poll(nullptr, 0, kPollMs);
                retryMs -= kPollMs;
                continue;
            }
            listening.reset(PQconnectdb(conninfo_.c_str()));
            Result listened(listening && PQstatus(listening.get()) == CONNECTION_OK
                                ? PQexec(listening.get(), "LISTEN kl_changes")
                                : nullptr);
            if (!listened || !succeeded(listened.get())) {
                listening.reset();
                retryMs = 1000;
                continue;
            }
            wake();
            quietMs = 0;
        }
        pollfd socket{PQsocket(listening.get()), POLLIN, 0};
        const int ready = ::poll(&socket, 1, kPollMs);
        if (ready > 0 && PQconsumeInput(listening.get()) != 1) {
            listening.reset();
            continue;
        }
        bool notified = false;
        while (PGnotify* notice = PQnotifies(listening.get())) {
            notified = true;
            PQfreemem(notice);
        }
        quietMs = notified ? 0 : quietMs + kPollMs;
        if (notified || quietMs >= kSafetyNetMs) {
            quietMs = 0;
            wake();
        }
    }
}

}  // namespace kl::store
