#include "imaging/jpeg/XpJpegScanBound.h"

#include "imaging/jpeg/XpJpegFileSource.h"
#include "imaging/jpeg/XpJpegMemoryBound.h"
#include "imaging/pixmap/XpReaderByteBudget.h"

namespace {

constexpr int kFirstRestart = JPEG_RST0;
constexpr int kLastRestart = JPEG_RST0 + 7;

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

bool IsRestart(int marker) { return marker >= kFirstRestart && marker <= kLastRestart; }

// An arithmetic decoder that met a marker inside its scan reads zeros from
// there on, as the coding defines: an encoder's flush leaves out the zeros
// that end its data, so a flat picture's scan may end rows before its last.
// The monitor runs between MCU rows, so the rows completed by then tell
// where the data went: the scan is noted when it met the marker with more
// than its last row to go.
void NoteRunOut(j_decompress_ptr info, XpJpegScanBound& bound) {
  if (info->arith_code == FALSE || info->unread_marker == 0 || IsRestart(info->unread_marker) ||
      info->input_iMCU_row >= info->total_iMCU_rows) {
    return;
  }
  bound.shortScan = info->input_scan_number;
}

void NoteComponents(const jpeg_decompress_struct& info, XpJpegScanBound& bound) {
  for (int index = 0; index < info.comps_in_scan && index < MAX_COMPS_IN_SCAN; ++index) {
    const jpeg_component_info* component = info.cur_comp_info[index];
    if (component != nullptr && component->component_index >= 0 &&
        component->component_index < MAX_COMPONENTS) {
      bound.scannedComponents |= 1U << component->component_index;
    }
  }
}

// Whether some coefficient of some component is still short of its last
// bit. The library keeps the bits in its image pool, which a finished
// decompression has freed: they are looked at as each scan begins.
bool CoefficientsShort(const jpeg_decompress_struct& info) {
  if (info.coef_bits == nullptr) {
    return true;
  }
  for (int component = 0; component < info.num_components; ++component) {
    for (int coefficient = 0; coefficient < DCTSIZE2; ++coefficient) {
      if (info.coef_bits[component][coefficient] != 0) {
        return true;
      }
    }
  }
  return false;
}

void Monitor(j_common_ptr common) {
  if (common->is_decompressor == FALSE) {
    return;
  }
  auto* info = reinterpret_cast<j_decompress_ptr>(common);
  XpJpegScanBound& bound = BoundOf(info);
  NoteRunOut(info, bound);
  if (info->input_scan_number == bound.scan) {
    return;
  }
  if (bound.scan == 0) {
    bound.limit = XpJpegScanBoundLimit(info);
  }
  bound.scan = info->input_scan_number;
  bound.blocks += ScanBlocks(*info);
  NoteComponents(*info, bound);
  if (info->progressive_mode != FALSE) {
    bound.coefficientsShort = CoefficientsShort(*info);
  }
  if (bound.scan > XpJpegScanBound::kMaxScans || bound.blocks > bound.limit) {
    bound.stopped = true;
    Stop(common);
  }
}

// Whether some coefficient was never coded to its last bit (progressive),
// or some component was never scanned (sequential), as of the last scan.
bool ScansMissing(const jpeg_decompress_struct& info, const XpJpegScanBound& bound) {
  if (info.progressive_mode != FALSE) {
    return bound.coefficientsShort;
  }
  const uint32_t all = info.num_components >= 32 ? UINT32_MAX : (1U << info.num_components) - 1;
  return (bound.scannedComponents & all) != all;
}

}  // namespace

uint64_t XpJpegScanBoundLimit(j_decompress_ptr info) {
  const uint64_t paidBlocks = (XpJpegHeldBudget(info) - kXpReaderHeldFloor) / sizeof(JBLOCK);
  return paidBlocks > (UINT64_MAX - XpJpegScanBound::kFloorBlocks) / XpJpegScanBound::kPasses
             ? UINT64_MAX
             : paidBlocks * XpJpegScanBound::kPasses + XpJpegScanBound::kFloorBlocks;
}

void XpJpegScanBoundInstall(j_decompress_ptr info) {
  auto* bound = static_cast<XpJpegScanBound*>((*info->mem->alloc_small)(
      reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, sizeof(XpJpegScanBound)));
  bound->manager = jpeg_progress_mgr{};
  bound->manager.progress_monitor = Monitor;
  bound->scan = 0;
  bound->blocks = 0;
  bound->limit = 0;
  bound->scannedComponents = 0;
  bound->shortScan = 0;
  bound->stopped = false;
  bound->coefficientsShort = true;
  info->progress = &bound->manager;
}

bool XpJpegScanBoundStopped(j_decompress_ptr info) {
  return info->progress != nullptr && BoundOf(info).stopped;
}

bool XpJpegScanBoundRanShort(j_decompress_ptr info, bool inputDone) {
  const bool fedEnd = XpJpegFileSourceFedEnd(info);
  if (info->progress == nullptr) {
    return fedEnd;
  }
  XpJpegScanBound& bound = BoundOf(info);
  NoteRunOut(info, bound);
  if (!fedEnd && XpJpegFileSourceEndsInFile(info)) {
    return false;
  }
  const bool lastScanShort = bound.shortScan != 0 && bound.shortScan == info->input_scan_number;
  const bool looked = inputDone || fedEnd;
  return lastScanShort || (looked && ScansMissing(*info, bound));
}
