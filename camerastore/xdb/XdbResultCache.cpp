/*
 * Reads and frees sets held in the script's result cache by driving the album database's script
 * through XdbHost, and runs two diagnostics. Each accessor wraps one call sequence in XdbBracketed
 * with the failure code its header promises and, where a set is read, the number of local slots it
 * uses. A set is first fetched into local 0, and the method is then called on that local. The
 * diagnostics use Untried instead, which yields 0 when no machine runs or the script throws.
 */
#include "camerastore/xdb/XdbResultCache.h"

#include "camerastore/xdb/XdbHost.h"
#include "camerastore/xdb/XdbRecordScript.h"

namespace {

// The record reads share -300 as their failure result; every other accessor here uses -9999.
constexpr int32_t kCountFailed = -9999;
constexpr int32_t kRecordFailed = -300;
constexpr int32_t kFreeFailed = -9999;
constexpr int32_t kFreeAllFailed = -9999;
constexpr int32_t kLimitFailed = -9999;
constexpr int32_t kNoValue = 0;

const char* const kResultCache = "resultCache3";

// Local slots are the fetched set, the record it returns, and scratch the record readers use for
// its date. kRecordLocals and kCountLocals say how many slots each read claims.
constexpr int32_t kSetLocal = 0;
constexpr int32_t kRecordLocal = 1;
constexpr int32_t kDateLocal = 2;
constexpr int32_t kRecordLocals = 3;
constexpr int32_t kCountLocals = 1;

// A bracket without a try: an exception ends it with the current result.
template <typename Body>
int32_t Untried(Body&& body) {
  FskMachine* machine = XdbConnectionMachine();
  if (machine == nullptr) {
    return kNoValue;
  }
  // Stays 0 when body throws, because the assignment happens only on a normal return. XdbHost is
  // built inside the try, so a throw from its construction ends the same way.
  int32_t result = kNoValue;
  try {
    XdbHost host(machine);
    result = body(host);
  } catch (...) {
  }
  return result;
}

}  // namespace

int32_t XdbCount(XdbResultHandle set, int32_t* count) {
  return XdbBracketed({kCountFailed, kCountLocals}, [&set, count](XdbHost& host) {
    XdbFetchSet(host, set, kSetLocal);
    host.Call(host.LocalPlace(kSetLocal), "count", {});
    *count = host.PopInteger();
    return 0;
  });
}

int32_t XdbGetCachedRecord(XdbResultHandle set, int32_t position, XdbRecordBuffer* buffer) {
  XdbRecordKind kind = XdbRecordKind::kUnknown;
  return XdbGetCachedRecordOfKind(set, position, buffer, &kind);
}

int32_t XdbGetCachedRecordOfKind(XdbResultHandle set, int32_t position, XdbRecordBuffer* buffer,
                                 XdbRecordKind* kind) {
  *kind = XdbRecordKind::kUnknown;
  // *kind is set to unknown before the bracket, so a failure ahead of getRecord reports kUnknown.
  // Each branch sets the kind before its read, so a read that throws part-way still tells which
  // member holds the partial fields.
  return XdbBracketed({kRecordFailed, kRecordLocals}, [&set, position, buffer, kind](XdbHost& host) {
    XdbFetchSet(host, set, kSetLocal);
    host.Call(host.LocalPlace(kSetLocal), "getRecord", {XdbArg::Integer(position)});
    host.Store(kRecordLocal);
    if (XdbIsContentObject(host, kRecordLocal)) {
      *kind = XdbRecordKind::kContent;
      XdbReadContentObject(host, kRecordLocal, kDateLocal, &buffer->content);
    } else {
      *kind = XdbRecordKind::kAlbum;
      XdbReadAlbumObject(host, kRecordLocal, kDateLocal, &buffer->album);
    }
    return 0;
  });
}

int32_t XdbGetCachedContentNumbers(XdbResultHandle set, int32_t position, XdbContentRecord* record) {
  return XdbBracketed({kRecordFailed, kRecordLocals}, [&set, position, record](XdbHost& host) {
    XdbFetchSet(host, set, kSetLocal);
    host.Call(host.LocalPlace(kSetLocal), "getRecord", {XdbArg::Integer(position)});
    host.Store(kRecordLocal);
    // An album record makes the body itself return kRecordFailed, without reading any field.
    if (!XdbIsContentObject(host, kRecordLocal)) {
      return kRecordFailed;
    }
    XdbReadContentNumbers(host, kRecordLocal, record);
    return 0;
  });
}

int32_t XdbResultFree(XdbResultHandle set) {
  return XdbBracketed({kFreeFailed}, [&set](XdbHost& host) {
    XdbFreeSet(host, set);
    return 0;
  });
}

int32_t XdbResultFreeAll() {
  return XdbBracketed({kFreeAllFailed}, [](XdbHost& host) {
    host.Call(host.MasterProperty(kResultCache), "freeAll", {});
    host.Drop();
    return 0;
  });
}

int32_t XdbGetLimit(int32_t* limit) {
  return XdbBracketed({kLimitFailed}, [limit](XdbHost& host) {
    host.Call(host.Master(), "getLimit", {});
    *limit = host.PopInteger();
    return 0;
  });
}

void XdbTrace(const char* text) {
  (void)Untried([text](XdbHost& host) {
    host.Call(host.Global(), "trace", {XdbArg::Text(text)});
    host.Drop();
    return kNoValue;
  });
}

int32_t XdbClockProbe() {
  return Untried([](XdbHost& host) {
    host.New(host.Global(), "Date", {});
    // valueOf is called on the new Date at the top of the stack. PopInteger takes the result, and
    // Drop then removes the Date.
    host.Call(XdbPlace{fxTop(host.Machine()), nullptr, nullptr}, "valueOf", {});
    const int32_t time = host.PopInteger();
    host.Drop();
    return time;
  });
}
