/*
 * Runs an event stream on a connection that has left its request loop. start() sends the head and
 * the first put, followQueue() then ties the queue's wake to drain(), and drain() writes batch
 * after batch until the queue is empty. One write runs at a time, and its completion starts the
 * next step. Events may be offered from other threads, but the writer's own fields are touched on
 * the stream's executor, so cancel() has to be called there.
 */
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <utility>  // before Asio: its coroutine header needs std::exchange
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>

#include "store/stream_event.h"
#include "store/watch_registry.h"

namespace kl::store {

// Sends one streamed read over a connection whose answer head is ready: the first put, then
// the events its queue receives, a keep-alive when nothing was sent for a while, and a cancel
// when the server stops. Ends the connection when the reader goes away, stalls past the write
// time-out, or lets its queue overflow.
template <typename Stream>
class EventStreamWriter : public std::enable_shared_from_this<EventStreamWriter<Stream>> {
  public:
    // keepAlive is the quiet time after which a keep-alive is due; writeTimeout limits one write
    // as a whole, however many pieces it goes out in.
    struct Timing {
        std::chrono::milliseconds keepAlive;
        std::chrono::milliseconds writeTimeout;
    };

    // `owner` keeps `stream` alive for as long as the writer needs it.
    EventStreamWriter(Stream& stream, std::shared_ptr<void> owner,
                      std::shared_ptr<WatchRegistry::Watch> watch, Timing timing)
        : stream_(stream),
          owner_(std::move(owner)),
          watch_(std::move(watch)),
          timing_(timing),
          keepAliveTimer_(stream.get_executor()) {}

    void start(std::string head) {
        head_ = std::move(head);
        head_ += kFirstPutHead;
        // The read that starts next gets no time limit, since a reader may stay silent for hours.
        // The expiries that write() sets while this read is pending apply to the write alone.
        tcp().expires_never();
        readUntilClosed();
        Answer& first = watch_->first();
        if (first.stream) {
            return write(std::array<boost::asio::const_buffer, 1>{boost::asio::buffer(head_)},
                         [this] { sendFirstPart(); });
        }
        // The view points into the watch's first answer, which therefore stays until followQueue()
        // clears it after the write.
        const std::string_view text = first.text ? std::string_view(*first.text) : "null";
        write(
            std::array<boost::asio::const_buffer, 3>{
                boost::asio::buffer(head_), boost::asio::buffer(text.data(), text.size()),
                boost::asio::buffer(kFirstPutTail.data(), kFirstPutTail.size())},
            [this] { followQueue(); });
    }

    // Sends a cancel after what is waiting, then closes.
    void cancel() {
        // Repeated calls offer one cancel at most. If the first put is still going out, the event
        // waits until followQueue() sets the wake.
        if (ending_ || closed_) {
            return;
        }
        ending_ = true;
        watch_->queue().offer(cancelEvent());
    }

  private:
    auto& tcp() { return boost::beast::get_lowest_layer(stream_); }

    template <typename Buffers, typename Next>
    void write(const Buffers& buffers, Next next) {
        // The bytes behind the buffers must outlive this call, so callers pass memory held by
        // members or constants. `self` in the handler keeps the writer alive, which is why `next`
        // may capture a bare `this`. After an error `next` does not run.
        writing_ = true;
        tcp().expires_after(timing_.writeTimeout);
        boost::asio::async_write(
            stream_, buffers,
            [self = this->shared_from_this(), next](boost::beast::error_code ec, std::size_t) {
                self->writing_ = false;
                if (ec || self->closed_) {
                    return self->close();
                }
                self->lastWrite_ = std::chrono::steady_clock::now();
                next();
            });
    }

    void sendFirstPart() {
        part_.clear();
        Answer& first = watch_->first();
        // A round may yield no text although more follows, so this goes on until there is text or
        // next() answers false.
        while (part_.empty() && first.stream->next(part_, AnswerStream::kPartSize)) {
        }
        if (part_.empty()) {
            return write(std::array<boost::asio::const_buffer, 1>{boost::asio::buffer(
                             kFirstPutTail.data(), kFirstPutTail.size())},
                         [this] { followQueue(); });
        }
        write(std::array<boost::asio::const_buffer, 1>{boost::asio::buffer(part_)},
              [this] { sendFirstPart(); });
    }

    void followQueue() {
        watch_->first() = {};  // its memory goes back to the answers
        part_ = {};
        head_ = {};
        std::weak_ptr<EventStreamWriter> weak = this->weak_from_this();
        auto executor = stream_.get_executor();
        // The callback runs on the offering thread, so it only posts to the stream's executor. Its
        // pointer is weak because the writer owns the watch that leads to this queue; a strong one
        // would keep both alive. Events that came during the first put trigger it at once.
        watch_->queue().setWake([weak, executor] {
            boost::asio::post(executor, [weak] {
                if (auto self = weak.lock()) {
                    self->drain();
                }
            });
        });
        armKeepAlive();
    }

    void drain() {
        // A wake during a write can be ignored: the completion of that write calls drain() again.
        if (writing_ || closed_) {
            return;
        }
        EventQueue& queue = watch_->queue();
        if (queue.overflowed()) {
            return close();
        }
        batch_.clear();
        const std::size_t bytes = queue.take(batch_);
        if (batch_.empty()) {
            return;
        }
        buffers_.clear();
        bool cancelled = false;
        // batch_ keeps the events alive whose texts buffers_ points to, until the write is done.
        for (const SharedEvent& event : batch_) {
            buffers_.push_back(boost::asio::buffer(event->text));
            cancelled = cancelled || event->kind == StreamEvent::Kind::Cancel;
        }
        // The bytes are given back only now, so a batch stuck at a slow reader stays charged.
        // Draining again picks up what came meanwhile, and the empty take at the end lets the
        // queue wake the writer again.
        write(buffers_, [this, bytes, cancelled] {
            watch_->queue().written(bytes);
            batch_.clear();
            if (cancelled) {
                return close();
            }
            drain();
        });
    }

    void armKeepAlive() {
        const auto now = std::chrono::steady_clock::now();
        keepAliveTimer_.expires_at(std::max(now, lastWrite_) + timing_.keepAlive);
        keepAliveTimer_.async_wait([self = this->shared_from_this()](boost::beast::error_code ec) {
            if (ec || self->closed_) {
                return;
            }
            // A write may have happened since the timer was set, so the quiet time is measured
            // afresh. The keep-alive goes through the queue so that it cannot cut into a running
            // write.
            if (std::chrono::steady_clock::now() - self->lastWrite_ >= self->timing_.keepAlive) {
                static const SharedEvent kKeepAlive = keepAliveEvent();
                self->watch_->queue().offer(kKeepAlive);
                self->lastWrite_ = std::chrono::steady_clock::now();
            }
            self->armKeepAlive();
        });
    }

    // Nothing a reader sends is read as a request; its end is the end of the stream.
    void readUntilClosed() {
        stream_.async_read_some(
            boost::asio::buffer(incoming_),
            [self = this->shared_from_this()](boost::beast::error_code ec, std::size_t) {
                if (ec) {
                    return self->close();
                }
                self->readUntilClosed();
            });
    }

    void close() {
        if (closed_) {
            return;
        }
        // Set first, so that handlers ended by the lines below see it and start nothing new. As
        // they finish they drop their pointers, which lets the writer and its owner go.
        closed_ = true;
        keepAliveTimer_.cancel();
        boost::beast::error_code ignored;
        tcp().socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
        tcp().close();
    }

    Stream& stream_;
    std::shared_ptr<void> owner_;
    std::shared_ptr<WatchRegistry::Watch> watch_;
    const Timing timing_;
    boost::asio::steady_timer keepAliveTimer_;
    std::string head_;
    std::string part_;
    std::vector<SharedEvent> batch_;
    std::vector<boost::asio::const_buffer> buffers_;
    std::array<char, 512> incoming_{};
    std::chrono::steady_clock::time_point lastWrite_ = std::chrono::steady_clock::now();
    bool writing_ = false;
    bool ending_ = false;
    bool closed_ = false;
};

}  // namespace kl::store
