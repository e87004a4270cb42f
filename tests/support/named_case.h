#pragma once
// The cases of a parameterised test print as their name in test lists and failures (not as
// a dump of their bytes). A test file opts in with `using test_support::PrintTo;` in the
// namespace of its case type.

#include <concepts>
#include <ostream>

namespace test_support {

template <typename Case>
    requires requires(const Case& c) {
        { c.name } -> std::convertible_to<const char*>;
    }
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

}  // namespace test_support
