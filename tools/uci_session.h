#pragma once
// The UCI protocol of knightline-engine: one line of input at a time, answers written to the
// output stream. "go" starts the search on a thread of its own, so "stop", "isready" and
// "quit" are answered while it runs; every line it prints is written whole under a lock.
// Input that cannot be used is answered with an "info string" line and changes nothing.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "rules/engine/levels.h"
#include "rules/engine/position.h"

namespace kl::engine {

class UciSession {
  public:
    explicit UciSession(std::ostream& out);
    ~UciSession();
    UciSession(const UciSession&) = delete;
    UciSession& operator=(const UciSession&) = delete;

    // Handles one line; false after "quit".
    bool handle(std::string_view line);
    // Stops a running search and waits for its "bestmove".
    void finish();

  private:
    void say(const std::string& line);
    void position(const std::vector<std::string>& words);
    void go(const std::vector<std::string>& words);
    void setOption(const std::vector<std::string>& words);
    bool searching() const;

    std::ostream& out_;
    std::mutex outMutex_;
    LevelPlayer player_;
    Position position_ = Position::start();

    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
    std::mutex stopMutex_;
    std::condition_variable stopped_;
};

}  // namespace kl::engine
