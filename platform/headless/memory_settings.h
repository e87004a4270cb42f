#pragma once
// Settings kept in memory only (tests, bots): nothing survives the process.

#include "platform/settings.h"

namespace kl {

class MemorySettings : public ValueSettings {};

}  // namespace kl
