#include "client/v8/async.h"

#include <exception>
#include <optional>
#include <utility>

#include "client/v8/context.h"
#include "common/log.h"
#include "rtl/exception.h"
#include "rtl/main_thread_queue.h"
#include "rtl/task_pool.h"
#include "rtl/threading.h"

namespace orv {

struct TAsyncRun {
  // Engine thread only: null once the call was settled or abandoned.
  Tv8Context* context = nullptr;
  TAsyncRuns* pending = nullptr;  // the context's pending calls
  TAsyncRuns::iterator position;  // this call's place among them
  // Set before the work starts, never changed afterwards.
  TAsync::TProc proc;
  TAsync::TResolve resolve;
  TAsync::TReject reject;
  TAsync::TAbandon abandon;
};

namespace {

// The script error type the failure of a work is reported with.
constexpr std::int32_t kWorkFailureType = 2;

// Takes the call out of its context's pending calls; null when it was
// abandoned.
Tv8Context* Withdraw(TAsyncRun& run) noexcept {
  Tv8Context* context = std::exchange(run.context, nullptr);
  if (context != nullptr) run.pending->erase(run.position);
  return context;
}

void Report(std::string_view what, std::string_view message) noexcept {
  try {
    Log().LogError(what, message);
  } catch (...) {
    // The log itself failed: nothing is left to report through.
  }
}

// The settling step, on the engine thread. `failure` is empty when the work
// succeeded.
void Settle(const std::shared_ptr<TAsyncRun>& run, std::optional<std::string> failure) noexcept {
  Tv8Context* context = Withdraw(*run);
  if (context == nullptr) return;  // the context went: nobody waits any more
  if (!failure) {
    try {
      run->resolve();
      return;
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = std::string(TAsync::kUnknownFailure);
    }
    Report("The result of an asynchronous native call could not be handed to the script", *failure);
  }
  try {
    run->reject(*failure);
  } catch (const std::exception& e) {
    Report("An asynchronous native call could not be rejected", e.what());
  } catch (...) {
    Report("An asynchronous native call could not be rejected", TAsync::kUnknownFailure);
  }
  try {
    context->Error(kWorkFailureType, *failure);
  } catch (const std::exception& e) {
    Report("The failure of an asynchronous native call could not be reported", e.what());
  } catch (...) {
    Report("The failure of an asynchronous native call could not be reported",
           TAsync::kUnknownFailure);
  }
}

// Hands the settling step to the engine thread; the step takes the caller's
// reference over, so that the worker keeps none once it is queued.
void QueueSettle(std::shared_ptr<TAsyncRun> run, std::optional<std::string> failure) {
  const bool queued = Queue([run = std::move(run), failure = std::move(failure)]() mutable {
    Settle(run, std::move(failure));
  });
  // A closed queue means the program ends: the context abandons the call.
  if (!queued) Report("An asynchronous native call ended after the main loop", {});
}

// The work, on a pool thread.
void Work(std::shared_ptr<TAsyncRun> run) noexcept {
  std::optional<std::string> failure;
  try {
    run->proc();
  } catch (const Exception& e) {
    failure = e.what();
  } catch (const std::exception& e) {
    Report("An asynchronous native call failed", e.what());
    failure = e.what();
  } catch (...) {
    Report("An asynchronous native call failed", TAsync::kUnknownFailure);
    failure = std::string(TAsync::kUnknownFailure);
  }
  try {
    QueueSettle(std::move(run), std::move(failure));
  } catch (const std::exception& e) {
    // Left pending: the context abandons the call when it goes.
    Report("An asynchronous native call could not be settled", e.what());
  }
}

}  // namespace

void TAsync::RequireMainThread(const Tv8Context& ctx) {
  if (ctx.thread() != MainThreadQueue().OwnerThread()) {
    throw EThread(
        "Asynchronous native calls need a script context on the main thread, whose main loop "
        "settles them");
  }
}

void TAsync::Run(Tv8Context& ctx, TProc proc, TResolve resolve, TReject reject, TAbandon abandon) {
  RequireMainThread(ctx);
  auto run = std::make_shared<TAsyncRun>();
  run->proc = std::move(proc);
  run->resolve = std::move(resolve);
  run->reject = std::move(reject);
  run->abandon = std::move(abandon);
  run->pending = &ctx._async_runs;
  run->position = run->pending->insert(run->pending->end(), run);
  run->context = &ctx;
  if (!TaskPool().Run([run]() mutable { Work(std::move(run)); })) {
    QueueSettle(std::move(run), std::string("The task pool has been shut down"));
  }
}

namespace {

void Abandon(TAsyncRuns& pending, const std::string* reason) noexcept {
  TAsyncRuns abandoned;
  abandoned.swap(pending);
  for (const std::shared_ptr<TAsyncRun>& run : abandoned) {
    run->context = nullptr;
    if (!run->abandon) continue;
    try {
      run->abandon(reason);
    } catch (const std::exception& e) {
      Report("A pending asynchronous native call could not be abandoned", e.what());
    } catch (...) {
      Report("A pending asynchronous native call could not be abandoned",
             TAsync::kUnknownFailure);
    }
  }
}

}  // namespace

void TAsync::ContextGone(TAsyncRuns& pending) noexcept { Abandon(pending, nullptr); }

void TAsync::LetGo(TAsyncRuns& pending, const std::string& reason) noexcept {
  Abandon(pending, &reason);
}

}  // namespace orv
