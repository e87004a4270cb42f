// libFuzzer: the JSON validator and the in-place edits on what it accepts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "store/json_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kl::store;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const CompactJson json = compactJson(text);
    if (!json.ok()) {
        return 0;
    }
    // Compact text is a fixed point, and edits of it stay valid JSON.
    if (compactJson(json.text).text != json.text) {
        std::abort();
    }
    const std::vector<std::string> path = {"a", "b"};
    const std::string set = setAt(json.text, path, "[1,{}]");
    if (!compactJson(set, kMaxJsonDepth + 2).ok()) {
        std::abort();
    }
    if (const auto removed = removeAt(set, path)) {
        if (!compactJson(*removed, kMaxJsonDepth + 2).ok()) {
            std::abort();
        }
    }
    descend(json.text, path);
    return 0;
}
