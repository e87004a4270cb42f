#pragma once

#include "bench/store/load_devices.h"
#include "bench/store/load_stats.h"

namespace kl::load {

// Plays devices [first, first + count) in streaming matches on the calling thread: `first` and
// `count` even, so that both players of each match are here. Each device opens a stream of its
// opponent's match record between plan.rampStart and plan.start, then writes its own record
// every plan.writePeriod until plan.end; the time from each write's answer to its event's
// arrival on the opponent's stream is recorded as Kind::Event, events that never come as
// missing.
Stats runStreamingDevices(const Plan& plan, int first, int count);

// The body of device i's write number `seq`: its match record with the number in front.
std::string numberedMatchRecord(int device, long seq);

}  // namespace kl::load
