/*
 * Ties one counted connection to an object's lifetime; the constructor raises no count, so the
 * totals must already include the connection.
 */
#pragma once

#include <boost/asio/ip/address.hpp>

#include "store/server_shared.h"

namespace kl::store {

// One connection's place in the totals, given back when the connection ends.
class ConnectionSlot {
  public:
    ConnectionSlot(ServerShared& shared, boost::asio::ip::address address)
        : shared_(&shared), address_(std::move(address)) {}
    // Leaves the source without totals, so that only one of the two destructors lowers the counts.
    ConnectionSlot(ConnectionSlot&& other) noexcept
        : shared_(std::exchange(other.shared_, nullptr)), address_(other.address_) {}
    ConnectionSlot(const ConnectionSlot&) = delete;
    ConnectionSlot& operator=(const ConnectionSlot&) = delete;
    ConnectionSlot& operator=(ConnectionSlot&&) = delete;
    ~ConnectionSlot();

    const boost::asio::ip::address& address() const { return address_; }

  private:
    ServerShared* shared_;
    boost::asio::ip::address address_;
};

}  // namespace kl::store
