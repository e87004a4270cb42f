/*
 * One background thread owns the sockets and the client list; it polls, reads requests, answers
 * them and passes on what the test has queued. The test thread reaches it through two
 * mutex-guarded members and a few atomics, so the public methods return without waiting for the
 * network. Bytes are sent to the streams open at that moment and then forgotten, so a test should
 * wait for streamsOpen() before calling send().
 */
#pragma once
// For tests against real sockets: a small HTTP server on loopback that streams what the
// test gives it.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/loopback_listener.h"

namespace kl {

// Answers a GET asking for an event stream with `streamHead` and then sends what the test
// pushes to every stream connection; answers any other GET at once with a small plain JSON
// answer. Counts the stream connections the client closed.
class StreamServer {
  public:
    // The default head has no Content-Length, so the body lasts until the connection closes.
    explicit StreamServer(std::string streamHead =
                              "HTTP/1.1 200 OK\r\n"
                              "Content-Type: text/event-stream\r\n"
                              "Cache-Control: no-cache\r\n\r\n")
        : streamHead_(std::move(streamHead)), thread_([this] { run(); }) {}
    // The flag must be set before the join, or run() would never return. poll wakes after 5 ms at
    // the latest, so the wait is short.
    ~StreamServer() {
        stop_ = true;
        thread_.join();
    }
    std::string url(const std::string& path) const { return listener_.url(path); }
    // The bytes go out exactly as given, so the test writes its own field lines and blank lines.
    // Several calls before the next round are joined into one write.
    void send(std::string bytes) {
        std::lock_guard lock(mutex_);
        outgoing_ += bytes;
    }
    // Closes every stream connection from the server's side.
    void closeStreams() { closeStreams_ = true; }
    std::vector<std::string> heads() {
        std::lock_guard lock(mutex_);
        return heads_;
    }
    int streamsOpen() const { return streamsOpen_; }
    int closedByClient() const { return closedByClient_; }

  private:
    // An fd of -1 marks a closed client, which is erased at the end of the round. The buffer
    // collects bytes until a request head is complete.
    struct Client {
        int fd;
        std::string buffer;
        bool stream = false;
    };

    void run() {
        std::vector<Client> clients;
        while (!stop_) {
            // Entry 0 is the listener and entry i belongs to clients[i - 1]. The list is rebuilt
            // each round, and clients must not be erased while this pairing is in use.
            std::vector<pollfd> fds{{listener_.fd(), POLLIN, 0}};
            for (const Client& c : clients) {
                fds.push_back({c.fd, POLLIN, 0});
            }
            ::poll(fds.data(), fds.size(), 5);
            if (fds[0].revents & POLLIN) {
                // A new client is added behind the polled ones and is first read in the next
                // round. A failed accept gives -1 and is erased below.
                clients.push_back({::accept(listener_.fd(), nullptr, nullptr), {}});
            }
            for (std::size_t i = 1; i < fds.size(); ++i) {
                Client& c = clients[i - 1];
                // A hang-up is handled through read too, which then returns 0 and leads to the
                // close.
                if (!(fds[i].revents & (POLLIN | POLLHUP))) {
                    continue;
                }
                char chunk[4096];
                const ssize_t n = ::read(c.fd, chunk, sizeof chunk);
                if (n <= 0) {
                    closedByClient_ += c.stream ? 1 : 0;
                    streamsOpen_ -= c.stream ? 1 : 0;
                    ::close(c.fd);
                    c.fd = -1;
                    continue;
                }
                c.buffer.append(chunk, static_cast<std::size_t>(n));
                answer(c);
            }
            std::string out;
            {
                std::lock_guard lock(mutex_);
                // Swapping keeps the lock short: the socket writes happen after it is released.
                out.swap(outgoing_);
            }
            // Reads and clears the request in one step, so one made in the meantime is kept for
            // the next round.
            const bool close = closeStreams_.exchange(false);
            for (Client& c : clients) {
                if (c.fd >= 0 && c.stream && !out.empty()) {
                    [[maybe_unused]] auto written = ::write(c.fd, out.data(), out.size());
                }
                if (c.fd >= 0 && c.stream && close) {
                    ::close(c.fd);
                    c.fd = -1;
                    --streamsOpen_;
                }
            }
            std::erase_if(clients, [](const Client& c) { return c.fd < 0; });
        }
        for (const Client& c : clients) {
            ::close(c.fd);
        }
    }

    void answer(Client& c) {
        const auto end = c.buffer.find("\r\n\r\n");
        if (end == std::string::npos) {
            return;
        }
        // The stored head keeps the line end of its last header; the blank line is dropped.
        std::string head = c.buffer.substr(0, end + 2);
        c.buffer.erase(0, end + 4);
        {
            std::lock_guard lock(mutex_);
            heads_.push_back(head);
        }
        std::string reply;
        if (head.find("Accept: text/event-stream") != std::string::npos) {
            c.stream = true;
            // Counted before the head is written, but this same thread writes both, so queued
            // bytes still follow the head.
            ++streamsOpen_;
            reply = streamHead_;
        } else {
            reply =
                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                "Content-Length: 4\r\n\r\nnull";
        }
        [[maybe_unused]] auto written = ::write(c.fd, reply.data(), reply.size());
    }

    Listener listener_;
    const std::string streamHead_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> closeStreams_{false};
    std::atomic<int> streamsOpen_{0};
    std::atomic<int> closedByClient_{0};
    std::mutex mutex_;
    std::string outgoing_;
    std::vector<std::string> heads_;
    // Must stay the last member: the thread starts in the constructor and uses the others, which
    // have to exist by then.
    std::thread thread_;
};

}  // namespace kl
