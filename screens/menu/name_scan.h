#pragma once
// The name scan over the whole account store's text. It does not parse JSON: every ':'
// directly followed by '{' starts a record, and the nearest quoted text before it is the
// record's key, taken as it stands (no escapes decoded).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kl {

inline constexpr int kMaxScannedNames = 10000;
inline constexpr std::size_t kMaxNameCharacters = 30;

// Visits a text's positions in increasing order (some may be skipped) and names the record
// that starts at a position. The key is the text between the last two double quotes
// before the record, as a walk backwards from the ':' would find them; they are tracked
// on the way, so a scan stays linear whatever the text holds.
class NameScanner {
  public:
    explicit NameScanner(std::string_view text) : text_(text) {}

    // The key of the record that starts at position i (T[i] is ':' and T[i+1] is '{'),
    // cut to kMaxNameCharacters characters; nullopt when no record starts there. Positions
    // must not decrease from one call to the next.
    std::optional<std::string> keyAt(std::size_t i);

  private:
    std::string_view text_;
    std::size_t seen_ = 0;  // quotes before this position are counted
    std::optional<std::size_t> lastQuote_;
    std::optional<std::size_t> quoteBefore_;
};

// Scans the whole text: names go to `names` 1 to the returned count (index 0 stays empty;
// `names` must hold kMaxScannedNames + 1 entries). When `recordStarts` is given, it gets
// the position of each record's '{' at the same index. Scanning stops after
// kMaxScannedNames names.
int scanNames(std::string_view text, std::vector<std::string>& names,
              std::vector<std::size_t>* recordStarts = nullptr);

}  // namespace kl
