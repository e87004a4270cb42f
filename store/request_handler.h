#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "store/committer.h"
#include "store/record_tree.h"

namespace kl::store {

enum class Method { Get, Put, Delete, Other };

struct Request {
    Method method = Method::Get;
    std::string_view target;  // as sent: path and optional query
    std::string_view body;
};

struct Response {
    unsigned status = 200;
    std::string body;          // always JSON
    bool allowHeader = false;  // a 405 names the methods that are allowed
};

inline constexpr std::string_view kAllowedMethods = "GET, PUT, DELETE";
inline constexpr std::size_t kDefaultMaxBody = 256 * 1024;

// A JSON error body: {"error":"<message>"}.
Response errorResponse(unsigned status, std::string_view message);

// The store's HTTP contract over the tree and the writer, without sockets. Reads and refusals
// are answered before handle() returns; a write is answered once it is committed, possibly
// from the writer thread.
class RequestHandler {
  public:
    using Respond = std::function<void(Response)>;

    RequestHandler(const RecordTree& tree, Committer& committer,
                   std::size_t maxBody = kDefaultMaxBody);

    void handle(const Request& request, Respond respond) const;

  private:
    const RecordTree& tree_;
    Committer& committer_;
    std::size_t maxBody_;
};

}  // namespace kl::store
