#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

// Bytes that reads running at once share. A read takes what it will hold
// before it allocates, and waits while what the others hold leaves too
// little of the pool; a read that needs more than the whole pool waits
// until nothing is held, and then runs alone. So the reads together hold
// at most the pool, or one read's need when that is larger. Any thread may
// take and give back.
class XpHeldBytesPool {
 public:
  explicit XpHeldBytesPool(uint64_t bytes) : bytes_(bytes) {}
  XpHeldBytesPool(const XpHeldBytesPool&) = delete;
  XpHeldBytesPool& operator=(const XpHeldBytesPool&) = delete;

  // Waits until bytes fit beside what is held, or nothing is, then holds
  // them.
  void Take(uint64_t bytes);
  // Holds bytes more at once, for a taker that already holds some: it
  // never waits on the others.
  void TakeMore(uint64_t bytes);
  void Give(uint64_t bytes);

  uint64_t Bytes() const { return bytes_; }
  uint64_t Held() const;
  // The takes waiting now.
  uint32_t Waiting() const;

 private:
  const uint64_t bytes_;
  mutable std::mutex lock_;
  std::condition_variable given_;
  uint64_t held_ = 0;
  uint32_t waiting_ = 0;
};

// What one piece of work holds of a pool, given back when it ends: its
// first take waits for room, with `extra` bytes that the work holds beside
// the read; later takes add to it at once. Without a pool nothing is taken.
class XpHeldBytesShare {
 public:
  explicit XpHeldBytesShare(XpHeldBytesPool* pool, uint64_t extra = 0)
      : pool_(pool), extra_(extra) {}
  XpHeldBytesShare(const XpHeldBytesShare&) = delete;
  XpHeldBytesShare& operator=(const XpHeldBytesShare&) = delete;
  ~XpHeldBytesShare();

  void Take(uint64_t bytes);
  uint64_t Taken() const { return taken_; }

 private:
  XpHeldBytesPool* pool_;
  uint64_t extra_;
  uint64_t taken_ = 0;
};
