/*
 * Carries one connection through its requests. start() leads, after a handshake if TLS is used, to
 * readHeader(), onHeader(), readBody() when a body follows, and process(), which calls the
 * handler. The answer comes back through send(), and onWrite() returns to readHeader() or drains
 * and closes. The handler of each pending operation holds the session, so a step that starts no
 * new operation ends it. These steps run on the stream's executor, so the session's own fields
 * need no lock. An event stream leaves the loop for an EventStreamWriter.
 */
#include "store/http_session.h"

#include "store/event_stream_writer.h"
#include "store/http_limits.h"
#include "store/key_path.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <utility>  // before Asio: its coroutine header needs std::exchange
#include <vector>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

namespace kl::store {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace {

// Limits the whole of drainThenClose(), not each read in it.
constexpr std::chrono::seconds kDrainTime{2};
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

Method methodOf(http::verb verb) {
    switch (verb) {
        case http::verb::get:
            return Method::Get;
        case http::verb::put:
            return Method::Put;
        case http::verb::delete_:
            return Method::Delete;
        case http::verb::patch:
            return Method::Patch;
        // Verbs such as HEAD and POST are not refused here; the handler gets them as Other.
        default:
            return Method::Other;
    }
}

// Whether an Accept header names the event stream type.
bool acceptsEventStream(std::string_view accept) {
    // 17 is the length of the type's name. In "application/json, text/event-stream" the match is
    // found at position 18.
    for (std::size_t at = 0; at + 17 <= accept.size(); ++at) {
        if (startsWithNoCase(accept.substr(at), "text/event-stream")) {
            return true;
        }
    }
    return false;
}

// The target without its query, which may hold the access token.
std::string loggedTarget(beast::string_view target) {
    const std::string_view view(target.data(), target.size());
    // Without a question mark find() gives npos, and substr() then keeps the whole target.
    return std::string(view.substr(0, view.find('?')));
}

// Plain TCP or TLS over TCP: everything else in a session is the same.
template <typename Stream>
class Session : public SessionBase, public std::enable_shared_from_this<Session<Stream>> {
    // Settles at compile time whether a session begins with a handshake and how it says goodbye.
    static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;

  public:
    Session(Stream&& stream, ServerShared& shared, ConnectionSlot slot)
        : stream_(std::move(stream)), shared_(shared), slot_(std::move(slot)) {}

    ~Session() override {
        // Runs wherever the last pointer is dropped, so nobody may drop one while holding
        // sessionsMutex.
        std::lock_guard lock(shared_.sessionsMutex);
        shared_.sessions.erase(this);
    }

    void start() {
        {
            std::lock_guard lock(shared_.sessionsMutex);
            // weak_from_this() works only once a shared_ptr owns the session, so this cannot move
            // into the constructor. The entry is weak so that being listed does not keep a
            // finished session alive.
            shared_.sessions.emplace(this, this->weak_from_this());
        }
        // start() is called on the listener's thread; this moves on to the context that the socket
        // was dealt to.
        asio::dispatch(stream_.get_executor(), [self = this->shared_from_this()] {
            if constexpr (kTls) {
                self->handshake();
            } else {
                self->readHeader();
            }
        });
    }

    void stop() override {
        asio::post(stream_.get_executor(), [self = this->shared_from_this()] {
            // A request already under way is still answered: send() sees closing_ and announces
            // the close. Only a handshake or the wait for a new request is cut short below.
            self->closing_ = true;
            if (auto events = self->events_.lock()) {
                events->cancel();
            }
            if (self->waiting_) {
                beast::get_lowest_layer(self->stream_).cancel();
            }
        });
    }

  private:
    auto& tcp() { return beast::get_lowest_layer(stream_); }

    void handshake() {
        waiting_ = true;
        tcp().expires_after(shared_.options.idleTimeout);
        stream_.async_handshake(ssl::stream_base::server,
                                [self = this->shared_from_this()](beast::error_code ec) {
                                    self->waiting_ = false;
                                    // On an error nothing new is started, so the session ends
                                    // together with this handler.
                                    if (!ec) {
                                        self->readHeader();
                                    }
                                });
    }

    void readHeader() {
        // A stop() that came while an answer was being written found waiting_ false and cancelled
        // nothing; the session ends here instead.
        if (closing_) {
            return;
        }
        // A parser reads a single message, so each request needs a new one. buffer_ is kept, as it
        // may already hold the start of the next request.
        parser_.emplace();
        parser_->header_limit(kHeaderLimit);
        parser_->body_limit(shared_.options.maxBody);
        waiting_ = true;
        tcp().expires_after(shared_.options.idleTimeout);
        http::async_read_header(
            stream_, buffer_, *parser_,
            beast::bind_front_handler(&Session::onHeader, this->shared_from_this()));
    }

    void onHeader(beast::error_code ec, std::size_t) {
        waiting_ = false;
        if (ec) {
            return onReadError(ec);
        }
        // The logged time runs from the complete header and so leaves out the idle wait before it.
        started_ = std::chrono::steady_clock::now();
        auto& request = parser_->get();
        // Accepts a single field that says just "chunked", which is 7 characters long. "gzip,
        // chunked" fails the prefix test and "chunked, gzip" the length test. Both get 501 and a
        // close, because the body is left unread.
        if (request.count(http::field::transfer_encoding) > 0) {
            const auto coding = request[http::field::transfer_encoding];
            if (request.count(http::field::transfer_encoding) > 1 ||
                !startsWithNoCase(trim(std::string_view(coding.data(), coding.size())),
                                  "chunked") ||
                trim(std::string_view(coding.data(), coding.size())).size() != 7) {
                noteRequest();
                return send(errorResponse(501, "only the chunked transfer coding is supported"),
                            true);
            }
        }
        // is_done() is already true when no body follows. Such a request goes straight to
        // process(), which passes its Authorization value to the handler.
        if (!parser_->is_done()) {
            // A request without the token is answered before its body is read, so that
            // strangers cannot make the server hold their bodies.
            const auto authorization = request[http::field::authorization];
            if (!shared_.handler->authorized(
                    std::string_view(request.target().data(), request.target().size()),
                    std::string_view(authorization.data(), authorization.size()))) {
                noteRequest();
                Response refused = errorResponse(401, "a valid token is required");
                refused.askForToken = true;
                return send(std::move(refused), true);
            }
        }
        if (parser_->is_done()) {
            return process();
        }
        // The client holds its body back until it is told to go on. As the token check comes
        // first, a client without a valid token gets the 401 in place of this line.
        if (beast::iequals(parser_->get()[http::field::expect], "100-continue")) {
            asio::async_write(stream_, asio::buffer(kContinue.data(), kContinue.size()),
                              [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                                  if (!ec) {
                                      self->readBody();
                                  }
                              });
            return;
        }
        readBody();
    }

    void readBody() {
        // One deadline for the whole body, however many reads it takes.
        tcp().expires_after(shared_.options.idleTimeout);
        http::async_read(stream_, buffer_, *parser_,
                         beast::bind_front_handler(&Session::onBody, this->shared_from_this()));
    }

    void onBody(beast::error_code ec, std::size_t) {
        if (ec) {
            return onReadError(ec);
        }
        process();
    }

    void noteRequest() {
        // Dashes stand in when the header could not be parsed or nothing is logged, so that the
        // values of an earlier request on this connection do not linger.
        if (shared_.options.accessLog && parser_->is_header_done()) {
            method_ = std::string(parser_->get().method_string());
            target_ = loggedTarget(parser_->get().target());
        } else {
            method_ = "-";
            target_ = "-";
        }
    }

    static std::string_view trim(std::string_view text) {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
            text.remove_prefix(1);
        }
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
            text.remove_suffix(1);
        }
        return text;
    }

    void onReadError(beast::error_code ec) {
        // When the header itself fails, onHeader() returns before it sets the time, which would
        // leave the previous request's start in the log line.
        started_ = std::chrono::steady_clock::now();
        noteRequest();
        // The errors with their own status come first, because they share the category tested
        // last, which turns the remaining ones into 400. These answers close the connection, since
        // it is unknown where a next request would begin.
        if (ec == http::error::bad_transfer_encoding) {
            return send(errorResponse(501, "only the chunked transfer coding is supported"), true);
        }
        if (ec == http::error::body_limit) {
            return send(errorResponse(413, "request body too large"), true);
        }
        if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
            return send(errorResponse(431, "request header too large"), true);
        }
        // end_of_stream is a client closing between requests and partial_message one closing in
        // the middle of one; both are in this category but get no answer.
        if (ec.category() == http::make_error_code(http::error::bad_target).category() &&
            ec != http::error::end_of_stream && ec != http::error::partial_message) {
            return send(errorResponse(400, "malformed HTTP request"), true);
        }
        // The peer went away, timed out, or the server is stopping: nothing to answer.
    }

    void process() {
        auto& request = parser_->get();
        // Kept in members because the handler may answer after process() has returned.
        keepAlive_ = request.keep_alive();
        http10_ = request.version() == 10;
        if (shared_.options.accessLog) {
            method_ = std::string(request.method_string());
            target_ = loggedTarget(request.target());
        }
        const auto view = [&](auto field) {
            const auto value = request[field];
            return std::string_view(value.data(), value.size());
        };
        const beast::string_view ownerKeyField(kOwnerKeyHeader.data(), kOwnerKeyHeader.size());
        // Made once per connection, as the address stays the same for all its requests.
        if (peer_.empty()) {
            peer_ = slot_.address().to_string();
        }
        // The string views point into parser_ and peer_. They hold until readHeader() replaces the
        // parser, which happens after the answer is written.
        const Request call{
            methodOf(request.method()),
            std::string_view(request.target().data(), request.target().size()),
            request.body(),
            view(http::field::authorization),
            view(http::field::if_match),
            view(http::field::if_none_match),
            request.method() == http::verb::get && acceptsEventStream(view(http::field::accept)),
            peer_,
            request.count(ownerKeyField) > 0 ? view(ownerKeyField) : std::string_view{}};
        try {
            // The answer may come later and on another thread. dispatch brings it back to the
            // stream's executor, and `self` keeps the session alive until then.
            shared_.handler->handle(call, [self = this->shared_from_this()](Response response) {
                asio::dispatch(self->stream_.get_executor(),
                               [self, response = std::move(response)]() mutable {
                                   self->send(std::move(response), !self->keepAlive_);
                               });
            });
        } catch (const std::exception& e) {
            ++shared_.failures;
            std::fprintf(stderr, "knightline-store: a request failed: %s\n", e.what());
            send(errorResponse(500, "the request could not be handled"), true);
        }
    }

    void send(Response answer, bool close) {
        if (answer.watch) {
            return startEventStream(std::move(answer.watch));
        }
        // A stop() that came while the request was being handled takes effect here.
        close = close || closing_;
        status_ = answer.status;
        // The write goes on after this call returns, so head and body have to live in members.
        answer_ = std::move(answer.body);
        answerStream_ = std::move(answer.stream);
        // HTTP/1.0 has no chunks: the end of a streamed answer is the end of the connection.
        close = close || (answerStream_ && http10_);
        head_.clear();
        head_ += "HTTP/1.1 ";
        head_ += std::to_string(status_);
        head_ += ' ';
        const auto reason = http::obsolete_reason(static_cast<http::status>(status_));
        head_.append(reason.data(), reason.size());
        head_ += "\r\n";
        // A 304 has no body, so it gets neither a type nor a length.
        if (status_ != 304) {
            head_ += "Content-Type: application/json\r\n";
            if (answerStream_) {
                if (!http10_) {
                    head_ += "Transfer-Encoding: chunked\r\n";
                }
            } else {
                // A missing body is announced as length 0, so that the client does not wait for
                // one.
                head_ += "Content-Length: ";
                head_ += std::to_string(answer_ ? answer_->size() : 0);
                head_ += "\r\n";
            }
        }
        if (!answer.etag.empty()) {
            head_ += "ETag: ";
            head_ += answer.etag;
            head_ += "\r\n";
        }
        if (answer.allowHeader) {
            head_ += "Allow: ";
            head_ += kAllowedMethods;
            head_ += "\r\n";
        }
        if (answer.askForToken) {
            head_ += "WWW-Authenticate: Bearer\r\n";
        }
        // HTTP/1.1 connections stay open by default but HTTP/1.0 ones do not, so the older version
        // has to be told when the connection is kept.
        if (close) {
            head_ += "Connection: close\r\n";
        } else if (http10_) {
            head_ += "Connection: keep-alive\r\n";
        }
        head_ += "\r\n";
        tcp().expires_after(shared_.options.idleTimeout);
        if (answerStream_) {
            // The head goes out alone; sendPart() then fetches and writes the body piece by piece,
            // so it is never held whole here.
            asio::async_write(
                stream_, asio::buffer(head_),
                [self = this->shared_from_this(), close](beast::error_code ec, std::size_t n) {
                    if (ec) {
                        return self->onWrite(close, ec, n);
                    }
                    self->sendPart(close);
                });
            return;
        }
        const std::array<asio::const_buffer, 2> buffers{
            asio::buffer(head_), answer_ ? asio::buffer(*answer_) : asio::const_buffer()};
        asio::async_write(
            stream_, buffers,
            beast::bind_front_handler(&Session::onWrite, this->shared_from_this(), close));
    }

    // The connection carries the stream's events from now on, until it closes.
    void startEventStream(std::shared_ptr<WatchRegistry::Watch> watch) {
        status_ = 200;
        logAnswer();  // when the stream begins; it may last for hours
        // The writer gets a strong pointer to this session, because it uses stream_. events_ is
        // weak in return: strong pointers both ways would keep the two alive for good.
        auto writer = std::make_shared<EventStreamWriter<Stream>>(
            stream_, this->shared_from_this(), std::move(watch),
            typename EventStreamWriter<Stream>::Timing{shared_.options.keepAliveInterval,
                                                       shared_.options.idleTimeout});
        events_ = writer;
        writer->start(
            "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
            "Connection: close\r\n\r\n");
        // A stop() that ran before the writer existed found events_ empty, so its cancel is made
        // up for here.
        if (closing_) {
            writer->cancel();
        }
    }

    // Writes the next part of a streamed answer, as one chunk, and so on to its end.
    void sendPart(bool close) {
        static constexpr std::string_view kLastChunk = "0\r\n\r\n";
        part_.clear();
        // A round may yield no text although more follows; an empty part after the loop means that
        // next() has answered false.
        while (part_.empty() && answerStream_->next(part_, AnswerStream::kPartSize)) {
        }
        if (part_.empty() && answerStream_->closed()) {
            // Closed for its reader's slowness: a last chunk would pass the cut answer off as
            // whole, so the connection ends without one.
            return onWrite(true, {}, 0);
        }
        tcp().expires_after(shared_.options.idleTimeout);
        // `last` is fixed before the write starts: with an empty part it is the end mark that goes
        // out, and onWrite() has to follow instead of another part.
        const auto onPart = [self = this->shared_from_this(), close, last = part_.empty()](
                                beast::error_code ec, std::size_t n) {
            if (ec || last) {
                return self->onWrite(close, ec, n);
            }
            self->sendPart(close);
        };
        // Parts go out bare, without chunk sizes. At the end there is nothing left to write, and
        // `close`, which send() has set for this case, marks the end of the answer.
        if (http10_) {
            if (part_.empty()) {
                return onWrite(close, {}, 0);
            }
            return asio::async_write(stream_, asio::buffer(part_), onPart);
        }
        if (part_.empty()) {
            return asio::async_write(stream_, asio::buffer(kLastChunk.data(), kLastChunk.size()),
                                     onPart);
        }
        // A part of 4096 bytes gets the size line "1000". Even 16 hex digits with the line end and
        // the terminator need only 19 of the 24 characters.
        char size[24];
        const int length = std::snprintf(size, sizeof size, "%zx\r\n", part_.size());
        // Copied into a member, because the local array is gone before the write finishes.
        chunkHead_.assign(size, static_cast<std::size_t>(length));
        const std::array<asio::const_buffer, 3> buffers{
            asio::buffer(chunkHead_), asio::buffer(part_), asio::buffer("\r\n", 2)};
        asio::async_write(stream_, buffers, onPart);
    }

    void logAnswer() const {
        if (shared_.options.accessLog) {
            const auto ms = std::chrono::duration<double, std::milli>(
                                std::chrono::steady_clock::now() - started_)
                                .count();
            std::fprintf(stderr, "%s %s %u %.3f ms\n", method_.c_str(), target_.c_str(), status_,
                         ms);
        }
    }

    void onWrite(bool close, beast::error_code ec, std::size_t) {
        // An ordinary answer ends here, whether it was sent or failed, and is logged either way.
        // Its texts are let go before the next wait, so that an idle connection does not hold
        // them.
        logAnswer();
        answer_.reset();
        answerStream_.reset();
        part_ = {};
        // Returning without a new operation drops the session's last pointer, which closes the
        // connection.
        if (ec) {
            return;
        }
        if (close) {
            return drainThenClose();
        }
        readHeader();
    }

    // Stops sending and reads what the client still sends for a moment, so that it gets to
    // read the answer instead of a reset connection.
    void drainThenClose() {
        // Set once and not renewed by drainSome(), so a client that keeps sending is cut off after
        // 2 seconds.
        tcp().expires_after(kDrainTime);
        if constexpr (kTls) {
            // Sends the TLS closing notice and waits for the client's, within the same limit. The
            // handler is empty but holds the session until then.
            stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) {});
        } else {
            beast::error_code ignored;
            tcp().socket().shutdown(tcp::socket::shutdown_send, ignored);
            drain_.resize(4096);
            drainSome();
        }
    }

    void drainSome() {
        // What arrives is thrown away. The loop ends when the client closes, on an error or at the
        // deadline, and the session goes with its last handler.
        stream_.async_read_some(asio::buffer(drain_), [self = this->shared_from_this()](
                                                          beast::error_code ec, std::size_t) {
            if (!ec) {
                self->drainSome();
            }
        });
    }

    Stream stream_;
    ServerShared& shared_;
    ConnectionSlot slot_;
    std::string peer_;  // the client's address, for what one client may cost
    beast::flat_buffer buffer_{kReadBufferLimit};
    std::optional<http::request_parser<http::string_body>> parser_;
    std::string head_;
    Text answer_;
    std::shared_ptr<AnswerStream> answerStream_;
    std::string part_;
    std::string chunkHead_;
    unsigned status_ = 0;
    // Sized only when a plain connection closes, so open ones do not pay for it.
    std::vector<char> drain_;
    std::chrono::steady_clock::time_point started_;
    std::string method_;
    std::string target_;
    bool keepAlive_ = true;
    bool http10_ = false;
    bool waiting_ = false;  // waiting for a request to begin
    // Set by stop() and never cleared; it is looked at before a new request is read and whenever
    // an answer is sent.
    bool closing_ = false;
    std::weak_ptr<EventStreamWriter<Stream>> events_;
};

}  // namespace

// The shared_ptr made here is dropped as soon as start() returns; the session lives on through the
// handlers it has started. The slot moves into the session and stays there as long as the session
// exists.
void startSession(tcp::socket socket, ServerShared& shared, ConnectionSlot slot) {
    if (shared.tls) {
        using TlsStream = beast::ssl_stream<beast::tcp_stream>;
        std::make_shared<Session<TlsStream>>(
            TlsStream(beast::tcp_stream(std::move(socket)), *shared.tls), shared, std::move(slot))
            ->start();
    } else {
        std::make_shared<Session<beast::tcp_stream>>(beast::tcp_stream(std::move(socket)), shared,
                                                     std::move(slot))
            ->start();
    }
}

}  // namespace kl::store
