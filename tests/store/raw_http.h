#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kl::store::testing {

struct Answer {
    unsigned status = 0;                         // 0 when no complete answer arrived
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

// One Server-Sent Event: its name and its data line.
struct ServerEvent {
    std::string name;
    std::string data;
};

// A blocking loopback connection with receive time-outs, for driving the server by hand.
class Connection {
  public:
    // `receiveBuffer`: the socket's receive buffer in bytes, 0 for the system's; a small one
    // makes a reader that stops reading stall the server soon.
    explicit Connection(unsigned short port, int receiveBuffer = 0);
    ~Connection();
    Connection(Connection&& other) noexcept;
    Connection(const Connection&) = delete;

    bool open() const { return fd_ >= 0; }
    bool send(std::string_view bytes);
    // Reads one answer (with a Content-Length or a chunked body).
    Answer receive(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    Answer request(std::string_view method, std::string_view target, std::string_view body = {});
    // Reads an answer head without a body (of a streamed read): status and headers.
    Answer receiveHead(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Reads the next event of a stream whose head was read; none on a time-out or the end.
    std::optional<ServerEvent> receiveEvent(
        std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // True when the server closes the connection within the timeout.
    bool closedByPeer(std::chrono::milliseconds timeout);

  private:
    // The decoded body of a chunked answer whose body starts at `start` of what was received,
    // and where it ends; none while it is incomplete.
    std::optional<std::pair<std::string, std::size_t>> chunkedBody(std::size_t start) const;
    // Receives more into pending_; false on a time-out or the end.
    bool receiveMore(std::chrono::steady_clock::time_point deadline);

    int fd_ = -1;
    std::string pending_;
};

// "METHOD target HTTP/1.1" with Host and Content-Length, ready to send.
std::string requestText(std::string_view method, std::string_view target,
                        std::string_view body = {}, std::string_view extraHeaders = {});

// Raises this process's descriptor limit to the hard limit and returns it.
std::size_t raiseDescriptorLimit();

}  // namespace kl::store::testing
