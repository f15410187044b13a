/*
 * Runs the UI thread's event loop. Each step pumps one queued message, or fires one due timer, or
 * lets the back end step. When nothing runs, the loop waits on the queue until the next timer or
 * back-end deadline. Dialogs, folder pickers and message boxes each run a nested RunUntil loop and
 * are tracked in shown_ and boxes_, so Interrupt and the back end can find the innermost one.
 * Closures from any thread go through the queue with a shared alive flag. Boxes asked for off the
 * UI thread block their callers, and the destructor answers them with their cancel answer and
 * waits until their threads have left.
 */
#include "framework/ui/host/XfUiHost.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <utility>

#include "framework/ui/host/XfUiSignalCatcher.h"

namespace {

// Together with kAnyMessageLast this covers every message number, so PumpOne takes any message.
constexpr uint32_t kAnyMessageFirst = 0;
constexpr uint32_t kAnyMessageLast = UINT32_MAX;
// A virtual clock with a deadline already due and nothing to run waits
// this long for another thread before looking again.
constexpr auto kStallPause = std::chrono::milliseconds(10);

std::atomic<XfUiHost*> gInstance{nullptr};

// On the virtual clock, time moves only through Advance or WaitIdle.
std::unique_ptr<XfUiClock> MakeClock(const XfUiBackend& backend) {
  if (backend.UsesVirtualClock()) {
    return std::make_unique<XfUiVirtualClock>();
  }
  return std::make_unique<XfUiSteadyClock>();
}

// An absent value means no deadline; when both are present the earlier one wins.
std::optional<int64_t> Earliest(std::optional<int64_t> a, std::optional<int64_t> b) {
  if (!a) {
    return b;
  }
  if (!b) {
    return a;
  }
  return std::min(*a, *b);
}

}  // namespace

// Members are built in declaration order: backend_ before clock_, and clock_ before virtualClock_
// and timers_. Because of this, *backend_ and *clock_ are valid where they are used.
XfUiHost::XfUiHost(std::unique_ptr<XfUiBackend> backend, const XfUiHostOptions& options)
    : options_(options),
      backend_(std::move(backend)),
      clock_(MakeClock(*backend_)),
      virtualClock_(clock_->IsVirtual() ? static_cast<XfUiVirtualClock*>(clock_.get()) : nullptr),
      timers_(*clock_),
      queue_(XfMessageQueue::ForCurrentThread()),
      uiThread_(std::this_thread::get_id()),
      alive_(std::make_shared<std::atomic<bool>>(true)) {
  XfUiHost* expected = nullptr;
  // Only the first host is stored; a later host leaves the instance as it is.
  gInstance.compare_exchange_strong(expected, this);
  if (options_.catchSignals) {
    // The handler only posts, so the reaction runs on the UI thread. SIGTERM records a stop and
    // then interrupts, while other signals only interrupt.
    signals_ = std::make_unique<XfUiSignalCatcher>([this](int signal) {
      PostInternal([this, signal] {
        backend_->OnInterrupt(*this, signal);
        if (signal == SIGTERM) {
          RequestStop();
        } else {
          Interrupt();
        }
      });
    });
  }
  backend_->Attach(*this);
}

XfUiHost::~XfUiHost() {
  // Signals stop first, so nothing new is posted. Outstanding boxes are answered and their threads
  // are awaited before alive_ turns false, which makes closures still queued run as no-ops. The
  // instance is cleared only when it is this host.
  signals_.reset();
  Finish();
  backend_->Detach(*this);
  AnswerOutstandingBoxes();
  alive_->store(false);
  XfUiHost* expected = this;
  gInstance.compare_exchange_strong(expected, nullptr);
}

XfUiHost* XfUiHost::Instance() { return gInstance.load(); }

bool XfUiHost::IsUiThread() const { return std::this_thread::get_id() == uiThread_; }

bool XfUiHost::Post(Closure closure) { return PostInternal(std::move(closure)); }

bool XfUiHost::PostToDialog(const XfDialogPresenter& dialog, Closure closure) {
  std::shared_ptr<XfDialogLife> life = dialog.Life();
  // Checked at posting and checked again when the closure's turn comes.
  if (!life->running.load()) {
    return false;
  }
  return PostInternal([life, closure = std::move(closure)] {
    if (life->running.load()) {
      closure();
    }
  });
}

bool XfUiHost::PostInternal(Closure closure) {
  if (!queue_) {
    return false;
  }
  // The closure holds its own reference to the flag, so it can still read the flag after the host
  // is gone.
  std::shared_ptr<std::atomic<bool>> alive = alive_;
  return queue_->Post(kXfUiPostedMessage, [alive, closure = std::move(closure)] {
    if (alive->load()) {
      closure();
    }
  });
}

int32_t XfUiHost::RunModal(XfDialogPresenter& presenter) {
  if (!IsUiThread() || presenter.IsRunning()) {
    return -1;
  }
  // Setup and teardown mirror each other. The form lives on this stack frame, so CloseAfterLoop
  // removes its pointer from shown_ before the frame ends.
  presenter.BeginRun(*this);
  presenter.Model().AttachTimers(&timers_);
  XfUiForm form(nextSerial_++, *this, presenter);
  shown_.push_back(&form);
  presenter.Init(presenter.Model(), *this);
  RunUntil([&presenter] { return presenter.HasEnded(); });
  CloseAfterLoop(form);
  timers_.KillAll(&presenter);
  presenter.Model().AttachTimers(nullptr);
  presenter.FinishRun();
  return presenter.EndCode();
}

int32_t XfUiHost::MessageBox(const XpString& caption, const XpString& text, uint32_t style) {
  return MessageBox(caption, text, style, XfUiBoxRole::kPlain);
}

int32_t XfUiHost::MessageBox(const XpString& caption, const XpString& text, uint32_t style, XfUiBoxRole role) {
  // nextSerial_ is atomic, so serials stay unique across calling threads.
  auto box = std::make_shared<XfUiBox>(nextSerial_++, caption, text, style, role);
  if (IsUiThread()) {
    // On the UI thread the box runs in a nested loop here, with no queue involved.
    ShowBox(box);
    return box->Answer();
  }
  {
    std::lock_guard<std::mutex> lock(outstandingMutex_);
    // closing_ is set by the destructor. A box asked for after that gets its cancel answer at once
    // and is never queued.
    if (closing_) {
      return box->Style().CancelAnswer();
    }
    outstanding_.push_back(box);
  }
  if (!PostInternal([this, box] { ShowBox(box); })) {
    // If the post fails, the box is answered here so that WaitForAnswer returns.
    box->SetAnswer(box->Style().CancelAnswer());
  }
  const int32_t answer = box->WaitForAnswer();
  // Notified under the lock: once it is released, a host that is going may
  // be destroyed at once.
  std::lock_guard<std::mutex> lock(outstandingMutex_);
  std::erase(outstanding_, box);
  outstandingLeft_.notify_all();
  return answer;
}

void XfUiHost::ShowBox(const std::shared_ptr<XfUiBox>& box) {
  // A box answered before its turn, for example at shutdown, is not shown.
  if (box->IsDone()) {
    return;
  }
  // boxes_ is first in, first out, and Innermost returns its front, so pending boxes are answered
  // oldest first.
  boxes_.push_back(box.get());
  RunUntil([&box] { return box->IsDone(); });
}

void XfUiHost::AnswerBox(XfUiBox& box, int32_t answer) {
  auto queued = std::find(boxes_.begin(), boxes_.end(), &box);
  // Only a box that is still queued and not yet done is answered; a second answer is ignored.
  if (queued == boxes_.end() || box.IsDone()) {
    return;
  }
  boxes_.erase(queued);
  box.SetAnswer(answer);
  backend_->OnClosed(*this, box);
}

std::optional<XpString> XfUiHost::PickFolder(const XpString& title, const XpString& caption,
                                             const XpString& okText, const XpString& initialPath,
                                             const XfFolderValidator& validator) {
  if (!IsUiThread()) {
    return std::nullopt;
  }
  XfUiFolderPick pick(nextSerial_++, title, caption, okText, initialPath, validator);
  shown_.push_back(&pick);
  RunUntil([&pick] { return pick.IsDone(); });
  CloseAfterLoop(pick);
  return pick.Result();
}

void XfUiHost::EndFolderPick(XfUiFolderPick& pick) {
  // A pick that is already done is left as it is.
  if (!pick.IsDone()) {
    pick.Cancel();
  }
}

void XfUiHost::CloseAfterLoop(XfUiShown& shown) {
  // The back end is told before the entry leaves shown_.
  backend_->OnClosed(*this, shown);
  auto found = std::find(shown_.begin(), shown_.end(), &shown);
  if (found != shown_.end()) {
    shown_.erase(found);
  }
}

void XfUiHost::SetTimer(XfUiTimerTarget* owner, uint32_t id, uint32_t intervalMs) {
  timers_.Set(owner, id, intervalMs);
}

void XfUiHost::KillTimer(XfUiTimerTarget* owner, uint32_t id) { timers_.Kill(owner, id); }

void XfUiHost::Advance(int64_t ms) {
  // On the real clock this does nothing.
  if (virtualClock_ != nullptr) {
    timers_.Advance(*virtualClock_, ms);
  }
}

void XfUiHost::RequestQuit() { quitRequested_.store(true); }

void XfUiHost::SetModalBusy(bool busy) { modalBusy_.store(busy); }

void XfUiHost::RunUntil(const std::function<bool()>& done) {
  // Off the UI thread this returns at once and does not check done.
  if (!IsUiThread()) {
    return;
  }
  while (!done()) {
    if (RunOneStep()) {
      continue;
    }
    WaitIdle();
  }
}

bool XfUiHost::RunPending() {
  if (!IsUiThread()) {
    return false;
  }
  bool ran = false;
  while (RunOneStep()) {
    ran = true;
  }
  return ran;
}

bool XfUiHost::RunOneStep() {
  // One thing runs per call, in this order: messages, then one due timer, then the back end. This
  // lets done() be checked between each of them.
  if (queue_ && queue_->PumpOne(kAnyMessageFirst, kAnyMessageLast)) {
    return true;
  }
  if (timers_.FireOneDue()) {
    return true;
  }
  return backend_->Step(*this);
}

void XfUiHost::WaitIdle() {
  const int64_t now = clock_->NowMs();
  const std::optional<int64_t> deadline = Earliest(timers_.NextDue(), backend_->NextDeadline(*this));
  if (!queue_) {
    return;
  }
  // With a deadline in the future, the virtual clock jumps to it and the loop runs again without
  // waiting: at now 1000 with a timer due at 1500, the clock is set to 1500. A deadline already
  // due with nothing run waits at most kStallPause for a post. With no deadline the wait is
  // unbounded.
  if (virtualClock_ != nullptr) {
    if (deadline && *deadline > now) {
      virtualClock_->Set(*deadline);
      return;
    }
    const XpDeadline until = deadline ? XpDeadline::At(std::chrono::steady_clock::now() + kStallPause)
                                      : XpDeadline::Infinite();
    queue_->WaitForItem(until);
    return;
  }
  if (!deadline) {
    queue_->WaitForItem(XpDeadline::Infinite());
    return;
  }
  // Clamped at 0: a deadline of 1200 at now 1250 gives no wait.
  const auto wait = std::chrono::milliseconds(std::max<int64_t>(*deadline - now, 0));
  queue_->WaitForItem(XpDeadline::At(std::chrono::steady_clock::now() + wait));
}

void XfUiHost::Interrupt() {
  XfUiShown* innermost = Innermost();
  // Only with nothing shown is quit requested.
  if (innermost == nullptr) {
    RequestQuit();
    return;
  }
  switch (innermost->Kind()) {
    case XfUiShownKind::kBox: {
      auto& box = static_cast<XfUiBox&>(*innermost);
      AnswerBox(box, box.InterruptAnswer());
      return;
    }
    case XfUiShownKind::kFolder:
      EndFolderPick(static_cast<XfUiFolderPick&>(*innermost));
      return;
    case XfUiShownKind::kForm: {
      // A dialog that has no cancel, or refuses it now, stays as it is; a
      // quit request left behind would stop the program at some later,
      // unrelated point.
      auto& form = static_cast<XfUiForm&>(*innermost);
      const int32_t cancel = form.Presenter().CancelCommand();
      if (cancel != 0) {
        (void)form.Command(cancel);
      }
      return;
    }
  }
}

void XfUiHost::RequestStop() {
  // The stop is recorded before Interrupt, so code woken by the cancel already sees it.
  stopRequested_.store(true);
  Interrupt();
}

XfUiShown* XfUiHost::Innermost() const {
  // A pending box comes before any dialog. Otherwise the last shown entry that is not yet done is
  // innermost.
  if (!boxes_.empty()) {
    return boxes_.front();
  }
  for (auto shown = shown_.rbegin(); shown != shown_.rend(); ++shown) {
    if (!(*shown)->IsDone()) {
      return *shown;
    }
  }
  return nullptr;
}

std::vector<XfUiForm*> XfUiHost::Forms() const {
  std::vector<XfUiForm*> forms;
  // Forms are listed in the order they were shown, outermost first.
  for (XfUiShown* shown : shown_) {
    if (shown->Kind() == XfUiShownKind::kForm) {
      forms.push_back(static_cast<XfUiForm*>(shown));
    }
  }
  return forms;
}

void XfUiHost::Fail() { failed_.store(true); }

int XfUiHost::Finish() {
  // The back end is finished only once, but every call reads failed_ again.
  if (!finished_) {
    finished_ = true;
    backend_->Finish(*this);
  }
  return HasFailed() ? 1 : 0;
}

void XfUiHost::AnswerOutstandingBoxes() {
  std::unique_lock<std::mutex> lock(outstandingMutex_);
  // closing_ is set under the lock that MessageBox takes, so no box joins outstanding_ after these
  // answers are given.
  closing_ = true;
  for (const auto& box : outstanding_) {
    box->SetAnswer(box->Style().CancelAnswer());
  }
  // The waiting threads still touch the host on their way out.
  outstandingLeft_.wait(lock, [this] { return outstanding_.empty(); });
}
