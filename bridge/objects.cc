// Wrapped objects made on the caller's request, their pinning against
// collection, and the promise resolvers through which native code settles
// promises that scripts wait on.
#include <functional>

#include "bridge.h"
#include "orvandel_v8_twins.h"

using namespace orv::bridge;

namespace {

// A resolver's cell holds the resolver object (which is its promise too).
void Settle(const char* where, V8Isolate handle, V8Context context, V8PromiseResolver resolver,
            bool free_resolver,
            const std::function<void(v8::Isolate*, v8::Local<v8::Context>,
                                     v8::Local<v8::Promise::Resolver>)>& settle) {
  // The cell is released after the settling, so the resolver stays reachable through it while its
  // reactions run.
  Guarded(where, [&] {
    v8::Isolate* isolate = IsolateOf(handle);
    if (isolate == nullptr) return;
    {
      // The frame has a block of its own, so it is closed before the cell is freed below.
      ContextFrame frame(isolate, context);
      v8::Local<v8::Value> local = OpenCell<v8::Value>(isolate, resolver);
      // The engine has no separate test for a resolver. Since a resolver is a promise object,
      // IsPromise is what makes the cast on the next line valid, and a handle to something else is
      // left unsettled.
      if (frame.ok() && !local.IsEmpty() && local->IsPromise()) {
        settle(isolate, frame.context(), local.As<v8::Promise::Resolver>());
        // The reactions waiting on the promise run now.
        PumpMessages(isolate, kDefaultPumpRounds);
      }
    }
    // Reached also when the context could not be entered or the cell held no promise, so a caller
    // that passes free_resolver must not use the handle again in those cases either.
    if (free_resolver) FreeCell(resolver);
  });
}

}  // namespace

extern "C" {

V8Persistent v8_object_new(V8Isolate handle, V8Context context, V8ClassTemplate class_template,
                           V8ClassConstructor constructor, ExternalObject obj,
                           TClassTemplateClassData* data, int32_t flags) {
  return Guarded("v8_object_new", V8Persistent(nullptr), [&]() -> V8Persistent {
    v8::Isolate* isolate = IsolateOf(handle);
    if (isolate == nullptr) return nullptr;
    ContextFrame frame(isolate, context);
    if (!frame.ok()) return nullptr;
    // With neither class nor descriptor the result is a plain script object held by a cell. The
    // host object and the flags are ignored on this path.
    if (class_template == nullptr && constructor == nullptr && data == nullptr) {
      return NewCell(isolate, v8::Object::New(isolate));
    }
    if (data == nullptr) {
      ReportInternalError("v8_object_new", "a class template or constructor needs its descriptor");
      return nullptr;
    }
    // With the creating mark the class's constructor makes no host object
    // of its own: the caller hands over the one to bind.
    const bool creating = (flags & V8F_CREATING) != 0;
    // The mark is put on the descriptor because the constructor trampoline reads its flags from
    // there, while this call's own flags reach the wrapper through BindWrapper.
    if (creating) SetCreatingMark(data, true);
    v8::MaybeLocal<v8::Object> made =
        InstantiateClass(isolate, frame.context(), class_template, constructor);
    // Cleared before the result is looked at, so a constructor that throws does not leave the mark
    // behind and keep later `new` calls from making host objects.
    if (creating) SetCreatingMark(data, false);
    v8::Local<v8::Object> object;
    if (!made.ToLocal(&object)) return nullptr;
    // A wrapper needs an internal field on the object. Classes from v8_class_template_new have
    // two, but an ordinary script function passed as the constructor makes objects with none.
    if (object->InternalFieldCount() < 1) {
      ReportInternalError("v8_object_new", "the class's instances have no internal field");
      return nullptr;
    }
    // The handle given out is the wrapper itself, the same kind the constructor callback gets as
    // its first argument, whereas the plain object above is handed out as a cell.
    return reinterpret_cast<V8Persistent>(BindWrapper(isolate, object, obj, data, flags));
  });
}

// Switches an object between pinned (weak = false) and collectable (weak = true). For a wrapped
// object the reference inside its wrapper changes, for other objects that of the handle's cell.
void v8_object_make_weak(V8Isolate handle, void*, V8Object object, bool weak) {
  Guarded("v8_object_make_weak", [&] {
    v8::Isolate* isolate = IsolateOf(handle);
    Cell* cell = CellOf(object);
    // An empty reference means the object has been collected already or the cell was made from an
    // empty value, so there is nothing left to switch.
    if (isolate == nullptr || cell == nullptr || cell->ref.IsEmpty()) return;
    IsolateFrame frame(isolate);
    ObjectWrapper* wrapper = WrapperOf(isolate, OpenCell<v8::Value>(isolate, object));
    if (wrapper != nullptr) {
      if (weak) {
        MakeWrapperWeak(wrapper);
      } else if (wrapper->ref.IsWeak()) {
        // Clearing is limited to a weak reference, so pinning an object twice has no further
        // effect.
        wrapper->ref.ClearWeak<ObjectWrapper>();
      }
      return;
    }
    // Not a wrapped object: the handle's own reference (the engine empties
    // it when it collects the object; the cell stays the caller's).
    if (weak) {
      // Set without a callback: nobody is told of the collection, but v8_object_alive answers
      // false from then on.
      if (!cell->ref.IsWeak()) cell->ref.SetWeak();
    } else if (cell->ref.IsWeak()) {
      cell->ref.ClearWeak();
    }
  });
}

// Sealing stops properties from being added or removed, while the values of writable ones can
// still change.
void v8_object_seal(V8Isolate handle, V8Context context, V8Object object) {
  Guarded("v8_object_seal", [&] {
    v8::Isolate* isolate = IsolateOf(handle);
    if (isolate == nullptr) return;
    ContextFrame frame(isolate, context);
    v8::Local<v8::Value> target = OpenCell<v8::Value>(isolate, object);
    if (!frame.ok() || target.IsEmpty() || !target->IsObject()) return;
    // An object that cannot be sealed (a proxy that refuses) stays as it is.
    v8::TryCatch refusal(isolate);
    // The outcome is dropped on purpose: the caller is not told of a refusal, and the TryCatch
    // above keeps its exception from reaching the script.
    target.As<v8::Object>()
        ->SetIntegrityLevel(frame.context(), v8::IntegrityLevel::kSealed)
        .FromMaybe(false);
  });
}

ExternalObject v8_object_unwrap(V8Isolate handle, V8Object object) {
  return Guarded("v8_object_unwrap", ExternalObject(nullptr), [&]() -> ExternalObject {
    v8::Isolate* isolate = IsolateOf(handle);
    if (isolate == nullptr || object == nullptr) return nullptr;
    IsolateFrame frame(isolate);
    ObjectWrapper* wrapper = WrapperOf(isolate, OpenCell<v8::Value>(isolate, object));
    // Null stands both for an object that is not wrapped and for a wrapper that has no host
    // object.
    return wrapper != nullptr ? wrapper->host : nullptr;
  });
}

// Reads just the cell and enters no isolate. The handle must not have been freed, since the cell
// itself is looked into.
bool v8_object_alive(V8Object object) {
  const Cell* cell = CellOf(object);
  return cell != nullptr && !cell->ref.IsEmpty();
}

int32_t v8_object_count(void) { return LiveWrapperCount(); }

V8PromiseResolver v8_promise_resolver_new(V8Isolate handle, V8Context context) {
  return Guarded("v8_promise_resolver_new", V8PromiseResolver(nullptr), [&]() -> V8PromiseResolver {
    v8::Isolate* isolate = IsolateOf(handle);
    if (isolate == nullptr) return nullptr;
    ContextFrame frame(isolate, context);
    v8::Local<v8::Promise::Resolver> resolver;
    if (!frame.ok() || !v8::Promise::Resolver::New(frame.context()).ToLocal(&resolver))
      return nullptr;
    // The cell keeps the resolver reachable until one of the settling calls gets free_resolver or
    // the cell is freed separately.
    return NewCell(isolate, resolver);
  });
}

// Gives the promise in a cell of its own, a fresh one per call. It is the caller's to free,
// independently of the resolver's cell.
V8Object v8_promise_resolver_get(V8Isolate handle, V8Context context, V8PromiseResolver resolver) {
  return Guarded("v8_promise_resolver_get", V8Object(nullptr), [&]() -> V8Object {
    v8::Isolate* isolate = IsolateOf(handle);
    if (isolate == nullptr) return nullptr;
    ContextFrame frame(isolate, context);
    v8::Local<v8::Value> local = OpenCell<v8::Value>(isolate, resolver);
    if (local.IsEmpty() || !local->IsPromise()) return nullptr;
    return NewCell(isolate, local.As<v8::Promise::Resolver>()->GetPromise());
  });
}

void v8_promise_resolve(V8Isolate isolate, V8Context context, V8PromiseResolver resolver,
                        TArg* value, bool free_resolver) {
  Settle("v8_promise_resolve", isolate, context, resolver, free_resolver,
         [&](v8::Isolate* iso, v8::Local<v8::Context> ctx, v8::Local<v8::Promise::Resolver> r) {
           // The conversion happens in here because it needs the context that Settle has entered.
           // If the value is itself a promise, the resolver's promise follows it instead of being
           // fulfilled at once.
           r->Resolve(ctx, ValueToJs(iso, ctx, value)).FromMaybe(false);
         });
}

void v8_promise_reject(V8Isolate isolate, V8Context context, V8PromiseResolver resolver,
                       const char16_t* message, bool free_resolver) {
  Settle("v8_promise_reject", isolate, context, resolver, free_resolver,
         [&](v8::Isolate* iso, v8::Local<v8::Context> ctx, v8::Local<v8::Promise::Resolver> r) {
           // A null message is read as an empty text, so the script still receives an Error
           // object.
           r->Reject(ctx, v8::Exception::Error(NewString(iso, message))).FromMaybe(false);
         });
}

void v8_promise_reject_handled(V8Isolate handle, V8Context context, V8PromiseResolver resolver,
                               const char16_t* message, const char16_t* code, bool free_resolver) {
  Guarded("v8_promise_reject_handled", [&] {
    v8::Isolate* isolate = IsolateOf(handle);
    if (isolate == nullptr) return;
    {
      ContextFrame frame(isolate, context);
      v8::Local<v8::Value> local = OpenCell<v8::Value>(isolate, resolver);
      if (frame.ok() && !local.IsEmpty() && local->IsPromise()) {
        v8::Local<v8::Promise::Resolver> settle = local.As<v8::Promise::Resolver>();
        v8::Local<v8::Value> error = v8::Exception::Error(NewString(isolate, message));
        // Lets scripts tell failures apart by `error.code`. With a null code the property is not
        // created at all.
        if (code != nullptr && error->IsObject()) {
          (void)error.As<v8::Object>()
              ->Set(frame.context(), NewString(isolate, u"code"), NewString(isolate, code))
              .FromMaybe(false);
        }
        // Handled before it is rejected: node never hears of a rejection
        // nobody handles. Its reactions are queued, not run: they run with
        // the next script the host calls, or the next pump.
        settle->GetPromise()->MarkAsHandled();
        (void)settle->Reject(frame.context(), error).FromMaybe(false);
      }
    }
    if (free_resolver) FreeCell(resolver);
  });
}

// Makes the running native function return a promise: the script gets the promise now, and the
// host settles it later through the returned resolver. No context is entered, because the callback
// already runs inside the caller's.
V8PromiseResolver v8_function_result_promise_resolver(V8FunctionCallbackInfo info) {
  return Guarded(
      "v8_function_result_promise_resolver", V8PromiseResolver(nullptr),
      [&]() -> V8PromiseResolver {
        // A null info means there is no call whose result could be set.
        if (info == nullptr) return nullptr;
        const FunctionInfo& call = OpenInfo(info);
        v8::Isolate* isolate = call.GetIsolate();
        v8::Local<v8::Promise::Resolver> resolver;
        if (!v8::Promise::Resolver::New(isolate->GetCurrentContext()).ToLocal(&resolver)) {
          return nullptr;
        }
        call.GetReturnValue().Set(resolver->GetPromise());
        return NewCell(isolate, resolver);
      });
}

}  // extern "C"
