#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Scanning helpers shared by the JSON text modules; they expect validated compact text.
namespace kl::store {

// Position just after the string that opens at text[i].
std::size_t skipJsonString(std::string_view text, std::size_t i);

// Position just after the value that starts at text[i].
std::size_t skipJsonValue(std::string_view text, std::size_t i);

// The decoded content of a validated string, given without its quotes.
std::string decodeJsonStringContent(std::string_view raw);

}  // namespace kl::store
