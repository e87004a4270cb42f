#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "store/request_handler.h"

namespace kl::store {

struct ServerOptions {
    std::string address = "127.0.0.1";
    unsigned short port = 8787;  // 0 picks a free port
    std::size_t maxBody = kDefaultMaxBody;
    std::size_t maxConnections = 16384;
    // How long a connection may wait for, or take to send, a request before it is closed.
    std::chrono::milliseconds idleTimeout = std::chrono::seconds(30);
    unsigned threads = 2;
    bool accessLog = false;
};

// HTTP/1.1 with keep-alive on Boost.Beast. Sessions only move bytes: every request goes to
// the handler and its answer goes back out.
class HttpServer {
  public:
    HttpServer(const RequestHandler& handler, ServerOptions options);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds and listens. On success `url` is "http://<address>:<port>/".
    bool listen(std::string& url, std::string& error);

    // Serves until SIGINT or SIGTERM, then stops accepting, lets connections finish their
    // current request (for a few seconds at most) and returns.
    void run();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kl::store
