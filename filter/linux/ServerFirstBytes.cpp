#include "filter/linux/ServerFirstBytes.h"

#include <algorithm>

namespace kestrand {

void ServerFirstBytes::add(std::uint32_t sequence, std::span<const std::uint8_t> payload) {
    if (spoiled_ || payload.empty()) return;
    // Wraps past 2^32 like the numbers do; a copy from before the first
    // byte comes out huge and is left out with the gaps.
    const std::uint32_t offset = sequence - first_;
    if (offset > have_) return;
    const std::size_t at = offset;
    const std::size_t overlap = std::min(payload.size(), have_ - at);
    if (!std::equal(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(overlap), bytes_.begin() + at)) {
        spoiled_ = true;
        return;
    }
    const std::size_t room = keptBytes - have_;
    const auto fresh = payload.subspan(overlap, std::min(payload.size() - overlap, room));
    std::copy(fresh.begin(), fresh.end(), bytes_.begin() + have_);
    have_ += fresh.size();
}

}  // namespace kestrand
