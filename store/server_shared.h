#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>  // before Asio: its coroutine header needs std::exchange
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/context.hpp>

#include "store/request_handler.h"
#include "store/server_options.h"

// What the listener, the sessions and the server object share.
namespace kl::store {

class SessionBase {
  public:
    virtual ~SessionBase() = default;
    // Closes the connection once its current request, if any, is answered.
    virtual void stop() = 0;
};

struct ServerShared {
    explicit ServerShared(ServerOptions o) : options(std::move(o)) {}
    const RequestHandler* handler = nullptr;  // set before the first connection
    const ServerOptions options;
    std::optional<boost::asio::ssl::context> tls;
    std::atomic<std::size_t> connections{0};
    std::atomic<std::size_t> failures{0};
    std::mutex sessionsMutex;
    std::unordered_map<const SessionBase*, std::weak_ptr<SessionBase>> sessions;
    std::mutex addressesMutex;
    std::map<boost::asio::ip::address, std::size_t> perAddress;
};

// Each network thread runs an io_context of its own, as each worker of a classic server runs
// its own loop: a connection lives on one thread, so it needs no strand and no thread wakes
// another to hand it work. The listener deals new connections out in turn.
using IoContexts = std::vector<std::unique_ptr<boost::asio::io_context>>;

}  // namespace kl::store
