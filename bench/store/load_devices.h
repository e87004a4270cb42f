#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <string>

#include "bench/store/load_stats.h"

namespace kl::load {

enum class Mode {
    Match,      // each second: the opponent's match record read twice, the own one written
    Looking,    // every 5 s: the whole account store, then the accounts found (up to a cap)
    Saturate,   // one record read back to back, as fast as the server answers
    Contended,  // device 0 writes its account back to back; all others read the whole
                // account store back to back (readers must not hold the writer off)
    Streaming,  // a stream of the opponent's match record held open; the own one written
                // every writePeriod
};

struct Plan {
    boost::asio::ip::tcp::endpoint server;  // a loopback address
    // Streaming: where the writes go; another front-end of the same database than `server`,
    // so that every event crosses from one store process to another.
    boost::asio::ip::tcp::endpoint writeServer;
    std::string basePath = "/";  // ends in '/'
    Mode mode = Mode::Match;
    int devices = 1;
    int accountsPerScan = 10;
    std::chrono::steady_clock::duration writePeriod = std::chrono::seconds(3);  // streaming
    // Streaming: kept-alive connections per thread that carry all its devices' writes; 0 for
    // a connection of its own per write, closed after the answer.
    int writeConnections = 32;
    std::chrono::steady_clock::time_point rampStart;  // streams open between it and start
    std::chrono::steady_clock::time_point start;      // devices begin within a second of it
    std::chrono::steady_clock::time_point end;        // and send nothing from then on
};

// Path of device i's match record and of its opponent's (device i ^ 1).
std::string matchRecordPath(const Plan& plan, int device);
std::string accountPath(const Plan& plan, int account);
std::string accountName(int account);
std::string accountRecord(int account);
std::string matchRecord(int device);

// Plays devices [first, first + count) on the calling thread, each on its own keep-alive
// connection, until plan.end.
Stats runDevices(const Plan& plan, int first, int count);

}  // namespace kl::load
