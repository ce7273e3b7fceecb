/*
 * Wraps a pthread read-write lock with a record of the writing thread, so that thread's nested
 * calls bypass the lock. BeginWrite stores the owner and a depth once the lock is held; the other
 * calls test that owner first. Begin and End must pair up on one thread.
 */
#include "common/lightweight_mrew.h"

#include <unistd.h>

#include <cstring>
#include <string>

#include "rtl/exception.h"

namespace orv {

namespace {

pid_t CurrentThreadId() {
  thread_local const pid_t id = gettid();
  return id;
}

void Check(int error, const char* what) {
  if (error != 0) throw Exception(std::string(what) + ": " + std::strerror(error));
}

}  // namespace

TRecursiveLightweightMREW::TRecursiveLightweightMREW() {
  // Prefer writers: a new reader waits behind a writer that is already
  // waiting, so a steady stream of readers cannot starve the writer.
  pthread_rwlockattr_t attr;
  Check(pthread_rwlockattr_init(&attr), "pthread_rwlockattr_init");
  pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
  // The result is held back so that the attributes are destroyed before Check can throw.
  const int error = pthread_rwlock_init(&fRWLock, &attr);
  pthread_rwlockattr_destroy(&attr);
  Check(error, "pthread_rwlock_init");
}

TRecursiveLightweightMREW::~TRecursiveLightweightMREW() { pthread_rwlock_destroy(&fRWLock); }

void TRecursiveLightweightMREW::BeginRead() {
  if (fWriteThread.load(std::memory_order_relaxed) == CurrentThreadId()) return;
  Check(pthread_rwlock_rdlock(&fRWLock), "BeginRead");
}

void TRecursiveLightweightMREW::EndRead() {
  // BeginRead took no lock for the writer, so a read begun under the write lock must end before
  // the outermost EndWrite.
  if (fWriteThread.load(std::memory_order_relaxed) == CurrentThreadId()) return;
  pthread_rwlock_unlock(&fRWLock);
}

void TRecursiveLightweightMREW::BeginWrite() {
  const pid_t self = CurrentThreadId();
  if (fWriteThread.load(std::memory_order_relaxed) == self) {
    ++fWriteCount;
    return;
  }
  Check(pthread_rwlock_wrlock(&fRWLock), "BeginWrite");
  fWriteThread.store(self, std::memory_order_relaxed);
  fWriteCount = 1;
}

void TRecursiveLightweightMREW::EndWrite() {
  if (fWriteThread.load(std::memory_order_relaxed) != CurrentThreadId()) {
    throw Exception("Cannot call LightweightMREWEx.EndWrite() before BeginWrite()");
  }
  if (--fWriteCount == 0) {
    // Cleared while the lock is still held: after the unlock, this store could erase the next
    // writer's id.
    fWriteThread.store(0, std::memory_order_relaxed);
    pthread_rwlock_unlock(&fRWLock);
  }
}

}  // namespace orv
