/*
 * Runs the whole k2bench program. A quick verify-only run must report every one of its seven cases
 * as verified, and the core count it prints must follow the CPU affinity it inherits, not the
 * number of cores online.
 */
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/testsupport/HermeticTest.h"

namespace {

class K2Bench : public testsupport::HermeticTest {
 protected:
  // Runs k2bench with arguments; its exit code, its output in output.
  int RunBench(const std::string& arguments, std::string& output) {
    // Standard error is merged into the same log, so output holds both streams in the order
    // written.
    const std::string log = (Root() / "k2bench.log").string();
    const int status =
        std::system((std::string(K2BENCH_PROGRAM) + " " + arguments + " >" + log + " 2>&1").c_str());
    std::ifstream in(log);
    output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST_F(K2Bench, QuickRunProducesVerifiedOutput) {
  std::string output;
  const std::string work = Dir("work").string();
  // Each expected line joins the case number, its description and the verified verdict. Any FAILED
  // anywhere in the output fails the test.
  ASSERT_EQ(RunBench("--quick --verify-only --work " + work, output), 0) << output;
  for (const char* verified : {"1 export of 3 pictures (1280x960), no conversion: output verified",
                               "2 one 1280x960 picture converted to fit 640x480: output verified",
                               "3 export of 3 pictures converted to 640x480: output verified",
                               "4 album database: 2000 contents + commit, open included: output "
                               "verified",
                               "5 10 contents + commit on 100 / 300 held: output verified",
                               "6 peak memory, export of one 1600x1600 picture: output verified",
                               "7 one 1280x960 picture converted to 1920x1080, cut: output "
                               "verified"}) {
    EXPECT_NE(output.find(verified), std::string::npos) << verified << "\n" << output;
  }
  EXPECT_EQ(output.find("FAILED"), std::string::npos) << output;
}

// The cores k2bench names are the ones its affinity allows, as the
// export counts them, not all those online.
TEST_F(K2Bench, CountsTheCoresOfItsAffinity) {
  cpu_set_t all;
  CPU_ZERO(&all);
  // Takes the first CPU this process may run on and pins the test to it. The program started
  // through std::system inherits that single-CPU affinity.
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  int first = 0;
  while (!CPU_ISSET(first, &all)) {
    ++first;
  }
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  std::string output;
  // A case number that names no case: the inputs are made, nothing runs.
  const int exitCode = RunBench("--verify-only --case 99 --work " + Dir("work").string(), output);
  // The full affinity is restored before any assertion on the run, so a failing check cannot leave
  // the rest of the test process pinned.
  ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
  ASSERT_EQ(exitCode, 0) << output;
  const std::string online = std::to_string(::sysconf(_SC_NPROCESSORS_ONLN));
  // Expects one usable core against sysconf's count of online cores, for example "1 of 8 cores
  // usable".
  EXPECT_NE(output.find("k2bench: 1 of " + online + " cores usable"), std::string::npos)
      << output;
}

}  // namespace
