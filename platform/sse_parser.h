#pragma once
// The Server-Sent Events wire format, read from bytes as they arrive in chunks of any size:
// lines end in CRLF, LF or CR; `event:` names the type, `data:` lines are joined with
// "\n", a blank line ends the event, a line starting with ':' is a comment. `id:`,
// `retry:` and unknown fields are ignored, and an event without data is not handed on.
// Any bytes are taken; none make it throw.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http_client.h"

namespace kl {

class SseParser {
  public:
    // An event (or a line) larger than `maxEventBytes` breaks the stream.
    explicit SseParser(std::size_t maxEventBytes = std::size_t{1} << 20);

    // Appends the events that `bytes` completes to `out`. False once the stream is broken
    // (an event over the cap): from then on nothing more is read.
    bool feed(std::string_view bytes, std::vector<HttpStreamEvent>& out);

    bool broken() const { return broken_; }

  private:
    void takeLine(std::vector<HttpStreamEvent>& out);

    std::size_t maxEventBytes_;
    std::string line_;
    std::string type_;
    std::string data_;
    bool hasData_ = false;
    // The last byte was a CR: an LF right after it ends no second line.
    bool afterCr_ = false;
    bool atStart_ = true;
    bool broken_ = false;
};

}  // namespace kl
