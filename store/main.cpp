// knightline-store: the record store server the game's devices play through.

#include <sched.h>
#include <signal.h>
#include <sys/resource.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "common/token_file.h"
#include "store/committer.h"
#include "store/http_server.h"
#include "store/postgres_storage.h"
#include "store/record_tree.h"
#include "store/request_handler.h"
#include "store/sqlite_storage.h"
#include "store/watch_registry.h"

namespace {

constexpr int kUsage = 2;
constexpr int kFailure = 1;
// Upper bound accepted for --max-connections, 1048576; it also keeps the later addition of 64 far
// from overflow.
constexpr std::size_t kMostConnections = std::size_t{1} << 20;

std::filesystem::path defaultDataDirectory() {
    namespace fs = std::filesystem;
    // A variable that is set but empty counts as unset. Without either variable the current
    // directory is used.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) {
        return fs::path(data) / "knightline";
    }
    if (const char* home = std::getenv("HOME"); home && *home) {
        return fs::path(home) / ".local" / "share" / "knightline";
    }
    return ".";
}

// The CPUs this process may run on, which on a pinned or limited machine are fewer than the
// machine has.
unsigned usableCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The call fails when the kernel's CPU mask is larger than cpu_set_t. The fallback may return
    // 0 when the count is unknown, which the maximum turns into 1.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

// Every connection is a descriptor; thousands of devices need more than the usual soft limit.
std::size_t raiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 1024;
    }
    // A process may raise its soft limit up to the hard limit without privileges. If that still
    // fails, the old soft limit is reported, so the caller sees what really holds.
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
        }
    }
    return limit.rlim_cur == RLIM_INFINITY ? SIZE_MAX : static_cast<std::size_t>(limit.rlim_cur);
}

// Returns the exit code so that main can report and leave in one statement, running the
// destructors of its locals, which exit would skip.
int fail(const std::string& message, int code = kFailure) {
    std::fprintf(stderr, "knightline-store: %s\n", message.c_str());
    return code;
}

// Removes the pid file when the server stops, however main returns.
class PidFile {
  public:
    explicit PidFile(std::string path) : path_(std::move(path)) {}
    // A copy would remove the file a second time, perhaps after another process has written its
    // own.
    PidFile(const PidFile&) = delete;
    PidFile& operator=(const PidFile&) = delete;
    ~PidFile() {
        if (written_) {
            // The error code overload keeps a failed removal from throwing out of the destructor,
            // which would end the process.
            std::error_code ignored;
            std::filesystem::remove(path_, ignored);
        }
    }
    std::expected<void, std::string> write() {
        if (path_.empty()) {
            return {};
        }
        std::ofstream out(path_, std::ios::trunc);
        out << ::getpid() << '\n';
        // One test covers both a failed open and a failed write, since the stream keeps its error
        // state. Only after it does the destructor own the file.
        if (!out.flush()) {
            return std::unexpected("cannot write the pid file " + path_);
        }
        written_ = true;
        return {};
    }

  private:
    std::string path_;
    bool written_ = false;
};

// The connection string of --postgres-file: the file's text without its last line ending.
// It may hold a password, so it is read from a file and never shown.
std::expected<std::string, std::string> readConninfoFile(const std::string& path) {
    std::error_code error;
    // On an error file_size returns the largest value of its type, so the size test refuses that
    // case too. Testing for a regular file first keeps a pipe or device from being read without
    // end.
    if (!std::filesystem::is_regular_file(path, error) ||
        std::filesystem::file_size(path, error) > 64 * 1024) {
        return std::unexpected("--postgres-file " + path +
                               ": not a readable file of at most 64 KiB");
    }
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The iterators leave the stream's state alone, so this catches a file that could not be
    // opened.
    if (!in.good() && !in.eof()) {
        return std::unexpected("--postgres-file " + path + ": cannot be read");
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    // An empty string would mean SQLite further down in main, so a blank file is an error rather
    // than a silent change of storage.
    if (text.empty()) {
        return std::unexpected("--postgres-file " + path + ": the file is empty");
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kl::store;
    ServerOptions server;
    server.threads = std::min(4u, usableCpus());
    std::string database;
    std::string tokenFile;
    std::string pidFile;
    // Kept in MiB for the command line; shifting left by 20 later gives bytes again. The largest
    // value accepted, 2^20 MiB, is 2^40 bytes.
    std::size_t answerMemoryMiB = kDefaultAnswerMemory >> 20;
    bool fullSync = false;
    std::string postgres;
    std::string postgresFile;
    bool noQueries = false;
    bool noStreams = false;
    std::string indexFile;
    std::string ownersFile;
    std::string ownerKeysFile;
    std::size_t indexMemoryMiB = RecordTree::kDefaultIndexMemory >> 20;
    double idleSeconds = 30;
    double keepAliveSeconds = 30;
    std::size_t streamBuffer = kDefaultStreamBudget;

    CLI::App app{
        "Record store server: JSON documents by path over HTTP, kept in SQLite or PostgreSQL."};
    app.add_option("--listen", server.address, "Address to listen on")->capture_default_str();
    app.add_option("--port", server.port, "Port to listen on (0: any free port)")
        ->capture_default_str();
    app.add_option("--db", database,
                   "Database file, in an existing folder (default: " +
                       (defaultDataDirectory() / "store.db").string() + ")");
    app.add_option("--max-body", server.maxBody, "Largest request body in bytes")
        ->capture_default_str()
        ->check(CLI::Range(std::size_t{2}, std::size_t{1} << 30));
    app.add_option("--max-connections", server.maxConnections,
                   "Connections served at once; more are refused")
        ->capture_default_str()
        ->check(CLI::Range(std::size_t{1}, kMostConnections));
    app.add_option("--max-connections-per-address", server.maxConnectionsPerAddress,
                   "Connections one client address may hold (0: no limit of its own)")
        ->capture_default_str();
    app.add_option("--max-answer-memory", answerMemoryMiB,
                   "MiB that answers waiting for slow readers may hold; beyond it reads get 503")
        ->capture_default_str()
        ->check(CLI::Range(std::size_t{1}, std::size_t{1} << 20));
    app.add_option("--threads", server.threads, "Network threads (default: usable CPUs, at most 4)")
        ->capture_default_str()
        ->check(CLI::Range(1u, 256u));
    app.add_option("--idle-timeout", idleSeconds,
                   "Seconds a connection may wait for or take to send a request")
        ->capture_default_str()
        ->check(CLI::Range(0.05, 3600.0));
    auto* cert =
        app.add_option("--tls-cert", server.tlsCertificate, "PEM certificate chain: serve HTTPS");
    auto* key = app.add_option("--tls-key", server.tlsKey, "PEM private key of --tls-cert");
    // Each option requires the other, so HTTPS is either fully set up or off.
    cert->needs(key);
    key->needs(cert);
    app.add_option("--auth-token-file", tokenFile,
                   "File whose first line is a token every request must carry "
                   "(Authorization: Bearer <token>, or ?auth=<token>)");
    app.add_option("--pid-file", pidFile, "Write the process id here once listening");
    app.add_flag("--access-log", server.accessLog,
                 "Log method, path, status and time of every request to stderr");
    app.add_option("--indexes", indexFile,
                   "JSON file naming the members each collection is ordered by, such as "
                   "{\"users\": [\"Coins\"]} (default: users by Coins, isLookingForGame, "
                   "GameCode)");
    app.add_option("--owners", ownersFile,
                   "JSON file naming the owned collections, whose records only their owners' "
                   "devices write, such as {\"users\": {\"open\": [\"isInGame\"], "
                   "\"hidden\": [\"Password\"], \"registers\": true}} (default: none)");
    app.add_option("--owner-keys", ownerKeysFile,
                   "File of the owners' key verifiers (default: the database file's name "
                   "with .owners; needed with PostgreSQL)");
    app.add_option("--max-index-memory", indexMemoryMiB,
                   "MiB that indexes may take; beyond it, orders by key or value get 503")
        ->capture_default_str()
        ->check(CLI::Range(std::size_t{1}, std::size_t{1} << 20));
    app.add_flag("--no-queries", noQueries,
                 "Refuse reads with query parameters (orderBy, shallow, ...) with 400");
    app.add_flag("--no-streams", noStreams,
                 "Answer a GET that accepts text/event-stream as a plain read");
    app.add_option("--keep-alive-interval", keepAliveSeconds,
                   "Seconds a streamed read may stay quiet before a keep-alive event")
        ->capture_default_str()
        ->check(CLI::Range(0.05, 3600.0));
    app.add_option("--max-stream-buffer", streamBuffer,
                   "Bytes of events that may wait for one slow stream reader before its stream "
                   "is closed")
        ->capture_default_str()
        ->check(CLI::Range(std::size_t{1024}, std::size_t{1} << 30));
    auto* fullSyncFlag =
        app.add_flag("--full-sync", fullSync,
                     "Flush every commit to disk, so that writes also survive a power loss");
    auto* postgresOption = app.add_option(
        "--postgres", postgres,
        "Keep the documents in this PostgreSQL database (a libpq connection string without a "
        "password; several store processes may share it) instead of SQLite");
    auto* postgresFileOption = app.add_option(
        "--postgres-file", postgresFile,
        "Like --postgres, with the connection string (which may hold a password) read from "
        "this file");
    // There is one storage per process: the two PostgreSQL options exclude each other, and each
    // excludes the options that only concern SQLite.
    postgresOption->excludes(postgresFileOption);
    for (auto* option : {postgresOption, postgresFileOption}) {
        option->excludes("--db");
        option->excludes(fullSyncFlag);
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 also throws for --help, with exit code 0, and exit then prints the help text.
        // Other parse errors end with code 2.
        if (e.get_exit_code() == 0) {
            return app.exit(e);
        }
        return fail(e.what(), kUsage);
    }
    // The fraction of a millisecond is cut off: 0.0625 seconds becomes 62 ms. The range check's
    // minimum of 0.05 keeps the result well above zero.
    server.idleTimeout = std::chrono::milliseconds(static_cast<long>(idleSeconds * 1000));
    server.keepAliveInterval =
        std::chrono::milliseconds(static_cast<long>(keepAliveSeconds * 1000));

    boost::system::error_code ec;
    // Only the error code matters here. Host names such as localhost are refused, as make_address
    // does no lookup.
    boost::asio::ip::make_address(server.address, ec);
    if (ec) {
        return fail("--listen: not an IP address: " + server.address, kUsage);
    }
    HandlerOptions handling{server.maxBody, {}, !noQueries, !noStreams, streamBuffer};
    std::expected<IndexDeclarations, std::string> indexes = IndexDeclarations::defaults();
    if (!indexFile.empty()) {
        // The file replaces the default declarations instead of adding to them.
        indexes = IndexDeclarations::readFile(indexFile);
    }
    if (!indexes) {
        return fail(indexes.error());
    }
    if (!tokenFile.empty()) {
        auto token = kl::readTokenFile(tokenFile);
        if (!token) {
            return fail(token.error());
        }
        handling.token = std::move(*token);
    }
    if (!ownersFile.empty()) {
        auto rules = OwnerRules::readFile(ownersFile);
        if (!rules) {
            return fail(rules.error(), kUsage);
        }
        // A non-null pointer here is what makes main open the owner keys; that happens further
        // down, once the database name is known.
        handling.owners = std::make_shared<const OwnerRules>(std::move(*rules));
    }
    if (!postgresFile.empty()) {
        auto read = readConninfoFile(postgresFile);
        if (!read) {
            return fail(read.error(), kUsage);
        }
        postgres = std::move(*read);
    }
    if (!postgres.empty()) {
        // The SQLite file is not used.
    } else if (database.empty()) {
        std::error_code made;
        // Only the default folder is created. The error code is not looked at, so a failure is
        // left to show when the database is opened.
        std::filesystem::create_directories(defaultDataDirectory(), made);
        database = (defaultDataDirectory() / "store.db").string();
    } else if (database != ":memory:") {
        const auto parent = std::filesystem::path(database).parent_path();
        // A bare file name such as store.db has an empty parent and means the current directory.
        if (!parent.empty() && !std::filesystem::is_directory(parent)) {
            return fail("--db: the folder " + parent.string() + " does not exist", kUsage);
        }
    }

    if (handling.owners) {
        if (ownerKeysFile.empty() && !postgres.empty()) {
            return fail("--owners with PostgreSQL needs --owner-keys", kUsage);
        }
        // For store.db this gives store.db.owners. With :memory: and no --owner-keys the path
        // stays empty, and OwnerKeys then keeps its keys in memory only.
        if (ownerKeysFile.empty() && database != ":memory:") {
            ownerKeysFile = database + ".owners";
        }
        auto keys = OwnerKeys::open(ownerKeysFile);
        if (!keys) {
            return fail(keys.error());
        }
        handling.ownerKeys = std::make_shared<OwnerKeys>(std::move(*keys));
    }

    const std::size_t descriptors = raiseDescriptorLimit();
    // 64 descriptors are kept back from connections. With a limit of 1024 and 2000 connections
    // asked for, 2064 exceeds 1024 and the server is held to 960. This has to happen before
    // HttpServer is given its options.
    if (descriptors < server.maxConnections + 64) {
        server.maxConnections = descriptors > 128 ? descriptors - 64 : 64;
        std::fprintf(stderr, "knightline-store: descriptor limit %zu allows %zu connections\n",
                     descriptors, server.maxConnections);
    }

    // Signals are taken by one thread of main's, which stops the server; every other thread
    // (the server's, the writer's) starts with them blocked.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // A new thread inherits the mask, so this has to come before the first thread is started. A
    // signal that arrives while records load stays pending until sigwait takes it.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // The address and port are taken before the database file is made.
    HttpServer http(server);
    const auto url = http.listen();
    if (!url) {
        return fail(url.error());
    }
    std::expected<std::unique_ptr<Storage>, std::string> storage =
        postgres.empty()
            ? std::expected<std::unique_ptr<Storage>, std::string>(
                  SqliteStorage::open({database, fullSync}))
            : std::expected<std::unique_ptr<Storage>, std::string>(PostgresStorage::open(postgres));
    if (!storage) {
        return fail(storage.error());
    }
    RecordTree tree(answerMemoryMiB << 20, std::move(*indexes), indexMemoryMiB << 20);
    if (auto loaded = (*storage)->loadAll([&](std::string key, std::string value) {
            tree.load(std::move(key), std::move(value));
        });
        !loaded) {
        return fail(loaded.error());
    }
    // Locals are destroyed in reverse order, so the tree and the storage given to the committer
    // outlive it.
    Committer committer(tree, **storage);
    // Submitted before the committer is started and before requests are served, so these writes
    // come ahead of the clients' own. A failure is only reported; start-up goes on.
    for (auto& [path, value] : tree.collectionsToSplit()) {
        committer.submit({std::move(path),
                          std::move(value),
                          [](WriteOutcome outcome) {
                              if (outcome != WriteOutcome::Committed) {
                                  std::fprintf(stderr,
                                               "knightline-store: a declared collection stays "
                                               "one document: its layout could not be written\n");
                              }
                          },
                          {}});
    }
    tree.buildDeclaredIndexes();
    WatchRegistry watches(tree);
    // Registered before start, so that commits cannot run ahead of the observer. The lambda refers
    // to watches, a local declared after committer and so destroyed before it.
    committer.observeCommits(
        [&watches](const std::vector<const WriteJob*>& writes) { watches.committed(writes); });
    RequestHandler handler(tree, committer, std::move(handling), &watches);
    PidFile pid(pidFile);
    // Written once the port is taken and the records are loaded, so a process that waits for the
    // file finds a server about to serve. A failure returns before the committer or the serving
    // thread is started.
    if (auto written = pid.write(); !written) {
        return fail(written.error());
    }
    committer.start();
    std::printf("listening on %s\n", url->c_str());
    // When stdout is a pipe or a file it is buffered in blocks, and a parent process waiting for
    // this line would not see it without the flush.
    std::fflush(stdout);

    std::thread serving([&] { http.run(handler); });
    int signal = 0;
    sigwait(&stopSignals, &signal);
    // Shutdown follows the path of a write: the server stops, join waits until its thread is done,
    // and only then is the committer stopped, so that requests do not submit to a stopped
    // committer. Leaving the thread unjoined would end the process in std::terminate.
    http.stop();
    serving.join();
    committer.stop();
    return 0;
}
