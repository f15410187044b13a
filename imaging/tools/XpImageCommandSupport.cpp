/*
 * Builds the one-line stderr messages that the xpimage subcommands print on failure, and returns
 * their exit code 1. Each public entry formats the same prefix and hex result through FailureLine.
 * They differ only in where the trailing reason comes from: none at all, a fixed wording per read
 * result, one the caller passes, or one found by reading the source file's tags again after a
 * refused rewrite.
 */
#include <cstdio>
#include <string>

#include "imaging/jpeg/XpImageIoJpeg.h"
#include "imaging/tags/XpTiffTagManager.h"
#include "imaging/tools/XpImageCommands.h"
#include "platform/path/XpPath.h"
#include "platform/text/XpString.h"

namespace {

constexpr const char* kMakerNoteStays =
    "the maker note cannot stay at its place, so the file is not rewritten";

// Why a rewrite of the file was refused: its maker note would have to
// move, or an entry could not be read; empty when neither.
std::string RefusalReason(const XpString& path, XpResult result) {
  // The result code of a failed rewrite does not say why it failed, so the tags are read again
  // from the path with the JPEG reader. A file whose tags cannot be read gives no reason.
  XpImageIoJpeg reader;
  const XpSharedPtr<XpTiffTagManager> tags = reader.ReadTagsFromPath(path);
  if (!tags) {
    return std::string();
  }
  // A reason is given only when the result code and what the tags show agree. For example,
  // kXpErrImageNotSupported from a file whose maker note does not move gives none.
  if (result == kXpErrImageNotSupported && tags->MakerNoteMoves()) {
    return kMakerNoteStays;
  }
  if (result == kXpErrImageMalformed && tags->HasUnkeptEntry()) {
    return tags->DescribeUnkeptEntry() + ", so the file is not rewritten";
  }
  return std::string();
}

// "xpimage: <what> failed: 0x<result>", then ": <reason>" when there is one.
std::string FailureLine(const char* what, XpResult result, const char* reason) {
  char code[16];
  // At least four hex digits are printed, so a result of 0x1F prints as 0x001F. Any 32-bit value
  // fits in the buffer with room to spare.
  std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(result));
  std::string line = std::string("xpimage: ") + what + " failed: " + code;
  if (reason != nullptr) {
    line += std::string(": ") + reason;
  }
  return line;
}

// Why a reader gave no picture, in words; null for a result without them.
const char* ReadFailureReason(XpResult result) {
  switch (result) {
    case kXpErrImaging:
      return "the picture's data could not be decoded";
    case kXpErrImageNoTiffBlock:
      return "no whole picture: its header cannot be read, its data is cut off, or its header "
             "claims more pixels than its data can hold";
    case kXpErrImageMalformed:
      return "the picture is malformed or of a kind that cannot be shown";
    case kXpErrImageNotSupported:
      return "the reader does not support this picture";
    case kXpErrOutOfMemory:
      return "the picture is too large to hold";
    default:
      return nullptr;
  }
}

}  // namespace

XpString XpImageToolPath(const std::string& argument) {
  return XpPathMakeAbsolute(XpString::FromUtf8(argument));
}

int XpImageToolFailure(const char* what, XpResult result) {
  std::fprintf(stderr, "%s\n", FailureLine(what, result, nullptr).c_str());
  return 1;
}

int XpImageToolReadFailure(const char* what, XpResult result) {
  std::fprintf(stderr, "%s\n", FailureLine(what, result, ReadFailureReason(result)).c_str());
  return 1;
}

int XpImageToolRefusal(const char* what, XpResult result, const char* reason) {
  std::fprintf(stderr, "%s\n", FailureLine(what, result, reason).c_str());
  return 1;
}

int XpImageToolRewriteFailure(const char* what, XpResult result, const XpString& source) {
  // An empty reason is passed as null, so the line ends after the code with no trailing colon.
  const std::string reason = RefusalReason(source, result);
  std::fprintf(stderr, "%s\n",
               FailureLine(what, result, reason.empty() ? nullptr : reason.c_str()).c_str());
  return 1;
}
