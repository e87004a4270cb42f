#pragma once

namespace kl {
// What every screen says while its store does not answer (no connection, a time-out, an
// error status): it tries again by itself, and the line goes once the store answers.
inline constexpr const char* kStoreUnreachable = "Cannot reach the store, retrying\u2026";
}  // namespace kl
