#include "imaging/jpeg/XpJpegScanBound.h"

#include "imaging/jpeg/XpJpegMemoryBound.h"

namespace {

XpJpegScanBound& BoundOf(j_decompress_ptr info) {
  return *reinterpret_cast<XpJpegScanBound*>(info->progress);
}

// The blocks the current scan goes over: every MCU of it, whether its data
// codes them or not.
uint64_t ScanBlocks(const jpeg_decompress_struct& info) {
  return uint64_t{info.MCUs_per_row} * uint64_t{info.MCU_rows_in_scan} *
         static_cast<uint64_t>(info.blocks_in_MCU > 0 ? info.blocks_in_MCU : 0);
}

// Ends the run as any library error does.
void Stop(j_common_ptr common) {
  common->err->msg_code = JERR_BAD_SCAN_SCRIPT;
  (*common->err->error_exit)(common);
}

void Monitor(j_common_ptr common) {
  if (common->is_decompressor == FALSE) {
    return;
  }
  auto* info = reinterpret_cast<j_decompress_ptr>(common);
  XpJpegScanBound& bound = BoundOf(info);
  if (info->input_scan_number == bound.scan) {
    return;
  }
  bound.scan = info->input_scan_number;
  bound.blocks += ScanBlocks(*info);
  if (bound.scan > XpJpegScanBound::kMaxScans || bound.blocks > bound.limit) {
    Stop(common);
  }
}

}  // namespace

void XpJpegScanBoundInstall(j_decompress_ptr info) {
  auto* bound = static_cast<XpJpegScanBound*>((*info->mem->alloc_small)(
      reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, sizeof(XpJpegScanBound)));
  bound->manager = jpeg_progress_mgr{};
  bound->manager.progress_monitor = Monitor;
  bound->scan = 0;
  bound->blocks = 0;
  const uint64_t budgetBlocks = XpJpegHeldBudget(info) / sizeof(JBLOCK);
  bound->limit = budgetBlocks > UINT64_MAX / XpJpegScanBound::kPasses
                     ? UINT64_MAX
                     : budgetBlocks * XpJpegScanBound::kPasses;
  info->progress = &bound->manager;
}
