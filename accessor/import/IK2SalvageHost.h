#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/progress/XfProgressStep.h"
#include "platform/fs/XpSysFailure.h"
#include "platform/result/XpResult.h"
#include "platform/text/XpString.h"
#include "platform/time/XpDateTime.h"

class XpRootedTree;

// What the salvage needs of the task that runs it: the card, the progress
// it shows, the user's stop and pause, and the count of items not
// salvaged. The salvage keeps its queue and the rest itself.
class IK2SalvageHost {
 public:
  virtual ~IK2SalvageHost() = default;

  // Opens the card on the camera's volume root for the run: 0 with *card
  // set, else the open's code.
  [[nodiscard]] virtual XpResult OpenCard(std::shared_ptr<const XpRootedTree>* card) = 0;
  // The date that names the dated folders.
  virtual XpDateTime SalvageDate() = 0;
  // The queue is built: its steps and the sizes of its files go to the
  // progress view. False when the destination's drive is short of space
  // for them.
  virtual bool Planned(const std::vector<XfProgressStep>& steps, const std::vector<uint64_t>& sizes) = 0;
  // Posts an internal notification (the task's kCode... codes).
  virtual void Post(uint32_t code) = 0;
  // Tells the item that starts: its dated folder and its camera file.
  virtual void ItemStarts(const XpString& folder, const XpString& cameraFile) = 0;
  // Deletes the camera files, telling the progress of each; every path is
  // tried; the first failure.
  [[nodiscard]] virtual XpResult RemoveFiles(const XpStringVector& paths) = 0;
  // The user's stop and pause, for a copy to watch.
  virtual const std::atomic<bool>* StopFlag() const = 0;
  virtual const std::atomic<bool>* PauseFlag() const = 0;
  // A stop of the user or of the progress view.
  virtual bool StopSeen() const = 0;
  // Waits while the user holds the run.
  virtual void WaitWhilePaused() = 0;
  // The camera was seen to be gone (unmounted, or its folder missing).
  virtual bool IsCardGone() const = 0;
  // Counts an item not salvaged: its file (absolute where known), code
  // and failing call.
  virtual void CountFailure(const XpString& file, XpResult code, const XpSysFailure& cause) = 0;
  // The run ended with result (its first failure, else 0): completed when
  // no item was left. A failure other than a stop is prompted; the end is
  // posted.
  virtual void Ended(XpResult result, bool completed) = 0;
};
