/*
 * Runs benchmark commands as child processes and collects their exit status, CPU time and peak
 * resident memory. Start spawns a command through posix_spawnp, wired to its standard streams,
 * with its standard error appended to the log. When /usr/bin/time is available, Start wraps the
 * command so that the peak in kilobytes lands in a file named after the log. Finish reaps the
 * child with wait4 for its CPU time and then reads that file. Run, RunIn, RunPipe and RunAll pair
 * these two calls for a single command, a given environment, a two-process pipe and several
 * commands at once. Processes that run at the same time use distinct peak files.
 */
#include "bench/BenchTool.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/fs/XpRestarted.h"

extern char** environ;

namespace {

constexpr mode_t kLogMode = 0644;
constexpr const char* kTimeProgram = "/usr/bin/time";
constexpr double kMicrosecondsPerSecond = 1e6;
constexpr const char* kPeakSuffix = ".rss";
constexpr const char* kSecondPeakSuffix = ".rss2";

// Owns the spawn attributes' file actions for one run.
class FileActions {
 public:
  // valid_ records whether init succeeded, so destroy is called only on initialised actions. A
  // failed init makes every later Input or Output call return false.
  FileActions() { valid_ = posix_spawn_file_actions_init(&actions_) == 0; }
  ~FileActions() {
    if (valid_) {
      posix_spawn_file_actions_destroy(&actions_);
    }
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;

  bool Input(const std::string& path, int descriptor) {
    if (descriptor >= 0) {
      // A given descriptor wins over the path.
      return valid_ && posix_spawn_file_actions_adddup2(&actions_, descriptor, STDIN_FILENO) == 0;
    }
    return valid_ && posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, path.c_str(),
                                                      O_RDONLY, 0) == 0;
  }
  // Standard error always goes to the log; standard output to the
  // descriptor, the file or the log.
  bool Output(const std::string& log, int descriptor, const std::string& path) {
    // File actions run in the child in the order they are added. Standard error is opened onto the
    // log first, so the final dup2 of standard error onto standard output also sends output to the
    // log.
    if (!valid_ || posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, log.c_str(),
                                                    O_WRONLY | O_CREAT | O_APPEND, kLogMode) != 0) {
      return false;
    }
    if (descriptor >= 0) {
      return posix_spawn_file_actions_adddup2(&actions_, descriptor, STDOUT_FILENO) == 0;
    }
    if (!path.empty()) {
      // An output file is truncated, not appended to.
      return posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, path.c_str(),
                                              O_WRONLY | O_CREAT | O_TRUNC, kLogMode) == 0;
    }
    return posix_spawn_file_actions_adddup2(&actions_, STDERR_FILENO, STDOUT_FILENO) == 0;
  }
  const posix_spawn_file_actions_t* Get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool valid_ = false;
};

// The pointers borrow the strings' buffers, so the texts must outlive every use. The trailing null
// ends the list as argv and envp require.
std::vector<char*> Pointers(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (const std::string& text : texts) {
    pointers.push_back(const_cast<char*>(text.c_str()));
  }
  pointers.push_back(nullptr);
  return pointers;
}

double Seconds(const timeval& time) {
  // Two seconds and 250000 microseconds give 2.25.
  return static_cast<double>(time.tv_sec) +
         static_cast<double>(time.tv_usec) / kMicrosecondsPerSecond;
}

}  // namespace

BenchToolRun BenchTool::Run(const std::vector<std::string>& arguments,
                            const std::string& input) const {
  Wiring wiring;
  wiring.input = input;
  const std::string peakFile = log_ + kPeakSuffix;
  return Finish(Start(arguments, wiring, environ, peakFile), peakFile);
}

BenchToolRun BenchTool::RunIn(const std::vector<std::string>& environment,
                              const std::vector<std::string>& arguments) const {
  // pointers stays alive through Start, which is where the environment is used.
  std::vector<char*> pointers = Pointers(environment);
  const std::string peakFile = log_ + kPeakSuffix;
  return Finish(Start(arguments, Wiring(), pointers.data(), peakFile), peakFile);
}

BenchToolRun BenchTool::RunPipe(const std::vector<std::string>& first,
                                const std::vector<std::string>& second,
                                const std::string& output) const {
  int ends[2] = {-1, -1};
  // O_CLOEXEC keeps the pipe ends out of each child except where dup2 copies one onto standard
  // input or output.
  if (pipe2(ends, O_CLOEXEC) != 0) {
    return BenchToolRun();
  }
  Wiring writer;
  writer.outputDescriptor = ends[1];
  Wiring reader;
  reader.inputDescriptor = ends[0];
  reader.output = output;
  const std::string firstPeak = log_ + kPeakSuffix;
  const std::string secondPeak = log_ + kSecondPeakSuffix;
  const pid_t firstChild = Start(first, writer, environ, firstPeak);
  const pid_t secondChild = Start(second, reader, environ, secondPeak);
  // The parent must close its write end, or the second process would never see end of input after
  // the first exits.
  close(ends[0]);
  close(ends[1]);
  const BenchToolRun firstRun = Finish(firstChild, firstPeak);
  BenchToolRun run = Finish(secondChild, secondPeak);
  // The pair counts as started only if both were started. A failing first process decides the exit
  // code, the CPU times add up, and the larger of the two peaks is kept.
  run.started = run.started && firstRun.started;
  run.exitCode = firstRun.Succeeded() ? run.exitCode : firstRun.exitCode;
  run.cpuSeconds += firstRun.cpuSeconds;
  run.peakRssKb = std::max(run.peakRssKb, firstRun.peakRssKb);
  return run;
}

BenchToolRun BenchTool::RunAll(const std::vector<std::vector<std::string>>& commands) const {
  std::vector<pid_t> children;
  std::vector<std::string> peakFiles;
  for (const std::vector<std::string>& command : commands) {
    // Each child gets its own peak file, ".rss0", ".rss1" and so on, because they run at the same
    // time.
    peakFiles.push_back(log_ + kPeakSuffix + std::to_string(children.size()));
    children.push_back(Start(command, Wiring(), environ, peakFiles.back()));
  }
  BenchToolRun all;
  all.started = true;
  all.exitCode = 0;
  all.peakRssKb = 0;
  // All commands are started before any is reaped. The first nonzero exit code in command order is
  // kept, and the peaks add up because the processes overlap. A single unknown peak (-1) makes the
  // total -1. An empty command list gives started, status 0 and a peak of 0.
  for (size_t index = 0; index < children.size(); ++index) {
    const BenchToolRun run = Finish(children[index], peakFiles[index]);
    all.started = all.started && run.started;
    if (all.exitCode == 0) {
      all.exitCode = run.exitCode;
    }
    all.cpuSeconds += run.cpuSeconds;
    all.peakRssKb = all.peakRssKb < 0 || run.peakRssKb < 0 ? -1 : all.peakRssKb + run.peakRssKb;
  }
  return all;
}

pid_t BenchTool::Start(const std::vector<std::string>& arguments, const Wiring& wiring,
                       char* const* environment, const std::string& peakFile) const {
  if (arguments.empty()) {
    return -1;
  }
  const std::vector<std::string> measured = Measured(arguments, peakFile);
  std::vector<char*> argv = Pointers(measured);
  FileActions actions;
  if (!actions.Input(wiring.input, wiring.inputDescriptor) ||
      !actions.Output(log_, wiring.outputDescriptor, wiring.output)) {
    return -1;
  }
  pid_t child = -1;
  // argv[0] may be the time program; posix_spawnp searches PATH for it otherwise.
  if (posix_spawnp(&child, argv[0], actions.Get(), nullptr, argv.data(), environment) != 0) {
    return -1;
  }
  return child;
}

BenchToolRun BenchTool::Finish(pid_t child, const std::string& peakFile) {
  BenchToolRun run;
  if (child < 0) {
    return run;
  }
  run.started = true;
  int status = 0;
  rusage usage{};
  // The call is retried through XpRestarted.
  const pid_t reaped = XpRestarted([&] { return wait4(child, &status, 0, &usage); });
  // A child ended by a signal keeps the default exit code, CPU time and peak.
  if (reaped == child && WIFEXITED(status)) {
    run.exitCode = WEXITSTATUS(status);
    run.cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    // The peak file is read only after reaping, because the time program writes it as the command
    // ends.
    run.peakRssKb = ReadPeakKb(peakFile);
  }
  return run;
}

std::vector<std::string> BenchTool::Measured(const std::vector<std::string>& arguments,
                                             const std::string& peakFile) {
  // A stale peak file is removed first, so a run that writes none reads -1 instead of an earlier
  // value.
  std::remove(peakFile.c_str());
  if (access(kTimeProgram, X_OK) != 0) {
    return arguments;
  }
  // "%M" makes GNU time write the maximum resident set size in kilobytes to the peak file.
  std::vector<std::string> measured = {kTimeProgram, "-f", "%M", "-o", peakFile};
  measured.insert(measured.end(), arguments.begin(), arguments.end());
  return measured;
}

int64_t BenchTool::ReadPeakKb(const std::string& peakFile) {
  std::ifstream in(peakFile);
  int64_t kb = -1;
  in >> kb;
  // A missing file or a value that cannot be parsed gives -1.
  return in ? kb : -1;
}

bool BenchTool::IsOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    // An empty entry between colons stands for the current folder. An unset PATH finds nothing.
    const std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) {
      return true;
    }
  }
  return false;
}
