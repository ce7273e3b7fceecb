#pragma once
// What a native object hears of the script twins that hold it.

namespace orv {

// A native object that wants to know whether script still reaches it: told
// as a script twin takes its counted reference on the object, and as a
// collected twin is about to give it back (the object may go right after).
// It can so keep what its script users still need while any twin of it
// lives, without keeping it for ever.
class ITwinObserver {
 public:
  virtual void TwinReferenceTaken() = 0;
  virtual void TwinReferenceReturning() noexcept = 0;

 protected:
  ~ITwinObserver() = default;
};

}  // namespace orv
