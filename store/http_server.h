#pragma once

#include <expected>
#include <memory>
#include <string>

#include "store/request_handler.h"
#include "store/server_options.h"

namespace kl::store {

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
