#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>

#include "MessageFixtures.h"
#include "messages/DaemonStatusSnapshot.h"
#include "messages/FilterPlanPush.h"
#include "messages/MessageJson.h"
#include "messages/PlanLimits.h"
#include "messages/Protocol.h"
#include "plan/PlanJson.h"
#include "platform/ipc/Envelope.h"
#include "platform/ipc/FrameCodec.h"

namespace kestrand {
namespace {

using nlohmann::json;

TEST(PlanLimits, QuotedSizeIsTheSizeOfTheJsonString) {
    // Each text against nlohmann's own writer of JSON strings.
    const std::string texts[] = {
        "",
        "plain host.example",
        R"({"hosts":["a.example"],"name":"say \"hi\""})",
        "back\\slash and /slash",
        std::string("tab\tnew\nline\rform\fbell\bnul") + '\0' + "\x01\x1f" + "\x7f",
        "Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80",
    };
    for (const std::string& text : texts) {
        EXPECT_EQ(PlanLimits::quotedSize(text), json(text).dump().size()) << text;
    }
}

TEST(PlanLimits, APushAReadBackOrAReplyAddsLessThanTheEnvelopeRoomToThePlan) {
    // The plan's text sits whole, escaped, inside each of these frames, so
    // what a frame adds does not depend on the plan's size: measured on
    // small plans with the largest ids and revision, it holds for the
    // largest plan too.
    BlockPlan tricky = test::samplePlan();
    tricky.blocks[0].name = "quote \" back \\ tab \t nul " + std::string(1, '\0') + " \x01";
    for (const BlockPlan& plan : {BlockPlan{}, test::samplePlan(), tricky}) {
        const std::size_t size = PlanLimits::wireSize(plan);
        const std::uint64_t id = std::numeric_limits<std::uint64_t>::max();
        const std::string pushText = messageText(
            toJson(FilterPlanPush{std::numeric_limits<std::int64_t>::max(), plan}, DateForm::number));
        const std::size_t push = ipc::Envelope::call(id, selectors::updateWithPlan, json::array({pushText})).encode().size();
        const std::size_t readBack =
            ipc::Envelope::reply(id, json::array({messageText(toJson(plan, DateForm::number)), nullptr})).encode().size();
        DaemonStatusSnapshot status{"0.1", std::numeric_limits<std::int32_t>::max(), Date{0}, plan,
                                    test::sampleRelease(), DaemonDamage{"A reason.", "A problem."}, FilterHealth::notFiltering,
                                    "The background service cannot save the plan, so a restart would lose the latest changes."};
        const std::size_t reply =
            ipc::Envelope::reply(id, json::array({messageText(toJson(status, DateForm::iso8601))})).encode().size();
        // Each against the form of the plan it carries; wireSize() is the
        // larger of the two.
        const std::size_t numbers = json(messageText(toJson(plan, DateForm::number))).dump().size();
        const std::size_t texts = json(messageText(toJson(plan, DateForm::iso8601))).dump().size();
        EXPECT_EQ(size, std::max(numbers, texts));
        for (const auto& [frame, carried] : {std::pair{push, numbers}, {readBack, numbers}, {reply, texts}}) {
            EXPECT_GE(frame, carried);
            EXPECT_LE(frame - carried, PlanLimits::envelopeRoom);
        }
    }
    EXPECT_EQ(PlanLimits::maxPlanBytes + PlanLimits::envelopeRoom, ipc::FrameCodec::maxPayloadBytes);
    EXPECT_TRUE(PlanLimits::fits(tricky, PlanLimits::wireSize(tricky)));
    EXPECT_FALSE(PlanLimits::fits(tricky, PlanLimits::wireSize(tricky) - 1));
}

}  // namespace
}  // namespace kestrand

namespace kestrand {
namespace {

TEST(MessageDepth, TheTextInsideAnArgumentHasTheFramesDepthLimit) {
    const auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    // As deep as a frame may be: read.
    EXPECT_NO_THROW(parseMessage(nested(ipc::Envelope::maxDepth)));
    // One deeper, and very much deeper (refused at the first level past the
    // limit, not after building the rest): a DecodeError that says why.
    for (const int levels : {ipc::Envelope::maxDepth + 1, 4'000'000}) {
        try {
            parseMessage(nested(levels));
            ADD_FAILURE() << levels << " levels are read";
        } catch (const DecodeError& e) {
            EXPECT_NE(std::string(e.what()).find("deeper than 64 levels"), std::string::npos) << e.what();
        }
    }
    // Objects count as levels too.
    std::string objects;
    for (int i = 0; i <= ipc::Envelope::maxDepth; ++i) objects += R"({"a":)";
    objects += "1" + std::string(ipc::Envelope::maxDepth + 1, '}');
    EXPECT_THROW(parseMessage(objects), DecodeError);
}

}  // namespace
}  // namespace kestrand
