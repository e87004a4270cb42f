/*
 * Accepts connections one at a time and gives each a session or a ready-made 503. accept() and
 * onAccept() follow each other in a loop, and admit() takes the counts before startSession() gets
 * the socket. The acceptor, both timers and the refusal counters are used on the first io_context,
 * so they need no lock. A Listener has to be owned by a shared_ptr, since its handlers keep it
 * alive that way.
 */
#include "store/http_listener.h"

#include <cstdio>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>

#include "store/connection_slot.h"
#include "store/http_session.h"

namespace kl::store {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace {

// `message` goes into the JSON as it is, so it must hold no quotes or backslashes.
std::string busyAnswer(std::string_view message) {
    const std::string body = "{\"error\":\"" + std::string(message) + "\"}";
    return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n"
           "Retry-After: 1\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// The address of the string tells which limit was hit: admit() returns a pointer to it and
// onAccept() compares that pointer. Lasting as long as the program, the text also outlives the
// write in refuse().
const std::string kBusy = busyAnswer("too many connections");
const std::string kBusyAddress = busyAnswer("too many connections from this address");

void refuse(tcp::socket socket, const std::string& answer) {
    // The write's handler holds the socket, which closes once that handler is dropped.
    auto held = std::make_shared<tcp::socket>(std::move(socket));
    asio::async_write(*held, asio::buffer(answer), [held](beast::error_code, std::size_t) {
        beast::error_code ignored;
        held->shutdown(tcp::socket::shutdown_both, ignored);
    });
}

}  // namespace

Listener::Listener(IoContexts& ios, ServerShared& shared)
    : ios_(ios),
      acceptor_(*ios.front()),
      retry_(*ios.front()),
      report_(*ios.front()),
      shared_(shared) {}

std::expected<void, std::string> Listener::open(const tcp::endpoint& endpoint) {
    beast::error_code ec;
    // Each step runs only if those before it worked, so `ec` keeps the first failure.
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
        return std::unexpected("cannot listen on " + endpoint.address().to_string() + ":" +
                               std::to_string(endpoint.port()) + ": " + ec.message());
    }
    return {};
}

tcp::endpoint Listener::endpoint() const {
    // After binding to port 0 this gives the port the system picked.
    return acceptor_.local_endpoint();
}

void Listener::start() {
    asio::dispatch(acceptor_.get_executor(),
                   beast::bind_front_handler(&Listener::accept, shared_from_this()));
}

void Listener::stop() {
    asio::post(acceptor_.get_executor(), [self = shared_from_this()] {
        beast::error_code ignored;
        self->acceptor_.close(ignored);
        self->retry_.cancel();
        self->report_.cancel();
    });
}

void Listener::accept() {
    // Three contexts are used in the order 0, 1, 2, 0. The new socket belongs to the context
    // chosen here, and its session runs there.
    asio::io_context& next = *ios_[next_];
    next_ = (next_ + 1) % ios_.size();
    acceptor_.async_accept(next,
                           beast::bind_front_handler(&Listener::onAccept, shared_from_this()));
}

void Listener::onAccept(beast::error_code ec, tcp::socket socket) {
    // stop() closes the acceptor, which ends the pending accept with an error. Without this check
    // that error would start another try.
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
    // This fails if the peer has already gone; the socket is then dropped and accepting goes on.
    const auto peer = socket.remote_endpoint(ec);
    if (ec) {
        accept();
        return;
    }
    if (const std::string* refusal = admit(peer.address())) {
        ++(refusal == &kBusy ? refusedTotal_ : refusedPerAddress_);
        reportRefusals();
        refuse(std::move(socket), *refusal);
    } else {
        startSession(std::move(socket), shared_, ConnectionSlot(shared_, peer.address()));
    }
    accept();
}

const std::string* Listener::admit(const asio::ip::address& address) {
    if (shared_.connections.load() >= shared_.options.maxConnections) {
        return &kBusy;
    }
    // A limit of 0 turns this check off. A refusal leaves no empty entry behind: a new address
    // starts at 0, which is below any limit that gets here, and is counted at once.
    if (const std::size_t limit = shared_.options.maxConnectionsPerAddress; limit > 0) {
        std::lock_guard lock(shared_.addressesMutex);
        std::size_t& count = shared_.perAddress[address];
        if (count >= limit) {
            return &kBusyAddress;
        }
        ++count;
    }
    // Counted last, so a connection refused for its address leaves the total unchanged.
    ++shared_.connections;
    return nullptr;
}

// Refusals reach the log at most once a second, as counts.
void Listener::reportRefusals() {
    if (reportDue_) {
        return;
    }
    reportDue_ = true;
    const auto now = std::chrono::steady_clock::now();
    // After a report at 10.0 s, refusals at 10.2 s and 10.7 s share one line at 11.0 s, while one
    // at 15.0 s is written right away.
    report_.expires_at(std::max(now, lastReport_ + std::chrono::seconds(1)));
    report_.async_wait([self = shared_from_this()](beast::error_code ec) {
        // A report cut short by the server stopping is written at once.
        (void)ec;
        self->reportDue_ = false;
        self->lastReport_ = std::chrono::steady_clock::now();
        std::fprintf(stderr,
                     "knightline-store: refused %zu connections: %zu beyond "
                     "--max-connections, %zu beyond --max-connections-per-address\n",
                     self->refusedTotal_ + self->refusedPerAddress_, self->refusedTotal_,
                     self->refusedPerAddress_);
        self->refusedTotal_ = 0;
        self->refusedPerAddress_ = 0;
    });
}

}  // namespace kl::store
