/*
 * Keeps the subscriber list and passes connection and server-message events to the subscribers
 * that implement the matching interface. Delivery takes its number of positions from Count(),
 * where the enabled flag, the lock counter and the owner's suppression take effect, then fetches
 * each subscriber through GetSyncs.
 */
#include "client/records/event_dispatcher.h"

#include "rtl/exception.h"

namespace orv {

TEventDispatcher::TEventDispatcher(IEventDispatcherOwner* AOwner) : fOwner(AOwner) {}

TEventDispatcher::~TEventDispatcher() { fOwner = nullptr; }

void TEventDispatcher::Subscribe(IInterface* ASync, bool AHighPriority) {
  if (ASync == nullptr) return;
  // The test and the insertion under one write lock: two threads adding the
  // same subscriber keep one entry.
  fEventList.Lock(false);
  // Releases the write lock on every way out, including the early return for a subscriber already
  // listed.
  struct Unlock {
    TThreadInterfaceList<IInterface>& list;
    ~Unlock() { list.Unlock(false); }
  } unlock{fEventList};
  if (fEventList.IndexOf(ASync) >= 0) return;
  // With A, B listed, adding C gives A, B, C with priority and C, A, B without.
  if (AHighPriority)
    fEventList.Add(RefPtr<IInterface>(ASync));
  else
    fEventList.Insert(0, RefPtr<IInterface>(ASync));
}

void TEventDispatcher::Unsubscribe(IInterface* ASync) {
  if (ASync != nullptr) fEventList.Remove(ASync);
}

RefPtr<IInterface> TEventDispatcher::GetSyncs(std::int32_t index) {
  fEventList.Lock(true);
  RefPtr<IInterface> sync;
  const auto items = fEventList.List();
  // The reference is taken under the read lock, so a concurrent removal cannot free the subscriber
  // before it is returned.
  if (index >= 0 && static_cast<std::size_t>(index) < items.size()) sync = items[index];
  fEventList.Unlock(true);
  return sync;
}

std::int32_t TEventDispatcher::RegisteredCount() { return fEventList.Count(); }

std::int32_t TEventDispatcher::Count() {
  if (!fEnabled || Locked()) return 0;
  return RegisteredCount();
}

bool TEventDispatcher::Locked() {
  return fLockCount > 0 || (fOwner != nullptr && fOwner->GetLockEvents());
}

void TEventDispatcher::SetLocked(bool value) {
  if (value) {
    ++fLockCount;
    return;
  }
  // Locks nest: true, true, false leaves 1, still locked. Another false gives 0, and one more
  // fails here.
  if (fLockCount <= 0) RaiseAssertionFailed("LockEvents is negative");
  --fLockCount;
}

void TZRClientNotifier::DoClientConnectionTerminated(IBaseInterface* AClient,
                                                     const std::string& ADescription) {
  // An event raised while disabled or locked is dropped, not queued.
  Deliver<IOnClientConnectionTerminated>([&](IOnClientConnectionTerminated& s) {
    s.OnClientConnectionTerminated(AClient, ADescription);
  });
}

void TZRClientNotifier::DoServerMessageNotification(IBaseInterface* AClient,
                                                    const std::string& AMessage,
                                                    IParameters* AParams) {
  Deliver<IOnServerMessageNotification>([&](IOnServerMessageNotification& s) {
    s.OnServerMessageNotification(AClient, AMessage, AParams);
  });
}

}  // namespace orv
