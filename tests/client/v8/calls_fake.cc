// The registration of Calc and the global functions: one line per member,
// as the script API registers its members.
#include "client/v8/calls_fake.h"

#include <stdexcept>

#include "client/v8/class_template_of.h"
#include "client/v8/engine_support.h"
#include "client/v8/eval.h"
#include "client/v8/js_object.h"
#include "common/exceptions.h"

namespace orv::engine_test {

namespace {

// Gives scripts a Calc class and some global functions whose results show how arguments, results
// and exceptions crossed the binding. Many bodies are registered twice, plainly and under an Async
// name with a final true, so both ways of calling can be compared on the same code. TGate lets a
// test hold asynchronous works at a known point: gateAsync blocks in Wait until Open is called,
// and AwaitWaiting tells when enough works have arrived. Its flag and counters are static, guarded
// by one mutex and announced through one condition variable, so Reset must close the gate before
// it is used again.
constexpr auto kGateTimeout = std::chrono::seconds(30);

std::string Text(const std::string& value) { return value; }
std::string Text(std::int32_t value) { return std::to_string(value); }
// Formatted through Variant so that a double reads the same as one passed inside a Variant;
// std::to_string would print 1.5 as "1.500000".
std::string Text(double value) { return Variant(value).ToString(); }
std::string Text(bool value) { return value ? "true" : "false"; }
std::string Text(const Variant& value) { return value.ToString(); }

// The fold runs from left to right and adds "|" once something has been joined. "a" and 7 give
// "a|7", but a leading empty string leaves no trace: "" and 7 give "7". Without arguments the
// result is empty.
template <class... A>
std::string Join(const A&... values) {
  std::string joined;
  ((joined += (joined.empty() ? "" : "|") + Text(values)), ...);
  return joined;
}

// joinN and joinNAsync on instances (with the instance's tag first), and
// sjoinN and sjoinNAsync on the class.
template <class... A>
void AddJoins(TClassTemplateOf<TCalc>& calc, const std::string& name) {
  // The prefix shows which form was called: on an instance tagged "t", join2("a", 7) gives
  // "t:a|7", while sjoin2("a", 7) gives "static:a|7".
  auto method = [](Tv8Context&, TCalc& c, const A&... values) {
    return c.tag + ":" + Join(values...);
  };
  auto function = [](Tv8Context&, const A&... values) { return "static:" + Join(values...); };
  calc.template Function<std::string, A...>(name, method, name + "(...args: any[]): string")
      .template Function<std::string, A...>(name + "Async", method,
                                            name + "Async(...args: any[]): Promise<string>", true)
      .template StaticFunction<std::string, A...>("s" + name, function,
                                                  "static s" + name + "(...args: any[]): string")
      .template StaticFunction<std::string, A...>(
          "s" + name + "Async", function,
          "static s" + name + "Async(...args: any[]): Promise<string>", true);
}

// The brackets keep the number of parts visible even when some are empty: "a" and "" give "[a][]",
// and no parts give an empty string.
std::string JoinRest(const std::vector<std::string>& rest) {
  std::string joined;
  for (const std::string& part : rest) joined += "[" + part + "]";
  return joined;
}

}  // namespace

// Call this only while no work is inside Wait. It does not release waiting works, and one that
// leaves later would lower the zeroed count to -1.
void TGate::Reset() {
  std::lock_guard hold(lock_);
  open_ = false;
  waiting_ = 0;
  passed_ = 0;
}

void TGate::Open() {
  std::lock_guard hold(lock_);
  // The gate stays open until Reset, so later calls of Wait pass at once.
  open_ = true;
  changed_.notify_all();
}

bool TGate::Wait() {
  std::unique_lock hold(lock_);
  // Counting up and notifying wakes a test blocked in AwaitWaiting. Both directions share one
  // condition variable, hence notify_all: a single wake-up could reach a thread whose condition
  // has not changed.
  ++waiting_;
  changed_.notify_all();
  // The lock is released while blocked, which lets Open and the counters' readers in. The
  // predicate guards against spurious wake-ups and an already open gate. After 30 seconds the
  // result is false, so a forgotten Open fails a test instead of hanging it.
  const bool opened = changed_.wait_for(hold, kGateTimeout, [] { return open_; });
  --waiting_;
  // Works that timed out are not counted as passed.
  if (opened) ++passed_;
  changed_.notify_all();
  return opened;
}

int TGate::Waiting() {
  std::lock_guard hold(lock_);
  return waiting_;
}

int TGate::Passed() {
  std::lock_guard hold(lock_);
  return passed_;
}

// Returns false if `count` works have not gathered within the timeout. Use it while the gate is
// shut: with the gate open, Wait raises and lowers the count without releasing the lock, so the
// arrival is never seen here.
bool TGate::AwaitWaiting(int count) {
  std::unique_lock hold(lock_);
  return changed_.wait_for(hold, kGateTimeout, [&] { return waiting_ >= count; });
}

void RegisterCallClasses(Tv8Engine& engine) {
  auto& calc = engine.AddClass<TCalc>("Calc");
  calc.New([](Tv8Context&, const std::string&, V8Persistent) { return New<TCalc>(); },
           "constructor()");

  // Each step appends one parameter of a further type, from no arguments up to five, so a failure
  // points to an argument count or a type.
  AddJoins<>(calc, "join0");
  AddJoins<std::string>(calc, "join1");
  AddJoins<std::string, std::int32_t>(calc, "join2");
  AddJoins<std::string, std::int32_t, double>(calc, "join3");
  AddJoins<std::string, std::int32_t, double, bool>(calc, "join4");
  AddJoins<std::string, std::int32_t, double, bool, Variant>(calc, "join5");

  // Open arrays: 0, 1 and 3 fixed arguments on instances, 0 and 1 on the
  // class, each synchronous and asynchronous.
  auto concat = [](Tv8Context&, TCalc&, const std::string& separator,
                   const std::vector<std::string>& parts) {
    std::string joined;
    // The separator is skipped while nothing has been joined: "-" with "a", "b" gives "a-b", but
    // with "", "b" it gives just "b".
    for (const std::string& part : parts) joined += (joined.empty() ? "" : separator) + part;
    return joined;
  };
  auto count = [](Tv8Context&, TCalc&, const std::vector<Variant>& items) {
    return std::int32_t(items.size());
  };
  // Three fixed texts followed by numbers that are summed, so "a", "b", "c", 1, 2 gives "abc=" and
  // the text of 3. Without numbers the sum is 0.
  auto frame = [](Tv8Context&, TCalc&, const std::string& a, const std::string& b,
                  const std::string& c, const std::vector<double>& numbers) {
    double sum = 0;
    for (double n : numbers) sum += n;
    return a + b + c + "=" + Text(sum);
  };
  auto list = [](Tv8Context&, const std::vector<std::string>& names) { return JoinRest(names); };
  // Angle brackets mark the fixed argument and square ones the rest, so an argument that landed on
  // the wrong side shows: "x", "a", "b" gives "<x>[a][b]".
  auto prefix = [](Tv8Context&, const std::string& first, const std::vector<std::string>& rest) {
    return "<" + first + ">" + JoinRest(rest);
  };
  // The template arguments are the result type, then the element type of the open array, then the
  // fixed parameters. The array's type thus comes second although its values come last, as "frame"
  // shows with double ahead of its three strings.
  calc.FunctionOpenArray<std::string, std::string, std::string>(
          "concat", concat, "concat(separator: string, ...parts: string[]): string")
      .FunctionOpenArray<std::string, std::string, std::string>(
          "concatAsync", concat,
          "concatAsync(separator: string, ...parts: string[]): Promise<string>", true)
      .FunctionOpenArray<std::int32_t, Variant>("count", count, "count(...items: any[]): number")
      .FunctionOpenArray<std::int32_t, Variant>(
          "countAsync", count, "countAsync(...items: any[]): Promise<number>", true)
      .FunctionOpenArray<std::string, double, std::string, std::string, std::string>(
          "frame", frame, "frame(a: string, b: string, c: string, ...n: number[]): string")
      .FunctionOpenArray<std::string, double, std::string, std::string, std::string>(
          "frameAsync", frame,
          "frameAsync(a: string, b: string, c: string, ...n: number[]): Promise<string>", true)
      .StaticFunctionOpenArray<std::string, std::string>("list", list,
                                                         "static list(...names: string[]): string")
      .StaticFunctionOpenArray<std::string, std::string>(
          "listAsync", list, "static listAsync(...names: string[]): Promise<string>", true)
      .StaticFunctionOpenArray<std::string, std::string, std::string>(
          "prefix", prefix, "static prefix(first: string, ...rest: string[]): string")
      .StaticFunctionOpenArray<std::string, std::string, std::string>(
          "prefixAsync", prefix,
          "static prefixAsync(first: string, ...rest: string[]): Promise<string>", true);

  // Failures.
  auto fail = [](Tv8Context&, TCalc&, const std::string& message) -> std::string {
    throw EClientError(message);
  };
  // The failures differ in kind: an EClientError with the script's own message, a thrown int that
  // no handler for std::exception would catch, a std::runtime_error, and a result of class
  // TUnpublished, which is not registered in this function.
  calc.Function<std::string, std::string>("fail", fail, "fail(message: string): string")
      .Function<std::string, std::string>("failAsync", fail,
                                          "failAsync(message: string): Promise<string>", true)
      .Function<void>(
          "oddAsync", [](Tv8Context&, TCalc&) { throw 42; }, "oddAsync(): Promise<void>", true)
      .Function<void>(
          "plainAsync", [](Tv8Context&, TCalc&) { throw std::runtime_error("plain failure"); },
          "plainAsync(): Promise<void>", true)
      .Function<RefPtr<TUnpublished>>(
          "orphanAsync", [](Tv8Context&, TCalc&) { return New<TUnpublished>(); },
          "orphanAsync(): Promise<object>", true)
      .Function<std::string, RefPtr<TCalc>>(
          "tagOfAsync",
          [](Tv8Context&, TCalc&, const RefPtr<TCalc>& other) {
            // A null reference is a valid argument here and gives "none".
            return other ? other->tag : std::string("none");
          },
          "tagOfAsync(other: Calc): Promise<string>", true);

  // Works on the pool: a gate, objects made there, texts kept for them.
  calc.Function<std::string>(
          "gateAsync",
          [](Tv8Context&, TCalc& c) {
            // A timed-out wait becomes an exception, so the work fails rather than claiming to
            // have passed.
            if (!TGate::Wait()) throw EClientError("the gate stayed shut");
            return c.tag + " passed";
          },
          "gateAsync(): Promise<string>", true)
      .Function<bool>(
          "offMainAsync", [](Tv8Context&, TCalc&) { return !IsMainThread(); },
          "offMainAsync(): Promise<boolean>", true)
      .Function<std::string>(
          "quickAsync", [](Tv8Context&, TCalc& c) { return c.tag + " quick"; },
          "quickAsync(): Promise<string>", true)
      .StaticFunction<void>(
          "open", [](Tv8Context&) { TGate::Open(); }, "static open(): void")
      .Function<RefPtr<TCalc>, std::string>(
          "spawnAsync",
          [](Tv8Context&, TCalc&, const std::string& tag) {
            RefPtr<TCalc> made = New<TCalc>();
            made->tag = tag;
            return made;
          },
          "spawnAsync(tag: string): Promise<Calc>", true)
      .Function<std::string, const char*, std::string>(
          "echoAsync",
          [](Tv8Context&, TCalc&, const char* text, const std::string& more) {
            // `text` is a bare pointer read when the work runs, so its characters must live until
            // then. Building the string from it stops at the first NUL, whereas `more` keeps its
            // full length.
            return std::string(text) + more;
          },
          "echoAsync(text: string, more: string): Promise<string>", true)
      .Function<std::string, std::vector<TCalc*>>(
          "tagsAsync",
          [](Tv8Context&, TCalc&, const std::vector<TCalc*>& others) {
            std::string tags;
            for (TCalc* other : others) tags += (tags.empty() ? "" : ",") + other->tag;
            return tags;
          },
          "tagsAsync(others: Calc[]): Promise<string>", true)
      .Function<void, std::string>(
          "retag", [](Tv8Context&, TCalc& c, const std::string& tag) { c.tag = tag; },
          "retag(tag: string): void")
      .Function<void, std::string>(
          "retagAsync", [](Tv8Context&, TCalc& c, const std::string& tag) { c.tag = tag; },
          "retagAsync(tag: string): Promise<void>", true)
      .Function<std::string>(
          "__hidden", [](Tv8Context&, TCalc&) { return std::string("hidden"); }, "")
      .Function<void>("ghost", nullptr, "ghost(): void");

  // Works prepared on the engine thread: the script object is read there,
  // only the work runs on the pool.
  calc.Function<TAsyncWork<std::string>, Variant>(
          "weighAsync",
          [](Tv8Context&, TCalc& c, const Variant& load) {
            // This lambda is the preparation, so a load that is not a script object throws here,
            // before any work exists.
            auto* object = TTypeHelper::VariantAsObject<Tv8JsObject>(load);
            if (object == nullptr) throw EClientError("nothing to weigh");
            // Copied into a string of its own, so the work does not need to touch the script
            // object.
            const std::string weight = object->Get<std::string>("weight");
            // `main` is evaluated now, during preparation, and compared with the thread the work
            // later runs on. The instance is captured by reference and must outlive the work.
            return TAsyncWork<std::string>{[&c, weight, main = IsMainThread()] {
              // The ending is ":pool" only if preparation ran on the main thread and the work did
              // not: tag "t" and weight "5" then give "t:5:pool". Any other combination ends in
              // ":main".
              return c.tag + ":" + weight + (main && !IsMainThread() ? ":pool" : ":main");
            }};
          },
          "weighAsync(load: { weight: string }): Promise<string>", true)
      .StaticFunction<TAsyncWork<void>>(
          "idleAsync", [](Tv8Context&) { return TAsyncWork<void>{}; },
          "static idleAsync(): Promise<void>", true);

  // These are registered on the engine itself, so they are global functions and their lambdas take
  // no instance.
  engine
      .Function<std::int32_t, std::int32_t>(
          "twice", [](Tv8Context&, std::int32_t n) { return 2 * n; }, "twice(n: number): number")
      .Function<std::string>(
          "greet", [](Tv8Context&) { return std::string("hello"); }, "greet(): string")
      .Function<double, double, double, double, double>(
          "sum4", [](Tv8Context&, double a, double b, double c, double d) { return a + b + c + d; },
          "sum4(a: number, b: number, c: number, d: number): number")
      .FunctionOpenArray<std::string, std::string, std::string, std::string>(
          "format2",
          [](Tv8Context&, const std::string& s, const std::string& q,
             const std::vector<std::string>& rest) {
            // The count of the rest is written before its parts: "a", "b", "x", "y" gives
            // "a/b/2[x][y]", and without a rest "a/b/0".
            return s + "/" + q + "/" + std::to_string(rest.size()) + JoinRest(rest);
          },
          "format2(s: string, q: string, ...p: string[]): string");
}

}  // namespace orv::engine_test
