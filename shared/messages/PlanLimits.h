#pragma once
// How large a plan may grow. The plan travels whole, in one frame, in both
// directions between the service and the filter: every push carries it to
// the filter, and when the service lost its saved plan it reads the
// filter's copy back. A plan that fits one way but not the other would be
// in force in the service and never reach the filter, or be kept by the
// filter and never come back, so the service refuses at command time any
// change whose plan is over maxPlanBytes.
//
// The size that counts is the plan's JSON text written as one JSON string,
// escapes included: the form in which it sits inside a push or a read-back
// reply (dates as numbers) or a status or command reply to the app (dates
// as text), whichever is larger.

#include <cstddef>
#include <string_view>

#include "plan/BlockPlan.h"
#include "platform/ipc/FrameCodec.h"

namespace kestrand::PlanLimits {

// The largest frame a welcomed peer may send or be sent, in either
// direction (48 MiB).
inline constexpr std::size_t maxFrameBytes = ipc::FrameCodec::maxPayloadBytes;
// What a push or a read-back reply adds around the plan text: the
// envelope's keys, the call id, the selector and the revision.
inline constexpr std::size_t envelopeRoom = 4096;
// The largest plan, measured as wireSize() gives it.
inline constexpr std::size_t maxPlanBytes = maxFrameBytes - envelopeRoom;

// Bytes of `text` once written as a JSON string (quotes and escapes
// included); the text must be valid UTF-8, as messageText() makes it.
std::size_t quotedSize(std::string_view text);
// The plan's size as it counts against maxPlanBytes.
std::size_t wireSize(const BlockPlan& plan);
// The same from the plan's two texts (plan/PlanText.h), when the caller
// has written them anyway.
std::size_t wireSize(std::string_view numberText, std::string_view isoText);
// The same from the two texts escaped as they stand inside a JSON string,
// quotes left out (planWireTexts()).
std::size_t escapedWireSize(std::string_view numbersEscaped, std::string_view textsEscaped);
bool fits(const BlockPlan& plan, std::size_t limit = maxPlanBytes);

}  // namespace kestrand::PlanLimits
