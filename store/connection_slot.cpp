/*
 * Gives back a connection's place, dropping an address's entry when its count reaches zero; a
 * moved-from slot gives back nothing.
 */
#include "store/connection_slot.h"

namespace kl::store {

ConnectionSlot::~ConnectionSlot() {
    if (!shared_) {
        return;
    }
    --shared_->connections;
    if (shared_->options.maxConnectionsPerAddress > 0) {
        std::lock_guard lock(shared_->addressesMutex);
        const auto it = shared_->perAddress.find(address_);
        if (it != shared_->perAddress.end() && --it->second == 0) {
            shared_->perAddress.erase(it);
        }
    }
}

}  // namespace kl::store
