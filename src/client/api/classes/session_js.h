#pragma once
// TSessionJS and TSessionContextJS: the native objects of the script classes
// `Session` and `SessionContext`. A Session is a second login to a server:
// a clone of the context's current session, with a connection of its own,
// logged in as a script application. A SessionContext makes it the current
// session of the context, which every native object and server request of
// the context then uses, until it is closed.
#include <memory>
#include <string>

#include "common/v8_object.h"

namespace orv {

class TSession;
class Tv8Context;
class Tv8Engine;

class TSessionJS : public Tv8Object {
 public:
  // Clones `current` and logs the clone in; a login the server refuses
  // leaves the clone without a user (IsValid false), other failures raise.
  TSessionJS(TSession& current, const std::string& system, const std::string& user,
             const std::string& password);
  // The clone's login ends (on the next pump while the context lives, since
  // the collector may be what ends the Session), but the clone itself is
  // kept until the context goes: records read through it then fail with
  // the session's error instead of reaching freed memory.
  ~TSessionJS() override;

  bool IsValid() const;
  TSession& ClonedSession() const { return *fClone; }

  // Lets go of the clones kept for a context, each logged out; called once
  // the context is gone, after its last collection (the pointer is only a
  // key then). Main thread only.
  static void ReleaseClones(const Tv8Context* context) noexcept;
  // Lets go of every kept clone, each logged out: the script ends the
  // process, and no context's end will come. Main thread only.
  static void ReleaseAllClones() noexcept;

 private:
  const Tv8Context* fContext;  // the key of the clone's keeping; not used otherwise
  std::shared_ptr<TSession> fClone;
};

class TSessionContextJS : public Tv8Object {
 public:
  // Pushes the session's clone onto the context's session stack, holding
  // the Session while it is there.
  TSessionContextJS(Tv8Context& context, RefPtr<TSessionJS> session);
  // A context not closed pops its session when it goes.
  ~TSessionContextJS() override;

  // Pops the most recent occurrence of the session from the stack, once;
  // later calls do nothing.
  void Close() noexcept;

 private:
  Tv8Engine& fEngine;
  RefPtr<TSessionJS> fSession;
};

}  // namespace orv
