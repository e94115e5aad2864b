/*
 * Maps a kind of damage to its fixed sentence; the returned reference stays valid because the
 * texts are static.
 */
#include "daemon/PlanDamage.h"

namespace kestrand {

const std::string& PlanDamage::reason(const StateDamage& damage) {
    switch (damage.kind) {
        case StateDamage::Kind::unreadable:
            return unreadableReason;
        case StateDamage::Kind::newerVersion:
            return newerVersionReason;
        case StateDamage::Kind::fileSetAsideEarlier:
            return setAsideEarlierReason;
    }
    // Reached only by a value outside the cases above.
    return unreadableReason;
}

}  // namespace kestrand
