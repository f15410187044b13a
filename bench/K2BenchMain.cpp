// k2bench: runs the export's pieces side by side with the tools a user
// would pick instead, every side a whole process with its start-up, checks
// the project's output, and prints the figures with the goals they meet or
// miss. Exit status: 0 done (goals missed or not), 1 a check or a run
// failed, 2 bad usage (XpToolArguments::kExitUsage).

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchAlbumDatabaseCase.h"
#include "bench/BenchConversionCase.h"
#include "bench/BenchExportCase.h"
#include "bench/BenchInputs.h"
#include "bench/BenchOptions.h"
#include "bench/BenchRunner.h"
#include "bench/BenchTable.h"
#include "bench/BenchTool.h"
#include "platform/process/XpStandardOutput.h"
#include "platform/system/XpSystemInfo.h"

namespace {

namespace fs = std::filesystem;

// The exit statuses Bench::Run returns and main passes on. Missed goals still end in kDone.
constexpr int kDone = 0;
constexpr int kFailed = 1;

// The case numbers.
constexpr int32_t kCaseExportCopy = 1;
// Each number is checked with BenchOptions::Wants before its case runs. The titles built in
// Bench::Run start with the same number, so the printed case and the number given on the command
// line match.
constexpr int32_t kCaseFit = 2;
constexpr int32_t kCaseExportConvert = 3;
constexpr int32_t kCaseDatabase = 4;
constexpr int32_t kCaseGrowth = 5;
constexpr int32_t kCaseMemory = 6;
constexpr int32_t kCaseCut = 7;

// Pictures converted one process each in cases 2 and 7.
constexpr size_t kConversionPictures = 10;
// ConversionPictures picks one of these counts. Landscapes can return fewer when the input set
// holds fewer landscape pictures.
constexpr size_t kQuickConversionPictures = 4;
constexpr size_t kVerifyConversionPictures = 1;
// Case 4: contents added to an empty database.
constexpr int32_t kDatabaseContents = 2000;
// Case 5: contents added to databases already holding some.
constexpr int32_t kGrowthAdded = 10;
// GrowthCase names front() the least held and back() the most, so each list runs from smallest to
// largest and holds at least one entry.
const std::vector<int32_t> kGrowthHeld = {1000, 5000, 20000};
const std::vector<int32_t> kVerifyGrowthHeld = {100, 300};
// Ratio limits of the goals of cases 4 and 5. The other goals of GrowthCase are given 0 instead.
constexpr double kDatabaseLimit = 1.5;
constexpr double kGrowthLimit = 1.5;
// Case 6: the sides of the large pictures and the peak allowed. The second
// stays under the readers' pixel limit (kXpMaxReaderPixels), so that a
// full decode of it is not refused.
const std::vector<int32_t> kLargeSides = {20000, 16000};
// In verify mode MakeLarge writes a 1600x1600 picture with the project's writer instead of
// enlarging an input with vips.
const std::vector<int32_t> kVerifyLargeSides = {1600};
// Each goal of case 6 compares one export's peak memory with this many MB. Case 6 runs only
// kMemoryRounds rounds.
constexpr double kPeakLimitMb = 100;
constexpr int32_t kMemoryRounds = 1;

// Each tool must be on PATH before anything runs, unless only verifying. The first one missing
// ends the bench with kFailed.
constexpr const char* kTools[] = {"vipsthumbnail", "vips", "sqlite3", "cp", "sync", "djpeg",
                                  "cjpeg"};

// Prints the reason and returns kFailed, so callers can return Fail(...) as the exit status.
int Fail(const std::string& what) {
  std::cerr << "k2bench: FAILED: " << what << "\n";
  return kFailed;
}

// Reads the first three fields of /proc/loadavg, such as "0.52 0.40 0.31". It gives "n/a" when the
// file cannot be opened or holds fewer fields.
std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one;
  std::string five;
  std::string fifteen;
  in >> one >> five >> fifteen;
  return in ? one + " " + five + " " + fifteen : "n/a";
}

// The processors this process may run on, as the export counts them, and
// those online.
std::string CoresText() {
  // For example "4 of 8 cores usable" when this process is limited to 4 of 8 online processors.
  return std::to_string(XpGetUsableProcessorCount()) + " of " +
         std::to_string(XpGetProcessorCount()) + " cores usable";
}

std::string SizeText(const BenchPicture& picture) {
  return std::to_string(picture.width) + "x" + std::to_string(picture.height);
}

// Verify-only wins over quick: both set gives the small set.
BenchInputs::Set InputSet(const BenchOptions& options) {
  if (options.verifyOnly) {
    return BenchInputs::Small();
  }
  return options.quick ? BenchInputs::Quick() : BenchInputs::Full();
}

// The first count landscape pictures.
std::vector<BenchPicture> Landscapes(const std::vector<BenchPicture>& pictures, size_t count) {
  // Keeps the input order and skips square and portrait pictures. It can return fewer than count,
  // or none.
  std::vector<BenchPicture> chosen;
  for (const BenchPicture& picture : pictures) {
    if (chosen.size() < count && picture.width > picture.height) {
      chosen.push_back(picture);
    }
  }
  return chosen;
}

// 1 picture when verifying, 4 when quick, else 10.
size_t ConversionPictures(const BenchOptions& options) {
  if (options.verifyOnly) {
    return kVerifyConversionPictures;
  }
  return options.quick ? kQuickConversionPictures : kConversionPictures;
}

// The large picture of case 6: made by vips from an input, or, when no
// outside tool may run, a small one by the project's writer.
bool MakeLarge(const BenchOptions& options, const BenchPicture& source, int32_t side,
               const std::string& folder, const BenchTool& tool, BenchPicture& large) {
  // For side 20000 the path is folder/LARGE20000.JPG. In verify mode the picture is square, side
  // by side pixels.
  large.path = folder + "/LARGE" + std::to_string(side) + ".JPG";
  if (options.verifyOnly) {
    large.width = side;
    large.height = side;
    return BenchInputs::MakePicture(large, 1);
  }
  return BenchInputs::MakeLarge(source, large, side, tool);
}

class Bench {
 public:
  // options_ is a reference, so options must outlive the Bench. The tools' output goes to
  // work_/tools.log.
  Bench(const BenchOptions& options, std::string work)
      : options_(options),
        work_(std::move(work)),
        tool_(work_ + "/tools.log"),
        runner_(options.runs, options.verifyOnly, std::cout) {}

  int Run();

 private:
  bool Prepare(std::string& error);
  bool RunCase(int32_t number, BenchCase benchCase, std::string& error);
  BenchCase DatabaseCase(BenchAlbumDatabaseCase& database) const;
  BenchCase GrowthCase(BenchAlbumDatabaseCase& growth) const;
  // Case 6 over the large pictures' exports, copying and converting each.
  bool RunMemoryCase(std::string& error);

  const BenchOptions& options_;
  std::string work_;
  BenchTool tool_;
  BenchRunner runner_;
  BenchTable table_;
  std::vector<BenchPicture> pictures_;
};

// A case not wanted counts as passed. A failure's reason gets the case title in front.
bool Bench::RunCase(int32_t number, BenchCase benchCase, std::string& error) {
  if (!options_.Wants(number)) {
    return true;
  }
  if (!runner_.Run(benchCase, table_, error)) {
    error = benchCase.title + ": " + error;
    return false;
  }
  return true;
}

// One goal: the project's wall time for its first contender against sqlite3's, allowed up to
// kDatabaseLimit.
BenchCase Bench::DatabaseCase(BenchAlbumDatabaseCase& database) const {
  BenchCase benchCase = database.MakeCase();
  benchCase.goals.push_back({"k2 / sqlite3", BenchGoal::Measure::kWallTime,
                             database.ProjectIndex(0), database.SqliteIndex(false),
                             kDatabaseLimit});
  return benchCase;
}

BenchCase Bench::GrowthCase(BenchAlbumDatabaseCase& growth) const {
  BenchCase benchCase = growth.MakeCase();
  const std::vector<int32_t>& held = options_.verifyOnly ? kVerifyGrowthHeld : kGrowthHeld;
  // With {1000, 5000, 20000}: last is 2, most "20000", least "1000". The first goal then reads "k2
  // 20000 / k2 1000 held, CPU".
  const size_t last = held.size() - 1;
  const std::string most = std::to_string(held.back());
  const std::string least = std::to_string(held.front());
  benchCase.goals = {
      {"k2 " + most + " / k2 " + least + " held, CPU", BenchGoal::Measure::kCpuTime,
       growth.ProjectIndex(last), growth.ProjectIndex(0), kGrowthLimit},
      {"k2 " + most + " / k2 " + least + " held, wall", BenchGoal::Measure::kWallTime,
       growth.ProjectIndex(last), growth.ProjectIndex(0), 0},
      {"sqlite3 " + most + " / sqlite3 " + least + " held, CPU", BenchGoal::Measure::kCpuTime,
       growth.SqliteIndex(true), growth.SqliteIndex(false), 0},
      {"k2 / sqlite3, " + least + " held", BenchGoal::Measure::kWallTime, growth.ProjectIndex(0),
       growth.SqliteIndex(false), 0},
      {"k2 / sqlite3, " + most + " held", BenchGoal::Measure::kWallTime,
       growth.ProjectIndex(last), growth.SqliteIndex(true), 0},
  };
  return benchCase;
}

// Each side gives two exports, without and with conversion. Two sides thus make four exports with
// indices 0 to 3, and each goal names its own export on both sides of the ratio.
bool Bench::RunMemoryCase(std::string& error) {
  const std::vector<int32_t>& sides = options_.verifyOnly ? kVerifyLargeSides : kLargeSides;
  BenchCase benchCase;
  benchCase.unit = "per run";
  benchCase.rounds = kMemoryRounds;
  // The verify lambda captures exports by reference, so it is only valid while this function runs.
  // RunCase is called before returning.
  std::vector<std::unique_ptr<BenchExportCase>> exports;
  std::string sizes;
  for (const int32_t side : sides) {
    BenchPicture large;
    if (!MakeLarge(options_, pictures_.front(), side, work_ + "/inputs", tool_, large)) {
      error = large.path + ": the large picture cannot be made";
      return false;
    }
    const std::string size = SizeText(large);
    // With both sides, sizes reads "20000x20000 / 16000x16000" in the title.
    sizes += (sizes.empty() ? "" : " / ") + size;
    for (const bool converting : {false, true}) {
      const std::string name = size + (converting ? ", converted to 640x480" : ", no conversion");
      exports.push_back(std::make_unique<BenchExportCase>(
          BenchExportCase::Setup{name, converting}, std::vector<BenchPicture>{large},
          K2BENCH_ACCESSOR, work_ + "/large-" + std::to_string(exports.size()), tool_));
      benchCase.goals.push_back({"peak RSS, " + name, BenchGoal::Measure::kPeakMemory,
                                 exports.size() - 1, exports.size() - 1, kPeakLimitMb});
      benchCase.contenders.push_back(exports.back()->ProjectContender("k2 export, " + name));
    }
  }
  benchCase.title = "6 peak memory, export of one " + sizes + " picture";
  // Every export's output is checked: the first after the runner's run,
  // the others after a run of their own.
  benchCase.verify = [&exports](std::string& fault) {
    for (size_t index = 0; index < exports.size(); ++index) {
      BenchSample sample;
      // Index 0 relies on the runner's run. Every later export runs once as "check" first, and any
      // failing run or check stops the verification.
      if ((index > 0 && !exports[index]->ProjectContender("check").run(sample, fault)) ||
          !exports[index]->Verify(fault)) {
        return false;
      }
    }
    return true;
  };
  return RunCase(kCaseMemory, benchCase, error);
}

int Bench::Run() {
  std::error_code failure;
  // Work folders for temporary files, inputs and the two database cases. The other cases' folders
  // are named later, below work_.
  for (const char* folder : {"/tmp", "/inputs", "/database", "/growth"}) {
    fs::create_directories(work_ + folder, failure);
  }
  if (failure) {
    return Fail(work_ + ": cannot be created: " + failure.message());
  }
  // The album database logs into the temporary folder.
  setenv("TMPDIR", (work_ + "/tmp").c_str(), 1);
  // Outside tools are checked only when not verifying, since verify mode makes its inputs with the
  // project's writer.
  if (!options_.verifyOnly) {
    for (const char* tool : kTools) {
      if (!BenchTool::IsOnPath(tool)) {
        return Fail(std::string(tool) + " is not installed (scripts/install-deps.sh installs it)");
      }
    }
  }
  std::cout << "k2bench: " << CoresText() << ", load average " << LoadAverage() << ", "
            << (options_.verifyOnly ? "verify only" : std::to_string(options_.runs) + " rounds")
            << "\n";
  std::string error;
  // Fills pictures_. The cases below are built from these pictures, and the first one names the
  // input size.
  if (!BenchInputs::Make(InputSet(options_), work_ + "/inputs", pictures_, error)) {
    return Fail(error + ": the input picture cannot be written");
  }
  const BenchPicture& first = pictures_.front();
  std::cout << "k2bench: " << pictures_.size() << " input pictures of " << SizeText(first) << "\n";
  const std::string count = std::to_string(pictures_.size());

  // Cases 2 and 7 convert only these landscape pictures, one process each.
  const std::vector<BenchPicture> converted = Landscapes(pictures_, ConversionPictures(options_));
  BenchExportCase exportCopy(
      {"1 export of " + count + " pictures (" + SizeText(first) + "), no conversion", false},
      pictures_, K2BENCH_ACCESSOR, work_ + "/export-copy", tool_);
  BenchConversionCase fit({"2 one " + SizeText(first) + " picture converted to fit 640x480",
                           XpSize(640, 480), false, true},
                          converted, K2BENCH_JOB, work_ + "/fit640", tool_);
  BenchExportCase exportConvert(
      {"3 export of " + count + " pictures converted to 640x480", true,
       XpGetUsableProcessorCount()},
      pictures_,
      K2BENCH_ACCESSOR, work_ + "/export-convert", tool_);
  BenchAlbumDatabaseCase database(
      {"4 album database: 2000 contents + commit, open included", {0}, kDatabaseContents},
      K2BENCH_JOB, work_ + "/database", tool_);
  const std::vector<int32_t>& held = options_.verifyOnly ? kVerifyGrowthHeld : kGrowthHeld;
  std::string heldText;
  for (const int32_t contents : held) {
    heldText += (heldText.empty() ? "" : " / ") + std::to_string(contents);
  }
  BenchAlbumDatabaseCase growth(
      {"5 10 contents + commit on " + heldText + " held", held, kGrowthAdded}, K2BENCH_JOB,
      work_ + "/growth", tool_);
  BenchConversionCase cut({"7 one " + SizeText(first) + " picture converted to 1920x1080, cut",
                           XpSize(1920, 1080), true, false},
                          converted, K2BENCH_JOB, work_ + "/cut1920", tool_);

  // Cases run in number order. The first failure stops the bench before later cases run.
  if (!RunCase(kCaseExportCopy, exportCopy.MakeCase(), error) ||
      !RunCase(kCaseFit, fit.MakeCase(), error) ||
      !RunCase(kCaseExportConvert, exportConvert.MakeCase(), error)) {
    return Fail(error);
  }
  // Prepare runs only when case 4 is wanted, and before its case is built. The Wants check inside
  // RunCase then passes.
  if (options_.Wants(kCaseDatabase) &&
      (!database.Prepare(error) || !RunCase(kCaseDatabase, DatabaseCase(database), error))) {
    return Fail(error);
  }
  if (options_.Wants(kCaseGrowth) &&
      (!growth.Prepare(error) || !RunCase(kCaseGrowth, GrowthCase(growth), error))) {
    return Fail(error);
  }
  // Case 6 makes its large pictures from pictures_.front(), so it needs the inputs made above.
  if (options_.Wants(kCaseMemory) && !RunMemoryCase(error)) {
    return Fail(error);
  }
  if (!RunCase(kCaseCut, cut.MakeCase(), error)) {
    return Fail(error);
  }
  // The table and the missed goals are printed only when measuring. Missed goals do not change the
  // exit status.
  if (!options_.verifyOnly) {
    std::cout << "\nk2bench: " << CoresText() << ", load average " << LoadAverage()
              << " at the end\n";
    table_.Print(std::cout);
    std::cout << "k2bench: " << table_.MissedCount() << " goals missed\n";
  }
  std::cout << "k2bench: done\n";
  return kDone;
}

}  // namespace

int main(int argc, char** argv) {
  // Progress lines show up at once even when the output is a file.
  std::cout << std::unitbuf;
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  BenchOptions options;
  XpToolArguments parsed = BenchOptions::Arguments();
  // On help or bad usage, parsed.Answer prints the text and gives the exit status, 2 for bad
  // usage.
  if (BenchOptions::Read(arguments, options, parsed) != XpToolArguments::Outcome::kDone) {
    return parsed.Answer(std::cout, std::cerr);
  }
  // The work folder is made absolute once. Every case folder and the tools' log are built from it.
  Bench bench(options, fs::absolute(options.workFolder).string());
  return XpFinishStandardOutput("k2bench", bench.Run());
}
