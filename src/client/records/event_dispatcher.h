#pragma once
// TEventDispatcher: the subscriber list behind every notification of records,
// record lists and the client facade, and TZRClientNotifier, the client
// facade's dispatcher.
//
// Subscribers are called in list order: one subscribed without priority goes
// to the front, one with priority to the end. A delivery takes the count
// once, then asks each position for its subscriber and calls the ones that
// implement the notification's interface. The list locks itself for each
// single operation and a delivery holds no lock while it calls a subscriber,
// so subscribing and unsubscribing (also from another thread, also from
// inside a delivery) is safe; a delivery skips positions that no longer exist.
#include <cstdint>
#include <string>

#include "client/records/events.h"
#include "common/interface_lists.h"
#include "rtl/object.h"

namespace orv {

class TEventDispatcher : public TObject {
 public:
  // The owner may be null. It is not held: the owner outlives its
  // dispatcher, and clears the reference (ClearOwner) when it goes first.
  explicit TEventDispatcher(IEventDispatcherOwner* AOwner);
  ~TEventDispatcher() override;
  TEventDispatcher(const TEventDispatcher&) = delete;
  TEventDispatcher& operator=(const TEventDispatcher&) = delete;

  // Nothing when the subscriber is there already.
  void Subscribe(IInterface* ASync, bool AHighPriority);
  // Nothing when it is absent.
  void Unsubscribe(IInterface* ASync);
  // The subscriber at a position; null outside the list.
  RefPtr<IInterface> GetSyncs(std::int32_t index);

  // 0 when disabled or locked, else the number of subscribers.
  std::int32_t Count();
  std::int32_t RegisteredCount();
  std::int32_t LockCount() const { return fLockCount; }
  bool Enabled() const { return fEnabled; }
  void SetEnabled(bool value) { fEnabled = value; }
  // The own counter is above 0, or the owner suppresses its notifications.
  bool Locked();
  // True adds one to the counter, false removes one; below 0 is an
  // assertion failure "LockEvents is negative".
  void SetLocked(bool value);

  IEventDispatcherOwner* Owner() const { return fOwner; }
  void ClearOwner() { fOwner = nullptr; }

 protected:
  // Calls send(subscriber) for every subscriber of positions 0..Count()-1
  // that implements I. A subscriber's exception ends the delivery.
  template <class I, class Send>
  void Deliver(Send&& send) {
    DeliverUpTo<I>(Count(), send);
  }
  // The same whatever Enabled and the locks say.
  template <class I, class Send>
  void DeliverToAll(Send&& send) {
    DeliverUpTo<I>(RegisteredCount(), send);
  }
  // From the last position down to the first (destruction).
  template <class I, class Send>
  void DeliverBackwards(Send&& send) {
    for (std::int32_t i = Count() - 1; i >= 0; --i) {
      if (RefPtr<IInterface> sync = GetSyncs(i))
        if (I* target = dynamic_cast<I*>(sync.get())) send(*target);
    }
  }

 private:
  template <class I, class Send>
  void DeliverUpTo(std::int32_t n, Send& send) {
    for (std::int32_t i = 0; i < n; ++i) {
      // The reference keeps a subscriber that unsubscribes itself alive
      // until its call returns.
      if (RefPtr<IInterface> sync = GetSyncs(i))
        if (I* target = dynamic_cast<I*>(sync.get())) send(*target);
    }
  }

  IEventDispatcherOwner* fOwner;
  TThreadInterfaceList<IInterface> fEventList;
  bool fEnabled = true;
  std::int32_t fLockCount = 0;
};

// The client facade's notifications about the server connection; made
// without owner.
class TZRClientNotifier : public TEventDispatcher {
 public:
  TZRClientNotifier() : TEventDispatcher(nullptr) {}

  void DoClientConnectionTerminated(IBaseInterface* AClient, const std::string& ADescription);
  void DoServerMessageNotification(IBaseInterface* AClient, const std::string& AMessage,
                                   IParameters* AParams);
};

}  // namespace orv
