#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kl::store::testing {

// A knightline-store child on an ephemeral loopback port, with its database at `db`.
class StoreProcess {
  public:
    explicit StoreProcess(const std::filesystem::path& db, std::vector<std::string> extra = {});
    ~StoreProcess();
    StoreProcess(const StoreProcess&) = delete;
    StoreProcess& operator=(const StoreProcess&) = delete;

    bool ready() const { return port_ != 0; }
    unsigned short port() const { return port_; }
    pid_t pid() const { return pid_; }
    const std::string& firstLine() const { return firstLine_; }

    void kill9();
    // Sends SIGTERM and returns the exit code, or -1 if it did not exit normally in time.
    int terminate(std::chrono::seconds timeout = std::chrono::seconds(10));
    // The exit code once the process has ended by itself, or -1 after the timeout.
    int waitForExit(std::chrono::seconds timeout);

  private:
    pid_t pid_ = -1;
    unsigned short port_ = 0;
    std::string firstLine_;
};

struct Answer {
    unsigned status = 0;                         // 0 when no complete answer arrived
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

// A blocking loopback connection with receive time-outs, for driving the server by hand.
class Connection {
  public:
    explicit Connection(unsigned short port);
    ~Connection();
    Connection(Connection&& other) noexcept;
    Connection(const Connection&) = delete;

    bool open() const { return fd_ >= 0; }
    bool send(std::string_view bytes);
    // Reads one answer (with a Content-Length body).
    Answer receive(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    Answer request(std::string_view method, std::string_view target, std::string_view body = {});
    // True when the server closes the connection within the timeout.
    bool closedByPeer(std::chrono::milliseconds timeout);

  private:
    int fd_ = -1;
    std::string pending_;
};

// "METHOD target HTTP/1.1" with Host and Content-Length, ready to send.
std::string requestText(std::string_view method, std::string_view target,
                        std::string_view body = {}, std::string_view extraHeaders = {});

// Raises this process's descriptor limit to the hard limit and returns it.
std::size_t raiseDescriptorLimit();

}  // namespace kl::store::testing
