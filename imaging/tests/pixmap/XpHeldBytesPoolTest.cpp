#include "imaging/pixmap/XpHeldBytesPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <numeric>
#include <thread>
#include <vector>

#include "platform/testsupport/HermeticTest.h"

namespace {

constexpr uint64_t kPoolBytes = 100;
// A guard against a hang, never reached when the pool works.
constexpr std::chrono::seconds kGuard(10);

// Whether done() came true before the guard ran out.
bool Eventually(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + kGuard;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) {
      return false;
    }
    std::this_thread::yield();
  }
  return true;
}

class XpHeldBytesPoolTest : public testsupport::HermeticTest {};

// A take goes on at once while it fits beside what is held, and otherwise
// waits until what is held is given back; a need larger than the pool
// waits until nothing is held, then runs alone.
TEST_F(XpHeldBytesPoolTest, ATakeWaitsUntilItFitsOrNothingIsHeld) {
  struct Case {
    const char* name;
    std::vector<uint64_t> held;
    uint64_t take;
    bool waits;
  };
  const Case cases[] = {
      {"fits an empty pool", {}, 100, false},
      {"fits beside one", {40}, 60, false},
      {"fits beside two", {30, 30}, 40, false},
      {"too little room beside one", {40}, 61, true},
      {"too little room beside two", {30, 30}, 41, true},
      {"larger than the pool, nothing held", {}, 250, false},
      {"larger than the pool, a little held", {1}, 250, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XpHeldBytesPool pool(kPoolBytes);
    for (const uint64_t bytes : c.held) {
      pool.Take(bytes);
    }
    std::atomic<bool> taken{false};
    std::thread taker([&pool, &taken, &c] {
      pool.Take(c.take);
      taken = true;
    });
    ASSERT_TRUE(Eventually([&] { return taken.load() || pool.Waiting() == 1; }));
    EXPECT_EQ(!taken.load(), c.waits);
    const uint64_t held = std::accumulate(c.held.begin(), c.held.end(), uint64_t{0});
    EXPECT_EQ(pool.Held(), c.waits ? held : held + c.take);
    for (const uint64_t bytes : c.held) {
      pool.Give(bytes);
    }
    taker.join();
    EXPECT_TRUE(taken.load());
    EXPECT_EQ(pool.Held(), c.take);
    EXPECT_EQ(pool.Waiting(), 0u);
  }
}

// A share's first take waits for room with the bytes it holds beside the
// read; later ones add at once, so that a holder never waits on the others,
// and its end gives back all it took. Without a pool it takes nothing.
TEST_F(XpHeldBytesPoolTest, AShareTakesOnceWithItsExtraAndGivesBackAtItsEnd) {
  XpHeldBytesPool pool(kPoolBytes);
  {
    XpHeldBytesShare share(&pool, 10);
    share.Take(50);
    EXPECT_EQ(share.Taken(), 60u);
    EXPECT_EQ(pool.Held(), 60u);
    share.Take(80);
    EXPECT_EQ(share.Taken(), 140u);
    EXPECT_EQ(pool.Held(), 140u);
  }
  EXPECT_EQ(pool.Held(), 0u);

  XpHeldBytesShare none(nullptr, 10);
  none.Take(50);
  EXPECT_EQ(none.Taken(), 0u);
}

}  // namespace
