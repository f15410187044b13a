#pragma once

#include <cstdint>
#include <string>

// The work a progress window follows: held while the user is asked whether
// to stop it, then resumed or stopped. Called from the UI thread.
class IK2ProgressTask {
 public:
  virtual ~IK2ProgressTask() = default;

  virtual void Pause() = 0;
  virtual void Resume() = 0;
  // Final; the task reports its end afterwards.
  virtual void Stop() = 0;
  // The items the task writes, for the space a conversion needs; 0 when it
  // does not tell.
  virtual uint64_t GetExportableCount() const = 0;
  // The task's last change to the card may or may not have reached it (a
  // commit whose undo failed too): its failure is told as such. From any
  // thread.
  virtual bool IsOutcomeUnknown() const { return false; }
  // The entry of the card that the task refused and why, as its failure
  // line names it ("open /media/CAM/DCIM: is a link"); empty when its
  // failure was no refusal. From any thread.
  virtual std::string RefusedEntry() const { return {}; }
};
