#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench/BenchTool.h"
#include "platform/testsupport/HermeticTest.h"

namespace {

constexpr size_t kBallastBytes = size_t{256} << 20;
// Far below the ballast, far above what true or false need.
constexpr int64_t kSmallProgramKb = 64 * 1024;

class BenchToolRuns : public testsupport::HermeticTest {
 protected:
  // Made once the test's own folder exists: each test logs into its own.
  void SetUp() override {
    HermeticTest::SetUp();
    tool_.emplace((Root() / "tools.log").string());
  }

  std::optional<BenchTool> tool_;
};

// A program started from a process holding much memory reports its own
// peak, not the starter's.
TEST_F(BenchToolRuns, PeakMemoryIsTheProgramsOwn) {
  if (access("/usr/bin/time", X_OK) != 0) {
    GTEST_SKIP() << "/usr/bin/time is not installed";
  }
  const std::vector<uint8_t> ballast(kBallastBytes, 1);
  const BenchToolRun run = tool_->Run({"true"});
  ASSERT_TRUE(run.Succeeded());
  EXPECT_GT(run.peakRssKb, 0);
  EXPECT_LT(run.peakRssKb, kSmallProgramKb);
  EXPECT_EQ(ballast.back(), 1);
}

TEST_F(BenchToolRuns, ExitCodesAndEnvironmentReachTheCaller) {
  struct Case {
    const char* name;
    std::vector<std::string> environment;
    std::vector<std::string> arguments;
    int exitCode;
  };
  const Case cases[] = {
      {"success", {}, {"true"}, 0},
      {"failure", {}, {"false"}, 1},
      {"environment inherited", {}, {"sh", "-c", "test \"$BENCH_PROBE\" = inherited"}, 0},
      {"variable given", {"BENCH_PROBE=7"}, {"sh", "-c", "test \"$BENCH_PROBE\" = 7"}, 0},
      {"variable not given", {"OTHER=1"}, {"sh", "-c", "test -z \"$BENCH_PROBE\""}, 0},
  };
  SetEnv("BENCH_PROBE", "inherited");
  for (const Case& c : cases) {
    const BenchToolRun run =
        c.environment.empty() ? tool_->Run(c.arguments) : tool_->RunIn(c.environment, c.arguments);
    EXPECT_TRUE(run.started) << c.name;
    EXPECT_EQ(run.exitCode, c.exitCode) << c.name;
    EXPECT_EQ(run.Succeeded(), c.exitCode == 0) << c.name;
  }
}

// A pipe runs both programs at once, the second's output in the file; a
// failure of either side fails the run.
TEST_F(BenchToolRuns, PipeFeedsTheSecondProgram) {
  const std::string output = (Root() / "piped.txt").string();
  const BenchToolRun run = tool_->RunPipe({"printf", "abc"}, {"tr", "a-c", "x-z"}, output);
  ASSERT_TRUE(run.Succeeded());
  std::ifstream in(output);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "xyz");
  EXPECT_FALSE(tool_->RunPipe({"false"}, {"cat"}, output).Succeeded());
  EXPECT_FALSE(tool_->RunPipe({"printf", "abc"}, {"false"}, output).Succeeded());
}

// The programs run at once: each waits for the other's mark, which it
// could never see if they ran one after the other. A failure of one fails
// the run with its exit code.
TEST_F(BenchToolRuns, RunAllStartsEveryProgramAtOnce) {
  const std::string first = (Root() / "first").string();
  const std::string second = (Root() / "second").string();
  const auto waiter = [](const std::string& mine, const std::string& theirs) {
    return std::vector<std::string>{
        "sh", "-c",
        "touch '" + mine + "'; i=0; while [ ! -e '" + theirs +
            "' ] && [ $i -lt 500 ]; do sleep 0.01; i=$((i+1)); done; test -e '" + theirs + "'"};
  };
  const BenchToolRun both = tool_->RunAll({waiter(first, second), waiter(second, first)});
  EXPECT_TRUE(both.Succeeded()) << both.exitCode;
  EXPECT_GT(both.cpuSeconds, 0);

  const BenchToolRun failing = tool_->RunAll({{"true"}, {"sh", "-c", "exit 3"}, {"true"}});
  EXPECT_TRUE(failing.started);
  EXPECT_EQ(failing.exitCode, 3);
  EXPECT_FALSE(failing.Succeeded());
  EXPECT_FALSE(tool_->RunAll({{"true"}, {"/nonexistent/program"}}).Succeeded());
}

// Processes that run at once hold their memory together: the peak is the
// sum of theirs.
TEST_F(BenchToolRuns, RunAllAddsThePeaks) {
  if (access("/usr/bin/time", X_OK) != 0) {
    GTEST_SKIP() << "/usr/bin/time is not installed";
  }
  const BenchToolRun one = tool_->Run({"true"});
  const BenchToolRun three = tool_->RunAll({{"true"}, {"true"}, {"true"}});
  ASSERT_TRUE(one.Succeeded());
  ASSERT_TRUE(three.Succeeded());
  EXPECT_GT(three.peakRssKb, 2 * one.peakRssKb);
  EXPECT_LT(three.peakRssKb, kSmallProgramKb);
}

// The processor time of the reaped program is counted, its children's too.
TEST_F(BenchToolRuns, ProcessorTimeIncludesTheProgramsChildren) {
  const BenchToolRun run =
      tool_->Run({"sh", "-c", "i=0; while [ $i -lt 200000 ]; do i=$((i+1)); done"});
  ASSERT_TRUE(run.Succeeded());
  EXPECT_GT(run.cpuSeconds, 0.01);
}

}  // namespace
