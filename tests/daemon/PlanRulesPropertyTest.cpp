// Random command sequences on random plans: whatever the app sends, a hard
// lock that runs keeps blocking at least what it blocked until its end.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "daemon/PlanRules.h"
#include "platform/Calendar.h"
#include "platform/Text.h"

namespace kestrand {
namespace {

using Strings = std::vector<std::string>;
using Keys = std::set<std::string>;

constexpr double minute = 60;
constexpr double day = 86400;
// How far past `now` a promise without end is sampled.
constexpr double endlessHorizon = 5 * day;

// Canonically equal texts on purpose (composed and decomposed é), and
// entries that differ only in case or a trailing dot.
const Strings hostPool = {"a.example",          "b.example", "c.example", "caf\u00e9.example",
                          "cafe\u0301.example", "D.example", "d.example."};
const Strings appPool = {"org.one", "org.two", "org.three"};
const Strings listNamePool = {"Social", "Games", "News", "social"};
const Strings namePool = {"Work", "Night", "Focus"};

// Keys are compared in composed form, so both spellings of café become one key. Case and a
// trailing dot are left alone: "D.example" and "d.example." stay two keys, and blocking one does
// not count as blocking the other.
Keys keysOf(const Strings& texts) {
    Keys keys;
    for (const auto& t : texts) keys.insert(text::nfc(t));
    return keys;
}

// What a running hard lock promised: these hosts and apps stay blocked
// until `until` (none: for ever).
struct Promise {
    Keys hosts;
    Keys apps;
    std::optional<Date> until;
    std::string source;
    // The source is left out because it only serves failure messages. A schedule that was merely
    // renamed thus yields the same promise again and is not stored twice.
    friend bool operator==(const Promise& a, const Promise& b) {
        return a.hosts == b.hosts && a.apps == b.apps && a.until == b.until;
    }
};

// Everything that blocks something in one plan, with the moments it blocks.
class Coverage {
public:
    Coverage(const BlockPlan& plan, Date now, const Calendar& calendar) {
        for (const auto& b : plan.blocks)
            entries_.push_back({keysOf(b.hosts), keysOf(b.apps), b.end, {}, true});
        // Weekly times are expanded into concrete windows once, here. The search begins three days
        // back to catch a range that is already running, and ends two days after the last moment
        // that keepsPromises samples, so no sample falls outside the expanded stretch.
        for (const auto& s : plan.schedules) {
            if (!s.isOn) continue;
            auto windows =
                s.times.windows(now.adding(-3 * day), now.adding(endlessHorizon + 2 * day), calendar);
            entries_.push_back({keysOf(s.hosts), keysOf(s.apps), std::nullopt, std::move(windows), false});
        }
    }

    bool blocksHost(const std::string& key, Date t) const {
        return any(t, [&](const Entry& e) { return e.hosts.count(key); });
    }
    bool blocksApp(const std::string& key, Date t) const {
        return any(t, [&](const Entry& e) { return e.apps.count(key); });
    }

private:
    // An endless block and a schedule both have an empty end, so isBlock is needed to tell them
    // apart: the first is active at every moment, the second only inside its windows.
    struct Entry {
        Keys hosts;
        Keys apps;
        std::optional<Date> end;
        std::vector<Window> windows;
        bool isBlock;
        // The end is exclusive: a block that ends at t is no longer active at t. The start of a
        // block is not looked at.
        bool activeAt(Date t) const {
            if (isBlock) return !end || *end > t;
            return std::any_of(windows.begin(), windows.end(),
                               [&](const Window& w) { return w.contains(t); });
        }
    };
    // One entry must both contain the key and be active at t; a host in an ended block and a
    // different host in a running one do not add up.
    template <typename Has>
    bool any(Date t, Has has) const {
        return std::any_of(entries_.begin(), entries_.end(),
                           [&](const Entry& e) { return has(e) && e.activeAt(t); });
    }
    std::vector<Entry> entries_;
};

class Generator {
public:
    // Every draw comes from this one engine, so the seed printed with a failure replays the whole
    // sequence. The standard fixes the engine's output but not that of the distributions, so
    // another standard library may give other sequences for the same seed.
    explicit Generator(unsigned seed) : rng_(seed) {}

    bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
    // Both bounds are included, and lo must not exceed hi.
    int between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
    // The vector must not be empty, since that would ask between() for a number from 0 to -1. The
    // result refers into v and lives no longer than v does.
    template <typename T>
    const T& pick(const std::vector<T>& v) {
        return v[static_cast<std::size_t>(between(0, static_cast<int>(v.size()) - 1))];
    }

    // Built from the seeded engine and not with Uuid::random(), so that ids in a failure message
    // are the same when the seed is run again.
    Uuid id() {
        std::array<std::uint8_t, 16> bytes{};
        for (auto& b : bytes) b = static_cast<std::uint8_t>(rng_() & 0xFF);
        return Uuid(bytes);
    }

    // Each text is kept with probability p, so the result can be empty. Shuffling keeps the rules
    // from relying on the order of the pool.
    Strings subset(const Strings& pool, double p = 0.4) {
        Strings out;
        for (const auto& t : pool) {
            if (chance(p)) out.push_back(t);
        }
        std::shuffle(out.begin(), out.end(), rng_);
        return out;
    }

    // A moment somewhere in 2025, often on or next to a day on which the
    // clocks change (30 March and 26 October in Berlin).
    Date start(const Calendar& cal) {
        // The days drawn here are 29 or 30 March and 25 or 26 October. value() throws if the
        // calendar yields no date, which matters for times such as 02:30 on 30 March, which the
        // clocks skip.
        if (chance(0.3)) {
            const bool spring = chance(0.5);
            return cal
                .date(2025, spring ? 3 : 10, (spring ? 30 : 26) - between(0, 1), between(0, 23),
                      15 * between(0, 3))
                .value();
        }
        // Days stop at 28 so that the date exists in every month, February included.
        return cal.date(2025, between(1, 12), between(1, 28), between(0, 23), 15 * between(0, 3)).value();
    }

    std::vector<PlannedList> lists() {
        std::vector<PlannedList> lists;
        // One to four lists share a pool of four names, so two lists can well have the same name,
        // which is what makes lookup by name interesting.
        for (int i = between(1, 4); i > 0; --i) lists.push_back(list());
        return lists;
    }

    PlannedList list() { return PlannedList{id(), pick(listNamePool), subset(hostPool), subset(appPool)}; }

    // Fills the list references and contents the way the app or an old
    // plan would.
    template <typename Entry>
    void fillLists(Entry& entry, const std::vector<PlannedList>& lists) {
        for (const auto& l : lists) {
            if (chance(0.4)) entry.listIDs.push_back(l.id);
        }
        // A fresh random id stands for a reference to a list that is gone.
        if (chance(0.15)) entry.listIDs.push_back(id());
        // Names are set only where there are no ids, the one case in which resolveLists looks at
        // them.
        if (entry.listIDs.empty() && chance(0.3)) entry.listNames = {pick(listNamePool)};
        // Half of the entries try to match their lists exactly. resolveLists returns nothing when
        // there is no usable reference, and such entries fall through to random contents, like
        // those that have drifted away from their lists.
        if (chance(0.5)) {
            auto resolved = PlanRules::resolveLists(entry.listIDs, entry.listNames, lists);
            if (resolved) {
                entry.hosts = resolved->hosts;
                entry.apps = resolved->apps;
                return;
            }
        }
        entry.hosts = subset(hostPool);
        entry.apps = subset(appPool);
    }

    PlannedBlock block(Date now, const BlockPlan& plan, const std::vector<PlannedList>& lists) {
        PlannedBlock b;
        // One block in five reuses an id from the plan, if there is one, so that startBlock meets
        // ids that are taken.
        b.id = (!plan.blocks.empty() && chance(0.2)) ? pick(plan.blocks).id : id();
        b.name = pick(namePool);
        b.hard = chance(0.5);
        b.start = now.adding(-uniform(0, day));
        // Kinds 0 and 1 give an endless block, 2 one that ends exactly now, and 3 to 9 an end
        // between one day ago and three days ahead, in whole minutes. About a quarter of the last
        // group is therefore over already.
        const int endKind = between(0, 9);
        if (endKind <= 1) {
            b.end.reset();
        } else if (endKind == 2) {
            b.end = now;
        } else {
            b.end = now.adding(minute * between(-24 * 60, 3 * 24 * 60));
        }
        // The duration is drawn independently of the end, so the two need not agree.
        if (chance(0.3)) {
            b.durationAmount = between(1, 48);
            b.durationUnit = "hours";
        }
        // The block may name a schedule whether it is hard or soft, and whether or not that
        // schedule runs.
        if (!plan.schedules.empty() && chance(0.2)) b.heldScheduleID = pick(plan.schedules).id;
        fillLists(b, lists);
        return b;
    }

    WeeklyTimes times(Date now, const Calendar& cal) {
        WeeklyTimes t;
        for (int d = 1; d <= 7; ++d) {
            if (chance(0.35)) t.days.push_back(d);
        }
        // Weekdays count from 1 to 7, so 0 and 8 put a day into the plan that does not exist.
        if (chance(0.05)) t.days.push_back(between(0, 1) == 0 ? 0 : 8);
        // Both ends are drawn freely on the half hour, so a range can cross midnight (1320 to 120)
        // or start and end at the same minute.
        for (int i = between(0, 2); i > 0; --i)
            t.ranges.push_back({30 * between(0, 47), 30 * between(0, 47)});
        if (chance(0.6)) {
            // A range that runs now, so that holds come up often.
            const auto hm = cal.hourMinute(now);
            const int current = hm.hour * 60 + hm.minute;
            // At 12:40, current is 760. With draws of 4 and 8 the range starts at 700 and ends at
            // 820, so 11:40 to 13:40. The clamp to 0 keeps the start on today, and the remainder
            // below turns an end past midnight into a minute of the next day: 1380 plus 120
            // becomes 60.
            const int start = std::max(0, current - 15 * between(0, 20));
            // Today may be in the list already, so days can repeat and be out of order.
            t.days.push_back(cal.weekday(now));
            t.ranges.push_back({start, (start + 15 * between(1, 60)) % 1440});
        }
        return t;
    }

    PlannedSchedule schedule(Date now, const Calendar& cal, const BlockPlan& plan,
                             const std::vector<PlannedList>& lists) {
        PlannedSchedule s;
        // A reused id makes a plan with two schedules of one id or, when this goes to
        // saveSchedule, a change to an existing schedule with entirely new contents.
        s.id = (!plan.schedules.empty() && chance(0.05)) ? pick(plan.schedules).id : id();
        s.name = pick(namePool);
        s.hard = chance(0.6);
        s.isOn = chance(0.8);
        s.times = times(now, cal);
        fillLists(s, lists);
        return s;
    }

    // A saved schedule changed the way a user might change it.
    PlannedSchedule edited(PlannedSchedule s, Date now, const Calendar& cal) {
        // The id is kept in every case, so that saveSchedule sees a change to the existing
        // schedule and not a new one.
        switch (between(0, 7)) {
            case 7: {
                // Still running, but ending soon.
                const auto hm = cal.hourMinute(now);
                const int current = hm.hour * 60 + hm.minute;
                s.times.days = {cal.weekday(now)};
                // At 12:40 this gives 730 to 775, so 12:10 to 12:55. At 23:50 the end wraps to 5,
                // five minutes past midnight.
                s.times.ranges = {{std::max(0, current - 30), (current + 15) % 1440}};
                break;
            }
            case 0:
                s.isOn = !s.isOn;
                break;
            case 1:
                s.hard = !s.hard;
                break;
            case 2:
                s.times = times(now, cal);
                break;
            case 3:
                if (!s.hosts.empty()) s.hosts.erase(s.hosts.begin() + between(0, int(s.hosts.size()) - 1));
                break;
            case 4:
                s.hosts.push_back(pick(hostPool));
                break;
            case 5:
                if (!s.apps.empty()) s.apps.pop_back();
                break;
            default:
                // Reached for 6: the schedule stays on and keeps its times but blocks nothing, so
                // a hard one that runs can only keep its promise through a holding block.
                s.listIDs.clear();
                s.hosts.clear();
                s.apps.clear();
                break;
        }
        return s;
    }

    // Mostly a soft block that runs, since only those can go.
    Uuid blockToStop(const BlockPlan& plan, Date now) {
        std::vector<Uuid> soft;
        for (const auto& b : plan.blocks) {
            if (!b.hard && b.runs(now)) soft.push_back(b.id);
        }
        if (!soft.empty() && chance(0.6)) return pick(soft);
        // The fallback draws from all blocks, hard and ended ones included, and now and then uses
        // an unknown id, so that each outcome of stopBlock can come up.
        return (!plan.blocks.empty() && chance(0.85)) ? pick(plan.blocks).id : id();
    }

    // Mostly a hard schedule whose range runs, the case the rules guard.
    const PlannedSchedule& scheduleToEdit(const BlockPlan& plan, Date now, const Calendar& cal) {
        std::vector<PlannedSchedule> running;
        for (const auto& s : plan.schedules) {
            if (s.hard && s.isOn && s.times.currentWindow(now, cal)) running.push_back(s);
        }
        // The plan must have at least one schedule, which the caller checks before coming here.
        if (running.empty() || chance(0.3)) return pick(plan.schedules);
        const Uuid id = pick(running).id;
        // running holds copies that die with this call, so the schedule is looked up again in the
        // plan and a reference into the plan is returned. Where an id occurs twice, this is the
        // first schedule with it, not necessarily the running one.
        return *std::find_if(plan.schedules.begin(), plan.schedules.end(),
                             [&](const PlannedSchedule& s) { return s.id == id; });
    }

    std::vector<PlannedList> editedLists(std::vector<PlannedList> lists) {
        // With no lists there is nothing to change or erase, so the draw is replaced by 4, which
        // adds one. This also lets a sequence recover after all lists were cleared.
        switch (lists.empty() ? 4 : between(0, 5)) {
            case 0: {
                auto& l = lists[static_cast<std::size_t>(between(0, int(lists.size()) - 1))];
                if (!l.hosts.empty()) l.hosts.pop_back();
                break;
            }
            case 1:
                lists[static_cast<std::size_t>(between(0, int(lists.size()) - 1))].hosts.push_back(
                    pick(hostPool));
                break;
            case 2: {
                auto& l = lists[static_cast<std::size_t>(between(0, int(lists.size()) - 1))];
                l.apps.clear();
                break;
            }
            case 3:
                lists.erase(lists.begin() + between(0, int(lists.size()) - 1));
                break;
            case 4:
                lists.push_back(list());
                break;
            default:
                lists.clear();
                break;
        }
        return lists;
    }

    BlockPlan plan(Date now, const Calendar& cal, const std::vector<PlannedList>& lists) {
        BlockPlan plan;
        // Schedules come first because blocks may name one of them. The growing plan is passed
        // along so that later entries can reuse earlier ids.
        for (int i = between(0, 3); i > 0; --i) plan.schedules.push_back(schedule(now, cal, plan, lists));
        for (int i = between(0, 4); i > 0; --i) plan.blocks.push_back(block(now, plan, lists));
        // Plans from old versions or edited by hand: holding blocks that do
        // not name their schedule, blocks that name a schedule but are soft,
        // and ids that occur twice.
        for (const auto& s : plan.schedules) {
            auto w = s.times.currentWindow(now, cal);
            if (!w) continue;
            PlannedBlock held;
            held.id = id();
            held.name = s.name;
            held.start = w->start;
            held.hosts = subset(hostPool);
            // A hard block with the schedule's name and the exact end of its range is what
            // holdSchedule adopts without a schedule id. The second branch names the schedule
            // instead and may end well before the range does.
            if (chance(0.3)) {
                held.hard = true;
                held.end = w->end;
                plan.blocks.push_back(held);
            } else if (chance(0.3)) {
                held.heldScheduleID = s.id;
                held.end = now.adding(minute * between(1, 120));
                plan.blocks.push_back(held);
            }
        }
        if (!plan.blocks.empty() && chance(0.3)) {
            auto twin = block(now, plan, lists);
            // The twin has its own contents and hardness, so one id can belong to a hard and a
            // soft block, or to two hard blocks with different ends.
            twin.id = pick(plan.blocks).id;
            plan.blocks.push_back(twin);
        }
        return plan;
    }

    // The next moment: often the same, sometimes exactly the end of
    // something, so that boundaries come up.
    Date later(Date now, const BlockPlan& plan, const Calendar& cal) {
        // Draws 0 to 2 stay at the same moment, 3 jumps to an end, and the rest move on by one
        // minute to six hours. A 3 with nothing left to end also moves on by minutes.
        const int kind = between(0, 9);
        if (kind <= 2) return now;
        if (kind == 3) {
            std::vector<Date> ends;
            for (const auto& b : plan.blocks) {
                // Only ends after now qualify, so that time never runs backwards within a
                // sequence.
                if (b.end && *b.end > now) ends.push_back(*b.end);
            }
            for (const auto& s : plan.schedules) {
                if (auto w = s.times.currentWindow(now, cal)) ends.push_back(w->end);
            }
            if (!ends.empty()) return pick(ends);
        }
        return now.adding(minute * between(1, 6 * 60));
    }

private:
    std::mt19937 rng_;
};

std::vector<Promise> promisesOf(const BlockPlan& plan, Date now, const Calendar& cal) {
    std::vector<Promise> promises;
    for (const auto& b : plan.blocks) {
        if (b.hard && b.runs(now))
            promises.push_back({keysOf(b.hosts), keysOf(b.apps), b.end, "hard block " + b.name});
    }
    for (const auto& s : plan.schedules) {
        if (!s.hard || !s.isOn) continue;
        // A schedule promises just the range that runs now. Its later ranges may be changed
        // freely, so the promise stops at the end of this window.
        if (auto w = s.times.currentWindow(now, cal)) {
            promises.push_back({keysOf(s.hosts), keysOf(s.apps), w->end, "hard schedule " + s.name});
        }
    }
    return promises;
}

// The sentence a rule must refuse with, worked out independently.
std::optional<std::string> expectedStartRefusal(const PlannedBlock& block, const BlockPlan& plan, Date now) {
    // The id is checked before the time, so a block with a taken id and no time left is refused as
    // running. A block that has ended but is still in the plan keeps its id taken too.
    for (const auto& b : plan.blocks) {
        if (b.id == block.id) return "This block runs already.";
    }
    if (block.end && now >= *block.end) return "This block has no time left.";
    return std::nullopt;
}

std::optional<std::string> expectedStopRefusal(const Uuid& id, const BlockPlan& plan, Date now) {
    for (const auto& b : plan.blocks) {
        // The first running block with the id decides. If that one is soft, the stop must be
        // accepted even when a hard twin follows, and keepsPromises then checks that the twin
        // survived.
        if (b.id == id && b.runs(now))
            return b.hard ? std::optional<std::string>("A hard block runs to its end.") : std::nullopt;
    }
    return std::nullopt;
}

// Counted over all sequences, to show at the end that the random commands reached the interesting
// cases.
struct Tally {
    int accepted = 0;
    int refusedRunsAlready = 0;
    int refusedNoTime = 0;
    int refusedHard = 0;
    int holdsAdded = 0;
    int samplesChecked = 0;
};

class PlanRulesPropertyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // start() picks days on which the clocks change in Berlin, so the sequences must run in
        // that zone.
        Calendar::setZoneSource([] { return std::string("Europe/Berlin"); });
    }
    void TearDown() override { Calendar::setZoneSource({}); }

    // Runs one random sequence; false after the first broken promise.
    bool runSequence(unsigned seed, int steps, Tally& tally) {
        const Calendar cal = Calendar::current();
        Generator gen(seed);
        Date now = gen.start(cal);
        auto lists = gen.lists();
        BlockPlan plan = gen.plan(now, cal, lists);
        // Promises are collected across steps and not just read from the latest plan. A command
        // that weakened a lock would also weaken what promisesOf finds afterwards, and the loss
        // would go unseen.
        std::vector<Promise> promises;

        for (int step = 0; step < steps; ++step) {
            // A promise ends at its moment, not after it, in line with the exclusive ends of
            // blocks and windows.
            std::erase_if(promises, [&](const Promise& p) { return p.until && *p.until <= now; });
            for (auto& p : promisesOf(plan, now, cal)) {
                if (std::find(promises.begin(), promises.end(), p) == promises.end())
                    promises.push_back(std::move(p));
            }

            std::string what;
            // Set only for starting and stopping, and before the rule runs. For the three other
            // commands it stays empty, so any refusal from them fails the test.
            std::optional<std::string> expected;
            std::optional<std::string> refusal;
            BlockPlan next;
            try {
                switch (gen.between(0, 4)) {
                    case 0: {
                        auto block = gen.block(now, plan, lists);
                        what = "start block " + block.id.text();
                        expected = expectedStartRefusal(block, plan, now);
                        next = PlanRules::startBlock(block, plan, now, cal);
                        break;
                    }
                    case 1: {
                        const Uuid id = gen.blockToStop(plan, now);
                        what = "stop block " + id.text();
                        expected = expectedStopRefusal(id, plan, now);
                        next = PlanRules::stopBlock(id, plan, now, cal);
                        break;
                    }
                    case 2: {
                        auto schedule = (!plan.schedules.empty() && gen.chance(0.75))
                                            ? gen.edited(gen.scheduleToEdit(plan, now, cal), now, cal)
                                            : gen.schedule(now, cal, plan, lists);
                        what = "save schedule " + schedule.id.text();
                        next = PlanRules::saveSchedule(schedule, plan, now, cal);
                        break;
                    }
                    case 3: {
                        const Uuid id = (!plan.schedules.empty() && gen.chance(0.85))
                                            ? gen.pick(plan.schedules).id
                                            : gen.id();
                        what = "delete schedule " + id.text();
                        next = PlanRules::deleteSchedule(id, plan, now, cal);
                        break;
                    }
                    default: {
                        // The new lists stay in force for later commands. No refusal is accepted
                        // for this one, so lists and plan cannot drift apart.
                        lists = gen.editedLists(lists);
                        what = "change lists";
                        next = PlanRules::changeLists(lists, plan, now, cal);
                        break;
                    }
                }
            } catch (const PlanRules::Refusal& r) {
                refusal = r.reason;
            }

            // Catches a missing refusal, an unexpected one and a wrong sentence alike.
            if (refusal != expected) {
                ADD_FAILURE() << "seed " << seed << " step " << step << ": " << what << " refused with \""
                              << refusal.value_or("(nothing)") << "\", expected \""
                              << expected.value_or("(nothing)") << "\"";
                return false;
            }
            if (refusal) {
                if (*refusal == "This block runs already.") ++tally.refusedRunsAlready;
                if (*refusal == "This block has no time left.") ++tally.refusedNoTime;
                if (*refusal == "A hard block runs to its end.") ++tally.refusedHard;
            } else {
                ++tally.accepted;
                auto holding = [](const BlockPlan& p) {
                    return std::count_if(p.blocks.begin(), p.blocks.end(),
                                         [](const PlannedBlock& b) { return b.heldScheduleID.has_value(); });
                };
                // Compares totals, so a hold that appears in the same step in which another is
                // dropped is not counted.
                if (holding(next) > holding(plan)) ++tally.holdsAdded;
                // Checked before the plan is replaced, against the promises made up to this
                // moment. After a refusal the old plan simply stays.
                if (!keepsPromises(promises, next, now, cal, gen, tally)) {
                    ADD_FAILURE() << "seed " << seed << " step " << step << ": " << what
                                  << " broke a hard lock";
                    return false;
                }
                plan = std::move(next);
            }
            now = gen.later(now, plan, cal);
        }
        return true;
    }

    static bool keepsPromises(const std::vector<Promise>& promises, const BlockPlan& plan, Date now,
                              const Calendar& cal, Generator& gen, Tally& tally) {
        const Coverage coverage(plan, now, cal);
        for (const auto& p : promises) {
            // Endless and very distant promises are cut to five days, since Coverage has expanded
            // the schedules only a little further than that.
            const Date until =
                p.until ? std::min(*p.until, now.adding(endlessHorizon)) : now.adding(endlessHorizon);
            if (until <= now) continue;
            // The first and the last second are the likeliest to break: a dropped lock shows at
            // now, a shortened one just before its end. Three random moments look for gaps in
            // between.
            std::vector<Date> samples = {now, until.adding(-1)};
            // These draws use the same engine as the commands, so changing the number of samples
            // changes every later command of the sequence.
            for (int i = 0; i < 3; ++i) samples.push_back(now.adding(gen.uniform(0, until.since(now))));
            for (Date t : samples) {
                // With less than a second left, until minus one lies before now, where nothing was
                // promised.
                if (t < now || t >= until) continue;
                ++tally.samplesChecked;
                // Hosts are checked one at a time, so different blocks and schedules may keep one
                // promise between them.
                for (const auto& h : p.hosts) {
                    if (!coverage.blocksHost(h, t)) {
                        ADD_FAILURE()
                            << p.source << " no longer blocks host " << h << " at +" << t.since(now) << " s";
                        return false;
                    }
                }
                for (const auto& a : p.apps) {
                    if (!coverage.blocksApp(a, t)) {
                        ADD_FAILURE()
                            << p.source << " no longer blocks app " << a << " at +" << t.since(now) << " s";
                        return false;
                    }
                }
            }
        }
        return true;
    }
};

TEST_F(PlanRulesPropertyTest, NoCommandEndsShortensOrWeakensARunningHardLock) {
    Tally tally;
    // Gives up to 8000 commands. The loop stops at the first failing seed, and the counts below
    // may then fall short as a consequence.
    for (unsigned seed = 1; seed <= 200; ++seed) {
        if (!runSequence(seed, 40, tally)) break;
    }
    // The sequences must reach the cases that matter, or the property
    // above proves little.
    EXPECT_GT(tally.accepted, 3000);
    EXPECT_GT(tally.holdsAdded, 100);
    EXPECT_GT(tally.refusedRunsAlready, 0);
    EXPECT_GT(tally.refusedNoTime, 0);
    EXPECT_GT(tally.refusedHard, 0);
    EXPECT_GT(tally.samplesChecked, 30000);
}

}  // namespace
}  // namespace kestrand
