/*
 * Checks how BlocksScreenModel keeps a command from being sent twice while its answer is
 * outstanding. A start or stop emits a request signal and marks itself in flight; finishStart or
 * finishStop clears that mark and frees the way for the next one. Starts share one mark for the
 * whole model, while stops are tracked per block id. The tests play the part of the service by
 * calling the finish methods themselves.
 */
#include "app/ui/blocks/logic/BlocksScreenModel.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace kestrand {
namespace {

const QVariantMap twoHours{{"kind", "timed"}, {"amount", 2}, {"unit", "hours"}};

TEST(BlocksScreenModelTest, SecondStartWhileOneRunsSendsNothing) {
    BlocksScreenModel model;
    model.setMakingBlock(true);
    QSignalSpy requests(&model, &BlocksScreenModel::startRequested);
    // Both spies are attached after setMakingBlock and before the first start, so the counts below
    // cover the start traffic alone.
    QSignalSpy busy(&model, &BlocksScreenModel::isStartingChanged);

    EXPECT_TRUE(model.start({"A"}, "soft", twoHours));
    EXPECT_FALSE(model.start({"A"}, "soft", twoHours));  // the double click
    EXPECT_EQ(requests.count(), 1);
    EXPECT_TRUE(model.isStarting());
    EXPECT_EQ(requests.at(0).at(0).toStringList(), QStringList{"A"});
    EXPECT_EQ(requests.at(0).at(1).toString(), "soft");
    EXPECT_EQ(requests.at(0).at(2).toMap(), twoHours);

    model.finishStart(true);
    EXPECT_FALSE(model.isStarting());
    EXPECT_FALSE(model.isMakingBlock());
    // One change when the start was taken and one when it finished; the refused second start added
    // none.
    EXPECT_EQ(busy.count(), 2);

    EXPECT_TRUE(model.start({"A"}, "hard", twoHours));  // free again
    EXPECT_EQ(requests.count(), 2);
}

TEST(BlocksScreenModelTest, RefusedStartKeepsTheFormOpen) {
    BlocksScreenModel model;
    model.setMakingBlock(true);
    model.start({"A"}, "soft", twoHours);
    // The form closes on a successful answer only. After a failure the in-flight mark is cleared
    // all the same, so the user can try again from the form that is still open.
    model.finishStart(false);
    EXPECT_TRUE(model.isMakingBlock());
    EXPECT_FALSE(model.isStarting());
}

TEST(BlocksScreenModelTest, StopIsSentOncePerBlockWhileItRuns) {
    BlocksScreenModel model;
    QSignalSpy stops(&model, &BlocksScreenModel::stopRequested);
    EXPECT_TRUE(model.stop("B1"));
    EXPECT_FALSE(model.stop("B1"));
    EXPECT_TRUE(model.stop("B2"));  // another block is another command
    EXPECT_EQ(stops.count(), 2);
    EXPECT_TRUE(model.isStopping("B1"));
    model.finishStop("B1");
    EXPECT_FALSE(model.isStopping("B1"));
    EXPECT_TRUE(model.stop("B1"));
    EXPECT_EQ(stops.count(), 3);
}

TEST(BlocksScreenModelTest, StoppingNotifiesSoTheButtonFollows) {
    BlocksScreenModel model;
    QSignalSpy changed(&model, &BlocksScreenModel::stoppingChanged);
    model.stop("B1");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model.stopping(), QStringList{"B1"});
    model.stop("B1");  // refused: nothing changes
    EXPECT_EQ(changed.count(), 1);
    model.finishStop("B1");
    EXPECT_EQ(changed.count(), 2);
    EXPECT_TRUE(model.stopping().isEmpty());
    // B1 already left the list, so this late answer must not notify again and the count stays at
    // 2.
    model.finishStop("B1");  // an answer for a stop not in flight
    EXPECT_EQ(changed.count(), 2);
}

}  // namespace
}  // namespace kestrand
