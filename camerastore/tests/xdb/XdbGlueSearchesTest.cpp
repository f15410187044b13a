/*
 * Checks that each search-style glue call passes its arguments to master#1 or to a cached set and
 * registers the returned set in resultCache3 under the handle it writes. It also covers how sort,
 * or, and, unique, getID, highestPhoto and removePhotoFromGroup log and return. Sets from scripted
 * answers are numbered in the order they are made (set#1, set#2, ...), so the tests predict
 * receivers from how many sets exist. The handle is written to the caller before the push to the
 * cache, so a failing push still leaves a handle that the cache does not know.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camerastore/tests/xdb/XdbGlueFixture.h"
#include "camerastore/xdb/XdbResultCache.h"
#include "camerastore/xdb/XdbSearches.h"

namespace {

using XdbGlueSearches = xdbtest::GlueTest;
using xdbtest::ScriptedAnswer;
using xdbtest::ScriptedValue;
using Texts = std::vector<std::string>;

// Each case answers its master method with a new set and then expects exactly two logged calls:
// the search on master#1, and a push of the handle's four words plus the set into resultCache3.
TEST_F(XdbGlueSearches, SearchesPassTheirArgumentsAndRegisterTheSet) {
  Open();
  struct Case {
    std::string call;
    int32_t (*search)(XdbResultHandle* out);
  };
  const Case cases[] = {
      {"search(\"a\", 5)", [](XdbResultHandle* out) { return XdbSearch("a", 5, out); }},
      {"search(\"a\", 5.0)", [](XdbResultHandle* out) { return XdbSearchNumber("a", 5.0, out); }},
      {"search(\"ad\", null)", [](XdbResultHandle* out) { return XdbSearchAll("ad", out); }},
      {"rangeSearch(\"g\", 2, 9)", [](XdbResultHandle* out) { return XdbRangeSearch("g", 2, 9, out); }},
      {"rangeSearch(\"g\", 2147483648.0, 2147483647.0)",
       [](XdbResultHandle* out) { return XdbRangeSearchNumber("g", 2147483648.0, 2147483647.0, out); }},
      {"searchGroup(\"sf\", 4)", [](XdbResultHandle* out) { return XdbSearchGroup("sf", 4, out); }},
      {"searchAlbumInfo(3)", [](XdbResultHandle* out) { return XdbSearchAlbumInfo(3, out); }},
      {"searchPhoto(1, 2)", [](XdbResultHandle* out) { return XdbSearchPhoto(1, 2, out); }},
      {"searchPhotoByYearAndMonth(2009, 1)",
       [](XdbResultHandle* out) { return XdbSearchPhotoByYearAndMonth(2009, 1, out); }},
  };
  // methods[i] is the master method of cases[i], so the two arrays must stay in the same order.
  const std::string methods[] = {"search",          "search",      "search",
                                 "rangeSearch",     "rangeSearch", "searchGroup",
                                 "searchAlbumInfo", "searchPhoto", "searchPhotoByYearAndMonth"};
  // Counts the sets answered so far. The first case's set prints as [set#1], so none existed
  // before the loop.
  int made = 0;
  for (size_t i = 0; i < std::size(cases); ++i) {
    scripted_->Answer("Master." + methods[i], ScriptedAnswer::ReturnSet());
    Mark();
    XdbResultHandle handle{};
    ASSERT_EQ(cases[i].search(&handle), 0) << cases[i].call;
    const std::string set = "[set#" + std::to_string(++made) + "]";
    const auto logged = LoggedCalls();
    ASSERT_EQ(logged.size(), 2u) << cases[i].call;
    EXPECT_EQ(logged[0].Text(), cases[i].call);
    EXPECT_EQ(logged[0].receiver, "master#1");
    // push(w0, w1, w2, w3, set) with the handle's words.
    EXPECT_EQ(logged[1].receiver, "resultCache3");
    EXPECT_EQ(logged[1].Text(), "push(" + std::to_string(static_cast<int32_t>(handle.w[0])) + ", " +
                                    std::to_string(static_cast<int32_t>(handle.w[1])) + ", " +
                                    std::to_string(static_cast<int32_t>(handle.w[2])) + ", " +
                                    std::to_string(static_cast<int32_t>(handle.w[3])) + ", " + set + ")");
    // Word 2 of every handle written by a search holds kFskObjectType.
    EXPECT_EQ(handle.w[2], static_cast<uint32_t>(kFskObjectType));
  }
  // Numbers stay numbers.
  const auto& ranged = scripted_->Calls()[scripted_->Calls().size() - 10];
  ASSERT_EQ(ranged.method, "rangeSearch");
  EXPECT_EQ(ranged.arguments[1], ScriptedValue::Number(2147483648.0));
  EXPECT_EQ(ranged.arguments[2], ScriptedValue::Number(2147483647.0));
}

// Each sort logs three calls: the cache lookup of the set, the sort on set#1, and the push of the
// sorted set. An empty second key stays "" and a null one becomes null.
TEST_F(XdbGlueSearches, SortPassesItsSecondKeyAsTextOrNull) {
  Open();
  const XdbResultHandle set = NewSet();
  struct Case {
    const char* second;
    std::string call;
  };
  const Case cases[] = {{"", "sort(\"g\", \"\")"}, {nullptr, "sort(\"g\", null)"}};
  for (const Case& c : cases) {
    scripted_->Answer("set.sort", ScriptedAnswer::ReturnSet());
    Mark();
    XdbResultHandle sorted{};
    ASSERT_EQ(XdbSort(set, "g", c.second, &sorted), 0);
    const auto logged = LoggedCalls();
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_EQ(logged[0].Text().substr(0, 4), "get(");
    EXPECT_EQ(logged[1].receiver, "set#1");
    EXPECT_EQ(logged[1].Text(), c.call);
    EXPECT_EQ(logged[2].Text().substr(0, 5), "push(");
  }
}

// Four calls are logged: the lookups of a and then b, the combine on set#1 with set#2 as its
// argument, and the push of the result.
TEST_F(XdbGlueSearches, CombinationsLeaveTheirOperandsInTheCache) {
  Open();
  const XdbResultHandle a = NewSet();
  const XdbResultHandle b = NewSet();
  struct Case {
    const char* method;
    int32_t (*combine)(XdbResultHandle, XdbResultHandle, XdbResultHandle*);
  };
  const Case cases[] = {{"or", XdbOr}, {"and", XdbAnd}};
  for (const Case& c : cases) {
    scripted_->Answer(std::string("set.") + c.method, ScriptedAnswer::ReturnSet());
    Mark();
    XdbResultHandle combined{};
    ASSERT_EQ(c.combine(a, b, &combined), 0) << c.method;
    const auto logged = LoggedCalls();
    ASSERT_EQ(logged.size(), 4u);
    EXPECT_EQ(logged[2].receiver, "set#1");
    EXPECT_EQ(logged[2].Text(), std::string(c.method) + "([set#2])");
    // Counts answered 1, 2 and 3 in turn show that a and b still resolve to their own sets after
    // being combined, and that the combined handle resolves to a third set.
    scripted_->Answer("set.count", ScriptedAnswer::Return(ScriptedValue::Integer(1)));
    scripted_->Answer("set.count", ScriptedAnswer::Return(ScriptedValue::Integer(2)));
    scripted_->Answer("set.count", ScriptedAnswer::Return(ScriptedValue::Integer(3)));
    int32_t count = 0;
    EXPECT_EQ(XdbCount(a, &count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(XdbCount(b, &count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(XdbCount(combined, &count), 0);
    EXPECT_EQ(count, 3);
  }
}

// The unique set is the second set made, so getID goes to set#2 and not to the set it came from.
// The two logged calls are its lookup and getID(4).
TEST_F(XdbGlueSearches, UniqueAndGetIDUseTheCachedSet) {
  Open();
  const XdbResultHandle set = NewSet();
  scripted_->Answer("set.unique", ScriptedAnswer::ReturnSet());
  XdbResultHandle unique{};
  ASSERT_EQ(XdbUnique(set, "a", &unique), 0);
  scripted_->Answer("set.getID", ScriptedAnswer::Return(ScriptedValue::Integer(88)));
  Mark();
  int32_t id = 12345;
  EXPECT_EQ(XdbGetID(unique, 4, &id), 0);
  EXPECT_EQ(id, 88);
  const auto logged = LoggedCalls();
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[1].receiver, "set#2");
  EXPECT_EQ(logged[1].Text(), "getID(4)");
}

TEST_F(XdbGlueSearches, AThrowingGetIDKeepsTheCallersValue) {
  Open();
  const XdbResultHandle set = NewSet();
  scripted_->Answer("set.getID", ScriptedAnswer::Throw("no such position"));
  int32_t id = 12345;
  // The out-value is written only after the script answers, so a throwing getID leaves 12345 in
  // place.
  EXPECT_EQ(XdbGetID(set, 0, &id), -300);
  EXPECT_EQ(id, 12345);
}

TEST_F(XdbGlueSearches, HighestPhotoPassesTheBoundsAndGivesTheKey) {
  Open();
  // A positive key and -1 both come back unchanged with result 0, and the four bounds reach the
  // script in the order given.
  for (const int32_t answer : {9990020, -1}) {
    scripted_->Answer("Master.highestPhoto", ScriptedAnswer::Return(ScriptedValue::Integer(answer)));
    Mark();
    int32_t key = 12345;
    EXPECT_EQ(XdbHighestPhoto(100, 999, 1, 9999, &key), 0);
    EXPECT_EQ(key, answer);
    const auto logged = LoggedCalls();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].receiver, "master#1");
    EXPECT_EQ(logged[0].Text(), "highestPhoto(100, 999, 1, 9999)");
  }
}

TEST_F(XdbGlueSearches, TheHandleIsWrittenBeforeTheSetIsRegistered) {
  Open();
  scripted_->Answer("Master.search", ScriptedAnswer::ReturnSet());
  // The search succeeds and only the push throws. The glue returns -9999, but the handle was
  // already written, as word 2 shows.
  scripted_->Answer("resultCache3.push", ScriptedAnswer::Throw("cache full"));
  XdbResultHandle handle{};
  EXPECT_EQ(XdbSearch("a", 1, &handle), -9999);
  EXPECT_EQ(handle.w[2], static_cast<uint32_t>(kFskObjectType));
  // Nothing is registered under it.
  int32_t count = xdbtest::kSentinel;
  // Counting through that handle gives XdbCount's fixed -9999 and keeps count's sentinel.
  EXPECT_EQ(XdbCount(handle, &count), -9999);
  EXPECT_EQ(count, xdbtest::kSentinel);
}

TEST_F(XdbGlueSearches, RemovePhotoFromGroupPassesItsArguments) {
  Open();
  // No answer is queued for this method, and the call still returns 0 and logs its three arguments
  // in order.
  EXPECT_EQ(XdbRemovePhotoFromGroup("sf", 9, 4), 0);
  EXPECT_EQ(Logged(), (Texts{"removePhotoFromGroup(\"sf\", 9, 4)"}));
}

}  // namespace
