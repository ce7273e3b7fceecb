// Helpers of the engine binding tests: the process-wide set-up (a fake
// system in a scratch folder, V8 started on the main thread), engines with a
// context on fresh threads, copies of error records, and native classes that
// scripts can see.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/v8/v8_engine.h"

namespace orv::engine_test {

// The id the first context of the process was to get when the tests began.
std::int32_t FirstContextId();

struct FrameCopy {
  int line = 0, column = 0;
  std::string source_url, source_line;
};

// A copy of an error record, made during its callback.
struct ErrorCopy {
  int kind = 0;
  std::string message, source_url, source_line;
  int line = 0, column = 0;
  std::vector<FrameCopy> frames;
  // The variant type of the action handler a native reporter attached; 0
  // (empty) for none.
  int action_type = 0;

  static ErrorCopy From(const TErrorData* error);
};

// Records every error a context reports.
struct ErrorLog {
  std::vector<ErrorCopy> errors;
  TErrorCallback Callback() {
    return [this](TErrorData* error) { errors.push_back(ErrorCopy::From(error)); };
  }
};

// An interface that a native class of the tests implements.
class IShape : public virtual IInterface {
 public:
  virtual int Corners() const = 0;

 protected:
  ~IShape() = default;
};

// A native class that scripts see as "Point"; counts its live instances.
class TPoint : public Tv8Object, public IShape {
 public:
  TPoint() { ++alive; }
  ~TPoint() override { --alive; }
  int Corners() const override { return 0; }

  static inline int alive = 0;
};

// Registered only through its ancestor.
class TSpecialPoint : public TPoint {};

// An interface named before the class base.
class INamed : public virtual IInterface {
 public:
  virtual std::string Name() const = 0;

 protected:
  ~INamed() = default;
};
class TNamedPoint : public INamed, public TPoint {
 public:
  std::string Name() const override { return "named"; }
};

// A class without template.
class TUnpublished : public Tv8Object {};

// A class template made the way registration makes one, with its bridge
// class template (instances from scripts carry no native object).
TClassTemplate* AddClass(Tv8Engine& engine, std::string_view name, const std::type_info& type);

// A global function whose native entry point is `callback`.
void AddFunction(Tv8Engine& engine, std::string_view name, FunctionCallback callback);

// How EngineRun makes its engine and context.
struct EngineSettings {
  TSessionBase* session = nullptr;
  bool developer_mode = false;
  Tv8Engine::TResolveJavaClassCallback resolve = nullptr;
  Tv8Engine::TRegisterJavaClassCallback registered = nullptr;
};

// An engine and a context on the calling thread. `setup` registers classes
// and functions before the classes are exported and the context made.
class EngineRun {
 public:
  explicit EngineRun(const std::function<void(Tv8Engine&)>& setup = {},
                     EngineSettings settings = {});
  ~EngineRun();
  EngineRun(const EngineRun&) = delete;
  EngineRun& operator=(const EngineRun&) = delete;

  Tv8Engine& engine() { return *engine_; }
  Tv8Context& context() { return *context_; }
  // Evaluates `code` in the context.
  template <class T>
  T Eval(std::string_view code) {
    return context_->Eval<T>("/test/run.js", code);
  }
  // "Name: message" of the error the code throws ("" when it throws none).
  std::string Thrown(std::string_view code);
  // The message alone.
  std::string ThrownMessage(std::string_view code);
  // Collects garbage and lets the released twins go.
  void Collect();
  // Lets the context and the engine go (before the run ends).
  void Drop();
  // Destroys the context before the engine; context() is gone afterwards.
  void DropContext() { context_.reset(); }

  ErrorLog log;

 private:
  std::unique_ptr<Tv8Engine> engine_;
  std::unique_ptr<Tv8Context> context_;
};

// Pumps the context's messages until done() holds; false when it did not
// within a generous bound.
bool PumpUntil(Tv8Context& context, const std::function<bool()>& done);

// Runs `body` on a thread of its own and waits for it; an exception that
// leaves `body` fails the test.
void OnFreshThread(const std::function<void()>& body);

// Runs `body` with a fresh engine and context on a thread of its own.
void WithContext(const std::function<void(EngineRun&)>& body,
                 const std::function<void(Tv8Engine&)>& setup = {});

}  // namespace orv::engine_test
