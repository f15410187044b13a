/*
 * Checks that every benchmark program answers both -h and --help with exit status 0 and its usage
 * on standard output. Each program is run through the shell with its output streams sent to files
 * in the test's folder and its input tied to /dev/null.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/testsupport/HermeticTest.h"

namespace {

class BenchProgramsHelp : public testsupport::HermeticTest {
 protected:
  struct Answer {
    int status = -1;
    std::string out;
    std::string err;
  };

  // With standard input tied to /dev/null, a program that reads input gets end of file instead of
  // waiting. A program ended by a signal gives status -1.
  Answer Run(const std::string& program, const std::string& argument) {
    const std::string out = (Root() / "out.log").string();
    const std::string err = (Root() / "err.log").string();
    const int status =
        std::system((program + " " + argument + " >" + out + " 2>" + err + " </dev/null").c_str());
    Answer answer;
    answer.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    answer.out = Slurp(out);
    answer.err = Slurp(err);
    return answer;
  }

 private:
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

// Every benchmark program answers -h and --help with its usage on standard
// output and exit status 0, and starts no run.
TEST_F(BenchProgramsHelp, EveryProgramAnswersHelpWithItsUsage) {
  struct Program {
    const char* path;
    const char* usage;
  };
  // Each program is identified by the text its help must contain. The K2BENCH_TAG program is
  // recognised by the --benchmark_filter text rather than a usage line.
  const Program programs[] = {
      {K2BENCH_PROGRAM, "usage: k2bench"},
      {K2BENCH_JOB, "usage: k2benchjob"},
      {K2BENCH_IMPORT, "usage: k2benchimport"},
      {K2BENCH_WALK, "usage: k2walkbench"},
      {K2BENCH_SALVAGE, "usage: k2salvagebench"},
      {K2BENCH_TIFF_READ, "usage: k2tiffreadbench"},
      {K2BENCH_TAG, "--benchmark_filter"},
  };
  for (const Program& program : programs) {
    for (const char* argument : {"--help", "-h"}) {
      SCOPED_TRACE(std::string(program.path) + " " + argument);
      const Answer answer = Run(program.path, argument);
      EXPECT_EQ(answer.status, 0) << answer.err;
      EXPECT_NE(answer.out.find(program.usage), std::string::npos) << answer.out;
    }
  }
}

}  // namespace
