#pragma once

namespace kl {

// What a read of one record came to. Missing (nothing stored, or JSON null) is kept apart
// from Failed (no answer, an error status, or text that is not a well-formed record), so
// that registration never takes a failed read for a free name.
enum class ReadResult { Found, Missing, Failed };

}  // namespace kl
