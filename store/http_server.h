#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <string>

#include "store/request_handler.h"

namespace kl::store {

struct ServerOptions {
    std::string address = "127.0.0.1";
    unsigned short port = 8787;  // 0 picks a free port
    std::size_t maxBody = kDefaultMaxBody;
    std::size_t maxConnections = 16384;
    // Connections one client address may hold; 0 for no limit below maxConnections (many
    // devices may share one address behind NAT).
    std::size_t maxConnectionsPerAddress = 0;
    // How long a connection may wait for, or take to send, a request before it is closed.
    std::chrono::milliseconds idleTimeout = std::chrono::seconds(30);
    // How long a streamed read may stay quiet before a keep-alive event is sent.
    std::chrono::milliseconds keepAliveInterval = std::chrono::seconds(30);
    unsigned threads = 2;
    bool accessLog = false;
    // PEM files; with both set the server speaks HTTPS only.
    std::string tlsCertificate;
    std::string tlsKey;
};

// HTTP/1.1 with keep-alive on Boost.Beast, or HTTPS. Sessions only move bytes: every request
// goes to the handler and its answer goes back out; an answer that is a streamed read keeps
// the connection, sending its events until it ends (with a cancel event when the server stops).
class HttpServer {
  public:
    explicit HttpServer(ServerOptions options);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds and listens (and loads the certificate). Answers the base URL,
    // "http://<address>:<port>/" or "https://...".
    std::expected<std::string, std::string> listen();

    // Serves with `handler` on the configured number of threads until stop(), then lets
    // connections finish their current request (for a few seconds at most) and returns.
    void run(const RequestHandler& handler);

    // Safe from any thread, before or during run().
    void stop();

    // Connections ended by an unexpected error in their handling (the server goes on).
    std::size_t failedConnections() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kl::store
