#include "store/http_server.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>  // before Asio: its coroutine header needs std::exchange
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace kl::store {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr std::size_t kHeaderLimit = 16 * 1024;
constexpr std::chrono::seconds kShutdownGrace{5};
constexpr std::chrono::seconds kDrainTime{2};
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
constexpr std::string_view kBusy =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n"
    "Content-Length: 32\r\nConnection: close\r\n\r\n{\"error\":\"too many connections\"}";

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

class Session;

// What the listener and all sessions share.
struct Shared {
    Shared(const RequestHandler& h, ServerOptions o) : handler(h), options(std::move(o)) {}
    const RequestHandler& handler;
    const ServerOptions options;
    std::atomic<std::size_t> connections{0};
    std::mutex sessionsMutex;
    std::unordered_map<const Session*, std::weak_ptr<Session>> sessions;
};

class Session : public std::enable_shared_from_this<Session> {
  public:
    Session(tcp::socket&& socket, Shared& shared) : stream_(std::move(socket)), shared_(shared) {
        ++shared_.connections;
    }

    ~Session() {
        --shared_.connections;
        std::lock_guard lock(shared_.sessionsMutex);
        shared_.sessions.erase(this);
    }

    void start() {
        {
            std::lock_guard lock(shared_.sessionsMutex);
            shared_.sessions.emplace(this, weak_from_this());
        }
        asio::dispatch(stream_.get_executor(),
                       beast::bind_front_handler(&Session::readHeader, shared_from_this()));
    }

    // Closes the connection once its current request, if any, is answered.
    void stop() {
        asio::post(stream_.get_executor(), [self = shared_from_this()] {
            self->closing_ = true;
            if (self->waiting_) {
                self->stream_.cancel();
            }
        });
    }

  private:
    void readHeader() {
        if (closing_) {
            return;
        }
        parser_.emplace();
        parser_->header_limit(kHeaderLimit);
        parser_->body_limit(shared_.options.maxBody);
        waiting_ = true;
        stream_.expires_after(shared_.options.idleTimeout);
        http::async_read_header(stream_, buffer_, *parser_,
                                beast::bind_front_handler(&Session::onHeader, shared_from_this()));
    }

    void onHeader(beast::error_code ec, std::size_t) {
        waiting_ = false;
        if (ec) {
            return onReadError(ec);
        }
        started_ = std::chrono::steady_clock::now();
        if (parser_->is_done()) {
            return process();
        }
        if (beast::iequals(parser_->get()[http::field::expect], "100-continue")) {
            asio::async_write(stream_, asio::buffer(kContinue.data(), kContinue.size()),
                              [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                  if (!ec) {
                                      self->readBody();
                                  }
                              });
            return;
        }
        readBody();
    }

    void readBody() {
        stream_.expires_after(shared_.options.idleTimeout);
        http::async_read(stream_, buffer_, *parser_,
                         beast::bind_front_handler(&Session::onBody, shared_from_this()));
    }

    void onBody(beast::error_code ec, std::size_t) {
        if (ec) {
            return onReadError(ec);
        }
        process();
    }

    void onReadError(beast::error_code ec) {
        started_ = std::chrono::steady_clock::now();
        if (shared_.options.accessLog && parser_->is_header_done()) {
            method_ = std::string(parser_->get().method_string());
            target_ = std::string(parser_->get().target());
        } else {
            method_ = "-";
            target_ = "-";
        }
        if (ec == http::error::body_limit) {
            return send(errorResponse(413, "request body too large"), true);
        }
        if (ec == http::error::header_limit) {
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
        if (shared_.options.accessLog) {
            method_ = std::string(request.method_string());
            target_ = std::string(request.target());
        }
        const Request call{methodOf(request.method()),
                           std::string_view(request.target().data(), request.target().size()),
                           request.body()};
        shared_.handler.handle(call, [self = shared_from_this()](Response response) {
            asio::dispatch(self->stream_.get_executor(),
                           [self, response = std::move(response)]() mutable {
                               self->send(std::move(response), !self->keepAlive_);
                           });
        });
    }

    void send(Response answer, bool close) {
        close = close || closing_;
        response_.emplace(static_cast<http::status>(answer.status), 11);
        response_->set(http::field::content_type, "application/json");
        if (answer.allowHeader) {
            response_->set(http::field::allow,
                           beast::string_view(kAllowedMethods.data(), kAllowedMethods.size()));
        }
        response_->keep_alive(!close);
        response_->body() = std::move(answer.body);
        response_->prepare_payload();
        stream_.expires_after(shared_.options.idleTimeout);
        http::async_write(stream_, *response_,
                          beast::bind_front_handler(&Session::onWrite, shared_from_this(), close));
    }

    void onWrite(bool close, beast::error_code ec, std::size_t) {
        if (shared_.options.accessLog) {
            const auto ms = std::chrono::duration<double, std::milli>(
                                std::chrono::steady_clock::now() - started_)
                                .count();
            std::fprintf(stderr, "%s %s %u %.3f ms\n", method_.c_str(), target_.c_str(),
                         response_->result_int(), ms);
        }
        response_.reset();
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
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.expires_after(kDrainTime);
        drain_.resize(4096);
        drainSome();
    }

    void drainSome() {
        stream_.async_read_some(asio::buffer(drain_),
                                [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                    if (!ec) {
                                        self->drainSome();
                                    }
                                });
    }

    beast::tcp_stream stream_;
    Shared& shared_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::optional<http::response<http::string_body>> response_;
    std::vector<char> drain_;
    std::chrono::steady_clock::time_point started_;
    std::string method_;
    std::string target_;
    bool keepAlive_ = true;
    bool waiting_ = false;  // waiting for a request to begin
    bool closing_ = false;
};

class Listener : public std::enable_shared_from_this<Listener> {
  public:
    Listener(asio::io_context& io, Shared& shared)
        : io_(io),
          acceptor_(asio::make_strand(io)),
          retry_(acceptor_.get_executor()),
          shared_(shared) {}

    bool open(const tcp::endpoint& endpoint, std::string& error) {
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
            error = "cannot listen on " + endpoint.address().to_string() + ":" +
                    std::to_string(endpoint.port()) + ": " + ec.message();
            return false;
        }
        return true;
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
        });
    }

  private:
    void accept() {
        acceptor_.async_accept(asio::make_strand(io_),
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
        if (shared_.connections.load() >= shared_.options.maxConnections) {
            refuse(std::move(socket));
        } else {
            std::make_shared<Session>(std::move(socket), shared_)->start();
        }
        accept();
    }

    static void refuse(tcp::socket socket) {
        auto held = std::make_shared<tcp::socket>(std::move(socket));
        asio::async_write(*held, asio::buffer(kBusy.data(), kBusy.size()),
                          [held](beast::error_code, std::size_t) {
                              beast::error_code ignored;
                              held->shutdown(tcp::socket::shutdown_both, ignored);
                          });
    }

    asio::io_context& io_;
    tcp::acceptor acceptor_;
    asio::steady_timer retry_;
    Shared& shared_;
};

}  // namespace

struct HttpServer::State {
    State(const RequestHandler& handler, ServerOptions options)
        : shared(handler, std::move(options)),
          io(static_cast<int>(std::max(1u, shared.options.threads))),
          listener(std::make_shared<Listener>(io, shared)),
          shutdownTimer(io) {}

    void beginShutdown() {
        listener->stop();
        std::vector<std::shared_ptr<Session>> open;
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
            io.stop();
            return;
        }
        shutdownTimer.expires_after(std::chrono::milliseconds(20));
        shutdownTimer.async_wait([this](beast::error_code ec) {
            if (!ec) {
                waitForSessions();
            }
        });
    }

    // Declared before the io_context, so sessions destroyed with it still find it.
    Shared shared;
    asio::io_context io;
    std::shared_ptr<Listener> listener;
    asio::steady_timer shutdownTimer;
    std::chrono::steady_clock::time_point deadline;
};

HttpServer::HttpServer(const RequestHandler& handler, ServerOptions options)
    : state_(std::make_unique<State>(handler, std::move(options))) {}

HttpServer::~HttpServer() = default;

bool HttpServer::listen(std::string& url, std::string& error) {
    beast::error_code ec;
    const auto address = asio::ip::make_address(state_->shared.options.address, ec);
    if (ec) {
        error = "invalid listen address: " + state_->shared.options.address;
        return false;
    }
    if (!state_->listener->open({address, state_->shared.options.port}, error)) {
        return false;
    }
    const tcp::endpoint bound = state_->listener->endpoint();
    const std::string host = bound.address().is_v6() ? "[" + bound.address().to_string() + "]"
                                                     : bound.address().to_string();
    url = "http://" + host + ":" + std::to_string(bound.port()) + "/";
    return true;
}

void HttpServer::run() {
    asio::signal_set signals(state_->io, SIGINT, SIGTERM);
    signals.async_wait([this](beast::error_code ec, int) {
        if (!ec) {
            state_->beginShutdown();
        }
    });
    state_->listener->start();
    std::vector<std::thread> threads;
    for (unsigned i = 1; i < state_->shared.options.threads; ++i) {
        threads.emplace_back([this] { state_->io.run(); });
    }
    state_->io.run();
    for (auto& thread : threads) {
        thread.join();
    }
}

}  // namespace kl::store
