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
  XpImageIoJpeg reader;
  const XpSharedPtr<XpTiffTagManager> tags = reader.ReadTagsFromPath(path);
  if (!tags) {
    return std::string();
  }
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
  std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(result));
  std::string line = std::string("xpimage: ") + what + " failed: " + code;
  if (reason != nullptr) {
    line += std::string(": ") + reason;
  }
  return line;
}

}  // namespace

XpString XpImageToolPath(const std::string& argument) {
  return XpPathMakeAbsolute(XpString::FromUtf8(argument));
}

int XpImageToolFailure(const char* what, XpResult result) {
  std::fprintf(stderr, "%s\n", FailureLine(what, result, nullptr).c_str());
  return 1;
}

int XpImageToolRefusal(const char* what, XpResult result, const char* reason) {
  std::fprintf(stderr, "%s\n", FailureLine(what, result, reason).c_str());
  return 1;
}

int XpImageToolRewriteFailure(const char* what, XpResult result, const XpString& source) {
  const std::string reason = RefusalReason(source, result);
  std::fprintf(stderr, "%s\n",
               FailureLine(what, result, reason.empty() ? nullptr : reason.c_str()).c_str());
  return 1;
}
