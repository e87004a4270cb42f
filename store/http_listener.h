#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <utility>  // before Asio: its coroutine header needs std::exchange

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "store/server_shared.h"

namespace kl::store {

// Accepts connections, admits them within the connection limits (or answers 503 and closes)
// and deals them out to the io_contexts in turn, one session each.
class Listener : public std::enable_shared_from_this<Listener> {
  public:
    Listener(IoContexts& ios, ServerShared& shared);

    std::expected<void, std::string> open(const boost::asio::ip::tcp::endpoint& endpoint);
    boost::asio::ip::tcp::endpoint endpoint() const;

    void start();
    // Stops accepting; safe from any thread.
    void stop();

  private:
    void accept();
    void onAccept(boost::system::error_code ec, boost::asio::ip::tcp::socket socket);
    // Counts the connection in, or answers why it is refused.
    const std::string* admit(const boost::asio::ip::address& address);
    void reportRefusals();

    IoContexts& ios_;
    std::size_t next_ = 0;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer retry_;
    boost::asio::steady_timer report_;
    std::chrono::steady_clock::time_point lastReport_{};
    bool reportDue_ = false;
    std::size_t refusedTotal_ = 0;
    std::size_t refusedPerAddress_ = 0;
    ServerShared& shared_;
};

}  // namespace kl::store
