/*
 * Tests of ForkedChild, which runs a lambda in a forked process and reports how it ended. The
 * child calls SignalReady and WaitForGo on its ChildChannel. The parent answers with WaitReady and
 * LetGo, and then Wait or WaitUntil collects the ending.
 */
#include "platform/testsupport/ForkedChild.h"

#include <gtest/gtest.h>

#include <signal.h>

namespace testsupport {
namespace {

TEST(ForkedChild, ReportsReadyWaitsForGoAndReturnsItsExitCode) {
  ForkedChild child;
  ASSERT_TRUE(child.Start([](ChildChannel& channel) {
    channel.SignalReady();
    channel.WaitForGo();
    return 7;
  }));
  EXPECT_TRUE(child.WaitReady());
  child.LetGo();
  EXPECT_EQ(child.Wait(), 7);
}

TEST(ForkedChild, WaitReadyTimesOutWhenTheChildNeverSignals) {
  ForkedChild child;
  ASSERT_TRUE(child.Start([](ChildChannel& channel) {
    channel.WaitForGo();
    return 0;
  }));
  // The child blocks in WaitForGo without ever signalling, so a 50 ms wait must come back false;
  // once killed, Wait reports -1 for a child that did not exit normally.
  EXPECT_FALSE(child.WaitReady(std::chrono::milliseconds(50)));
  child.Kill();
  EXPECT_EQ(child.Wait(), -1);
}

TEST(ForkedChild, WaitUntilTellsHowAChildThatEndedInTimeEnded) {
  ForkedChild child;
  ASSERT_TRUE(child.Start([](ChildChannel&) { return 3; }));
  const ChildEnding ending = child.WaitUntil(std::chrono::steady_clock::now() + std::chrono::seconds(10));
  EXPECT_EQ(ending.exitCode, 3);
  EXPECT_EQ(ending.signal, 0);
  EXPECT_FALSE(ending.overdue);
  // peakKiB is the child's peak memory, which is above zero even for a child that returns at once.
  EXPECT_GT(ending.peakKiB, 0);
}

TEST(ForkedChild, WaitUntilKillsAChildStillRunningAtTheDeadline) {
  ForkedChild child;
  ASSERT_TRUE(child.Start([](ChildChannel& channel) {
    channel.WaitForGo();
    return 0;
  }));
  // The go never comes, so the deadline passes and WaitUntil kills the child: the ending is
  // overdue, with no exit code and SIGKILL as its signal.
  const ChildEnding ending = child.WaitUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
  EXPECT_TRUE(ending.overdue);
  EXPECT_EQ(ending.exitCode, -1);
  EXPECT_EQ(ending.signal, SIGKILL);
}

}  // namespace
}  // namespace testsupport
