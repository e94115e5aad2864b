#pragma once
// A running or new block as the app edits and shows it. The service knows a
// block only as a PlannedBlock; Block keeps the duration as the user chose
// it (amount and unit, an end date, or no end) instead of a bare end date.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/BlockDuration.h"
#include "app/model/LockMode.h"
#include "plan/PlannedBlock.h"
#include "platform/Calendar.h"
#include "platform/Date.h"
#include "platform/Uuid.h"

namespace kestrand {

struct Block {
    Uuid id;                     // the same as the PlannedBlock's id
    std::string name;
    std::vector<Uuid> listIDs;   // in the order the user chose them
    LockMode lock;
    Date start;
    BlockDuration duration;

    // start + amount x unit, the until date, or none for forever.
    std::optional<Date> endDate() const;
    // The elapsed share at `at`, 0...1; 0 without a positive span.
    double progress(Date at) const;

    // The name a new block gets from its length and its start. The weekend
    // test follows the region of `locale` (an ICU locale id such as "he_IL"
    // or "en_US"): a region whose weekend is Friday and Saturday counts
    // those days, not Saturday and Sunday.
    static std::string suggestedName(const BlockDuration& duration, Date start, const Calendar& calendar,
                                     std::string_view locale);

    // The block as the service takes it: the lock as `hard`, the end from
    // the duration, amount and unit word only for a timed duration, no list
    // names. The hosts and apps of the chosen lists are the caller's to
    // resolve; they are kept sorted and without repeats.
    PlannedBlock plannedBlock(std::vector<std::string> hosts, std::vector<std::string> apps) const;

    // A planned block in editing form. Its duration is timed only when the
    // amount and a known unit word explain the end to within a second;
    // without an end it is forever, otherwise until its end.
    static Block fromPlannedBlock(const PlannedBlock& planned);

    friend bool operator==(const Block&, const Block&) = default;
};

}  // namespace kestrand

template <>
struct std::hash<kestrand::Block> {
    std::size_t operator()(const kestrand::Block& block) const noexcept;
};
