#include "filter/linux/FlowOwner.h"

#include <functional>

namespace kestrand {

FlowOwner FlowOwner::of(std::optional<std::uint32_t> uid, const FlowKey& key) {
    FlowOwner owner;
    if (uid) {
        owner.uid = uid;
        return owner;
    }
    owner.family = key.family;
    owner.address = key.localAddress;
    return owner;
}

std::size_t FlowOwnerHash::operator()(const FlowOwner& owner) const noexcept {
    std::size_t hash = owner.uid ? std::hash<std::uint32_t>{}(*owner.uid) + 1 : static_cast<std::size_t>(owner.family);
    for (auto byte : owner.address) hash = hash * 131 + byte;
    return hash;
}

}  // namespace kestrand
