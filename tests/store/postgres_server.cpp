/*
 * Runs a private PostgreSQL server for a test and starts store processes against it. Starting goes
 * through one initdb, then up to three launches of postgres on the same data folder, each on a
 * newly picked port, until the server answers a ping. Only then is the connection string written
 * to the file that a store is pointed at. Every launch goes through one helper that drops from
 * root to the postgres user when needed. Failures come back as text holding what the child printed
 * to its error stream.
 */
#include "tests/store/postgres_server.h"

#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace kl::testing {

namespace {

// The only place the programs are looked for: a server installed elsewhere counts as not
// installed.
const std::filesystem::path kBin = "/usr/lib/postgresql/15/bin";

// Binding to port 0 lets the kernel choose a free port, which getsockname then reads back. The
// socket is closed again so the server can bind that port itself. Returns 0 if a step fails.
unsigned short freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    unsigned short port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return port;
}

// The command line that runs `program` as the database's user: ourselves, or postgres as root.
std::vector<std::string> asDatabaseUser(const std::string& program, std::vector<std::string> args) {
    if (::geteuid() != 0) {
        args.insert(args.begin(), program);
        return args;
    }
    // These are arguments for setpriv, whose own path the caller adds. `--` ends its options, so
    // that a `-D` meant for the program is not taken as one of them.
    std::vector<std::string> wrapped = {"--reuid=postgres", "--regid=postgres", "--init-groups",
                                        "--", program};
    wrapped.insert(wrapped.end(), args.begin(), args.end());
    return wrapped;
}

// The vector begins with the program for an ordinary user but with setpriv's options for root, so
// this test of the user must stay the same as the one in asDatabaseUser.
std::expected<ChildProcess, std::string> startAsDatabaseUser(const std::string& program,
                                                             std::vector<std::string> args) {
    auto argv = asDatabaseUser(program, std::move(args));
    if (::geteuid() != 0) {
        const std::string first = argv.front();
        argv.erase(argv.begin());
        return ChildProcess::start(first, argv);
    }
    return ChildProcess::start("/usr/bin/setpriv", argv);
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "; ";
    }
    return text;
}

}  // namespace

bool PostgresServer::installed() {
    return std::filesystem::exists(kBin / "initdb") && std::filesystem::exists(kBin / "postgres");
}

PostgresServer::PostgresServer() : scratch_("kl-postgres") {}

// process_ is declared after scratch_ and so is destroyed first, before the folder the server
// works in.
PostgresServer::~PostgresServer() {
    if (process_) {
        process_->kill(SIGINT);  // a fast shutdown: ends the sessions, no checkpoint wait
        if (!process_->wait(std::chrono::seconds(20))) {
            process_->kill(SIGKILL);
        }
    }
}

std::expected<std::unique_ptr<PostgresServer>, std::string> PostgresServer::start() {
    if (!installed()) {
        return std::unexpected("PostgreSQL 15 is not installed");
    }
    // The constructor is private, which rules out make_unique. From here on, an early return
    // destroys the object and its folder with it.
    std::unique_ptr<PostgresServer> server(new PostgresServer());
    if (::geteuid() == 0) {
        const passwd* user = ::getpwnam("postgres");
        if (user == nullptr) {
            return std::unexpected("running as root needs the postgres user");
        }
        // The folder was made by root, and initdb, running as postgres, has to create `data`
        // inside it.
        if (::chown(server->dir().c_str(), user->pw_uid, user->pw_gid) != 0) {
            return std::unexpected("cannot hand the scratch folder to postgres");
        }
    }
    // Trust authentication is why conninfo() needs no password. The C locale with UTF8 makes text
    // sort by bytes whatever the machine's own locale.
    auto initdb = startAsDatabaseUser(
        (kBin / "initdb").string(),
        {"-D", (server->dir() / "data").string(), "-U", "postgres", "-A", "trust", "-E", "UTF8",
         "--locale=C", "--no-sync", "--no-instructions"});
    if (!initdb) {
        return std::unexpected(initdb.error());
    }
    const auto done = initdb->wait(std::chrono::seconds(60));
    // An empty result means initdb was still running after 60 seconds, so it is tested before the
    // exit code is read.
    if (!done || done->code != 0) {
        return std::unexpected("initdb failed: " + joined(initdb->errorLines()));
    }
    // The free port may be taken by someone else before the server binds it: try again.
    std::string why;
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto ran = server->run();
        if (ran) {
            return server;
        }
        why = ran.error();
    }
    return std::unexpected(why);
}

std::expected<void, std::string> PostgresServer::run() {
    port_ = freeLoopbackPort();
    const std::string log = (dir() / "log").string();
    auto started = startAsDatabaseUser(
        (kBin / "postgres").string(),
        {"-D", (dir() / "data").string(), "-p", std::to_string(port_), "-c",
         "listen_addresses=127.0.0.1", "-c",
         // TCP only: a socket path in a scratch folder named after the test may be too long.
         "unix_socket_directories=", "-c", "fsync=off", "-c", "full_page_writes=off", "-c",
         "logging_collector=on", "-c", "log_directory=" + log});
    if (!started) {
        return std::unexpected(started.error());
    }
    // Kept in the member before the wait begins, so the destructor can stop the server from here
    // on.
    process_.emplace(std::move(*started));
    const std::string info = conninfo();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (PQping(info.c_str()) == PQPING_OK) {
            conninfoFile_ = dir() / "conninfo";
            std::ofstream(conninfoFile_) << info << "\n";
            return {};
        }
        // This wait is also the pause between pings, and it notices an early exit without sitting
        // out the 30 seconds.
        if (process_->wait(std::chrono::milliseconds(100))) {
            break;  // it ended: the port was taken, or worse
        }
    }
    // The error lines are copied before the process is dropped. Emptying process_ leaves nothing
    // for the destructor to signal if this was the last attempt.
    const std::string errors = joined(process_->errorLines());
    process_->kill(SIGKILL);
    process_.reset();
    return std::unexpected("postgres did not start: " + errors);
}

std::string PostgresServer::conninfo() const {
    return "host=127.0.0.1 port=" + std::to_string(port_) +
           " dbname=postgres user=postgres connect_timeout=5";
}

// Opens a connection for each call. PQexec accepts several statements separated by semicolons and
// returns the last one's result. A statement without rows gives an empty list, and an SQL null
// reads as empty text: the fields 1 and null become `1|`.
std::expected<std::vector<std::string>, std::string> PostgresServer::sql(
    const std::string& statement) const {
    PGconn* db = PQconnectdb(conninfo().c_str());
    std::expected<std::vector<std::string>, std::string> rows;
    if (PQstatus(db) != CONNECTION_OK) {
        // The message belongs to the connection, so it is copied before PQfinish frees it, which
        // is due even after a failed connect.
        rows = std::unexpected(std::string(PQerrorMessage(db)));
        PQfinish(db);
        return rows;
    }
    PGresult* result = PQexec(db, statement.c_str());
    const auto status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        rows = std::unexpected(std::string(PQerrorMessage(db)));
    } else {
        for (int i = 0; i < PQntuples(result); ++i) {
            std::string row;
            for (int j = 0; j < PQnfields(result); ++j) {
                row += (j ? "|" : "") + std::string(PQgetvalue(result, i, j));
            }
            rows->push_back(std::move(row));
        }
    }
    PQclear(result);
    PQfinish(db);
    return rows;
}

// Port 0 leaves the choice to the store, so the real port is learned from the first line it
// prints. The database must have started, since its conninfo file is passed on.
std::expected<StoreServer, std::string> startPostgresStore(const PostgresServer& database) {
    auto child = ChildProcess::start("knightline-store",
                                     {"--listen", "127.0.0.1", "--port", "0", "--postgres-file",
                                      database.conninfoFile().string()});
    if (!child) {
        return std::unexpected(child.error());
    }
    const auto line = child->readLine(std::chrono::seconds(20));
    constexpr std::string_view kPrefix = "listening on ";
    if (!line || !line->starts_with(kPrefix)) {
        child->wait(std::chrono::seconds(2));
        return std::unexpected("knightline-store did not start: " + line.value_or("no line") +
                               "; " + joined(child->errorLines()));
    }
    StoreServer server{std::move(*child), 0, line->substr(kPrefix.size())};
    const std::size_t colon = server.baseUrl.rfind(':');
    server.port = static_cast<unsigned short>(std::stoi(server.baseUrl.substr(colon + 1)));
    return server;
}

}  // namespace kl::testing
