/*
 * Simulates the players of streaming matches with asynchronous network code on a single thread,
 * and measures how soon a write by one player reaches the other. A device runs two independent
 * chains of handlers: one reads the event stream of its opponent's record, the other writes its
 * own record on a timer, through pooled connections or a new one per write. The chains of two
 * opponents meet in a Track, where the writer notes sending and answer and the opponent's reader
 * notes arrival. The run ends when the last device lets go of a shared token, or when a stop timer
 * fires.
 */
#include "bench/store/load_streams.h"

#include <charconv>
#include <deque>
#include <functional>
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

// Drops the record's opening brace and puts a new one with the number in front: {"a":1} with seq 3
// becomes {"seq":3,"a":1}. The record must have at least one member, or a comma would be left
// before the closing brace.
std::string numberedMatchRecord(int device, long seq) {
    return "{\"seq\":" + std::to_string(seq) + "," + matchRecord(device).substr(1);
}

namespace {

// What is known of one device's latest write, shared by its writer and its opponent's stream
// (both on this thread).
struct Track {
    // Stays 0 until the first write, which is number 1.
    long seq = 0;
    Clock::time_point sentAt;
    Clock::time_point ackAt;
    Clock::time_point arrivedAt;
    bool acked = false;
    bool arrived = false;
};

// State common to the devices of one run. Handlers change it without locks, because they all run
// inside the one io.run() call.
struct Shared {
    const Plan& plan;
    int first;
    Stats stats;
    std::vector<Track> tracks;

    // The device must lie in [first, first + count): with first = 100, device 103 has slot 3.
    Track& track(int device) { return tracks[static_cast<std::size_t>(device - first)]; }

    // Called by whichever of answer and event has just been noted; the first call finds the other
    // flag unset and records nothing. An event can overtake the answer: sent at 0 ms, arrived at
    // 3, answered at 4 gives an Event time of zero instead of -1 ms, and an EventFromSend time of
    // 3 ms.
    void settle(Track& t) {
        if (t.acked && t.arrived) {
            stats.record(Kind::Event,
                         t.arrivedAt > t.ackAt ? t.arrivedAt - t.ackAt : Clock::duration::zero());
            stats.record(Kind::EventFromSend, t.arrivedAt - t.sentAt);
        }
    }
};

// Reads the digits right after the first "seq": in the text, whose six characters are skipped, so
// "seq":41,... gives 41. from_chars skips no spaces, so a blank after the colon gives no number.
std::optional<long> seqOf(std::string_view data) {
    const std::size_t at = data.find("\"seq\":");
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    long seq = 0;
    const char* begin = data.data() + at + 6;
    if (std::from_chars(begin, data.data() + data.size(), seq).ec != std::errc()) {
        return std::nullopt;
    }
    return seq;
}

// Kept-alive connections that carry the writes of all devices of a thread, one at a time
// each, in the order they were asked for.
class WritePool : public std::enable_shared_from_this<WritePool> {
  public:
    using Done = std::function<void(bool ok)>;

    WritePool(asio::io_context& io, const Plan& plan, std::size_t size)
        : io_(io), plan_(plan), lanes_(size) {}

    // Queues the write first and then wakes idle lanes, so a new write cannot pass one that is
    // already waiting. With every lane busy it stays queued until a lane finishes and calls
    // next().
    void submit(std::string target, std::string body, Done done) {
        waiting_.push_back({std::move(target), std::move(body), std::move(done)});
        for (std::size_t i = 0; i < lanes_.size() && !waiting_.empty(); ++i) {
            if (!lanes_[i].busy) {
                next(i);
            }
        }
    }

    void close() {
        for (Lane& lane : lanes_) {
            if (lane.stream) {
                beast::error_code ignored;
                lane.stream->socket().close(ignored);
            }
        }
    }

  private:
    struct Write {
        std::string target;
        std::string body;
        Done done;
    };
    struct Lane {
        // Null before the first write and after a failure or a closing answer; next() then
        // connects anew.
        std::unique_ptr<beast::tcp_stream> stream;
        beast::flat_buffer buffer;
        http::request<http::string_body> request;
        std::optional<http::response_parser<http::string_body>> parser;
        Done done;
        bool busy = false;
    };

    // Gives lane i the oldest waiting write, or marks it idle. The lane stays busy from here
    // through connecting, sending and reading, so submit() cannot start a second exchange on it.
    void next(std::size_t i) {
        Lane& lane = lanes_[i];
        if (waiting_.empty()) {
            lane.busy = false;
            return;
        }
        lane.busy = true;
        Write write = std::move(waiting_.front());
        waiting_.pop_front();
        lane.request = {http::verb::put, write.target, 11};
        lane.request.set(http::field::host, "127.0.0.1");
        lane.request.body() = std::move(write.body);
        lane.request.prepare_payload();
        lane.done = std::move(write.done);
        if (lane.stream) {
            return send(i);
        }
        lane.stream = std::make_unique<beast::tcp_stream>(io_);
        lane.stream->expires_after(std::chrono::seconds(10));
        lane.stream->async_connect(
            plan_.writeServer, [self = shared_from_this(), i](beast::error_code ec) {
                if (ec) {
                    return self->failed(i);
                }
                self->lanes_[i].stream->socket().set_option(asio::ip::tcp::no_delay(true), ec);
                self->send(i);
            });
    }

    void send(std::size_t i) {
        Lane& lane = lanes_[i];
        // One limit of 30 seconds for sending the request and reading its answer together; the
        // read does not renew it.
        lane.stream->expires_after(std::chrono::seconds(30));
        http::async_write(*lane.stream, lane.request,
                          [self = shared_from_this(), i](beast::error_code ec, std::size_t) {
                              if (ec) {
                                  return self->failed(i);
                              }
                              Lane& lane = self->lanes_[i];
                              // A parser handles a single message, so each answer needs a fresh
                              // one. The buffer stays, as it belongs to the connection.
                              lane.parser.emplace();
                              http::async_read(*lane.stream, lane.buffer, *lane.parser,
                                               [self, i](beast::error_code ec, std::size_t) {
                                                   if (ec) {
                                                       return self->failed(i);
                                                   }
                                                   Lane& lane = self->lanes_[i];
                                                   const auto& answer = lane.parser->get();
                                                   const bool ok =
                                                       answer.result() == http::status::ok;
                                                   // The server will close this connection, so it is
                                                   // dropped now and next() opens another for the
                                                   // following write.
                                                   if (!answer.keep_alive()) {
                                                       lane.stream.reset();
                                                   }
                                                   // Moved out first, because next() puts another
                                                   // write's callback in the same place. The lane is
                                                   // still busy while the callback runs, so a submit()
                                                   // from inside it would queue its write for the
                                                   // next() below.
                                                   auto done = std::move(lane.done);
                                                   done(ok);
                                                   self->next(i);
                                               });
                          });
    }

    // Gives up the connection with whatever was half read on it, reports the write as failed
    // without repeating it, and goes on with the queue.
    void failed(std::size_t i) {
        Lane& lane = lanes_[i];
        lane.stream.reset();
        lane.buffer.clear();
        auto done = std::move(lane.done);
        done(false);
        next(i);
    }

    asio::io_context& io_;
    const Plan& plan_;
    std::deque<Lane> lanes_;
    std::deque<Write> waiting_;
};

// One simulated player. Its pending handlers hold shared pointers to it, so it lives as long as a
// timer or network operation of its own is outstanding, and goes when both chains have ended.
class StreamingDevice : public std::enable_shared_from_this<StreamingDevice> {
  public:
    StreamingDevice(asio::io_context& io, Shared& shared, int index, Clock::duration rampOffset,
                    Clock::duration writeOffset, std::shared_ptr<WritePool> pool,
                    std::shared_ptr<void> alive)
        : io_(io),
          pool_(std::move(pool)),
          shared_(shared),
          plan_(shared.plan),
          index_(index),
          alive_(std::move(alive)),
          watch_(io),
          watchTimer_(io),
          writeTimer_(io),
          openAt_(plan_.rampStart + rampOffset),
          nextWrite_(plan_.start + writeOffset) {}

    // Separate from the constructor because shared_from_this() needs an object already owned by a
    // shared_ptr.
    void start() {
        watchTimer_.expires_at(openAt_);
        watchTimer_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (!ec) {
                self->openStream();
            }
        });
        waitToWrite();
    }

  private:
    // --- the stream of the opponent's record

    void openStream() {
        if (Clock::now() >= plan_.end) {
            return;
        }
        received_.clear();
        headDone_ = false;
        watch_.expires_after(std::chrono::seconds(10));
        watch_.async_connect(plan_.server, [self = shared_from_this()](beast::error_code ec) {
            if (ec) {
                return self->streamFailed();
            }
            self->watch_.socket().set_option(asio::ip::tcp::no_delay(true), ec);
            // Flipping the lowest bit pairs the devices 0 and 1, 2 and 3 and so on: 6 watches 7
            // and 7 watches 6. The text is kept in a member because asio::buffer only refers to it
            // until the write completes.
            self->request_ = "GET " + matchRecordPath(self->plan_, self->index_ ^ 1) +
                             " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n";
            asio::async_write(self->watch_, asio::buffer(self->request_),
                              [self](beast::error_code ec, std::size_t) {
                                  if (ec) {
                                      return self->streamFailed();
                                  }
                                  // The 10 seconds set before connecting cover the connect and the
                                  // request. A stream may then be silent for long, so reading has
                                  // no limit.
                                  self->watch_.expires_never();
                                  self->readStream();
                              });
        });
    }

    // Common end of a failed connect, request, read or parse. It counts an error and tries again
    // after a second, unless the device is closing or the run is over.
    void streamFailed() {
        if (closing_) {
            return;
        }
        beast::error_code ignored;
        watch_.socket().close(ignored);
        if (Clock::now() >= plan_.end + std::chrono::seconds(1)) {
            return;  // the run is over: the store may close streams now
        }
        ++shared_.stats.errors;
        watchTimer_.expires_after(std::chrono::seconds(1));
        watchTimer_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (!ec) {
                self->openStream();
            }
        });
    }

    // Grows the text by 4096 bytes, reads into the new part, then cuts it back to what came: had =
    // 100 and n = 30 leave 130 bytes. The cut comes before the error check, so no unread filler
    // stays behind.
    void readStream() {
        const std::size_t had = received_.size();
        received_.resize(had + 4096);
        watch_.async_read_some(
            asio::buffer(received_.data() + had, 4096),
            [self = shared_from_this(), had](beast::error_code ec, std::size_t n) {
                self->received_.resize(had + n);
                if (ec) {
                    return self->streamFailed();
                }
                if (!self->parseStream()) {
                    return self->streamFailed();
                }
                if (self->closing_) {
                    return;
                }
                self->readStream();
            });
    }

    // Takes the complete events out of what was received; false when the answer is no stream.
    bool parseStream() {
        std::size_t used = 0;
        if (!headDone_) {
            const std::size_t end = received_.find("\r\n\r\n");
            if (end == std::string::npos) {
                // The head is not complete yet: wait for more, up to 8192 bytes.
                return received_.size() < 8192;
            }
            if (!received_.starts_with("HTTP/1.1 200") ||
                received_.find("text/event-stream") > end) {
                return false;
            }
            headDone_ = true;
            used = end + 4;
        }
        for (;;) {
            const std::size_t end = received_.find("\n\n", used);
            if (end == std::string::npos) {
                break;
            }
            onEvent(std::string_view(received_).substr(used, end - used));
            used = end + 2;
        }
        // What remains is the start of an event whose blank line has not arrived; the next read
        // appends to it.
        received_.erase(0, used);
        return true;
    }

    void onEvent(std::string_view event) {
        if (!event.starts_with("event: put")) {
            return;  // the first put carries the record as it was; keep-alive carries nothing
        }
        const auto seq = seqOf(event);
        if (!seq) {
            return;
        }
        Track& t = shared_.track(index_ ^ 1);
        // Takes just the event of the latest write, once. An event of an earlier write that comes
        // late has a lower number and was already counted as missing.
        if (*seq == t.seq && !t.arrived) {
            t.arrived = true;
            t.arrivedAt = Clock::now();
            shared_.settle(t);
        }
    }

    // --- the device's own writes

    void waitToWrite() {
        writeTimer_.expires_at(nextWrite_);
        writeTimer_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (!ec) {
                self->write();
            }
        });
    }

    void write() {
        Track& t = shared_.track(index_);
        // An answered write whose event has not come by the time of the next one counts as
        // missing. A failed write has acked unset and was counted as an error instead.
        if (t.acked && !t.arrived) {
            ++shared_.stats.missing;
        }
        if (Clock::now() >= plan_.end) {
            return finish();
        }
        // Advances from the planned time, not from now, so delays do not shift the schedule. After
        // an answer slower than the period the timer has already expired and the next write
        // follows at once.
        nextWrite_ += plan_.writePeriod;
        // The send time is taken before the wait for a free lane or a new connection, so the Put
        // time includes both. A device has one write under way at most, so the number stays valid
        // until its answer.
        t = Track{t.seq + 1, Clock::now(), {}, {}, false, false};
        if (pool_) {
            pool_->submit(matchRecordPath(plan_, index_), numberedMatchRecord(index_, t.seq),
                          [self = shared_from_this()](bool ok) {
                              if (!ok) {
                                  return self->writeFailed();
                              }
                              self->acknowledged();
                          });
            return;
        }
        auto put = std::make_shared<beast::tcp_stream>(io_);
        put->expires_after(std::chrono::seconds(30));
        put->async_connect(
            plan_.writeServer, [self = shared_from_this(), put](beast::error_code ec) {
                if (ec) {
                    return self->writeFailed();
                }
                put->socket().set_option(asio::ip::tcp::no_delay(true), ec);
                auto request = std::make_shared<http::request<http::string_body>>(
                    http::verb::put, matchRecordPath(self->plan_, self->index_), 11);
                request->set(http::field::host, "127.0.0.1");
                request->set(http::field::connection, "close");
                request->body() =
                    numberedMatchRecord(self->index_, self->shared_.track(self->index_).seq);
                request->prepare_payload();
                http::async_write(*put, *request,
                                  [self, put, request](beast::error_code ec, std::size_t) {
                                      if (ec) {
                                          return self->writeFailed();
                                      }
                                      self->readAnswer(put);
                                  });
            });
    }

    void readAnswer(const std::shared_ptr<beast::tcp_stream>& put) {
        auto buffer = std::make_shared<beast::flat_buffer>();
        auto answer = std::make_shared<http::response<http::string_body>>();
        http::async_read(
            *put, *buffer, *answer,
            [self = shared_from_this(), put, buffer, answer](beast::error_code ec, std::size_t) {
                beast::error_code ignored;
                put->socket().close(ignored);
                if (ec || answer->result() != http::status::ok) {
                    return self->writeFailed();
                }
                self->acknowledged();
            });
    }

    void acknowledged() {
        Track& t = shared_.track(index_);
        t.ackAt = Clock::now();
        t.acked = true;
        shared_.stats.record(Kind::Put, t.ackAt - t.sentAt);
        shared_.settle(t);
        waitToWrite();
    }

    void writeFailed() {
        ++shared_.stats.errors;
        waitToWrite();
    }

    // The last write's event may still be on its way: it is given a moment, then the stream
    // closes.
    void finish() {
        writeTimer_.expires_after(std::chrono::seconds(2));
        writeTimer_.async_wait([self = shared_from_this()](beast::error_code) {
            Track& t = self->shared_.track(self->index_);
            if (t.acked && !t.arrived) {
                ++self->shared_.stats.missing;
            }
            // Keeps settle() from recording an event that still arrives after it was counted as
            // missing.
            t.acked = false;
            // Set before the socket closes: the pending read then fails, and streamFailed() must
            // neither count that as an error nor reconnect.
            self->closing_ = true;
            beast::error_code ignored;
            self->watch_.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
            self->watch_.socket().close(ignored);
            self->watchTimer_.cancel();
        });
    }

    asio::io_context& io_;
    std::shared_ptr<WritePool> pool_;  // none: a connection of its own per write
    Shared& shared_;
    const Plan& plan_;
    int index_;
    // Held only for its lifetime: the deleter runs when the last device is gone.
    std::shared_ptr<void> alive_;
    beast::tcp_stream watch_;
    asio::steady_timer watchTimer_;
    asio::steady_timer writeTimer_;
    Clock::time_point openAt_;
    Clock::time_point nextWrite_;
    std::string request_;
    std::string received_;
    bool headDone_ = false;
    bool closing_ = false;
};

}  // namespace

Stats runStreamingDevices(const Plan& plan, int first, int count) {
    asio::io_context io(1);
    auto pool = plan.writeConnections > 0
                    ? std::make_shared<WritePool>(io, plan, std::size_t(plan.writeConnections))
                    : nullptr;
    Shared shared{plan, first, {}, std::vector<Track>(static_cast<std::size_t>(count))};
    // Seeded by the range's first device, so ranges on different threads draw different offsets.
    std::mt19937 random(static_cast<unsigned>(first) + 1);
    // At least 1, so the distribution's range stays valid at 0 to 0 when there is no ramp.
    const auto ramp = std::max<Clock::rep>(1, (plan.start - plan.rampStart).count());
    std::uniform_int_distribution<Clock::rep> rampOffset(0, ramp - 1);
    std::uniform_int_distribution<Clock::rep> writeOffset(
        0, std::max<Clock::rep>(1, plan.writePeriod.count()) - 1);
    // Ends the run 10 seconds after the plan's end if devices are still busy. While pending it
    // also keeps io.run() from returning, so it has to be cancelled once they are done.
    asio::steady_timer stop(io, plan.end + std::chrono::seconds(10));
    stop.async_wait([&](beast::error_code ec) {
        if (!ec) {
            io.stop();
        }
    });
    {
        // A shared_ptr made with a deleter calls it even for a null pointer. The block ends this
        // local copy before io.run(), leaving the devices as the only owners.
        std::shared_ptr<void> alive(nullptr, [&](void*) {
            stop.cancel();
            if (pool) {
                pool->close();
            }
        });
        for (int i = first; i < first + count; ++i) {
            std::make_shared<StreamingDevice>(io, shared, i, Clock::duration(rampOffset(random)),
                                              Clock::duration(writeOffset(random)), pool, alive)
                ->start();
        }
    }
    io.run();
    return std::move(shared.stats);
}

}  // namespace kl::load
