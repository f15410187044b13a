/*
 * Declares the nested adapter that lets the salvage work against IK2SalvageHost rather than
 * K2ImportTaskManager itself; its one piece of state is the manager reference, and the overrides
 * declared here are defined outside this header.
 */
#pragma once

#include "accessor/import/IK2SalvageHost.h"
#include "accessor/import/K2ImportTaskManager.h"

// The import task manager as the salvage's host: its card, notifications,
// stop and pause, and its count of items not imported.
class K2ImportTaskManager::SalvageHost final : public IK2SalvageHost {
 public:
  // Marked explicit so that a manager never turns into a host by implicit conversion.
  explicit SalvageHost(K2ImportTaskManager& manager) : manager_(manager) {}

  [[nodiscard]] XpResult OpenCard(std::shared_ptr<const XpRootedTree>* card) override;
  XpDateTime SalvageDate() override;
  bool Planned(const std::vector<XfProgressStep>& steps, const std::vector<uint64_t>& sizes) override;
  void Post(uint32_t code) override;
  void ItemStarts(const XpString& folder, const XpString& cameraFile) override;
  [[nodiscard]] XpResult RemoveFiles(const XpStringVector& paths) override;
  const std::atomic<bool>* StopFlag() const override;
  const std::atomic<bool>* PauseFlag() const override;
  bool StopSeen() const override;
  void WaitWhilePaused() override;
  bool IsCardGone() const override;
  void CountFailure(const XpString& file, XpResult code, const XpSysFailure& cause) override;
  void Ended(XpResult result, bool completed) override;

 private:
  // The host's only state, held without ownership: the manager must outlive the host.
  K2ImportTaskManager& manager_;
};
