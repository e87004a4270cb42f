#pragma once

#include <chrono>
#include <cstddef>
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

}  // namespace kl::store
