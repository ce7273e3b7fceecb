#pragma once
// A multi-reader, single-writer lock whose writer may enter again: the thread
// that holds the write lock may take it again and may take read locks without
// waiting. Readers are not re-entrant, and a reader must not ask for the write
// lock (the underlying lock cannot be upgraded).
#include <pthread.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>

namespace orv {

class TRecursiveLightweightMREW {
 public:
  TRecursiveLightweightMREW();
  ~TRecursiveLightweightMREW();
  TRecursiveLightweightMREW(const TRecursiveLightweightMREW&) = delete;
  TRecursiveLightweightMREW& operator=(const TRecursiveLightweightMREW&) = delete;

  void BeginRead();
  void EndRead();
  void BeginWrite();
  // Raises "Cannot call LightweightMREWEx.EndWrite() before BeginWrite()" on a
  // thread that does not hold the write lock.
  void EndWrite();

 private:
  pthread_rwlock_t fRWLock;
  // The thread that holds the write lock, 0 when none does. Written only by
  // the holder; other threads only compare it with their own id, which it can
  // hold only if they wrote it themselves.
  std::atomic<pid_t> fWriteThread{0};
  std::int32_t fWriteCount = 0;  // touched by the writer only
};

// Holds a read or write lock for a scope.
class TReadLock {
 public:
  explicit TReadLock(TRecursiveLightweightMREW& lock) : lock_(lock) { lock_.BeginRead(); }
  ~TReadLock() { lock_.EndRead(); }
  TReadLock(const TReadLock&) = delete;
  TReadLock& operator=(const TReadLock&) = delete;

 private:
  TRecursiveLightweightMREW& lock_;
};

class TWriteLock {
 public:
  explicit TWriteLock(TRecursiveLightweightMREW& lock) : lock_(lock) { lock_.BeginWrite(); }
  ~TWriteLock() { lock_.EndWrite(); }
  TWriteLock(const TWriteLock&) = delete;
  TWriteLock& operator=(const TWriteLock&) = delete;

 private:
  TRecursiveLightweightMREW& lock_;
};

}  // namespace orv
