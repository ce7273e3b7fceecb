// Exports through which callbacks read arguments and set results, and through
// which the caller reads and writes arrays and releases value slots.
#include "bridge.h"

using namespace orv::bridge;

namespace {

// Callback-side exports run inside a callback's scope: they open the given
// context cell, or fall back to the current context.
v8::Local<v8::Context> ContextOf(v8::Isolate* isolate, V8Context context) {
  // An empty result from OpenCell selects the isolate's current context, so a callback may pass no
  // cell and still convert values.
  v8::Local<v8::Context> local = OpenCell<v8::Context>(isolate, context);
  return local.IsEmpty() ? isolate->GetCurrentContext() : local;
}

// A script value becomes native data without its context: the context
// cell is not opened (every argument of a native call comes through here).
char16_t* ConvertFromScript(const char* where, V8Isolate handle, V8Context,
                            v8::Local<v8::Value> value, TArg* slot) {
  // A null return means there is nothing to complain about; otherwise it is the message JsToValue
  // built, for instance about a type mismatch.
  return Guarded(where, static_cast<char16_t*>(nullptr), [&] {
    // The empty context is harmless because JsToValue leaves its context parameter unnamed and
    // unread.
    return JsToValue(IsolateOf(handle), v8::Local<v8::Context>(), value, slot);
  });
}

// The context a native value needs to become a script value: only a Date
// is made in a context, so the cell is opened for dates only.
v8::Local<v8::Context> ContextFor(v8::Isolate* isolate, V8Context context, const TArg* value) {
  // A null value may go without a context too: ValueToJs answers undefined for it before it looks
  // at the context.
  if (value == nullptr || value->_v8VType != V8T_DATE) return {};
  return ContextOf(isolate, context);
}

}  // namespace

extern "C" {

// The slot's _v8VType says which native type is wanted, or V8T_VARIANT to have it detected and
// written back.
char16_t* v8_value_get(V8Isolate isolate, V8Context context, void*, V8Value value, TArg* slot) {
  // A null handle clears the slot's storage. This differs from a script undefined, for which
  // JsToValue returns without touching the storage.
  if (value == nullptr) {
    ValueSetUndefined(slot);
    return nullptr;
  }
  return ConvertFromScript("v8_value_get", isolate, context, OpenValue(value), slot);
}

int32_t v8_value_get_type(V8Isolate, V8Context, void*, V8Value value) {
  return ValueTypeOf(OpenValue(value));
}

// Gives the decimal text of a BigInt, so that values wider than 64 bits survive:
// 18446744073709551616n comes back in full, though an int64 slot cannot hold it. Anything but a
// BigInt or a boxed BigInt gives null.
char16_t* v8_value_bigint_text(V8Isolate handle, V8Context context, void*, V8Value value) {
  return Guarded("v8_value_bigint_text", static_cast<char16_t*>(nullptr), [&]() -> char16_t* {
    if (value == nullptr) return nullptr;
    v8::Isolate* isolate = IsolateOf(handle);
    v8::Local<v8::Value> number = OpenValue(value);
    // Unboxing comes before the type check, since IsBigInt is false for Object(5n); after it, both
    // forms give "5".
    if (number->IsBigIntObject()) number = number.As<v8::BigIntObject>()->ValueOf();
    if (!number->IsBigInt()) return nullptr;
    v8::Local<v8::String> text;
    if (!number->ToString(ContextOf(isolate, context)).ToLocal(&text)) return nullptr;
    return HeapText(isolate, text);
  });
}

void v8_set_text_allocator(V8TextAlloc allocate, V8TextFree release) {
  Guarded("v8_set_text_allocator", [&] {
    // Both or neither: one without the other would free what it did not make.
    if ((allocate == nullptr) != (release == nullptr)) return;
    // Two nulls restore the library's own strings. FreeText uses whichever function is installed
    // at release time, so change the pair only while no slot still holds a UTF-8 text from the
    // previous one.
    SetTextAllocator(allocate, release);
  });
}

void v8_value_clear(TArg* slot) {
  Guarded("v8_value_clear", [&] { ValueRelease(slot); });
}

// The variant for callers that may not hold the isolate: it releases the slot under the isolate's
// lock, where v8_value_clear takes none.
void v8_value_clear_ex(V8Isolate handle, void*, TArg* slot) {
  Guarded("v8_value_clear_ex", [&] {
    v8::Isolate* isolate = IsolateOf(handle);
    // With no isolate there is nothing to lock, yet the slot's storage must still be released.
    if (isolate == nullptr) {
      ValueRelease(slot);
      return;
    }
    // The lock has to be held before the isolate is entered; the destructors undo both in reverse
    // order, after the release.
    v8::Locker lock(isolate);
    v8::Isolate::Scope scope(isolate);
    ValueRelease(slot);
  });
}

int32_t v8_function_argument_count(V8FunctionCallbackInfo info) {
  return info == nullptr ? 0 : OpenInfo(info).Length();
}

char16_t* v8_function_argument_get(V8Isolate isolate, V8Context context,
                                   V8FunctionCallbackInfo info, int32_t index, TArg* slot) {
  const FunctionInfo& call = OpenInfo(info);
  // A missing argument reads as undefined: for f(1), index 1 is not below Length() 1, so the slot
  // is zeroed and no message is returned.
  if (index >= call.Length()) {
    ValueSetUndefined(slot);
    return nullptr;
  }
  // A negative index becomes a script undefined and takes the ordinary conversion path, which
  // returns null and leaves the storage as it was.
  v8::Local<v8::Value> value =
      index < 0 ? v8::Undefined(IsolateOf(isolate)).As<v8::Value>() : call[index];
  return ConvertFromScript("v8_function_argument_get", isolate, context, value, slot);
}

int32_t v8_function_argument_get_type(V8Isolate, V8Context, V8FunctionCallbackInfo info,
                                      int32_t index) {
  const FunctionInfo& call = OpenInfo(info);
  // Both ends are checked here, so an index outside the call's arguments has the type of undefined
  // rather than an error.
  if (index < 0 || index >= call.Length()) return V8T_UNDEFINED;
  return ValueTypeOf(call[index]);
}

char16_t* v8_function_this_get(V8Isolate isolate, V8Context context, V8FunctionCallbackInfo info,
                               TArg* slot) {
  return ConvertFromScript("v8_function_this_get", isolate, context, OpenInfo(info).This(), slot);
}

void v8_function_result_set(V8Isolate handle, V8Context context, V8FunctionCallbackInfo info,
                            TArg* value) {
  Guarded("v8_function_result_set", [&] {
    v8::Isolate* isolate = IsolateOf(handle);
    // A null value pointer becomes undefined. The slot is read, not released, so whatever it owns
    // remains the caller's to clear.
    v8::Local<v8::Value> result = ValueToJs(isolate, ContextFor(isolate, context, value), value);
    OpenInfo(info).GetReturnValue().Set(result);
  });
}

char16_t* v8_property_this_get(V8Isolate isolate, V8Context context, V8PropertyCallbackInfo info,
                               TArg* slot) {
  return ConvertFromScript("v8_property_this_get", isolate, context, OpenInfo(info).This(), slot);
}

char16_t* v8_property_value_get(V8Isolate isolate, V8Context context, void*, V8Value value,
                                TArg* slot) {
  if (value == nullptr) {
    ValueSetUndefined(slot);
    return nullptr;
  }
  return ConvertFromScript("v8_property_value_get", isolate, context, OpenValue(value), slot);
}

int32_t v8_property_value_get_type(V8Isolate, V8Context, void*, V8Value value) {
  return ValueTypeOf(OpenValue(value));
}

void v8_property_value_set(V8Isolate handle, V8Context context, V8PropertyCallbackInfo info,
                           TArg* value) {
  Guarded("v8_property_value_set", [&] {
    v8::Isolate* isolate = IsolateOf(handle);
    const PropertyInfo& property = OpenInfo(info);
    v8::Local<v8::Value> result = ValueToJs(isolate, ContextFor(isolate, context, value), value);
    // The kind records which PropertyCallbackInfo<T> the callback was given, and As<T>() must be
    // used with the matching T, because each type's return value accepts a different kind of
    // result.
    switch (property.kind) {
      case PropertyInfo::Kind::kValue:
        property.As<v8::Value>().GetReturnValue().Set(result);
        break;
      case PropertyInfo::Kind::kBoolean:
        // JavaScript truthiness applies, so 0 and "" count as false while any object counts as
        // true.
        property.As<v8::Boolean>().GetReturnValue().Set(result->BooleanValue(isolate));
        break;
      case PropertyInfo::Kind::kArray:
        // A result that is not an array is dropped, which leaves the callback's return value
        // unset.
        if (result->IsArray())
          property.As<v8::Array>().GetReturnValue().Set(result.As<v8::Array>());
        break;
      case PropertyInfo::Kind::kVoid:  // an accessor's setter has no result
        break;
    }
  });
}

int32_t v8_object_get_type(V8Isolate handle, V8Context context, V8Object object,
                           const char16_t* name) {
  return Guarded("v8_object_get_type", int32_t(V8T_UNDEFINED), [&] {
    v8::Isolate* isolate = IsolateOf(handle);
    if (isolate == nullptr) return int32_t(V8T_UNDEFINED);
    ContextFrame frame(isolate, context);
    v8::Local<v8::Value> target = OpenCell<v8::Value>(isolate, object);
    // The frame and the target are checked together before the property read; a bad context, an
    // empty cell and a non-object all report undefined.
    if (!frame.ok() || target.IsEmpty() || !target->IsObject()) return int32_t(V8T_UNDEFINED);
    v8::Local<v8::Value> value;
    // Get can run a getter or a proxy trap. If that throws, the result is empty and the type is
    // undefined, the same answer as for an absent property.
    if (!target.As<v8::Object>()->Get(frame.context(), NewString(isolate, name)).ToLocal(&value)) {
      return int32_t(V8T_UNDEFINED);
    }
    return ValueTypeOf(value);
  });
}

V8Object v8_array_new(V8Isolate handle, V8Context context, uint32_t length) {
  return Guarded("v8_array_new", V8Object(nullptr), [&]() -> V8Object {
    v8::Isolate* isolate = IsolateOf(handle);
    if (isolate == nullptr) return nullptr;
    ContextFrame frame(isolate, context);
    if (!frame.ok()) return nullptr;
    // Array::New takes a signed int, so the length is capped first: 3000000000 becomes 2147483647
    // instead of turning negative. The caller owns the returned cell.
    return NewCell(isolate, v8::Array::New(isolate, int(length > INT32_MAX ? INT32_MAX : length)));
  });
}

uint32_t v8_array_length(V8Isolate handle, void*, V8Object array) {
  return Guarded("v8_array_length", uint32_t(0), [&] {
    v8::Isolate* isolate = IsolateOf(handle);
    if (isolate == nullptr) return uint32_t(0);
    // Reading an array's length runs no script, so entering the isolate is enough and no context
    // is needed.
    IsolateFrame frame(isolate);
    v8::Local<v8::Value> value = OpenCell<v8::Value>(isolate, array);
    // IsArray is false for typed arrays, so they report 0 here just as an empty cell does.
    return !value.IsEmpty() && value->IsArray() ? value.As<v8::Array>()->Length() : uint32_t(0);
  });
}

char16_t* v8_array_get(V8Isolate handle, V8Context context, V8Object array, uint32_t index,
                       TArg* slot) {
  return Guarded("v8_array_get", static_cast<char16_t*>(nullptr), [&]() -> char16_t* {
    v8::Isolate* isolate = IsolateOf(handle);
    if (isolate == nullptr) return nullptr;
    ContextFrame frame(isolate, context);
    v8::Local<v8::Value> target = OpenCell<v8::Value>(isolate, array);
    v8::Local<v8::Value> value;
    // Any object will do, not just an array. A failed read, including a getter that throws, clears
    // the slot and returns null; a returned text comes from JsToValue alone.
    if (!frame.ok() || target.IsEmpty() || !target->IsObject() ||
        !target.As<v8::Object>()->Get(frame.context(), index).ToLocal(&value)) {
      ValueSetUndefined(slot);
      return nullptr;
    }
    return JsToValue(isolate, frame.context(), value, slot);
  });
}

void v8_array_set(V8Isolate handle, V8Context context, V8Object array, uint32_t index,
                  TArg* value) {
  Guarded("v8_array_set", [&] {
    v8::Isolate* isolate = IsolateOf(handle);
    if (isolate == nullptr) return;
    ContextFrame frame(isolate, context);
    v8::Local<v8::Value> target = OpenCell<v8::Value>(isolate, array);
    // Without a usable context or an object to write to, the call does nothing and tells the
    // caller nothing.
    if (!frame.ok() || target.IsEmpty() || !target->IsObject()) return;
    // The store's outcome is not examined (a frozen array keeps its value).
    target.As<v8::Object>()
        ->Set(frame.context(), index, ValueToJs(isolate, frame.context(), value))
        .FromMaybe(false);
  });
}

}  // extern "C"
