#pragma once

#include <cstddef>

namespace kl::store {

// Request header bytes a connection may send.
inline constexpr std::size_t kHeaderLimit = 16 * 1024;
// What a connection may buffer at once. Bodies pass through it in pieces; a chunked request's
// trailer must fit in it whole, which keeps trailers within about the header limit.
inline constexpr std::size_t kReadBufferLimit = kHeaderLimit + 1024;

}  // namespace kl::store
