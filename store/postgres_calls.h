/*
 * Wraps libpq results and synchronous statements so that a failure comes back as text and each
 * result is freed by its owner. exec and execParams run a statement, test it with succeeded and,
 * on failure, read the message from the connection at once, before a later command replaces it.
 */
#pragma once
// The few libpq calls the PostgreSQL storage makes, as values: a result that frees itself,
// and statements whose failure is the connection's message.

#include <libpq-fe.h>

#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace kl::store::postgres {

struct ResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

inline std::string messageOf(PGconn* db) {
    std::string message = db ? PQerrorMessage(db) : "no connection";
    // libpq ends its messages with a newline, which would break up the text they are put into.
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
        message.pop_back();
    }
    return "PostgreSQL: " + message;
}

// A null result counts as a failure, since PQresultStatus reports it as a fatal error.
inline bool succeeded(const PGresult* result) {
    const auto status = PQresultStatus(result);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_PIPELINE_SYNC;
}

// The SQL may hold several statements separated by semicolons; the result is that of the last one
// run, and an error stops the rest.
inline std::expected<Result, std::string> exec(PGconn* db, const char* sql) {
    Result result(PQexec(db, sql));
    if (!result || !succeeded(result.get())) {
        return std::unexpected(messageOf(db));
    }
    return result;
}

inline std::expected<Result, std::string> execParams(PGconn* db, const char* sql,
                                                     const std::vector<std::string>& values) {
    // The pointers borrow from `values`, which stays unchanged until the call returns. Null types
    // leave the server to infer each parameter's type, and null formats send them all as text.
    std::vector<const char*> pointers;
    std::vector<int> lengths;
    for (const std::string& value : values) {
        pointers.push_back(value.c_str());
        lengths.push_back(static_cast<int>(value.size()));
    }
    Result result(PQexecParams(db, sql, static_cast<int>(values.size()), nullptr, pointers.data(),
                               lengths.data(), nullptr, 0));
    if (!result || !succeeded(result.get())) {
        return std::unexpected(messageOf(db));
    }
    return result;
}

}  // namespace kl::store::postgres
