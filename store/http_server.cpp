#include "store/http_server.h"

#include "store/http_limits.h"
#include "store/key_path.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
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

constexpr std::chrono::seconds kShutdownGrace{5};
constexpr std::chrono::seconds kDrainTime{2};
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

std::string busyAnswer(std::string_view message) {
    const std::string body = "{\"error\":\"" + std::string(message) + "\"}";
    return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n"
           "Retry-After: 1\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

const std::string kBusy = busyAnswer("too many connections");
const std::string kBusyAddress = busyAnswer("too many connections from this address");

Method methodOf(http::verb verb) {
    switch (verb) {
        case http::verb::get:
            return Method::Get;
        case http::verb::put:
            return Method::Put;
        case http::verb::delete_:
            return Method::Delete;
        default:
            return Method::Other;
    }
}

// The target without its query, which may hold the access token.
std::string loggedTarget(beast::string_view target) {
    const std::string_view view(target.data(), target.size());
    return std::string(view.substr(0, view.find('?')));
}

class SessionBase {
  public:
    virtual ~SessionBase() = default;
    // Closes the connection once its current request, if any, is answered.
    virtual void stop() = 0;
};

// What the listener and all sessions share.
struct Shared {
    explicit Shared(ServerOptions o) : options(std::move(o)) {}
    const RequestHandler* handler = nullptr;  // set before the first connection
    const ServerOptions options;
    std::optional<ssl::context> tls;
    std::atomic<std::size_t> connections{0};
    std::atomic<std::size_t> failures{0};
    std::mutex sessionsMutex;
    std::unordered_map<const SessionBase*, std::weak_ptr<SessionBase>> sessions;
    std::mutex addressesMutex;
    std::map<asio::ip::address, std::size_t> perAddress;
};

// One connection's place in the totals, given back when the connection ends.
class ConnectionSlot {
  public:
    ConnectionSlot(Shared& shared, asio::ip::address address)
        : shared_(&shared), address_(std::move(address)) {}
    ConnectionSlot(ConnectionSlot&& other) noexcept
        : shared_(std::exchange(other.shared_, nullptr)), address_(other.address_) {}
    ConnectionSlot(const ConnectionSlot&) = delete;
    ConnectionSlot& operator=(const ConnectionSlot&) = delete;
    ConnectionSlot& operator=(ConnectionSlot&&) = delete;
    ~ConnectionSlot() {
        if (!shared_) {
            return;
        }
        --shared_->connections;
        if (shared_->options.maxConnectionsPerAddress > 0) {
            std::lock_guard lock(shared_->addressesMutex);
            const auto it = shared_->perAddress.find(address_);
            if (it != shared_->perAddress.end() && --it->second == 0) {
                shared_->perAddress.erase(it);
            }
        }
    }

  private:
    Shared* shared_;
    asio::ip::address address_;
};

// Plain TCP or TLS over TCP: everything else in a session is the same.
template <typename Stream>
class Session : public SessionBase, public std::enable_shared_from_this<Session<Stream>> {
    static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;

  public:
    Session(Stream&& stream, Shared& shared, ConnectionSlot slot)
        : stream_(std::move(stream)), shared_(shared), slot_(std::move(slot)) {}

    ~Session() override {
        std::lock_guard lock(shared_.sessionsMutex);
        shared_.sessions.erase(this);
    }

    void start() {
        {
            std::lock_guard lock(shared_.sessionsMutex);
            shared_.sessions.emplace(this, this->weak_from_this());
        }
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
            self->closing_ = true;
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
                                    if (!ec) {
                                        self->readHeader();
                                    }
                                });
    }

    void readHeader() {
        if (closing_) {
            return;
        }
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
        started_ = std::chrono::steady_clock::now();
        auto& request = parser_->get();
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
        started_ = std::chrono::steady_clock::now();
        noteRequest();
        if (ec == http::error::bad_transfer_encoding) {
            return send(errorResponse(501, "only the chunked transfer coding is supported"), true);
        }
        if (ec == http::error::body_limit) {
            return send(errorResponse(413, "request body too large"), true);
        }
        if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
            return send(errorResponse(431, "request header too large"), true);
        }
        if (ec.category() == http::make_error_code(http::error::bad_target).category() &&
            ec != http::error::end_of_stream && ec != http::error::partial_message) {
            return send(errorResponse(400, "malformed HTTP request"), true);
        }
        // The peer went away, timed out, or the server is stopping: nothing to answer.
    }

    void process() {
        auto& request = parser_->get();
        keepAlive_ = request.keep_alive();
        http10_ = request.version() == 10;
        if (shared_.options.accessLog) {
            method_ = std::string(request.method_string());
            target_ = loggedTarget(request.target());
        }
        const auto view = [&](http::field field) {
            const auto value = request[field];
            return std::string_view(value.data(), value.size());
        };
        const Request call{methodOf(request.method()),
                           std::string_view(request.target().data(), request.target().size()),
                           request.body(),
                           view(http::field::authorization),
                           view(http::field::if_match),
                           view(http::field::if_none_match)};
        try {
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
        close = close || closing_;
        status_ = answer.status;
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
        if (status_ != 304) {
            head_ += "Content-Type: application/json\r\n";
            if (answerStream_) {
                if (!http10_) {
                    head_ += "Transfer-Encoding: chunked\r\n";
                }
            } else {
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
        if (close) {
            head_ += "Connection: close\r\n";
        } else if (http10_) {
            head_ += "Connection: keep-alive\r\n";
        }
        head_ += "\r\n";
        tcp().expires_after(shared_.options.idleTimeout);
        if (answerStream_) {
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

    // Writes the next part of a streamed answer, as one chunk, and so on to its end.
    void sendPart(bool close) {
        static constexpr std::string_view kLastChunk = "0\r\n\r\n";
        part_.clear();
        while (part_.empty() && answerStream_->next(part_, AnswerStream::kPartSize)) {
        }
        tcp().expires_after(shared_.options.idleTimeout);
        const auto onPart = [self = this->shared_from_this(), close, last = part_.empty()](
                                beast::error_code ec, std::size_t n) {
            if (ec || last) {
                return self->onWrite(close, ec, n);
            }
            self->sendPart(close);
        };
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
        char size[24];
        const int length = std::snprintf(size, sizeof size, "%zx\r\n", part_.size());
        chunkHead_.assign(size, static_cast<std::size_t>(length));
        const std::array<asio::const_buffer, 3> buffers{
            asio::buffer(chunkHead_), asio::buffer(part_), asio::buffer("\r\n", 2)};
        asio::async_write(stream_, buffers, onPart);
    }

    void onWrite(bool close, beast::error_code ec, std::size_t) {
        if (shared_.options.accessLog) {
            const auto ms = std::chrono::duration<double, std::milli>(
                                std::chrono::steady_clock::now() - started_)
                                .count();
            std::fprintf(stderr, "%s %s %u %.3f ms\n", method_.c_str(), target_.c_str(), status_,
                         ms);
        }
        answer_.reset();
        answerStream_.reset();
        part_ = {};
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
        tcp().expires_after(kDrainTime);
        if constexpr (kTls) {
            stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) {});
        } else {
            beast::error_code ignored;
            tcp().socket().shutdown(tcp::socket::shutdown_send, ignored);
            drain_.resize(4096);
            drainSome();
        }
    }

    void drainSome() {
        stream_.async_read_some(asio::buffer(drain_), [self = this->shared_from_this()](
                                                          beast::error_code ec, std::size_t) {
            if (!ec) {
                self->drainSome();
            }
        });
    }

    Stream stream_;
    Shared& shared_;
    ConnectionSlot slot_;
    beast::flat_buffer buffer_{kReadBufferLimit};
    std::optional<http::request_parser<http::string_body>> parser_;
    std::string head_;
    Text answer_;
    std::shared_ptr<AnswerStream> answerStream_;
    std::string part_;
    std::string chunkHead_;
    unsigned status_ = 0;
    std::vector<char> drain_;
    std::chrono::steady_clock::time_point started_;
    std::string method_;
    std::string target_;
    bool keepAlive_ = true;
    bool http10_ = false;
    bool waiting_ = false;  // waiting for a request to begin
    bool closing_ = false;
};

// Each network thread runs an io_context of its own, as each worker of a classic server runs
// its own loop: a connection lives on one thread, so it needs no strand and no thread wakes
// another to hand it work. The listener deals new connections out in turn.
using IoContexts = std::vector<std::unique_ptr<asio::io_context>>;

class Listener : public std::enable_shared_from_this<Listener> {
  public:
    Listener(IoContexts& ios, Shared& shared)
        : ios_(ios),
          acceptor_(*ios.front()),
          retry_(*ios.front()),
          report_(*ios.front()),
          shared_(shared) {}

    std::expected<void, std::string> open(const tcp::endpoint& endpoint) {
        beast::error_code ec;
        acceptor_.open(endpoint.protocol(), ec);
        if (!ec) {
            acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
        }
        if (!ec) {
            acceptor_.bind(endpoint, ec);
        }
        if (!ec) {
            acceptor_.listen(asio::socket_base::max_listen_connections, ec);
        }
        if (ec) {
            return std::unexpected("cannot listen on " + endpoint.address().to_string() + ":" +
                                   std::to_string(endpoint.port()) + ": " + ec.message());
        }
        return {};
    }

    tcp::endpoint endpoint() const { return acceptor_.local_endpoint(); }

    void start() {
        asio::dispatch(acceptor_.get_executor(),
                       beast::bind_front_handler(&Listener::accept, shared_from_this()));
    }

    void stop() {
        asio::post(acceptor_.get_executor(), [self = shared_from_this()] {
            beast::error_code ignored;
            self->acceptor_.close(ignored);
            self->retry_.cancel();
            self->report_.cancel();
        });
    }

  private:
    void accept() {
        asio::io_context& next = *ios_[next_];
        next_ = (next_ + 1) % ios_.size();
        acceptor_.async_accept(next,
                               beast::bind_front_handler(&Listener::onAccept, shared_from_this()));
    }

    void onAccept(beast::error_code ec, tcp::socket socket) {
        if (!acceptor_.is_open()) {
            return;
        }
        if (ec) {
            // Out of descriptors or a similar passing condition: try again shortly, don't spin.
            retry_.expires_after(std::chrono::milliseconds(50));
            retry_.async_wait([self = shared_from_this()](beast::error_code wait) {
                if (!wait) {
                    self->accept();
                }
            });
            return;
        }
        socket.set_option(tcp::no_delay(true), ec);
        const auto peer = socket.remote_endpoint(ec);
        if (ec) {
            accept();
            return;
        }
        if (const std::string* refusal = admit(peer.address())) {
            ++(refusal == &kBusy ? refusedTotal_ : refusedPerAddress_);
            reportRefusals();
            refuse(std::move(socket), *refusal);
        } else {
            ConnectionSlot slot(shared_, peer.address());
            if (shared_.tls) {
                using TlsStream = beast::ssl_stream<beast::tcp_stream>;
                std::make_shared<Session<TlsStream>>(
                    TlsStream(beast::tcp_stream(std::move(socket)), *shared_.tls), shared_,
                    std::move(slot))
                    ->start();
            } else {
                std::make_shared<Session<beast::tcp_stream>>(beast::tcp_stream(std::move(socket)),
                                                             shared_, std::move(slot))
                    ->start();
            }
        }
        accept();
    }

    // Counts the connection in, or answers why it is refused.
    const std::string* admit(const asio::ip::address& address) {
        if (shared_.connections.load() >= shared_.options.maxConnections) {
            return &kBusy;
        }
        if (const std::size_t limit = shared_.options.maxConnectionsPerAddress; limit > 0) {
            std::lock_guard lock(shared_.addressesMutex);
            std::size_t& count = shared_.perAddress[address];
            if (count >= limit) {
                return &kBusyAddress;
            }
            ++count;
        }
        ++shared_.connections;
        return nullptr;
    }

    // Refusals reach the log at most once a second, as counts.
    void reportRefusals() {
        if (reportDue_) {
            return;
        }
        reportDue_ = true;
        const auto now = std::chrono::steady_clock::now();
        report_.expires_at(std::max(now, lastReport_ + std::chrono::seconds(1)));
        report_.async_wait([self = shared_from_this()](beast::error_code ec) {
            // A report cut short by the server stopping is written at once.
            (void)ec;
            self->reportDue_ = false;
            self->lastReport_ = std::chrono::steady_clock::now();
            std::fprintf(stderr,
                         "knightline-store: refused %zu connections: %zu beyond "
                         "--max-connections, %zu beyond --max-connections-per-address\n",
                         self->refusedTotal_ + self->refusedPerAddress_, self->refusedTotal_,
                         self->refusedPerAddress_);
            self->refusedTotal_ = 0;
            self->refusedPerAddress_ = 0;
        });
    }

    static void refuse(tcp::socket socket, const std::string& answer) {
        auto held = std::make_shared<tcp::socket>(std::move(socket));
        asio::async_write(*held, asio::buffer(answer), [held](beast::error_code, std::size_t) {
            beast::error_code ignored;
            held->shutdown(tcp::socket::shutdown_both, ignored);
        });
    }

    IoContexts& ios_;
    std::size_t next_ = 0;
    tcp::acceptor acceptor_;
    asio::steady_timer retry_;
    asio::steady_timer report_;
    std::chrono::steady_clock::time_point lastReport_{};
    bool reportDue_ = false;
    std::size_t refusedTotal_ = 0;
    std::size_t refusedPerAddress_ = 0;
    Shared& shared_;
};

}  // namespace

struct HttpServer::State {
    explicit State(ServerOptions options) : shared(std::move(options)) {
        for (unsigned i = 0; i < std::max(1u, shared.options.threads); ++i) {
            ios.push_back(std::make_unique<asio::io_context>(1));
            work.push_back(asio::make_work_guard(*ios.back()));
        }
        listener = std::make_shared<Listener>(ios, shared);
        shutdownTimer.emplace(*ios.front());
    }

    void beginShutdown() {
        if (stopping.exchange(true)) {
            return;
        }
        work.clear();
        listener->stop();
        std::vector<std::shared_ptr<SessionBase>> open;
        {
            std::lock_guard lock(shared.sessionsMutex);
            for (auto& [raw, weak] : shared.sessions) {
                if (auto session = weak.lock()) {
                    open.push_back(std::move(session));
                }
            }
        }
        for (auto& session : open) {
            session->stop();
        }
        deadline = std::chrono::steady_clock::now() + kShutdownGrace;
        waitForSessions();
    }

    void waitForSessions() {
        if (shared.connections.load() == 0 || std::chrono::steady_clock::now() >= deadline) {
            for (auto& io : ios) {
                io->stop();
            }
            return;
        }
        shutdownTimer->expires_after(std::chrono::milliseconds(20));
        shutdownTimer->async_wait([this](beast::error_code ec) {
            if (!ec) {
                waitForSessions();
            }
        });
    }

    // An exception out of one connection's handling ends that connection (its handler, which
    // holds the session, is dropped on the way out), never the server.
    void serve(asio::io_context& io) {
        for (;;) {
            try {
                io.run();
                return;
            } catch (const std::exception& e) {
                ++shared.failures;
                std::fprintf(stderr, "knightline-store: a connection failed: %s\n", e.what());
            }
        }
    }

    // Declared before the io_contexts, so sessions destroyed with them still find it.
    Shared shared;
    IoContexts ios;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::shared_ptr<Listener> listener;
    std::optional<asio::steady_timer> shutdownTimer;
    std::chrono::steady_clock::time_point deadline;
    std::atomic<bool> stopping{false};
};

HttpServer::HttpServer(ServerOptions options)
    : state_(std::make_unique<State>(std::move(options))) {}

HttpServer::~HttpServer() = default;

std::expected<std::string, std::string> HttpServer::listen() {
    const ServerOptions& options = state_->shared.options;
    beast::error_code ec;
    const auto address = asio::ip::make_address(options.address, ec);
    if (ec) {
        return std::unexpected("invalid listen address: " + options.address);
    }
    if (!options.tlsCertificate.empty()) {
        auto& tls = state_->shared.tls.emplace(ssl::context::tls_server);
        tls.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                        ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 |
                        ssl::context::single_dh_use);
        tls.use_certificate_chain_file(options.tlsCertificate, ec);
        if (ec) {
            return std::unexpected("cannot use certificate " + options.tlsCertificate + ": " +
                                   ec.message());
        }
        // An encrypted key would make OpenSSL ask for its pass phrase on the terminal.
        auto asked = std::make_shared<bool>(false);
        tls.set_password_callback([asked](std::size_t, ssl::context::password_purpose) {
            *asked = true;
            return std::string();
        });
        tls.use_private_key_file(options.tlsKey, ssl::context::pem, ec);
        if (*asked) {
            return std::unexpected("the key " + options.tlsKey +
                                   " is encrypted; the store needs a key without a pass phrase");
        }
        if (ec) {
            return std::unexpected("cannot use key " + options.tlsKey + ": " + ec.message());
        }
    }
    if (auto opened = state_->listener->open({address, options.port}); !opened) {
        return std::unexpected(opened.error());
    }
    const tcp::endpoint bound = state_->listener->endpoint();
    const std::string host = bound.address().is_v6() ? "[" + bound.address().to_string() + "]"
                                                     : bound.address().to_string();
    return (state_->shared.tls ? "https://" : "http://") + host + ":" +
           std::to_string(bound.port()) + "/";
}

void HttpServer::run(const RequestHandler& handler) {
    state_->shared.handler = &handler;
    state_->listener->start();
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < state_->ios.size(); ++i) {
        threads.emplace_back([this, i] { state_->serve(*state_->ios[i]); });
    }
    state_->serve(*state_->ios.front());
    for (auto& thread : threads) {
        thread.join();
    }
}

void HttpServer::stop() {
    asio::post(*state_->ios.front(), [this] { state_->beginShutdown(); });
}

std::size_t HttpServer::failedConnections() const {
    return state_->shared.failures.load();
}

}  // namespace kl::store
