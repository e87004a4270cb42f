// libFuzzer: raw request bytes through Beast's parser with the limits a connection uses;
// nothing may throw (an exception here once ended the server).
#include <algorithm>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "store/http_limits.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace beast = boost::beast;
    namespace http = beast::http;
    beast::flat_buffer buffer(kl::store::kReadBufferLimit);
    std::optional<http::request_parser<http::string_body>> parser;
    std::size_t fed = 0;
    try {
        // Pipelined requests, fed in pieces of at most the buffer's size, as a socket would.
        while (fed < size || buffer.size() > 0) {
            if (!parser || parser->is_done()) {
                parser.emplace();
                parser->header_limit(kl::store::kHeaderLimit);
                parser->body_limit(4096);
                parser->eager(true);
            }
            const std::size_t room = buffer.max_size() - buffer.size();
            const std::size_t piece = std::min(room, size - fed);
            if (piece > 0) {
                auto space = buffer.prepare(piece);
                std::memcpy(space.data(), data + fed, piece);
                buffer.commit(piece);
                fed += piece;
            }
            beast::error_code ec;
            const std::size_t used = parser->put(buffer.data(), ec);
            buffer.consume(used);
            if (ec == http::error::need_more) {
                if (fed == size || buffer.size() == buffer.max_size()) {
                    break;  // the connection would wait, or be refused as too large
                }
                continue;
            }
            if (ec) {
                break;  // refused: the connection answers 4xx and closes
            }
            if (!parser->is_done() && used == 0) {
                break;
            }
        }
    } catch (const std::exception&) {
        std::abort();
    }
    return 0;
}
