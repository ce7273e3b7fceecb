#pragma once
// The temporary result classes that query selects and SQL functions define
// in a script context. None can be made yet, so a context that goes has
// none to remove.
namespace orv {

class Tv8Context;

class TTemporaryDataClass {
 public:
  // Removes every temporary result class defined in the context.
  static void RemoveAllFromContext(Tv8Context&) {}
};

}  // namespace orv
