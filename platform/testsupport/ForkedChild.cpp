/*
 * Runs a test body in a forked child linked to the parent by two pipes: the child writes one ready
 * byte, the parent answers with one go byte. Start forks and hands the child a ChildChannel
 * holding its pipe ends; the parent keeps the other ends until Wait, WaitUntil or the destructor
 * reaps the child and closes them. WaitUntil also enforces a deadline and reports how the child
 * ended.
 */
#include "platform/testsupport/ForkedChild.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "platform/fs/XpRestarted.h"

namespace testsupport {
namespace {

constexpr char kReadyByte = 'R';
constexpr char kGoByte = 'G';
// How often WaitUntil looks whether the child has ended.
constexpr auto kEndPoll = std::chrono::milliseconds(5);

// Resetting to -1 makes a second call close nothing.
void CloseFd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

}  // namespace

void ChildChannel::SignalReady() {
  char byte = kReadyByte;
  // A lost byte shows as a time-out in the parent's WaitReady.
  (void)XpRestarted([&] { return ::write(readyFd_, &byte, 1); });
}

void ChildChannel::WaitForGo() {
  char byte = 0;
  // A parent that is gone ends the wait just as its byte would.
  (void)XpRestarted([&] { return ::read(goFd_, &byte, 1); });
}

ForkedChild::~ForkedChild() {
  if (pid_ > 0) {
    Kill();
    Wait();
  }
  CloseFds();
}

bool ForkedChild::Start(const Body& body) {
  int ready[2];
  int go[2];
  // O_CLOEXEC keeps the pipes out of programs the child may exec.
  if (::pipe2(ready, O_CLOEXEC) != 0) return false;
  if (::pipe2(go, O_CLOEXEC) != 0) {
    ::close(ready[0]);
    ::close(ready[1]);
    return false;
  }
  pid_ = ::fork();
  if (pid_ < 0) {
    for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
    return false;
  }
  if (pid_ == 0) {
    ::close(ready[0]);
    ::close(go[1]);
    // _exit ends the child without running the atexit handlers and static destructors inherited
    // from the parent.
    ChildChannel channel(ready[1], go[0]);
    ::_exit(body(channel));
  }
  ::close(ready[1]);
  ::close(go[0]);
  readyFd_ = ready[0];
  goFd_ = go[1];
  return true;
}

bool ForkedChild::WaitReady(std::chrono::milliseconds timeout) {
  if (readyFd_ < 0) return false;
  pollfd entry{readyFd_, POLLIN, 0};
  const int count =
      XpRestarted([&] { return ::poll(&entry, 1, static_cast<int>(timeout.count())); });
  // A time-out or poll error gives false; a child that exited without writing makes read return 0,
  // also false.
  if (count <= 0) return false;
  char byte = 0;
  return ::read(readyFd_, &byte, 1) == 1 && byte == kReadyByte;
}

void ForkedChild::LetGo() {
  if (goFd_ < 0) return;
  char byte = kGoByte;
  // A child that is gone has nothing left to let go.
  (void)XpRestarted([&] { return ::write(goFd_, &byte, 1); });
}

int ForkedChild::Wait() {
  if (pid_ <= 0) return -1;
  int status = 0;
  const pid_t done = XpRestarted([&] { return ::waitpid(pid_, &status, 0); });
  // Cleared before the status is checked so the destructor never waits twice.
  pid_ = -1;
  CloseFds();
  if (done < 0 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

ChildEnding ForkedChild::WaitUntil(std::chrono::steady_clock::time_point deadline) {
  ChildEnding ending;
  if (pid_ <= 0) return ending;
  int status = 0;
  rusage usage{};
  pid_t done = 0;
  // Polls without blocking every kEndPoll until the child ends or the deadline passes.
  while ((done = XpRestarted([&] { return ::wait4(pid_, &status, WNOHANG, &usage); })) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ending.overdue = true;
      (void)::kill(-pid_, SIGKILL);  // a group it never made has nothing to kill
      (void)::kill(pid_, SIGKILL);
      // After SIGKILL the blocking wait reaps the child and collects its usage.
      done = XpRestarted([&] { return ::wait4(pid_, &status, 0, &usage); });
      break;
    }
    std::this_thread::sleep_for(kEndPoll);
  }
  (void)::kill(-pid_, SIGKILL);
  pid_ = -1;
  CloseFds();
  if (done < 0) return ending;
  ending.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  ending.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  // On Linux ru_maxrss is in kibibytes.
  ending.peakKiB = usage.ru_maxrss;
  return ending;
}

void ForkedChild::Kill() {
  if (pid_ > 0) ::kill(pid_, SIGKILL);
}

void ForkedChild::CloseFds() {
  CloseFd(readyFd_);
  CloseFd(goFd_);
}

}  // namespace testsupport
