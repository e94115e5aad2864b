#pragma once
// A test's deliberate press on a committing control waits, as a person who
// reads what just showed does, until the control's commit gate has opened:
// the gate is never shortened for tests.
#include <QTest>

#include "app/ui/kit/CommitGate.h"

namespace kestrand::test {

// Waits a little past the time a control stays inert after it showed.
inline void waitOutCommitGate() { QTest::qWait(ui::CommitGate::openDelay() + 50); }

}  // namespace kestrand::test
