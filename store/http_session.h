#pragma once

#include <boost/asio/ip/tcp.hpp>

#include "store/connection_slot.h"
#include "store/server_shared.h"

namespace kl::store {

// Starts serving one accepted connection (plain, or TLS when shared.tls is set): reads
// requests, hands each to the handler and writes its answer, until either side closes.
// The session registers itself in shared.sessions and keeps itself alive.
void startSession(boost::asio::ip::tcp::socket socket, ServerShared& shared, ConnectionSlot slot);

}  // namespace kl::store
