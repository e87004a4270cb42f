// knightline-store: the record store server the game's devices play through.

#include <sys/resource.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "store/committer.h"
#include "store/http_server.h"
#include "store/record_tree.h"
#include "store/request_handler.h"
#include "store/sqlite_storage.h"

namespace {

std::string defaultDatabase() {
    namespace fs = std::filesystem;
    fs::path base;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) {
        base = data;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = fs::path(home) / ".local" / "share";
    } else {
        base = ".";
    }
    return (base / "knightline" / "store.db").string();
}

// Every connection is a descriptor; thousands of devices need more than the usual soft limit.
std::size_t raiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 1024;
    }
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
        }
    }
    return limit.rlim_cur == RLIM_INFINITY ? SIZE_MAX : static_cast<std::size_t>(limit.rlim_cur);
}

int fail(const std::string& message) {
    std::fprintf(stderr, "knightline-store: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kl::store;
    ServerOptions server;
    server.threads = std::min(4u, std::max(1u, std::thread::hardware_concurrency()));
    std::string database = defaultDatabase();
    bool fullSync = false;
    double idleSeconds = 30;

    CLI::App app{"Record store server: JSON documents by path over HTTP, kept in SQLite."};
    app.add_option("--listen", server.address, "Address to listen on")->capture_default_str();
    app.add_option("--port", server.port, "Port to listen on (0: any free port)")
        ->capture_default_str();
    app.add_option("--db", database, "Database file (created as needed)")->capture_default_str();
    app.add_option("--max-body", server.maxBody, "Largest request body in bytes")
        ->capture_default_str()
        ->check(CLI::Range(std::size_t{2}, std::size_t{64} << 20));
    app.add_option("--max-connections", server.maxConnections,
                   "Connections served at once; more are refused")
        ->capture_default_str()
        ->check(CLI::PositiveNumber);
    app.add_option("--threads", server.threads, "Network threads")
        ->capture_default_str()
        ->check(CLI::Range(1u, 256u));
    app.add_option("--idle-timeout", idleSeconds,
                   "Seconds a connection may wait for or take to send a request")
        ->capture_default_str()
        ->check(CLI::Range(0.05, 3600.0));
    app.add_flag("--access-log", server.accessLog,
                 "Log method, path, status and time of every request to stderr");
    app.add_flag("--full-sync", fullSync,
                 "Flush every commit to disk, so that writes also survive a power loss");
    CLI11_PARSE(app, argc, argv);
    server.idleTimeout = std::chrono::milliseconds(static_cast<long>(idleSeconds * 1000));

    const std::size_t descriptors = raiseDescriptorLimit();
    if (descriptors < server.maxConnections + 64) {
        server.maxConnections = descriptors > 128 ? descriptors - 64 : 64;
        std::fprintf(stderr, "knightline-store: descriptor limit %zu allows %zu connections\n",
                     descriptors, server.maxConnections);
    }

    if (database != ":memory:") {
        std::error_code ec;
        const auto parent = std::filesystem::path(database).parent_path();
        if (!parent.empty()) {
            std::filesystem::create_directories(parent, ec);
        }
        if (ec) {
            return fail("cannot create " + parent.string() + ": " + ec.message());
        }
    }
    std::string error;
    auto storage = SqliteStorage::open({database, fullSync}, error);
    if (!storage) {
        return fail(error);
    }
    RecordTree tree;
    if (!storage->loadAll([&](std::string key,
                              std::string value) { tree.load(std::move(key), std::move(value)); },
                          error)) {
        return fail(error);
    }

    Committer committer(tree, *storage);
    RequestHandler handler(tree, committer, server.maxBody);
    HttpServer http(handler, server);
    std::string url;
    if (!http.listen(url, error)) {
        return fail(error);
    }
    committer.start();
    std::printf("listening on %s\n", url.c_str());
    std::fflush(stdout);
    http.run();
    committer.stop();
    return 0;
}
