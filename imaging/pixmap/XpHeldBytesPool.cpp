/*
 * A pool guarded by one mutex: held_ and waiting_ change only under it, and a condition variable
 * is woken on each give. A share makes its first take through the waiting Take, with its extra
 * bytes counted in. Its later takes go through TakeMore, and its destructor gives back the whole
 * total it took.
 */
#include "imaging/pixmap/XpHeldBytesPool.h"

namespace {

// Saturates instead of wrapping, so a near-maximal request counts as more than any pool and no
// total held can wrap back to small.
uint64_t CappedSum(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

}  // namespace

void XpHeldBytesPool::Take(uint64_t bytes) {
  std::unique_lock<std::mutex> lock(lock_);
  ++waiting_;
  // A taker proceeds when nothing is held, which lets one oversized need run alone, or when it
  // fits. With a pool of 100 and 60 held, a take of 50 (110 > 100) waits for a give.
  given_.wait(lock, [this, bytes] { return held_ == 0 || CappedSum(held_, bytes) <= bytes_; });
  --waiting_;
  held_ = CappedSum(held_, bytes);
}

void XpHeldBytesPool::TakeMore(uint64_t bytes) {
  std::lock_guard<std::mutex> lock(lock_);
  held_ = CappedSum(held_, bytes);
}

void XpHeldBytesPool::Give(uint64_t bytes) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    // Clamped at zero, so giving back more than is held cannot wrap held_ around.
    held_ = bytes < held_ ? held_ - bytes : 0;
  }
  // Wakes every waiter after the lock is released, since a give may make room for several of them
  // at once.
  given_.notify_all();
}

uint64_t XpHeldBytesPool::Held() const {
  std::lock_guard<std::mutex> lock(lock_);
  return held_;
}

uint32_t XpHeldBytesPool::Waiting() const {
  std::lock_guard<std::mutex> lock(lock_);
  return waiting_;
}

XpHeldBytesShare::~XpHeldBytesShare() {
  if (pool_ != nullptr && taken_ > 0) {
    pool_->Give(taken_);
  }
}

void XpHeldBytesShare::Take(uint64_t bytes) {
  if (pool_ == nullptr) {
    return;
  }
  if (taken_ == 0) {
    // The extra bytes join only the first take, so they are counted once and come back with the
    // rest in the destructor.
    const uint64_t first = CappedSum(bytes, extra_);
    pool_->Take(first);
    taken_ = first;
    return;
  }
  pool_->TakeMore(bytes);
  taken_ = CappedSum(taken_, bytes);
}
