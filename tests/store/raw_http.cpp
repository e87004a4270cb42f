#include "tests/store/raw_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <thread>
#include <utility>

namespace kl::store::testing {

namespace {

using Clock = std::chrono::steady_clock;

int remainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<long>(0, left.count()));
}

}  // namespace

Connection::Connection(unsigned short port, int receiveBuffer) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        return;
    }
    if (receiveBuffer > 0) {
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd_);
        fd_ = -1;
        return;
    }
    const int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

Connection::~Connection() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

Connection::Connection(Connection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), pending_(std::move(other.pending_)) {}

bool Connection::send(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::optional<std::pair<std::string, std::size_t>> Connection::chunkedBody(
    std::size_t start) const {
    std::string body;
    std::size_t at = start;
    for (;;) {
        const std::size_t line = pending_.find("\r\n", at);
        if (line == std::string::npos) {
            return std::nullopt;
        }
        const std::size_t size = std::stoul(pending_.substr(at, line - at), nullptr, 16);
        if (pending_.size() < line + 2 + size + 2) {
            return std::nullopt;
        }
        if (size == 0) {
            return std::pair{std::move(body), line + 4};
        }
        body.append(pending_, line + 2, size);
        at = line + 2 + size + 2;
    }
}

Answer Connection::receive(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    Answer answer;
    for (;;) {
        const std::size_t headerEnd = pending_.find("\r\n\r\n");
        if (headerEnd != std::string::npos) {
            std::size_t length = 0;
            std::size_t line = pending_.find("\r\n");
            const std::string statusLine = pending_.substr(0, line);
            while (line < headerEnd) {
                const std::size_t next = pending_.find("\r\n", line + 2);
                const std::string field = pending_.substr(line + 2, next - line - 2);
                const std::size_t colon = field.find(':');
                std::string name = field.substr(0, colon);
                std::transform(name.begin(), name.end(), name.begin(),
                               [](unsigned char c) { return std::tolower(c); });
                answer.headers[name] = field.substr(colon + 2);
                line = next;
            }
            if (answer.headers["transfer-encoding"] == "chunked") {
                if (auto body = chunkedBody(headerEnd + 4)) {
                    answer.status = static_cast<unsigned>(std::stoi(statusLine.substr(9, 3)));
                    answer.body = std::move(body->first);
                    pending_.erase(0, body->second);
                    return answer;
                }
            } else if (answer.headers.contains("content-length")) {
                length = std::stoul(answer.headers["content-length"]);
            }
            if (answer.headers["transfer-encoding"] != "chunked" &&
                pending_.size() >= headerEnd + 4 + length) {
                answer.status = static_cast<unsigned>(std::stoi(statusLine.substr(9, 3)));
                answer.body = pending_.substr(headerEnd + 4, length);
                pending_.erase(0, headerEnd + 4 + length);
                return answer;
            }
            answer.headers.clear();
        }
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, remainingMs(deadline)) <= 0) {
            return {};
        }
        char buffer[16384];
        const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) {
            return {};
        }
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
}

Answer Connection::request(std::string_view method, std::string_view target,
                           std::string_view body) {
    if (!send(requestText(method, target, body))) {
        return {};
    }
    return receive();
}

bool Connection::receiveMore(Clock::time_point deadline) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, remainingMs(deadline)) <= 0) {
        return false;
    }
    char buffer[16384];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) {
        return false;
    }
    pending_.append(buffer, static_cast<std::size_t>(n));
    return true;
}

Answer Connection::receiveHead(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (pending_.find("\r\n\r\n") == std::string::npos) {
        if (!receiveMore(deadline)) {
            return {};
        }
    }
    const std::size_t headerEnd = pending_.find("\r\n\r\n");
    Answer answer;
    answer.status = static_cast<unsigned>(std::stoi(pending_.substr(9, 3)));
    for (std::size_t line = pending_.find("\r\n"); line < headerEnd;) {
        const std::size_t next = pending_.find("\r\n", line + 2);
        const std::string field = pending_.substr(line + 2, next - line - 2);
        const std::size_t colon = field.find(':');
        std::string name = field.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        answer.headers[name] = field.substr(colon + 2);
        line = next;
    }
    pending_.erase(0, headerEnd + 4);
    return answer;
}

std::optional<ServerEvent> Connection::receiveEvent(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (pending_.find("\n\n") == std::string::npos) {
        if (!receiveMore(deadline)) {
            return std::nullopt;
        }
    }
    const std::size_t end = pending_.find("\n\n");
    const std::string block = pending_.substr(0, end);
    pending_.erase(0, end + 2);
    ServerEvent event;
    std::size_t at = 0;
    while (at <= block.size()) {
        std::size_t next = block.find('\n', at);
        if (next == std::string::npos) {
            next = block.size();
        }
        const std::string line = block.substr(at, next - at);
        if (line.starts_with("event: ")) {
            event.name = line.substr(7);
        } else if (line.starts_with("data: ")) {
            event.data = line.substr(6);
        }
        at = next + 1;
    }
    return event;
}

bool Connection::closedByPeer(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, remainingMs(deadline)) <= 0) {
            return false;
        }
        char buffer[4096];
        const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) {
            return true;
        }
    }
}

std::string requestText(std::string_view method, std::string_view target, std::string_view body,
                        std::string_view extraHeaders) {
    std::string text;
    text.append(method).append(" ").append(target).append(" HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    text.append(extraHeaders);
    if (!body.empty() || method == "PUT") {
        text.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
    }
    text.append("\r\n").append(body);
    return text;
}

std::size_t raiseDescriptorLimit() {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    getrlimit(RLIMIT_NOFILE, &limit);
    return limit.rlim_cur;
}

}  // namespace kl::store::testing
