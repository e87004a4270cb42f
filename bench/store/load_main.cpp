// knightline-load: plays many devices against a running knightline-store on this machine and
// reports throughput, latency and the server's peak memory.

#include <sys/resource.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/store/load_devices.h"
#include "bench/store/load_stats.h"
#include "bench/store/load_streams.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using namespace kl::load;

// basePath begins and ends with '/', so callers append names such as "users/" to it directly.
struct Url {
    tcp::endpoint endpoint;
    std::string basePath;
};

// Only loopback servers: the tool must never load another machine.
std::optional<Url> parseLoopbackUrl(const std::string& text, std::string& error) {
    const std::string scheme = "http://";
    if (!text.starts_with(scheme)) {
        error = "the URL must start with http://";
        return std::nullopt;
    }
    // Cuts "localhost:8787/db" at its first slash into the authority "localhost:8787" and the path
    // "/db", which becomes "/db/". Without a slash the whole rest is the authority and the path is
    // "/".
    const std::string rest = text.substr(scheme.size());
    const std::size_t slash = rest.find('/');
    const std::string authority = rest.substr(0, slash);
    std::string path = slash == std::string::npos ? "/" : rest.substr(slash);
    if (!path.ends_with('/')) {
        path += '/';
    }
    std::string host;
    std::string port = "80";
    // An IPv6 address has colons of its own, so the port is looked for only after the bracket: in
    // "[::1]:8787" the bracket closes at index 4, the host is the three characters from index 1,
    // and the port starts at index 6.
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        host = authority.substr(1, close == std::string::npos ? close : close - 1);
        if (close != std::string::npos && close + 1 < authority.size() &&
            authority[close + 1] == ':') {
            port = authority.substr(close + 2);
        }
    } else {
        const std::size_t colon = authority.rfind(':');
        host = authority.substr(0, colon);
        if (colon != std::string::npos) {
            port = authority.substr(colon + 1);
        }
    }
    // make_address() reads only numeric addresses and looks up no names, so this one name is
    // translated by hand and every other host name is refused below.
    if (host == "localhost") {
        host = "127.0.0.1";
    }
    beast::error_code ec;
    const auto address = asio::ip::make_address(host, ec);
    if (ec || !address.is_loopback()) {
        error = "only loopback servers may be loaded (127.0.0.0/8, ::1, localhost): " + host;
        return std::nullopt;
    }
    // std::stoi throws for text without a leading number and for values beyond int; the range
    // check throws as well, so that "abc", "0" and "70000" all end in the same message.
    try {
        const int number = std::stoi(port);
        if (number <= 0 || number > 65535) {
            throw std::out_of_range("port");
        }
        return Url{{address, static_cast<unsigned short>(number)}, path};
    } catch (const std::exception&) {
        error = "invalid port: " + port;
        return std::nullopt;
    }
}

// Writes the records over one connection, a hundred requests in flight at a time.
bool populate(const tcp::endpoint& server,
              const std::vector<std::pair<std::string, std::string>>& records) {
    // The connection is opened even when there are no records, so an unreachable server is
    // reported here, before any device starts.
    try {
        asio::io_context io;
        beast::tcp_stream stream(io);
        stream.connect(server);
        // Shared by all reads on this connection: one read may already take in the beginning of
        // the next answer, which would be lost with a buffer per answer.
        beast::flat_buffer buffer;
        // 250 records go out as 0 to 99, 100 to 199 and 200 to 249. The batches are bounded
        // because nothing is read while writing: with too many requests open, both sides could
        // fill their socket buffers and wait for each other.
        for (std::size_t first = 0; first < records.size(); first += 100) {
            const std::size_t last = std::min(records.size(), first + 100);
            for (std::size_t i = first; i < last; ++i) {
                http::request<http::string_body> request{http::verb::put, records[i].first, 11};
                request.set(http::field::host, "127.0.0.1");
                request.body() = records[i].second;
                request.prepare_payload();
                http::write(stream, request);
            }
            // HTTP/1.1 answers pipelined requests in the order they were sent, so the answer read
            // here belongs to records[i].
            for (std::size_t i = first; i < last; ++i) {
                http::response<http::string_body> answer;
                http::read(stream, buffer, answer);
                if (answer.result() != http::status::ok) {
                    std::fprintf(stderr, "populating %s: %u %s\n", records[i].first.c_str(),
                                 answer.result_int(), answer.body().c_str());
                    return false;
                }
            }
        }
        return true;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "populating failed: %s\n", e.what());
        return false;
    }
}

// Returns the value with its unit, such as "123456 kB", and "unknown" when the process is gone or
// has no such field, since reading a file that did not open yields no lines.
std::string processStatus(int pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // The colon makes the whole field name match and not just its beginning.
        if (line.starts_with(field + ":")) {
            std::size_t at = field.size() + 1;
            while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) {
                ++at;
            }
            return line.substr(at);
        }
    }
    return "unknown";
}

// CPU seconds (user and system) the process has used, or a negative number.
double cpuSeconds(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The process name stands in parentheses and may itself contain spaces or ')', so the fields
    // are counted from the last ')'. For a missing process the text is empty and the result is -1.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return -1;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index >= 14) {
            ticks += std::stod(field);
        }
    }
    // The kernel counts in clock ticks: with 100 ticks a second, 250 user and 50 system ticks make
    // 3.0 seconds.
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Each connection takes a descriptor, and the usual soft limit is below the thousands of devices
// that can be asked for. A process may raise its soft limit up to the hard one without privileges.
void raiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Each client changes one account, so that its answer is a text of its own, asks for the
// whole store and never reads; then the server's memory is reported.
int stall(const Plan& plan, int clients, int seconds, int serverPid) {
    asio::io_context io;
    // Keeps every connection open until the function returns; closing one would let the server
    // drop the answer it is holding.
    std::vector<tcp::socket> held;
    std::size_t answered = 0;
    try {
        beast::tcp_stream writer(io);
        writer.connect(plan.server);
        beast::flat_buffer buffer;
        // The write's answer is awaited before the read of the store is sent, so client i asks
        // when stall.json already holds i.
        for (int i = 0; i < clients; ++i) {
            http::request<http::string_body> put{http::verb::put,
                                                 plan.basePath + "users/stall.json", 11};
            put.set(http::field::host, "127.0.0.1");
            put.body() = std::to_string(i);
            put.prepare_payload();
            http::write(writer, put);
            http::response<http::string_body> answer;
            http::read(writer, buffer, answer);

            // Valid for this round only, as the next emplace_back may move the sockets to new
            // storage.
            tcp::socket& socket = held.emplace_back(io);
            // Opened by hand so that the small receive buffer is in place before the connection is
            // made; little of the answer then fits on this side, and the rest has to wait at the
            // server.
            socket.open(tcp::v4());
            socket.set_option(asio::socket_base::receive_buffer_size(4096));
            socket.connect(plan.server);
            const std::string get =
                "GET " + plan.basePath + ".json HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
            asio::write(socket, asio::buffer(get));
        }
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        // A short read of each: an answer of 200 or 503 has begun to arrive.
        for (auto& socket : held) {
            // Twelve bytes are just enough for "HTTP/1.1 200". After a failed read the array is
            // still zero and the client is not counted; the comparison adds 1 or 0.
            char head[16] = {};
            beast::error_code ec;
            socket.read_some(asio::buffer(head, 12), ec);
            answered += std::string_view(head, 12) == "HTTP/1.1 200";
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "knightline-load: %s\n", e.what());
        return 1;
    }
    std::printf("mode stalled, %d clients that never read, %zu of them answered 200\n", clients,
                answered);
    if (serverPid > 0) {
        std::printf("server peak RSS (VmHWM) %s, now (VmRSS) %s\n",
                    processStatus(serverPid, "VmHWM").c_str(),
                    processStatus(serverPid, "VmRSS").c_str());
    }
    return 0;
}

}  // namespace

// Exit codes set here: 0 for a run without errors, 1 when populating or the stalled run fails, 2
// for unusable arguments, 3 when the run saw errors or missing events.
int main(int argc, char** argv) {
    std::string url = "http://127.0.0.1:8787/";
    int devices = 100;
    int seconds = 10;
    int accounts = 0;
    int perScan = 10;
    int threads = 1;
    int serverPid = 0;
    std::string mode = "match";
    int firstDevice = 0;
    double writeEvery = 3;
    int rampSeconds = 10;
    int writeConnections = 32;

    CLI::App app{"Plays many devices against a knightline-store on this machine."};
    app.add_option("--url", url, "The server's base URL (loopback only)")->capture_default_str();
    std::string writeUrl;
    app.add_option("--write-url", writeUrl,
                   "Streaming: send the writes to this server instead (another front-end of the "
                   "same database), so that every event crosses between store processes");
    app.add_option("--devices", devices, "Simulated devices, one connection each")
        ->capture_default_str()
        ->check(CLI::Range(1, 50000));
    app.add_option("--seconds", seconds, "Length of the run")
        ->capture_default_str()
        ->check(CLI::Range(1, 3600));
    app.add_option("--mode", mode,
                   "match, streaming (a stream of the opponent's record, the own one written "
                   "every --write-every s), looking, saturate, contended (one writer, the others "
                   "read the whole account store) or stalled (clients ask for the whole store "
                   "and never read)")
        ->capture_default_str()
        ->check(
            CLI::IsMember({"match", "streaming", "looking", "saturate", "contended", "stalled"}));
    app.add_option("--first-device", firstDevice,
                   "Number of the first device, so that several load processes play apart")
        ->capture_default_str()
        ->check(CLI::Range(0, 1000000));
    app.add_option("--write-every", writeEvery, "Seconds between a device's writes (streaming)")
        ->capture_default_str()
        ->check(CLI::Range(0.1, 60.0));
    app.add_option("--write-connections", writeConnections,
                   "Kept-alive connections per thread that carry the writes (streaming); 0 for "
                   "a new connection per write")
        ->capture_default_str()
        ->check(CLI::Range(0, 1000));
    app.add_option("--ramp-seconds", rampSeconds,
                   "Seconds over which the streams are opened before the run (streaming)")
        ->capture_default_str()
        ->check(CLI::Range(0, 600));
    app.add_option("--accounts", accounts, "Account records written before the run")
        ->capture_default_str()
        ->check(CLI::Range(0, 100000));
    app.add_option("--per-scan", perScan, "Accounts read after each whole-store read (looking)")
        ->capture_default_str()
        ->check(CLI::Range(0, 1000));
    app.add_option("--threads", threads, "Client threads")
        ->capture_default_str()
        ->check(CLI::Range(1, 64));
    app.add_option("--server-pid", serverPid, "Report this process's peak memory");
    // The macro returns from main by itself on a bad option and on --help, so below this line
    // every checked option is within its range.
    CLI11_PARSE(app, argc, argv);

    std::string error;
    const auto target = parseLoopbackUrl(url, error);
    if (!target) {
        std::fprintf(stderr, "knightline-load: %s\n", error.c_str());
        return 2;
    }
    raiseDescriptorLimit();

    const auto writeTarget = writeUrl.empty() ? target : parseLoopbackUrl(writeUrl, error);
    if (!writeTarget) {
        std::fprintf(stderr, "knightline-load: --write-url: %s\n", error.c_str());
        return 2;
    }

    Plan plan;
    plan.server = target->endpoint;
    // Only the address of --write-url is used; its path is dropped, and paths on both servers
    // start with the base path of --url.
    plan.writeServer = writeTarget->endpoint;
    plan.basePath = target->basePath;
    // "stalled" has no Mode of its own and falls through to Saturate; it returns through stall()
    // before any device is started.
    plan.mode = mode == "match"       ? Mode::Match
                : mode == "streaming" ? Mode::Streaming
                : mode == "looking"   ? Mode::Looking
                : mode == "contended" ? Mode::Contended
                                      : Mode::Saturate;
    plan.devices = devices;
    plan.accountsPerScan = perScan;

    std::vector<std::pair<std::string, std::string>> records;
    // Saturating devices read accounts 0 to 15, so these must exist even if fewer were asked for:
    // --accounts 5 still writes 16, and the report prints that number.
    const int accountCount =
        plan.mode == Mode::Saturate || mode == "stalled" ? std::max(accounts, 16) : accounts;
    for (int i = 0; i < accountCount; ++i) {
        records.emplace_back(accountPath(plan, i), accountRecord(i));
    }
    // Partners are 0 and 1, 2 and 3 and so on. Starting at 1 would pair device 1 with device 0,
    // which this process does not play.
    if (plan.mode == Mode::Streaming && (firstDevice % 2 != 0 || devices % 2 != 0)) {
        std::fprintf(stderr,
                     "knightline-load: streaming plays pairs: --first-device and "
                     "--devices must be even\n");
        return 2;
    }
    // A device in match mode reads its opponent's record before it writes its own, so the records
    // have to be there before the first tick.
    if (plan.mode == Mode::Match || plan.mode == Mode::Streaming) {
        for (int i = firstDevice; i < firstDevice + devices; ++i) {
            records.emplace_back(matchRecordPath(plan, i), matchRecord(i));
        }
    }
    if (!populate(plan.server, records)) {
        return 1;
    }
    if (mode == "stalled") {
        return stall(plan, devices, seconds, serverPid);
    }

    // The times are fixed only after populating, so that a long population does not use up the
    // run. The workers read the plan by reference without a lock, so it must be complete before
    // they start and stay unchanged.
    const bool streaming = plan.mode == Mode::Streaming;
    plan.writeConnections = writeConnections;
    plan.writePeriod = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(writeEvery));
    // Half a second of lead for starting the threads and connecting before the first tick is due.
    plan.rampStart = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    plan.start =
        plan.rampStart + (streaming ? std::chrono::seconds(rampSeconds) : std::chrono::seconds(0));
    plan.end = plan.start + std::chrono::seconds(seconds);
    // Sized in advance and never grown: each worker writes its own element, so no lock is needed,
    // and the elements are read only after the join.
    std::vector<Stats> results(static_cast<std::size_t>(threads));
    std::vector<std::thread> workers;
    // Rounds up: 100 devices on 8 threads give 107 / 8 = 13 each, and the last thread, starting at
    // 91, gets the remaining 9. For streaming 13 becomes 14, so seven threads play 98 devices and
    // the last one 2.
    int each = (devices + threads - 1) / threads;
    each += streaming ? each % 2 : 0;  // both players of a match on one thread
    for (int t = 0; t < threads; ++t) {
        // With few devices a late thread can start past the end: 10 devices on 8 threads give 2
        // each, thread 6 starts at 12, and its count of -2 is raised to 0.
        const int first = firstDevice + t * each;
        const int count = std::max(0, std::min(each, firstDevice + devices - first));
        // t, first and count are copied because they change or vanish while the thread is still
        // running.
        workers.emplace_back([&, t, first, count] {
            results[t] = streaming ? runStreamingDevices(plan, first, count)
                                   : runDevices(plan, first, count);
        });
    }
    // Negative means not measured, the same value cpuSeconds() gives for an unreadable process, so
    // one test below covers both cases.
    double cpuAtStart = -1;
    double cpuAtEnd = -1;
    if (serverPid > 0) {
        // Sampled exactly at the start and the end, which leaves populating, connecting and late
        // answers out of the server's CPU time.
        std::this_thread::sleep_until(plan.start);
        cpuAtStart = cpuSeconds(serverPid);
        std::this_thread::sleep_until(plan.end);
        cpuAtEnd = cpuSeconds(serverPid);
    }
    for (auto& worker : workers) {
        worker.join();
    }
    Stats total;
    for (const Stats& s : results) {
        total.merge(s);
    }
    std::printf("mode %s, %d devices, %d s, %d accounts\n", mode.c_str(), devices, seconds,
                accountCount);
    // The rate uses the planned length, not the time until the last worker finished.
    std::printf("%s", total.report(seconds).c_str());
    if (cpuAtStart >= 0 && cpuAtEnd >= 0) {
        // 5 CPU seconds over a run of 10 s are 0.5 cores; spread over 100 devices that is 5000 us
        // per device per second.
        const double cores = (cpuAtEnd - cpuAtStart) / seconds;
        std::printf("server CPU %.3f cores over the run: %.1f us per device per second\n", cores,
                    cores * 1e6 / devices);
    }
    // VmHWM is the highest value since the server process started, so it includes the populating
    // as well.
    if (serverPid > 0) {
        std::printf("server peak RSS (VmHWM) %s, now (VmRSS) %s\n",
                    processStatus(serverPid, "VmHWM").c_str(),
                    processStatus(serverPid, "VmRSS").c_str());
    }
    return total.errors == 0 && total.missing == 0 ? 0 : 3;
}
