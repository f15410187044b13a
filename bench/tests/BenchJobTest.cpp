/*
 * Runs k2benchjob as a separate program through the shell, inside a folder chosen by the test. It
 * checks where usage text goes and what exit code each kind of call gives. It also checks that
 * relative source and destination paths resolve against the working folder. Run captures the exit
 * code, standard output and standard error of one call.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "bench/BenchInputs.h"
#include "platform/testsupport/HermeticTest.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;

// Reads the whole file as text; a missing file gives an empty string.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// k2benchjob as a program, run in a folder of the test's own.
class BenchJob : public testsupport::HermeticTest {
 protected:
  struct Outcome {
    int code = -1;
    std::string out;
    std::string err;
  };

  // Each call overwrites job.out and job.err in Root(), so only the latest call's output is read
  // back.
  Outcome Run(const fs::path& folder, const std::string& arguments) {
    const fs::path out = Root() / "job.out";
    const fs::path err = Root() / "job.err";
    // The cd makes the job's relative paths resolve inside folder. The arguments are left
    // unquoted, so the shell splits them into words.
    const std::string command = "cd '" + folder.string() + "' && " + K2BENCH_JOB + " " + arguments +
                                " >'" + out.string() + "' 2>'" + err.string() + "'";
    const int status = std::system(command.c_str());
    Outcome outcome;
    // A job ended by a signal has no exit status and is reported as -1.
    outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.out = ReadText(out);
    outcome.err = ReadText(err);
    return outcome;
  }
};

TEST_F(BenchJob, TheUsageAskedForGoesToStandardOutputAndBadUsageToStandardError) {
  struct Row {
    const char* arguments;
    int code;
    bool usageOnOutput;
  };
  // Asking for help exits 0 with the usage on standard output. A missing command, an unknown
  // command, too few arguments or a non-numeric argument exits 2 with the usage on standard error.
  const Row rows[] = {
      {"--help", 0, true},
      {"-h", 0, true},
      {"", 2, false},
      {"frobnicate", 2, false},
      {"convert only-one", 2, false},
      {"floor a.JPG b.JPG four 90", 2, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.arguments);
    const Outcome outcome = Run(Root(), row.arguments);
    EXPECT_EQ(outcome.code, row.code);
    const std::string& usage = row.usageOnOutput ? outcome.out : outcome.err;
    const std::string& other = row.usageOnOutput ? outcome.err : outcome.out;
    // rfind with position 0 succeeds only when the text starts with the usage line.
    EXPECT_EQ(usage.rfind("usage: k2benchjob convert SOURCE DESTINATION", 0), 0u) << usage;
    EXPECT_EQ(other, "");
  }
}

TEST_F(BenchJob, PathsAreTakenFromTheWorkingFolder) {
  const fs::path work = Dir("work");
  BenchPicture picture;
  picture.path = (Dir("work/in") / "IMG_0001.JPG").string();
  picture.width = kWidth;
  picture.height = kHeight;
  ASSERT_TRUE(BenchInputs::MakePicture(picture, 1));
  fs::create_directories(work / "card" / "DBFILES");
  struct Row {
    const char* arguments;
    // Made by the job, relative to the working folder; empty for none.
    const char* made;
    const char* answer;
  };
  const Row rows[] = {
      {"convert in/IMG_0001.JPG small.JPG", "small.JPG", ""},
      {"convert ./in/../in/IMG_0001.JPG out/large.JPG --large", "out/large.JPG", ""},
      {"floor in/IMG_0001.JPG floor.JPG 4 90", "floor.JPG", ""},
      {"database card 0 10", "card/DBFILES/XDB.DAT", "10 contents added\n"},
  };
  // out exists before any row runs; the --large row writes into it.
  fs::create_directories(work / "out");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.arguments);
    const Outcome outcome = Run(work, row.arguments);
    EXPECT_EQ(outcome.code, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out, row.answer);
    // made is relative to the working folder, so this checks that the job wrote there and not
    // somewhere else.
    EXPECT_TRUE(fs::is_regular_file(work / row.made));
  }
}

}  // namespace
