#pragma once
// Records print as their JSON text in test failures, not as bytes.

#include <ostream>

#include "records/record_json.h"

namespace kl {

inline void PrintTo(const User& record, std::ostream* out) {
    *out << toJson(record);
}
inline void PrintTo(const GameUser& record, std::ostream* out) {
    *out << toJson(record);
}

}  // namespace kl
