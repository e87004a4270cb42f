/*
 * Simulates players' devices against an HTTP store and measures how long the answers take.
 * runDevices creates the devices and runs one event loop on the calling thread. Each device
 * connects, sleeps until its tick, turns the tick into a list of requests for the plan's mode and
 * sends them one by one, each after the answer to the one before; then it sleeps again. Only
 * pending handlers own a running device, so it is gone once it starts no further operation. The
 * devices of one call share a Stats without a lock, which holds because a single thread runs them
 * all.
 */
#include "bench/store/load_devices.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace kl::load {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using Clock = std::chrono::steady_clock;

// Pads to five digits, so 7 gives "user00007"; larger numbers just grow longer, and the buffer has
// room for the widest int.
std::string accountName(int account) {
    char name[16];
    std::snprintf(name, sizeof name, "user%05d", account);
    return name;
}

std::string accountPath(const Plan& plan, int account) {
    return plan.basePath + "users/" + accountName(account) + ".json";
}

// Both players of a pair land in the same one of five folders: devices 12 and 13 give 12 / 2 % 5 +
// 1 = 2, so games2/player00012.json and games2/player00013.json.
std::string matchRecordPath(const Plan& plan, int device) {
    char name[48];
    std::snprintf(name, sizeof name, "games%d/player%05d.json", device / 2 % 5 + 1, device);
    return plan.basePath + name;
}

// Coins stays within 100 to 999, so the records of accounts 0 to 99999 are all equally long;
// account 950 gets 100 + 50 = 150.
std::string accountRecord(int account) {
    const std::string name = accountName(account);
    return R"({"Username":")" + name +
           R"(","enemyUsername":"default1","GameCode":"","isInGame":false,)"
           R"("Password":"$argon2id$v=19$m=65536,t=2,p=1$c29tZXNhbHQ$RdescudvJCsgt3ub+b+dWRWJTmaaJObG",)"
           R"("isLookingForGame":true,"Coins":)" +
           std::to_string(100 + account % 900) +
           R"(,"isOnline":true,"CurrentGameLink":"http://127.0.0.1:8787/games1/"})";
}

// Flipping the lowest bit pairs 0 with 1, 2 with 3 and so on, in both directions. The timer stays
// within 31 to 90: device 75 gets 90 - 15 = 75.
std::string matchRecord(int device) {
    return R"({"Username":"player)" + std::to_string(device) + R"(","enemyUsername":"player)" +
           std::to_string(device ^ 1) +
           R"(","isMyTurn":true,"CurrentPieceId":3,"FinalMoveRow":5,"FinalMoveColumn":4,)"
           R"("RoundTimer":)" +
           std::to_string(90 - device % 60) +
           R"(,"iLostNow":false,"playAgain":false,"currentMessage":"Good luck!"})";
}

namespace {

// The top-level member names of a compact JSON object, up to `limit`.
std::vector<std::string> topLevelNames(std::string_view text, std::size_t limit) {
    // A name is a string at depth 1 that follows the outer '{' or a ','; the flag drops after each
    // string, so values are passed over. {"a":{"b":1},"c":"d"} gives a and c: b sits at depth 2,
    // and d follows no comma. A body of null gives an empty list.
    std::vector<std::string> names;
    int depth = 0;
    bool expectName = false;
    for (std::size_t i = 0; i < text.size() && names.size() < limit; ++i) {
        const char c = text[i];
        if (c == '"') {
            const std::size_t start = i + 1;
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                // Steps over the escaped character, so that an escaped quote does not end the
                // string. Names come back with their escapes as written.
                if (text[i] == '\\') {
                    ++i;
                }
            }
            if (depth == 1 && expectName) {
                names.emplace_back(text.substr(start, i - start));
            }
            expectName = false;
        } else if (c == '{' || c == '[') {
            ++depth;
            expectName = depth == 1 && c == '{';
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == ',') {
            expectName = depth == 1;
        }
    }
    return names;
}

struct Step {
    http::verb verb;
    std::string target;
    Kind kind;
};

// A device has one operation pending at a time, which is why request_, parser_ and buffer_ can be
// reused from step to step. plan_ and stats_ are references and must outlive it.
class Device : public std::enable_shared_from_this<Device> {
  public:
    Device(asio::io_context& io, const Plan& plan, int index, Stats& stats, Clock::duration offset,
           std::shared_ptr<void> alive)
        : plan_(plan),
          index_(index),
          stats_(stats),
          alive_(std::move(alive)),
          stream_(io),
          timer_(io),
          nextTick_(plan.start + offset) {}

    // Kept out of the constructor because connect() calls shared_from_this(), which throws until a
    // shared_ptr owns the device.
    void start() { connect(); }

  private:
    // Zero makes the next round follow the last answer at once: nextTick_ then stays at the start
    // time, which has already passed.
    Clock::duration period() const {
        switch (plan_.mode) {
            case Mode::Match:
                return std::chrono::seconds(1);
            case Mode::Looking:
                return std::chrono::seconds(5);
            case Mode::Saturate:
            case Mode::Contended:
                return Clock::duration::zero();
            case Mode::Streaming:  // played by runStreamingDevices
                break;
        }
        return std::chrono::seconds(1);
    }

    void connect() {
        if (Clock::now() >= plan_.end) {
            return;
        }
        // On expiry the handler below gets an error, so a server that does not respond leads to
        // fail() and a new attempt.
        stream_.expires_after(std::chrono::seconds(10));
        stream_.async_connect(plan_.server, [self = shared_from_this()](beast::error_code ec) {
            if (ec) {
                return self->fail();
            }
            // Without this, Nagle's algorithm could hold back a small piece of a request and
            // inflate the measured latency.
            self->stream_.socket().set_option(asio::ip::tcp::no_delay(true), ec);
            self->waitForTick();
        });
    }

    // A broken connection counts as an error; the device reconnects a second later.
    void fail() {
        ++stats_.errors;
        beast::error_code ignored;
        stream_.socket().close(ignored);
        // Bytes left over from the broken connection must not be parsed as the start of the next
        // answer.
        buffer_.clear();
        steps_.clear();
        timer_.expires_after(std::chrono::seconds(1));
        timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (!ec) {
                self->connect();
            }
        });
    }

    void waitForTick() {
        timer_.expires_at(nextTick_);
        timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (!ec) {
                self->tick();
            }
        });
    }

    void tick() {
        if (Clock::now() >= plan_.end) {
            beast::error_code ignored;
            stream_.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
            return;
        }
        // Counted from the planned time and not from now, so a slow answer does not shift the
        // schedule: after a round of 2.5 s with a period of 1 s, the overdue ticks follow at once
        // until the device has caught up.
        nextTick_ += period();
        steps_.clear();
        next_ = 0;
        switch (plan_.mode) {
            case Mode::Match: {
                const std::string opponent = matchRecordPath(plan_, index_ ^ 1);
                steps_.push_back({http::verb::get, opponent, Kind::RecordGet});
                steps_.push_back({http::verb::get, opponent, Kind::RecordGet});
                steps_.push_back({http::verb::put, matchRecordPath(plan_, index_), Kind::Put});
                break;
            }
            case Mode::Looking:
                steps_.push_back({http::verb::get, plan_.basePath + "users/.json", Kind::TreeGet});
                break;
            case Mode::Saturate:
                // Only accounts 0 to 15 are read, so device 35 reads account 3; main writes at
                // least these sixteen before the run.
                steps_.push_back(
                    {http::verb::get, accountPath(plan_, index_ % 16), Kind::RecordGet});
                break;
            case Mode::Streaming:
                break;
            case Mode::Contended:
                // The writer is the device numbered 0, not the first one of each thread; a run
                // whose numbers start higher has readers only.
                if (index_ == 0) {
                    steps_.push_back({http::verb::put, accountPath(plan_, 0), Kind::Put});
                } else {
                    steps_.push_back(
                        {http::verb::get, plan_.basePath + "users/.json", Kind::TreeGet});
                }
                break;
        }
        sendNext();
    }

    void sendNext() {
        if (next_ == steps_.size()) {
            return waitForTick();
        }
        const Step& step = steps_[next_];
        // A member and not a local, because async_write only refers to the request and needs it
        // until the handler runs.
        request_ = {step.verb, step.target, 11};
        request_.set(http::field::host, "127.0.0.1");
        if (step.verb == http::verb::put) {
            request_.set(http::field::content_type, "application/json");
            request_.body() = matchRecord(index_);
        }
        request_.prepare_payload();
        sentAt_ = Clock::now();
        // One deadline for the write and the whole answer, since readAnswer() sets none of its
        // own.
        stream_.expires_after(std::chrono::seconds(30));
        http::async_write(stream_, request_,
                          [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) {
                                  return self->fail();
                              }
                              self->readAnswer();
                          });
    }

    void readAnswer() {
        if (steps_[next_].kind == Kind::TreeGet) {
            // Beast reads at most the buffer's free room at a time; a whole store is megabytes.
            buffer_.reserve(1u << 20);
        }
        // A parser takes one message, so each answer gets a new one, while buffer_ stays because
        // it may already hold later bytes. The limit is raised because Beast's default for
        // response bodies, 8 MiB, would reject a large store.
        parser_.emplace();
        parser_->body_limit(256u << 20);
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             if (ec) {
                                 return self->fail();
                             }
                             self->onAnswer();
                         });
    }

    void onAnswer() {
        // The push_back calls below may reallocate steps_ and leave this reference dangling, so it
        // must not be used after them.
        const Step& step = steps_[next_];
        stats_.record(step.kind, Clock::now() - sentAt_);
        const auto& answer = parser_->get();
        // The latency recorded above is kept for a failed status too, and the status alone does
        // not end the round.
        if (answer.result() != http::status::ok) {
            ++stats_.errors;
        }
        if (step.kind == Kind::TreeGet && plan_.mode == Mode::Looking) {
            // The scan lengthens its own round: with accountsPerScan at 10, up to ten record reads
            // follow before the next sleep, with 0 none.
            for (const std::string& name :
                 topLevelNames(answer.body(), static_cast<std::size_t>(plan_.accountsPerScan))) {
                steps_.push_back(
                    {http::verb::get, plan_.basePath + "users/" + name + ".json", Kind::RecordGet});
            }
        }
        ++next_;
        if (!answer.keep_alive()) {
            ++stats_.errors;
            return fail();
        }
        sendNext();
    }

    const Plan& plan_;
    int index_;
    Stats& stats_;
    // Points to no object: a shared_ptr made from nullptr and a deleter still runs the deleter
    // when its last owner goes, which tells runDevices that no device is left.
    std::shared_ptr<void> alive_;
    beast::tcp_stream stream_;
    asio::steady_timer timer_;
    beast::flat_buffer buffer_;
    http::request<http::string_body> request_;
    std::optional<http::response_parser<http::string_body>> parser_;
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    Clock::time_point nextTick_;
    Clock::time_point sentAt_;
};

}  // namespace

Stats runDevices(const Plan& plan, int first, int count) {
    asio::io_context io(1);
    Stats stats;
    // Seeded with the first device number, so threads draw different offsets and a repeated run
    // draws the same ones.
    std::mt19937 random(static_cast<unsigned>(first) + 1);
    // Spreads the first ticks over one period, so that the devices do not all send at the same
    // instant; the back-to-back modes have no period to spread over.
    const auto spread = plan.mode == Mode::Saturate || plan.mode == Mode::Contended
                            ? Clock::duration::zero()
                            : std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::seconds(plan.mode == Mode::Looking ? 5 : 1));
    // The upper bound must not drop below the lower one: a spread of zero would otherwise give -1.
    std::uniform_int_distribution<Clock::rep> offset(0,
                                                     std::max<Clock::rep>(0, spread.count() - 1));
    // Whatever is still in flight a little after the end is abandoned.
    asio::steady_timer stop(io, plan.end + std::chrono::seconds(5));
    stop.async_wait([&](beast::error_code ec) {
        if (!ec) {
            io.stop();
        }
    });
    {
        // Destroyed with the last device, which ends the wait above early.
        std::shared_ptr<void> alive(nullptr, [&](void*) { stop.cancel(); });
        for (int i = first; i < first + count; ++i) {
            std::make_shared<Device>(io, plan, i, stats, Clock::duration(offset(random)), alive)
                ->start();
        }
    }
    // Returns when nothing is pending any more or when the stop timer fires. With a count of 0 the
    // block above has already cancelled that timer, so this ends at once.
    io.run();
    return stats;
}

}  // namespace kl::load
