#pragma once
// Settings kept in memory only (tests, bots): nothing survives the process.

#include "platform/settings.h"

class MemorySettings : public ValueSettings {};
