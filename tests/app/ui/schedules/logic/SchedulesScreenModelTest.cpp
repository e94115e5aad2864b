/*
 * Runs the schedules screen model against a fake command object and a clock the tests set by hand.
 * The model loads schedules with reload, opens an editor for a draft, and turns the editor's
 * requests into questions and commands. The longest path is request, question, confirm, sent
 * command, then reply; between command and reply the model is busy and a further save or switch
 * does nothing. The fake records questions and commands and holds replies until a test releases
 * them, so each stage can be checked by itself.
 */
#include "app/ui/schedules/logic/SchedulesScreenModel.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include "FakeScheduleCommands.h"
#include "ScheduleSupport.h"

namespace kestrand::ui {
namespace {

using testing::FakeScheduleCommands;
using testing::scheduleWith;

class SchedulesScreenModelTest : public ::testing::Test {
protected:
    // Fixes the local zone, so the expected times do not depend on the machine. The setting is
    // static and outlives the fixture, which is why TearDown resets it.
    void SetUp() override { Calendar::setZoneSource([] { return std::string("Europe/Berlin"); }); }
    void TearDown() override { Calendar::setZoneSource({}); }

    // Names the zone itself because now is initialised before SetUp has set the zone source.
    Date at(int day, int hour, int minute = 0) const {
        return Calendar::inZone("Europe/Berlin").date(2026, 12, day, hour, minute).value();
    }
    QString id(const Schedule& schedule) const { return QString::fromStdString(schedule.id.text()); }

    FakeScheduleCommands commands;
    Date now = at(14, 8, 59);  // Monday 14 December 2026
    // Must stay below commands and now: members are built in the order written, and the model
    // refers to the first and reads the second through its clock. A test moves time by assigning
    // now and calling tick.
    SchedulesScreenModel model{commands, [this] { return now; }};
};

// An open editor comes first, then a missing plan, then the choice between empty and cards.
// Closing the editor with back therefore uncovers the unavailable state that arose while it was
// open.
TEST_F(SchedulesScreenModelTest, ContentFollowsPlanSchedulesAndDraft) {
    commands.plan = false;
    model.reload();
    EXPECT_EQ(model.content(), "unavailable");
    commands.plan = true;
    model.reload();
    EXPECT_EQ(model.content(), "empty");
    EXPECT_FALSE(model.showsNewButton());
    EXPECT_EQ(model.templates().size(), 3);
    commands.saved = {scheduleWith(Weekday::weekdays(), {{540, 1020}}, LockMode::soft, "B"),
                      scheduleWith(Weekday::weekend(), {{600, 1080}}, LockMode::soft, "A")};
    model.reload();
    EXPECT_EQ(model.content(), "cards");
    EXPECT_TRUE(model.showsNewButton());
    ASSERT_EQ(model.cards().size(), 2);
    EXPECT_EQ(model.cards()[0].toMap()["title"].toString(), "B") << "the plan's order, not sorted";
    model.newSchedule();
    EXPECT_EQ(model.content(), "editor");
    EXPECT_FALSE(model.showsNewButton());
    commands.plan = false;
    model.reload();
    EXPECT_EQ(model.content(), "editor") << "an open editor stays whatever the plan";
    model.back();
    EXPECT_EQ(model.content(), "unavailable");
}

// Template 1, counted from 0, has a hard lock, and a template opens as a new schedule, so its save
// must pass through the question.
TEST_F(SchedulesScreenModelTest, HardTemplateAsksBeforeSaving) {
    model.chooseTemplate(1);
    ScheduleEditorModel* editor = model.editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isNew());
    EXPECT_EQ(editor->name(), "Wind down");
    EXPECT_NE(editor->draft().id, Schedule::templates()[1].id) << "a copy with a fresh id";
    editor->save();
    ASSERT_TRUE(commands.question);
    EXPECT_EQ(commands.question->text.title, "Save with a hard lock?");
    EXPECT_TRUE(commands.sent.empty()) << "nothing is sent before the answer";
    // "Go back" drops the question; the editor stays open with the draft.
    commands.question.reset();
    EXPECT_EQ(model.content(), "editor");
    // Dropping the question left the model ready, so the same draft can ask again and this time be
    // confirmed.
    editor->save();
    commands.confirm();
    ASSERT_EQ(commands.sent.size(), 1u);
    EXPECT_EQ(commands.sent[0].command, "save");
    EXPECT_EQ(commands.sent[0].schedule.name, "Wind down");
    EXPECT_TRUE(commands.sent[0].schedule.lock.isHard());
    EXPECT_TRUE(model.busy());
    QSignalSpy editorChanged(&model, &SchedulesScreenModel::editorChanged);
    commands.reply(true);
    EXPECT_FALSE(model.busy());
    EXPECT_EQ(model.editor(), nullptr);
    EXPECT_EQ(editorChanged.count(), 1);
}

// The stored schedule is already hard, so the save adds no new lock and goes out directly. Its
// weekend hours are not running on this Monday, so the editor is not locked.
TEST_F(SchedulesScreenModelTest, SavedHardScheduleSavesWithoutAskingAgain) {
    commands.saved = {scheduleWith(Weekday::weekend(), {{540, 1020}}, LockMode::hard, "Weekend")};
    model.reload();
    model.edit(id(commands.saved[0]));
    model.editor()->setName("Weekend focus");
    model.editor()->save();
    EXPECT_FALSE(commands.question);
    ASSERT_EQ(commands.sent.size(), 1u);
    EXPECT_EQ(commands.sent[0].schedule.name, "Weekend focus");
}

TEST_F(SchedulesScreenModelTest, OneSavePerClickAndRefusedSaveKeepsTheEditor) {
    model.newSchedule();
    ScheduleEditorModel* editor = model.editor();
    editor->setListChosen(QString::fromStdString(Uuid::random().text()), true);
    EXPECT_FALSE(editor->canSave()) << "a list the app does not have is no choice";
    // The first editor was opened while the app had no lists. Filling appLists and opening a new
    // editor makes the id below a known one, so the choice counts.
    const Uuid list = Uuid::random();
    commands.appLists = {SiteList{}};
    commands.appLists[0].id = list;
    model.back();
    model.newSchedule();
    editor = model.editor();
    editor->setListChosen(QString::fromStdString(list.text()), true);
    editor->setName("  ");
    ASSERT_TRUE(editor->canSave());
    editor->save();
    editor->save();  // a double click
    ASSERT_EQ(commands.sent.size(), 1u);
    EXPECT_EQ(commands.sent[0].schedule.name, "Weekdays 09:00\u201317:00") << "unnamed: saved under its summary";
    // A refusal ends the busy state but keeps the editor. Its name is still two spaces, since the
    // summary name went into the sent schedule and not into the draft.
    commands.reply(false);
    EXPECT_FALSE(model.busy());
    ASSERT_EQ(model.editor(), editor) << "a refused save leaves the editor and its edits";
    EXPECT_EQ(editor->name(), "  ");
    editor->save();
    EXPECT_EQ(commands.sent.size(), 2u);
}

TEST_F(SchedulesScreenModelTest, DeleteAsksAndSendsOnce) {
    commands.saved = {scheduleWith(Weekday::weekdays(), {{540, 1020}})};
    model.reload();
    model.edit(id(commands.saved[0]));
    ASSERT_TRUE(model.editor()->showsDelete());
    model.editor()->setName("");
    model.editor()->requestDelete();
    ASSERT_TRUE(commands.question);
    EXPECT_EQ(commands.question->text.title, "Delete \u201cWeekdays 09:00\u201317:00\u201d?");
    commands.confirm();
    // Answering the same question twice must not send a second delete while the first waits for
    // its reply.
    commands.confirm();
    ASSERT_EQ(commands.sent.size(), 1u);
    EXPECT_EQ(commands.sent[0].command, "delete");
    EXPECT_EQ(commands.sent[0].schedule.id, commands.saved[0].id);
    commands.reply(true);
    EXPECT_EQ(model.content(), "cards");
}

TEST_F(SchedulesScreenModelTest, NewScheduleOffersNoDelete) {
    model.newSchedule();
    EXPECT_FALSE(model.editor()->showsDelete());
    model.editor()->requestDelete();
    EXPECT_FALSE(commands.question);
}

TEST_F(SchedulesScreenModelTest, TurnAsksThenSendsOneCommandAtATime) {
    commands.saved = {scheduleWith(Weekday::weekdays(), {{540, 1020}}, LockMode::hard, "Work"),
                      scheduleWith(Weekday::weekend(), {{540, 1020}}, LockMode::soft, "Play")};
    commands.saved[0].isOn = false;
    model.reload();
    model.requestTurn(id(commands.saved[0]), true);
    ASSERT_TRUE(commands.question);
    EXPECT_EQ(commands.question->text.confirmTitle, "Turn on");
    EXPECT_TRUE(commands.sent.empty());
    commands.confirm();
    ASSERT_EQ(commands.sent.size(), 1u);
    EXPECT_EQ(commands.sent[0].command, "turn on");
    EXPECT_FALSE(model.cards()[0].toMap()["isOn"].toBool()) << "the switch shows the saved state until the reply";
    // Clears the answered question, so that a new one would show up in the next check.
    commands.question.reset();
    model.requestTurn(id(commands.saved[1]), false);
    EXPECT_FALSE(commands.question) << "busy: the second switch does nothing";
    commands.reply(true);
    model.requestTurn(id(commands.saved[1]), false);
    ASSERT_TRUE(commands.question);
    EXPECT_EQ(commands.question->text.title, "Turn off \u201cPlay\u201d?");
}

// The lock covers 09:00 to 17:00, start included and end excluded: free at 08:59, locked at 09:00,
// free again at 17:00. The clock alone changes it; a tick brings both the card and the open editor
// up to date, without a reload.
TEST_F(SchedulesScreenModelTest, HardLockComesAndGoesWithTheMinute) {
    commands.saved = {scheduleWith(Weekday::weekdays(), {{540, 1020}}, LockMode::hard, "Work")};
    model.reload();
    model.edit(id(commands.saved[0]));
    ScheduleEditorModel* editor = model.editor();
    auto card = [&] { return model.cards()[0].toMap(); };
    EXPECT_FALSE(card()["locked"].toBool());
    EXPECT_TRUE(editor->canSave());
    EXPECT_TRUE(editor->showsDelete());

    QSignalSpy changed(&model, &SchedulesScreenModel::changed);
    now = at(14, 9, 0);
    model.tick();
    EXPECT_GE(changed.count(), 1);
    EXPECT_TRUE(card()["locked"].toBool());
    EXPECT_EQ(card()["lockedUntil"].toString(), "Locked until 17:00");
    EXPECT_FALSE(editor->canSave());
    EXPECT_FALSE(editor->showsDelete());
    EXPECT_EQ(editor->lockNote(), "Hard lock runs until 17:00. You can change this schedule after that.");
    // The draft's own lock does not decide: making it soft does not unlock.
    editor->setHard(false);
    EXPECT_FALSE(editor->canSave());
    model.requestTurn(id(commands.saved[0]), false);
    EXPECT_FALSE(commands.question) << "a locked switch asks nothing";

    now = at(14, 17, 0);
    model.tick();
    EXPECT_FALSE(card()["locked"].toBool());
    EXPECT_TRUE(editor->canSave());
    EXPECT_TRUE(editor->lockNote().isEmpty());
}

// A reply that arrives after the screen was left must not reach the
// deleted model (the sanitizer build catches a stray access).
TEST_F(SchedulesScreenModelTest, ReplyAfterTheModelIsGoneIsDropped) {
    // Held by pointer so that it can be destroyed while its save still waits for a reply. The
    // schedule is soft, so the save is sent without a question.
    auto gone = std::make_unique<SchedulesScreenModel>(commands, [this] { return now; });
    commands.saved = {scheduleWith(Weekday::weekdays(), {{540, 1020}})};
    gone->reload();
    gone->edit(id(commands.saved[0]));
    gone->editor()->save();
    ASSERT_EQ(commands.pendingReplies.size(), 1u);
    gone.reset();
    commands.reply(true);
    EXPECT_TRUE(commands.pendingReplies.empty());
}

TEST_F(SchedulesScreenModelTest, CardListsFollowTheScheduleAndSkipDeletedLists) {
    SiteList work;
    work.id = Uuid::random();
    work.name = "Work";
    SiteList unnamed;
    unnamed.id = Uuid::random();
    commands.appLists = {work, unnamed};
    auto schedule = scheduleWith(Weekday::weekdays(), {{540, 1020}});
    // Chips keep this order, not the app's, and the random id in the middle belongs to no list, so
    // three ids give two chips. The orphan below has just the builder's random list and gives
    // none.
    schedule.listIDs = {unnamed.id, Uuid::random(), work.id};
    auto orphan = scheduleWith(Weekday::weekdays(), {{540, 1020}});
    commands.saved = {schedule, orphan};
    model.reload();
    const QVariantList chips = model.cards()[0].toMap()["lists"].toList();
    ASSERT_EQ(chips.size(), 2);
    // The chip names an unnamed list itself ("Untitled"); the card hands it the list.
    EXPECT_EQ(chips[0].toMap()["name"].toString(), "");
    EXPECT_EQ(chips[0].toMap()["id"].toString(), QString::fromStdString(unnamed.id.text()));
    EXPECT_EQ(chips[1].toMap()["name"].toString(), "Work");
    EXPECT_TRUE(model.cards()[1].toMap()["lists"].toList().isEmpty()) << "its card shows \"No lists\"";
}

TEST_F(SchedulesScreenModelTest, OpenListAsksTheListsScreen) {
    const Uuid list = Uuid::random();
    QSignalSpy opened(&model, &SchedulesScreenModel::listOpened);
    model.openList(QString::fromStdString(list.text()));
    // Two things happen: the id goes to the commands object, and one signal tells the screen that
    // a list was opened.
    EXPECT_EQ(commands.openedLists, std::vector<Uuid>{list});
    EXPECT_EQ(opened.count(), 1);
}

}  // namespace
}  // namespace kestrand::ui
