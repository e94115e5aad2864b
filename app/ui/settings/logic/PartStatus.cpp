/*
 * Joins the damage texts with single blanks; an absent recovery problem leaves no double blank.
 */
#include "app/ui/settings/logic/PartStatus.h"

namespace kestrand::ui {

std::string damageSentence(const DaemonDamage& damage, const std::string& sentence) {
    std::string text = damage.reason;
    if (damage.recoveryProblem) text += " " + *damage.recoveryProblem;
    return text + " " + sentence;
}

}  // namespace kestrand::ui
