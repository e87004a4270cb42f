/*
 * Runs the server with one io_context per thread, a listener on the first of them and a shutdown
 * that waits for open connections. listen() has to succeed before run(), which serves on the
 * calling thread and on extra ones until the contexts end. stop() merely posts beginShutdown() to
 * the first context; that closes the listener, tells the open sessions to stop and polls until the
 * connections are gone or the grace time is over.
 */
#include "store/http_server.h"

#include <atomic>
#include <cstdio>
#include <optional>
#include <thread>
#include <utility>  // before Asio: its coroutine header needs std::exchange
#include <vector>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>

#include "store/http_listener.h"
#include "store/server_shared.h"

namespace kl::store {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace {

// How long shutdown waits for connections before it stops the contexts under them.
constexpr std::chrono::seconds kShutdownGrace{5};

}  // namespace

struct HttpServer::State {
    explicit State(ServerOptions options) : shared(std::move(options)) {
        // There is one context even when 0 threads are asked for. Each is run by a single thread,
        // hence the hint of 1, so handlers on one context never overlap.
        for (unsigned i = 0; i < std::max(1u, shared.options.threads); ++i) {
            ios.push_back(std::make_unique<asio::io_context>(1));
            // Keeps run() from returning while a context has nothing to do, until beginShutdown()
            // lets go.
            work.push_back(asio::make_work_guard(*ios.back()));
        }
        listener = std::make_shared<Listener>(ios, shared);
        shutdownTimer.emplace(*ios.front());
    }

    void beginShutdown() {
        // A second call ends here, so it cannot move the deadline.
        if (stopping.exchange(true)) {
            return;
        }
        work.clear();
        listener->stop();
        // Sessions are collected under the lock but stopped and released after it: dropping the
        // last pointer to one runs its destructor, which takes the same mutex.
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
        // The pending timer keeps the first context running although its work guard is gone.
        // Looking every 20 ms for 5 s makes about 250 rounds at most.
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
                // After an exception Asio allows run() to be called again without restart(). A
                // normal return means that the context was stopped or has no work left.
                io.run();
                return;
            } catch (const std::exception& e) {
                ++shared.failures;
                std::fprintf(stderr, "knightline-store: a connection failed: %s\n", e.what());
            }
        }
    }

    // Declared before the io_contexts, so sessions destroyed with them still find it.
    ServerShared shared;
    // Members are destroyed in reverse order, so the timer, the listener pointer and the work
    // guards go before the contexts they use.
    IoContexts ios;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::shared_ptr<Listener> listener;
    std::optional<asio::steady_timer> shutdownTimer;
    std::chrono::steady_clock::time_point deadline;
    std::atomic<bool> stopping{false};
};

HttpServer::HttpServer(ServerOptions options)
    : state_(std::make_unique<State>(std::move(options))) {}

// Defined here, where State is complete, because unique_ptr needs that to delete it.
HttpServer::~HttpServer() = default;

std::expected<std::string, std::string> HttpServer::listen() {
    const ServerOptions& options = state_->shared.options;
    beast::error_code ec;
    // Takes a numeric address; a host name is an error.
    const auto address = asio::ip::make_address(options.address, ec);
    if (ec) {
        return std::unexpected("invalid listen address: " + options.address);
    }
    if (!options.tlsCertificate.empty()) {
        // Filling in this context is what makes startSession() choose TLS. Certificate and key are
        // loaded before the port is opened, so a bad file leaves nothing listening.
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
        // Looked at before `ec`, because it names the cause more exactly than the load error
        // would.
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
    // Only a pointer is kept, set before accepting starts, so the handler has to stay alive while
    // the server runs.
    state_->shared.handler = &handler;
    state_->listener->start();
    std::vector<std::thread> threads;
    // The first context is left to the calling thread, so four contexts start three threads.
    for (std::size_t i = 1; i < state_->ios.size(); ++i) {
        threads.emplace_back([this, i] { state_->serve(*state_->ios[i]); });
    }
    state_->serve(*state_->ios.front());
    for (auto& thread : threads) {
        thread.join();
    }
}

void HttpServer::stop() {
    // If run() has not begun yet, the posted call waits in the context until it does.
    asio::post(*state_->ios.front(), [this] { state_->beginShutdown(); });
}

std::size_t HttpServer::failedConnections() const {
    // Requests whose handler threw and which were answered with 500 are counted here too.
    return state_->shared.failures.load();
}

}  // namespace kl::store
