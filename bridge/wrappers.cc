// Wrapper records that bind host objects to script objects, and their
// release when the engine collects the script object.
#include <atomic>

#include "bridge.h"

namespace orv::bridge {
namespace {

// Live wrappers of the process (diagnostics; v8_object_count).
std::atomic<int32_t> g_live_wrappers{0};

constexpr int kMaxBaseChain = 256;  // guards against a cyclic _base chain

// Tells the host its object is gone (once: the wrapper keeps no host after).
void HandHostBack(ObjectWrapper* wrapper) {
  TClassTemplateClassData* descriptor = wrapper->descriptor;
  ObjectFreeCallback free_host = descriptor ? descriptor->_free : nullptr;
  if (free_host != nullptr && (wrapper->flags & V8F_OWNED) == 0 && wrapper->host != nullptr) {
    free_host(wrapper->host, reinterpret_cast<V8Persistent>(wrapper));
  }
  wrapper->host = nullptr;
}

// Forgets the wrapper, tells the host its object is gone, frees the record.
// Runs on the isolate's thread only.
void ReleaseWrapper(IsolateState* state, ObjectWrapper* wrapper) {
  state->wrappers.erase(wrapper);
  --g_live_wrappers;
  HandHostBack(wrapper);
  delete wrapper;
}

// Whether the end of the wrapper's context hands its host back: a weak
// wrapper, or one already collected whose host has not heard of it yet.
bool HandedBackWithContext(const ObjectWrapper* wrapper, const ContextRecord* context, bool last) {
  if (wrapper->context != context && !(last && wrapper->context == nullptr)) return false;
  return wrapper->collected ? wrapper->host != nullptr : wrapper->ref.IsWeak();
}

// The script object stays (other references may hold it) but no longer
// leads to the record, which goes with its host.
void ReleaseWithoutCollection(IsolateState* state, ObjectWrapper* wrapper) {
  if (wrapper->collected) {
    // The engine's pending second pass frees the record.
    HandHostBack(wrapper);
    return;
  }
  v8::HandleScope handles(state->isolate);
  v8::Local<v8::Value> value =
      v8::Local<v8::Data>::New(state->isolate, wrapper->ref).As<v8::Value>();
  if (!value.IsEmpty() && value->IsObject() && value.As<v8::Object>()->InternalFieldCount() >= 1) {
    value.As<v8::Object>()->SetInternalField(0, v8::Undefined(state->isolate));
  }
  wrapper->ref.Reset();
  ReleaseWrapper(state, wrapper);
}

void WrapperSecondPass(const v8::WeakCallbackInfo<ObjectWrapper>& info) {
  ObjectWrapper* wrapper = info.GetParameter();
  IsolateState* state = IsolateState::Of(wrapper->isolate);
  if (std::this_thread::get_id() != state->owner) {
    // Host objects are freed on the isolate's thread: the next pump does it.
    std::lock_guard lock(state->released_mutex);
    state->released.push_back(wrapper);
    return;
  }
  ReleaseWrapper(state, wrapper);
}

// The first pass may only drop the reference; the host hears of it in the
// second pass, where calling back into the engine is allowed.
void WrapperFirstPass(const v8::WeakCallbackInfo<ObjectWrapper>& info) {
  info.GetParameter()->ref.Reset();
  info.GetParameter()->collected = true;
  info.SetSecondPassCallback(WrapperSecondPass);
}

}  // namespace

void MakeWrapperWeak(ObjectWrapper* wrapper) {
  if (!wrapper->ref.IsEmpty() && !wrapper->ref.IsWeak()) {
    wrapper->ref.SetWeak(wrapper, WrapperFirstPass, v8::WeakCallbackType::kParameter);
  }
}

int32_t LiveWrapperCount() { return g_live_wrappers.load(); }

ObjectWrapper* WrapperOf(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  if (value.IsEmpty() || !value->IsObject()) return nullptr;
  v8::Local<v8::Object> object = value.As<v8::Object>();
  if (object->InternalFieldCount() < 1) return nullptr;
  v8::Local<v8::Value> field = object->GetInternalField(0);
  if (field.IsEmpty() || !field->IsExternal()) return nullptr;
  auto* wrapper = static_cast<ObjectWrapper*>(field.As<v8::External>()->Value());
  IsolateState* state = IsolateState::Of(isolate);
  return state != nullptr && state->wrappers.contains(wrapper) ? wrapper : nullptr;
}

ObjectWrapper* BindWrapper(v8::Isolate* isolate, v8::Local<v8::Object> object, ExternalObject host,
                           TClassTemplateClassData* descriptor, int32_t flags) {
  IsolateState* state = IsolateState::Of(isolate);
  auto* wrapper = new ObjectWrapper;
  wrapper->host = host;
  wrapper->descriptor = descriptor;
  wrapper->flags = flags;
  wrapper->isolate = isolate;
  wrapper->context =
      isolate->InContext() ? ContextRecord::Of(isolate->GetCurrentContext()) : nullptr;
  wrapper->ref.Reset(isolate, object);
  wrapper->ref.SetWrapperClassId(uint16_t(descriptor ? descriptor->_id & 0xFFFF : 0));
  state->wrappers.insert(wrapper);
  ++g_live_wrappers;
  if ((flags & V8F_STRONG) == 0) MakeWrapperWeak(wrapper);
  object->SetInternalField(0, v8::External::New(isolate, wrapper));
  return wrapper;
}

void SetCreatingMark(TClassTemplateClassData* descriptor, bool on) {
  int depth = 0;
  for (TClassTemplateClassData* d = descriptor; d != nullptr && depth < kMaxBaseChain;
       d = d->_base, ++depth) {
    const int32_t flags = d->_flags;
    d->_flags = on ? (flags | V8F_CREATING) : (flags & ~V8F_CREATING);
  }
}

v8::MaybeLocal<v8::Object> InstantiateClass(v8::Isolate* isolate, v8::Local<v8::Context> context,
                                            V8ClassTemplate class_template,
                                            V8ClassConstructor constructor) {
  v8::Local<v8::Value> subclass = OpenCell<v8::Value>(isolate, constructor);
  if (!subclass.IsEmpty() && subclass->IsFunction()) {
    return subclass.As<v8::Function>()->NewInstance(context, 0, nullptr);
  }
  v8::Local<v8::FunctionTemplate> own = OpenCell<v8::FunctionTemplate>(isolate, class_template);
  if (own.IsEmpty()) return {};
  return own->InstanceTemplate()->NewInstance(context);
}

void FreeReleasedWrappers(IsolateState* state) {
  std::vector<ObjectWrapper*> released;
  {
    std::lock_guard lock(state->released_mutex);
    released.swap(state->released);
  }
  for (ObjectWrapper* wrapper : released) ReleaseWrapper(state, wrapper);
}

void ReleaseContextWrappers(IsolateState* state, const ContextRecord* context, bool last) {
  FreeReleasedWrappers(state);
  // A host's free path may let go of further objects of the context or
  // make their references weak: taken in rounds until none is left.
  for (;;) {
    std::vector<ObjectWrapper*> round;
    for (ObjectWrapper* wrapper : state->wrappers) {
      if (HandedBackWithContext(wrapper, context, last)) round.push_back(wrapper);
    }
    if (round.empty()) return;
    for (ObjectWrapper* wrapper : round) {
      // An earlier host of the round may have had it freed already.
      if (state->wrappers.contains(wrapper) && HandedBackWithContext(wrapper, context, last)) {
        ReleaseWithoutCollection(state, wrapper);
      }
    }
  }
}

void FreeAllWrappers(IsolateState* state) {
  FreeReleasedWrappers(state);
  // Wrappers still alive when their isolate goes: the records are freed, but
  // the host is not called, because the descriptors that name its free
  // routines need only live as long as the isolate was in use.
  for (ObjectWrapper* wrapper : state->wrappers) {
    wrapper->ref.Reset();
    --g_live_wrappers;
    delete wrapper;
  }
  state->wrappers.clear();
}

}  // namespace orv::bridge
