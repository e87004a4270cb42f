#pragma once
// A screen's controller: a behaviour on the screen's root object with the platform's
// services and timers of its own. Closing the screen closes the controller at once: its
// delayed and repeating calls, sequences and fixed steps end, and every answer it handed
// out through `guard` is dropped when it arrives.

#include <utility>

#include "platform/screen_object.h"
#include "platform/services.h"
#include "platform/timers.h"

namespace kl {

class Controller : public Behaviour {
  public:
    explicit Controller(Services services)
        : services_(services), timers_(services.scheduler, services.stepper) {}

    void onClose() override { timers_.close(); }

    Timers& timers() { return timers_; }
    const Services& services() const { return services_; }

    // A callback (a store answer, say) that runs only while this controller is open.
    template <typename F>
    auto guard(F f) const {
        return timers_.guard(std::move(f));
    }

  protected:
    Services services_;
    Timers timers_;
};

}  // namespace kl
