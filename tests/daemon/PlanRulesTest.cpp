/*
 * Pins down, case by case, the rules that turn one plan into the next: starting and stopping
 * blocks, saving and deleting schedules, changing lists, and the helpers beneath them. Small
 * builders give blocks and schedules fixed ids, and the fixture sets the moment to a Friday noon
 * in Berlin, inside a daytime range. A test hands a rule the whole plan and that moment, then
 * compares the returned plan or the refusal it threw. The idea running through them is that a
 * running hard lock keeps its end, hosts and apps, if need be through an added hard block that
 * holds the range.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "daemon/PlanRules.h"
#include "platform/Calendar.h"

namespace kestrand {
namespace {

using Strings = std::vector<std::string>;

// The last byte carries n, so ids are equal exactly when their numbers are and a test can name
// them by number. Byte 6 holds the version field of a UUID, set to 4 here.
Uuid uuid(std::uint8_t n) {
    std::array<std::uint8_t, 16> bytes{};
    bytes[15] = n;
    bytes[6] = 0x40;
    return Uuid(bytes);
}

// Lists, duration and held schedule keep their defaults; tests that need them set them afterwards.
PlannedBlock makeBlock(std::uint8_t n, bool hard, std::optional<Date> end, Strings hosts, Strings apps = {}) {
    PlannedBlock b;
    b.id = uuid(n);
    b.name = "Block " + std::to_string(n);
    b.hard = hard;
    b.start = Date{0};
    b.end = end;
    b.hosts = std::move(hosts);
    b.apps = std::move(apps);
    return b;
}

// Friday 09:00-17:00: runs at the fixture's `now` (Friday 14 March 2025, 12:00).
WeeklyTimes fridayDaytime() { return WeeklyTimes{{5}, {{540, 1020}}}; }

PlannedSchedule makeSchedule(std::uint8_t n, bool hard, bool isOn, WeeklyTimes times, Strings hosts,
                             Strings apps = {}) {
    PlannedSchedule s;
    s.id = uuid(n);
    s.name = "Schedule " + std::to_string(n);
    s.hard = hard;
    s.isOn = isOn;
    s.times = std::move(times);
    // None of the tests defines a list with this id. It is there so that a holding block's copied
    // listIDs can be told from an empty list.
    s.listIDs = {uuid(200)};
    s.hosts = std::move(hosts);
    s.apps = std::move(apps);
    return s;
}

// The refusal a rule throws, or none when it accepts.
std::optional<std::string> refusalOf(const std::function<void()>& rule) {
    // Only Refusal is caught. Any other exception passes through and fails the test instead of
    // being taken for an answer of the rule.
    try {
        rule();
    } catch (const PlanRules::Refusal& refusal) {
        return refusal.reason;
    }
    return std::nullopt;
}

// The pointers refer into plan.blocks, so they are void once the plan is assigned or its blocks
// change.
std::vector<const PlannedBlock*> holdingBlocksOf(const BlockPlan& plan, const Uuid& scheduleID) {
    std::vector<const PlannedBlock*> found;
    for (const auto& b : plan.blocks) {
        // An empty heldScheduleID equals no id, so ordinary blocks are skipped without a separate
        // check.
        if (b.heldScheduleID == scheduleID) found.push_back(&b);
    }
    return found;
}

class PlanRulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before the dates below, because at() builds them through Calendar::current()
        // and so depends on this zone.
        Calendar::setZoneSource([] { return std::string("Europe/Berlin"); });
        now = at(14, 12);
        fridayWindow = {at(14, 9), at(14, 17)};
    }
    void TearDown() override { Calendar::setZoneSource({}); }

    static Calendar cal() { return Calendar::current(); }
    // Local wall-clock time in March 2025; the 14th is a Friday.
    static Date at(int day, int hour, int minute = 0) {
        return cal().date(2025, 3, day, hour, minute).value();
    }

    Date now;
    Window fridayWindow;
};

// --- startBlock -------------------------------------------------------------

TEST_F(PlanRulesTest, StartBlockRefusesTakenIdsAndBlocksWithoutTimeLeft) {
    struct Case {
        const char* name;
        std::vector<PlannedBlock> existing;
        PlannedBlock sent;
        std::optional<std::string> refusal;
    };
    // An ended block still occupies its id, so the id is checked against the plan as it came in,
    // before ended blocks are dropped. For the time left, an end equal to now is too late, while
    // half a second is enough.
    const std::vector<Case> cases = {
        {"id of a block that ended a moment ago",
         {makeBlock(1, false, now.adding(-1), {"a.example"})},
         makeBlock(1, false, now.adding(3600), {"b.example"}),
         "This block runs already."},
        {"id of a running block",
         {makeBlock(1, true, now.adding(60), {"a.example"})},
         makeBlock(1, false, std::nullopt, {"b.example"}),
         "This block runs already."},
        {"end equal to now", {}, makeBlock(2, false, now, {"a.example"}), "This block has no time left."},
        {"end before now",
         {},
         makeBlock(2, true, now.adding(-3600), {"a.example"}),
         "This block has no time left."},
        {"no end", {}, makeBlock(2, true, std::nullopt, {"a.example"}), std::nullopt},
        {"end just after now", {}, makeBlock(2, false, now.adding(0.5), {"a.example"}), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const BlockPlan plan{c.existing, {}};
        BlockPlan result;
        auto refusal = refusalOf([&] { result = PlanRules::startBlock(c.sent, plan, now, cal()); });
        EXPECT_EQ(refusal, c.refusal);
        // A refusal leaves result empty, so only accepted blocks are looked up. The new block must
        // be the last one and exactly as it was sent.
        if (!c.refusal) {
            ASSERT_FALSE(result.blocks.empty());
            EXPECT_EQ(result.blocks.back(), c.sent);
        }
    }
}

TEST_F(PlanRulesTest, StartBlockAppendsAPlainBlockAndDropsEndedOnes) {
    const auto running = makeBlock(1, false, now.adding(600), {"a.example"});
    const auto ended = makeBlock(2, true, now.adding(-600), {"b.example"});
    const auto schedule = makeSchedule(10, false, true, fridayDaytime(), {"c.example"});
    const BlockPlan plan{{ended, running}, {schedule}};

    // The hosts are out of order and c.example is also blocked by the schedule; the block must
    // still be stored with its own hosts in the order sent.
    auto sent = makeBlock(3, true, now.adding(3600), {"d.example", "c.example"}, {"org.app"});
    sent.heldScheduleID = uuid(10);
    const auto result = PlanRules::startBlock(sent, plan, now, cal());

    auto stored = sent;
    // A started block loses its link to a schedule. With the link it would pass for that
    // schedule's holding block, which holdSchedule looks for and widens.
    stored.heldScheduleID.reset();
    // The ended block goes although it was hard, since its promise is over. The running one keeps
    // its place and the new one follows.
    EXPECT_EQ(result.blocks, (std::vector<PlannedBlock>{running, stored}));
    EXPECT_EQ(result.schedules, plan.schedules);
}

// --- stopBlock --------------------------------------------------------------

TEST_F(PlanRulesTest, StopBlockLeavesThePlanAloneForUnknownOrEndedIds) {
    const BlockPlan plan{{makeBlock(1, true, now.adding(-5), {"a.example"}),
                          makeBlock(2, false, now.adding(-1), {"b.example"}),
                          makeBlock(3, false, std::nullopt, {"c.example"})},
                         {}};
    // An ended hard block, an ended soft block and an unknown id. The first is not refused,
    // because only a hard block that still runs is protected.
    for (std::uint8_t id : {1, 2, 99}) {
        SCOPED_TRACE(int(id));
        BlockPlan result;
        EXPECT_EQ(refusalOf([&] { result = PlanRules::stopBlock(uuid(id), plan, now, cal()); }),
                  std::nullopt);
        // Unchanged: not even the ended blocks are dropped.
        EXPECT_EQ(result, plan);
    }
}

TEST_F(PlanRulesTest, StopBlockRefusesARunningHardBlock) {
    // No end and one second left both count as running, so neither leaves a way to stop the block.
    for (auto end : {std::optional<Date>{}, std::optional<Date>{now.adding(1)}}) {
        const BlockPlan plan{{makeBlock(1, true, end, {"a.example"})}, {}};
        EXPECT_EQ(refusalOf([&] { PlanRules::stopBlock(uuid(1), plan, now, cal()); }),
                  std::optional<std::string>("A hard block runs to its end."));
    }
}

TEST_F(PlanRulesTest, StopBlockRemovesASoftBlockAndItsEndedCopiesButKeepsHardBlocks) {
    const auto hard = makeBlock(1, true, now.adding(7200), {"z.example", "a.example"});
    const auto soft = makeBlock(2, false, now.adding(3600), {"b.example"});
    const auto softEndedCopy = makeBlock(2, false, now.adding(-3600), {"b.example"});
    // The ended copy stands first, so a rule that looked only at the first block with this id
    // would miss the running one.
    const BlockPlan plan{{softEndedCopy, hard, soft}, {}};

    const auto result = PlanRules::stopBlock(uuid(2), plan, now, cal());

    ASSERT_EQ(result.blocks.size(), 1u);
    EXPECT_EQ(result.blocks[0].id, hard.id);
    EXPECT_EQ(result.blocks[0].end, hard.end);
    // The hosts went in as z, a and come back sorted, as from sortedUnion. That is why the hard
    // block is compared by fields and not as a whole.
    EXPECT_EQ(result.blocks[0].hosts, (Strings{"a.example", "z.example"}));
}

TEST_F(PlanRulesTest, RefusalsCompareByTheirSentence) {
    EXPECT_EQ(PlanRules::Refusal("x"), PlanRules::Refusal("x"));
    EXPECT_FALSE(PlanRules::Refusal("x") == PlanRules::Refusal("y"));
    // what() returns a C string, so the characters must be compared and not the pointers.
    EXPECT_STREQ(PlanRules::Refusal("This block runs already.").what(), "This block runs already.");
}

// --- saveSchedule and deleteSchedule ----------------------------------------

TEST_F(PlanRulesTest, ChangingARunningHardScheduleIsAcceptedAndHoldsTheRunningRange) {
    // The range runs from 540 to 1020 and now is minute 720, so five hours of it are left to
    // protect.
    auto base = makeSchedule(10, true, true, fridayDaytime(), {"a.example", "b.example"}, {"org.app"});
    base.name = "Work";
    struct Case {
        const char* name;
        std::function<void(PlannedSchedule&)> change;
        // True when the changed schedule would block less than the old one during the rest of the
        // running range, be it a host, an app, time or its hardness.
        bool holds;
    };
    // A range cut to 780 ends at 13:00 and one from 1080 to 1200 does not cover noon, so both need
    // a hold until 17:00. An end at 1080, or at 60 on the next morning, lies after 17:00 and keeps
    // everything promised, so no block is added.
    const std::vector<Case> cases = {
        {"switched off", [](PlannedSchedule& s) { s.isOn = false; }, true},
        {"made soft", [](PlannedSchedule& s) { s.hard = false; }, true},
        {"range ends earlier",
         [](PlannedSchedule& s) {
             s.times.ranges = {{540, 780}};
         },
         true},
        {"range moved away",
         [](PlannedSchedule& s) {
             s.times.ranges = {{1080, 1200}};
         },
         true},
        {"day removed", [](PlannedSchedule& s) { s.times.days = {1}; }, true},
        {"host removed", [](PlannedSchedule& s) { s.hosts = {"a.example"}; }, true},
        {"app removed", [](PlannedSchedule& s) { s.apps = {}; }, true},
        {"lists and hosts emptied",
         [](PlannedSchedule& s) {
             s.listIDs = {};
             s.hosts = {};
         },
         true},
        {"unchanged", [](PlannedSchedule&) {}, false},
        {"renamed", [](PlannedSchedule& s) { s.name = "Office"; }, false},
        {"host added and range ends later",
         [](PlannedSchedule& s) {
             s.hosts.push_back("c.example");
             s.times.ranges = {{540, 1080}};
         },
         false},
        {"range ends later overnight",
         [](PlannedSchedule& s) {
             s.times.ranges = {{540, 60}};
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const BlockPlan plan{{}, {base}};
        auto sent = base;
        c.change(sent);

        const auto result = PlanRules::saveSchedule(sent, plan, now, cal());

        // The schedule is stored as sent whether or not a hold is needed; the protection lies in
        // the extra block and not in a refusal.
        EXPECT_EQ(result.schedules, std::vector<PlannedSchedule>{sent});
        if (!c.holds) {
            EXPECT_TRUE(result.blocks.empty());
            continue;
        }
        ASSERT_EQ(result.blocks.size(), 1u);
        const auto& hold = result.blocks[0];
        EXPECT_EQ(hold.heldScheduleID, base.id);
        // The hold is an entry of its own and must have a new id, while heldScheduleID carries the
        // link to the schedule.
        EXPECT_NE(hold.id, base.id);
        EXPECT_NE(hold.id, Uuid());
        EXPECT_TRUE(hold.hard);
        EXPECT_EQ(hold.name, "Work");
        // The hold takes over the whole window, so it starts at 09:00 and not at the moment of the
        // change.
        EXPECT_EQ(hold.start, fridayWindow.start);
        EXPECT_EQ(hold.end, fridayWindow.end);
        EXPECT_EQ(hold.hosts, base.hosts);
        EXPECT_EQ(hold.apps, base.apps);
        EXPECT_EQ(hold.listIDs, base.listIDs);
        // The hold is defined by the end of the range. A block with a duration would not be
        // recognised as a holding block by its name and end.
        EXPECT_FALSE(hold.durationAmount);
        EXPECT_FALSE(hold.durationUnit);
    }
}

TEST_F(PlanRulesTest, SchedulesThatHoldNothingChangeFreely) {
    const Date thursday = at(13, 12);
    struct Case {
        const char* name;
        PlannedSchedule schedule;
        Date when;
    };
    // Each case lacks one condition for a hold: being hard, being on, or running at that moment.
    // At 17:00 sharp the range is already over.
    const std::vector<Case> cases = {
        {"soft and running", makeSchedule(10, false, true, fridayDaytime(), {"a.example"}), now},
        {"hard but switched off", makeSchedule(10, true, false, fridayDaytime(), {"a.example"}), now},
        {"hard and not running", makeSchedule(10, true, true, fridayDaytime(), {"a.example"}), thursday},
        {"hard, range just ended", makeSchedule(10, true, true, fridayDaytime(), {"a.example"}), at(14, 17)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const BlockPlan plan{{}, {c.schedule}};
        // Switching off and emptying the hosts together takes away as much as possible, so a hold
        // would show if any were still due.
        auto off = c.schedule;
        off.isOn = false;
        off.hosts = {};
        // The whole plan is compared, so an unwanted holding block would fail here as well as a
        // wrong schedule.
        EXPECT_EQ(PlanRules::saveSchedule(off, plan, c.when, cal()), (BlockPlan{{}, {off}}));
        EXPECT_EQ(PlanRules::deleteSchedule(c.schedule.id, plan, c.when, cal()), BlockPlan{});
    }
}

TEST_F(PlanRulesTest, SaveScheduleReplacesInPlaceOrAppends) {
    const auto first = makeSchedule(10, false, false, fridayDaytime(), {"a.example"});
    const auto second = makeSchedule(11, false, false, fridayDaytime(), {"b.example"});
    const BlockPlan plan{{}, {first, second}};

    // Both schedules are switched off, so the change has nothing to hold and the test is about
    // position alone: a known id keeps its place, an unknown one goes to the end.
    auto changed = first;
    changed.name = "Changed";
    EXPECT_EQ(PlanRules::saveSchedule(changed, plan, now, cal()).schedules,
              (std::vector<PlannedSchedule>{changed, second}));

    const auto added = makeSchedule(12, true, true, fridayDaytime(), {"c.example"});
    EXPECT_EQ(PlanRules::saveSchedule(added, plan, now, cal()).schedules,
              (std::vector<PlannedSchedule>{first, second, added}));
}

TEST_F(PlanRulesTest, RepeatedChangesDuringOneRangeWidenTheSameHoldingBlock) {
    const auto base = makeSchedule(10, true, true, fridayDaytime(), {"a.example", "b.example"});
    // The plan is fed back into the rules at each step, so every command sees the holds left by
    // the one before.
    BlockPlan plan{{}, {base}};

    auto step1 = base;  // drops b: held
    step1.hosts = {"a.example"};
    plan = PlanRules::saveSchedule(step1, plan, now, cal());
    ASSERT_EQ(holdingBlocksOf(plan, base.id).size(), 1u);
    // Kept to show later that the same block was widened and not replaced by a new one.
    const Uuid holdID = plan.blocks[0].id;

    auto step2 = step1;  // adds c and runs an hour longer: honoured, nothing new
    step2.hosts = {"a.example", "c.example"};
    step2.times.ranges = {{540, 1080}};
    plan = PlanRules::saveSchedule(step2, plan, now.adding(600), cal());
    ASSERT_EQ(plan.blocks.size(), 1u);
    // The schedule now runs until 18:00, but it honours the extra hour itself, so the hold can
    // stay at 17:00.
    EXPECT_EQ(plan.blocks[0].end, fridayWindow.end);

    auto step3 = step2;  // switched off: the hold takes c and the later end
    step3.isOn = false;
    plan = PlanRules::saveSchedule(step3, plan, now.adding(1200), cal());

    // The hold had a and b, and the schedule had a and c until now. Their union is a, b, c, and
    // the later of 17:00 and 18:00 becomes the end. Without the union, either b from the first
    // change or c from the second would be lost.
    ASSERT_EQ(plan.blocks.size(), 1u);
    const auto& hold = plan.blocks[0];
    EXPECT_EQ(hold.id, holdID);
    EXPECT_EQ(hold.heldScheduleID, base.id);
    EXPECT_EQ(hold.hosts, (Strings{"a.example", "b.example", "c.example"}));
    EXPECT_EQ(hold.start, fridayWindow.start);
    EXPECT_EQ(hold.end, at(14, 18));
    EXPECT_EQ(plan.schedules, std::vector<PlannedSchedule>{step3});

    // The holding block is an ordinary hard block from now on.
    EXPECT_EQ(refusalOf([&] { PlanRules::stopBlock(holdID, plan, now.adding(1800), cal()); }),
              std::optional<std::string>("A hard block runs to its end."));
    // ... and it goes away when the range is over.
    EXPECT_TRUE(PlanRules::deleteSchedule(base.id, plan, at(14, 18), cal()).blocks.empty());
}

TEST_F(PlanRulesTest, DeletingARunningHardScheduleLeavesAHoldingBlockUntilTheRangeEnds) {
    const auto hard = makeSchedule(10, true, true, fridayDaytime(), {"a.example"}, {"org.app"});
    const auto other = makeSchedule(11, false, true, fridayDaytime(), {"b.example"});
    // The second schedule runs as well but is soft; deleting the first must leave it as it is and
    // create no hold for it.
    const BlockPlan plan{{}, {hard, other}};

    const auto result = PlanRules::deleteSchedule(hard.id, plan, now, cal());

    EXPECT_EQ(result.schedules, std::vector<PlannedSchedule>{other});
    ASSERT_EQ(result.blocks.size(), 1u);
    EXPECT_EQ(result.blocks[0].heldScheduleID, hard.id);
    EXPECT_EQ(result.blocks[0].hosts, hard.hosts);
    EXPECT_EQ(result.blocks[0].apps, hard.apps);
    EXPECT_EQ(result.blocks[0].end, fridayWindow.end);

    // An unknown id takes nothing away, so the plan comes back without a hold even though a hard
    // schedule is running.
    EXPECT_EQ(PlanRules::deleteSchedule(uuid(99), plan, now, cal()), plan);
}

// --- holdSchedule ------------------------------------------------------------

TEST_F(PlanRulesTest, HoldScheduleAdoptsItsHoldingBlockIncludingLegacyOnes) {
    auto schedule = makeSchedule(10, true, true, fridayDaytime(), {"b.example", "a.example"}, {"org.new"});
    schedule.name = "Work";

    // Without a schedule id, a block is recognised by its shape: hard, no duration, the schedule's
    // exact name and the exact end of the window. The cases below break these one by one.
    PlannedBlock legacy = makeBlock(1, true, fridayWindow.end, {"c.example"}, {"org.old"});
    legacy.name = "Work";
    legacy.start = at(14, 8);
    // Differs from the schedule's own list id, so the test can see that an adopted block keeps its
    // lists.
    legacy.listIDs = {uuid(201)};

    struct Case {
        const char* name;
        std::function<void(PlannedBlock&)> change;
        bool adopted;
    };
    // Naming the schedule is enough by itself: that block is adopted although its name differs and
    // it ends at 13:00. Without that link a single mismatch, even one second in the end, makes it
    // a separate block. A link to another schedule rules it out too.
    const std::vector<Case> cases = {
        {"legacy holding block", [](PlannedBlock&) {}, true},
        {"names the schedule",
         [&](PlannedBlock& b) {
             b.heldScheduleID = schedule.id;
             b.name = "Other";
             b.end = at(14, 13);
         },
         true},
        {"soft", [](PlannedBlock& b) { b.hard = false; }, false},
        {"started for a duration",
         [](PlannedBlock& b) {
             b.durationAmount = 8;
             b.durationUnit = "hours";
         },
         false},
        {"name differs in case", [](PlannedBlock& b) { b.name = "work"; }, false},
        {"ends a second later", [&](PlannedBlock& b) { b.end = fridayWindow.end.adding(1); }, false},
        {"no end", [](PlannedBlock& b) { b.end.reset(); }, false},
        {"names another schedule", [](PlannedBlock& b) { b.heldScheduleID = uuid(11); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto candidate = legacy;
        c.change(candidate);

        const auto blocks = PlanRules::holdSchedule(schedule, fridayWindow, {candidate});

        // A block that is not adopted stays untouched in front, and a new hold follows it.
        // Changing it would alter something the user had started independently.
        if (!c.adopted) {
            ASSERT_EQ(blocks.size(), 2u);
            EXPECT_EQ(blocks[0], candidate);
            EXPECT_EQ(blocks[1].heldScheduleID, schedule.id);
            EXPECT_EQ(blocks[1].hosts, schedule.hosts);  // as they are, not sorted
            continue;
        }
        ASSERT_EQ(blocks.size(), 1u);
        const auto& held = blocks[0];
        // Adoption changes the contents, the end and the link to the schedule. Identity, name,
        // start and lists stay those of the existing block.
        EXPECT_EQ(held.id, candidate.id);
        EXPECT_EQ(held.heldScheduleID, schedule.id);
        EXPECT_EQ(held.name, candidate.name);
        EXPECT_EQ(held.start, candidate.start);
        EXPECT_EQ(held.listIDs, candidate.listIDs);
        // The block had c and the schedule b and a; the union comes out sorted.
        EXPECT_EQ(held.hosts, (Strings{"a.example", "b.example", "c.example"}));
        EXPECT_EQ(held.apps, (Strings{"org.new", "org.old"}));
        EXPECT_EQ(held.end, fridayWindow.end);
    }
}

TEST_F(PlanRulesTest, HoldScheduleNeverShortensAndMakesASoftHoldingBlockHard) {
    const auto schedule = makeSchedule(10, true, true, fridayDaytime(), {"a.example"});
    // No end and 20:00 both outlast the window's 17:00, so neither may be replaced by it.
    for (auto end : {std::optional<Date>{}, std::optional<Date>{at(14, 20)}}) {
        auto existing = makeBlock(1, false, end, {});
        existing.heldScheduleID = schedule.id;
        const auto blocks = PlanRules::holdSchedule(schedule, fridayWindow, {existing});
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0].end, end);
        // The block went in soft. It has to become hard, or stopBlock would let it go while the
        // range still runs.
        EXPECT_TRUE(blocks[0].hard);
        EXPECT_EQ(blocks[0].hosts, Strings{"a.example"});
    }
}

TEST_F(PlanRulesTest, LaterEndNeverMovesAnEndEarlier) {
    const Date t = now;
    const Date later = now.adding(1);
    using End = std::optional<Date>;
    // Each row is old end, new end, result. The two sides are not alike: an empty old end means
    // endless and stays so, but an empty new end does not extend an old one, which stays at t.
    const std::vector<std::array<End, 3>> cases = {
        {End{}, End{}, End{}},
        {End{}, End{t}, End{}},
        {End{t}, End{}, End{t}},
        {End{t}, End{later}, End{later}},
        {End{later}, End{t}, End{later}},
        {End{t}, End{t}, End{t}},
    };
    for (const auto& [oldEnd, newEnd, expected] : cases) {
        EXPECT_EQ(PlanRules::laterEnd(oldEnd, newEnd), expected);
    }
}

// --- resolveLists and changeLists ---------------------------------------------

TEST_F(PlanRulesTest, ResolveListsByIdOrLegacyName) {
    const PlannedList social{uuid(101), "Social", {"b.example", "a.example"}, {"org.x"}};
    const PlannedList games{uuid(102), "Games", {"c.example", "a.example"}, {"org.y", "org.x"}};
    // Second in the list order with the same name as the first, so a lookup by name must not pick
    // up its host.
    const PlannedList socialTwin{uuid(103), "Social", {"twin.example"}, {}};
    const std::vector<PlannedList> lists{social, games, socialTwin};
    using R = PlanRules::ResolvedLists;
    const Uuid missing = uuid(150);

    struct Case {
        const char* name;
        std::vector<Uuid> ids;
        Strings names;
        // Empty when no reference could be used, so that the entry keeps its own contents. This
        // differs from a result whose three parts are empty, which clears the entry.
        std::optional<R> expected;
    };
    // Ids keep their order and repeats, while hosts and apps come out as a sorted union. As soon
    // as any id is given, names are ignored, even if no id matches: a single missing id yields an
    // empty result, not none. Unknown names are skipped, and names must match in case.
    const std::vector<Case> cases = {
        {"ids in order",
         {games.id, social.id},
         {},
         R{{games.id, social.id}, {"a.example", "b.example", "c.example"}, {"org.x", "org.y"}}},
        {"ids win over names", {social.id}, {"Games"}, R{{social.id}, {"a.example", "b.example"}, {"org.x"}}},
        {"missing id dropped",
         {missing, social.id},
         {},
         R{{social.id}, {"a.example", "b.example"}, {"org.x"}}},
        {"repeated id kept twice",
         {social.id, social.id},
         {},
         R{{social.id, social.id}, {"a.example", "b.example"}, {"org.x"}}},
        {"no id matches", {missing}, {}, R{{}, {}, {}}},
        {"legacy names, first list of a name",
         {},
         {"Games", "Nope", "Social"},
         R{{games.id, social.id}, {"a.example", "b.example", "c.example"}, {"org.x", "org.y"}}},
        {"legacy name differing in case", {}, {"social"}, std::nullopt},
        {"no references", {}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlanRules::resolveLists(c.ids, c.names, lists), c.expected);
    }
}

TEST_F(PlanRulesTest, ChangeListsUpdatesEntriesAndKeepsWhatRunningHardBlocksHad) {
    const PlannedList social{uuid(101), "Social", {"a.example", "b.example"}, {"org.x"}};

    auto hardBlock = makeBlock(1, true, now.adding(3600), {"a.example", "b.example"}, {"org.x"});
    hardBlock.listIDs = {social.id};
    auto softBlock = makeBlock(2, false, std::nullopt, {"a.example", "b.example"}, {"org.x"});
    softBlock.listIDs = {social.id};
    // Its only host is in no list, so the test can see that resolving the name replaces the
    // contents instead of adding to them.
    auto legacyBlock = makeBlock(3, false, std::nullopt, {"old.example"});
    legacyBlock.listNames = {"Social"};
    // Hard but switched off, so it has no running range to protect and follows the list without a
    // hold.
    auto offSchedule = makeSchedule(10, true, false, fridayDaytime(), {"a.example"});
    offSchedule.listIDs = {social.id};
    auto unlisted = makeBlock(4, false, std::nullopt, {"own.example"});
    const BlockPlan plan{{hardBlock, softBlock, legacyBlock, unlisted}, {offSchedule}};

    PlannedList changed = social;  // loses b and its app, gains d
    changed.hosts = {"d.example", "a.example"};
    changed.apps = {};
    const auto result = PlanRules::changeLists({changed}, plan, now, cal());

    // Still four: the hard block is widened where it stands and the switched-off schedule needs no
    // hold.
    ASSERT_EQ(result.blocks.size(), 4u);
    const auto& kept = result.blocks[0];
    EXPECT_EQ(kept.id, hardBlock.id);
    // The hard block had a and b and the list now gives a and d, so it ends up with all three.
    // Additions reach a hard block at once, removals do not.
    EXPECT_EQ(kept.hosts, (Strings{"a.example", "b.example", "d.example"}));
    EXPECT_EQ(kept.apps, Strings{"org.x"});
    EXPECT_EQ(kept.listIDs, std::vector<Uuid>{social.id});
    EXPECT_EQ(kept.end, hardBlock.end);

    // A soft block follows the list exactly, so b and the app are gone.
    EXPECT_EQ(result.blocks[1].hosts, (Strings{"a.example", "d.example"}));
    EXPECT_TRUE(result.blocks[1].apps.empty());

    // The name was replaced by the id of the list it matched, so from here on the block refers to
    // the list by id.
    EXPECT_EQ(result.blocks[2].listIDs, std::vector<Uuid>{social.id});
    EXPECT_TRUE(result.blocks[2].listNames.empty());
    EXPECT_EQ(result.blocks[2].hosts, (Strings{"a.example", "d.example"}));

    // Without any reference to a list there is nothing to resolve, and the block keeps its own
    // host.
    EXPECT_EQ(result.blocks[3], unlisted);
    ASSERT_EQ(result.schedules.size(), 1u);
    EXPECT_EQ(result.schedules[0].hosts, (Strings{"a.example", "d.example"}));
}

TEST_F(PlanRulesTest, DeletingEveryListEmptiesEntriesButNotRunningHardLocks) {
    const Uuid listID = uuid(101);
    auto hardBlock = makeBlock(1, true, now.adding(3600), {"a.example"}, {"org.x"});
    hardBlock.listIDs = {listID};
    auto softBlock = makeBlock(2, false, std::nullopt, {"a.example"}, {"org.x"});
    softBlock.listIDs = {listID};
    auto hardSchedule = makeSchedule(10, true, true, fridayDaytime(), {"s.example"}, {"org.s"});
    hardSchedule.listIDs = {listID};
    const BlockPlan plan{{hardBlock, softBlock}, {hardSchedule}};

    // With no lists left, each id resolves to an empty result, which clears the entry. Only what a
    // running hard lock had is put back.
    const auto result = PlanRules::changeLists({}, plan, now, cal());

    // The two blocks, and one more that holds the range of the schedule.
    ASSERT_EQ(result.blocks.size(), 3u);
    // The dead reference goes even from a hard block; the lock covers its hosts and apps, not its
    // list ids.
    EXPECT_TRUE(result.blocks[0].listIDs.empty());
    EXPECT_EQ(result.blocks[0].hosts, hardBlock.hosts);
    EXPECT_EQ(result.blocks[0].apps, hardBlock.apps);
    EXPECT_TRUE(result.blocks[1].listIDs.empty());
    EXPECT_TRUE(result.blocks[1].hosts.empty());
    EXPECT_TRUE(result.blocks[1].apps.empty());
    // The schedule's running range is held with what it blocked.
    EXPECT_EQ(result.blocks[2].heldScheduleID, hardSchedule.id);
    EXPECT_EQ(result.blocks[2].hosts, hardSchedule.hosts);
    EXPECT_EQ(result.blocks[2].apps, hardSchedule.apps);
    ASSERT_EQ(result.schedules.size(), 1u);
    EXPECT_TRUE(result.schedules[0].hosts.empty());
    EXPECT_TRUE(result.schedules[0].listIDs.empty());
}

// --- keepHardLocks -------------------------------------------------------------

TEST_F(PlanRulesTest, KeepHardLocksOrdersKeptPutBackAndHoldingBlocks) {
    const auto h1 = makeBlock(1, true, now.adding(3600), {"h1.example"});
    const auto s1 = makeBlock(2, false, now.adding(3600), {"s1.example"});
    const auto h2 = makeBlock(3, true, now.adding(7200), {"h2.example", "x.example"}, {"org.h2"});
    const auto h3 = makeBlock(4, true, std::nullopt, {"h3.example"});
    // Hard, but its end equals now, so it has no claim to stay even though the command kept it.
    const auto endedHard = makeBlock(5, true, now, {"gone.example"});
    const auto a = makeSchedule(10, true, true, fridayDaytime(), {"a.example"});
    const auto b = makeSchedule(11, true, true, fridayDaytime(), {"b.example"});
    const BlockPlan old{{h1, s1, h2, endedHard, h3}, {a, b}};

    auto h2Weaker = h2;  // a command that tried to cut h2 short and shrink it
    // Cuts the block from two hours to one minute and drops a host and its app, which must all
    // come back.
    h2Weaker.end = now.adding(60);
    h2Weaker.hosts = {"h2.example"};
    h2Weaker.apps = {};
    h2Weaker.listIDs = {uuid(150)};
    const auto fresh = makeBlock(6, false, now.adding(60), {"n.example"});
    // h1, h3 and both schedules are missing, as if a command had dropped them.
    const BlockPlan next{{s1, endedHard, h2Weaker, fresh}, {}};

    const auto result = PlanRules::keepHardLocks(old, next, now, cal());

    std::vector<Uuid> order;
    // Holding blocks get new ids that the test cannot know, so they are identified by the schedule
    // they hold.
    for (const auto& blk : result.blocks) order.push_back(blk.heldScheduleID.value_or(blk.id));
    // First the blocks of the new plan in its order, then lost hard blocks in the order of the old
    // plan, then the holds in the order of the old schedules.
    EXPECT_EQ(order, (std::vector<Uuid>{s1.id, h2.id, fresh.id, h1.id, h3.id, a.id, b.id}));
    const auto& keptH2 = result.blocks[1];
    EXPECT_EQ(keptH2.end, h2.end);
    EXPECT_EQ(keptH2.hosts, h2.hosts);
    EXPECT_EQ(keptH2.apps, h2.apps);
    // End, hosts and apps are restored, but the list ids stay as the command set them.
    EXPECT_EQ(keptH2.listIDs, h2Weaker.listIDs);
    EXPECT_EQ(result.blocks[3], h1);
    EXPECT_EQ(result.blocks[4], h3);
    // Deleted schedules are not brought back; their running ranges live on in the holding blocks.
    EXPECT_TRUE(result.schedules.empty());
}

TEST_F(PlanRulesTest, KeepHardLocksKeepsEveryHardBlockThatSharesAnId) {
    // Plans written by hand or by old versions can repeat an id; neither
    // block may lose its end or its hosts to the other.
    auto endless = makeBlock(1, true, std::nullopt, {"a.example"});
    auto timed = makeBlock(1, true, now.adding(3600), {"b.example"});
    const BlockPlan old{{endless, timed}, {}};

    // Both blocks kept, one lost, and both lost. With one lost, a match by id alone would take the
    // remaining block for both.
    for (const auto& next : {old, BlockPlan{{endless}, {}}, BlockPlan{}}) {
        const auto result = PlanRules::keepHardLocks(old, next, now, cal());
        ASSERT_EQ(result.blocks.size(), 2u);
        // Thirty days on, the timed block is long over, so only a block without an early end can
        // pass the first check.
        const Date muchLater = now.adding(86400 * 30);
        bool endlessKept = false;
        bool timedKept = false;
        for (const auto& blk : result.blocks) {
            auto has = [&](const char* h) {
                return std::find(blk.hosts.begin(), blk.hosts.end(), h) != blk.hosts.end();
            };
            endlessKept |= blk.hard && blk.runs(muchLater) && has("a.example");
            // An empty end compares as smaller than any date, so the endless block cannot pass for
            // the timed one here.
            timedKept |= blk.hard && blk.end >= timed.end && has("b.example");
        }
        EXPECT_TRUE(endlessKept);
        EXPECT_TRUE(timedKept);
    }
}

// --- sortedUnion ---------------------------------------------------------------

TEST_F(PlanRulesTest, SortedUnionIsCanonicalAndOrderedByComposedBytes) {
    const std::string precomposed = "caf\u00e9.example";
    // A plain e followed by a combining accent. Composed, it becomes the same bytes as the text
    // above, so the two count as one host.
    const std::string decomposed = "cafe\u0301.example";
    struct Case {
        const char* name;
        Strings a;
        Strings b;
        Strings expected;
    };
    // Texts are compared by their composed form but returned as first written. In bytes, B (0x42)
    // comes before a (0x61). A decomposed é begins with e (0x65), which would sort before z
    // (0x7A), but composed it begins with 0xC3 and so comes after z.
    const std::vector<Case> cases = {
        {"union sorted",
         {"b.example", "a.example"},
         {"c.example", "a.example"},
         {"a.example", "b.example", "c.example"}},
        {"repeats within one side", {"a.example", "a.example"}, {}, {"a.example"}},
        {"composed and decomposed are one, first kept", {precomposed}, {decomposed}, {precomposed}},
        {"decomposed seen first is kept",
         {"z.example", decomposed},
         {precomposed},
         {decomposed, "z.example"}},
        {"bytes, not collation or case",
         {"b.example", "B.example", "a.example"},
         {},
         {"B.example", "a.example", "b.example"}},
        {"trailing dot kept apart", {"a.example."}, {"a.example"}, {"a.example", "a.example."}},
        {"composed form decides the order",
         {"e\u0301.example", "z.example"},
         {},
         {"z.example", "e\u0301.example"}},
        {"empty", {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlanRules::sortedUnion(c.a, c.b), c.expected);
    }
}

TEST_F(PlanRulesTest, SortedUnionKeepsTextThatIsNotUtf8) {
    // The byte 0xFF occurs nowhere in UTF-8, so this text cannot be normalised. It must still be
    // kept byte for byte and recognised as a repeat, or a host would drop out of a lock.
    const std::string broken = "bad\xff.example";
    EXPECT_EQ(PlanRules::sortedUnion({broken, "a.example"}, {broken}), (Strings{"a.example", broken}));
}

}  // namespace
}  // namespace kestrand
