// Class, function and global templates built from the caller's descriptors,
// and the trampolines through which the engine reaches the caller's
// callbacks when a script constructs, calls or touches a native member.
#include <optional>
#include <string>

#include "bridge.h"

namespace orv::bridge {
namespace {

// ---- Helpers ------------------------------------------------------------------

template <class Descriptor>
Descriptor* DescriptorOf(v8::Local<v8::Value> data) {
  // The cast is unchecked: the type asked for here must fit the descriptor that was passed to
  // DataOf when the callback was installed.
  return static_cast<Descriptor*>(data.As<v8::External>()->Value());
}

template <class Descriptor>
v8::Local<v8::External> DataOf(v8::Isolate* isolate, Descriptor* descriptor) {
  // Only the address is stored. The caller's descriptor must therefore stay in place as long as
  // scripts can reach something built from it.
  return v8::External::New(isolate, descriptor);
}

v8::PropertyAttribute Attributes(bool hidden) { return hidden ? v8::DontEnum : v8::None; }

// A property without setter is read-only: the engine would otherwise turn
// an assignment into a plain data property that hides the native one.
v8::PropertyAttribute PropertyAttributes(v8::PropertyAttribute base, bool has_setter) {
  // The cast is needed because `|` on these enumerators yields an int. A hidden property without a
  // setter gets DontEnum (2) | ReadOnly (1) = 3.
  return has_setter ? base : static_cast<v8::PropertyAttribute>(base | v8::ReadOnly);
}

// The template exports accept a null isolate: the thread's current one.
v8::Isolate* TemplateIsolate(V8Isolate handle) {
  // Either way the result can be null, for instance when the thread has no current isolate, so
  // callers check it.
  return handle != nullptr ? IsolateOf(handle) : v8::Isolate::GetCurrent();
}

// More arguments than the descriptor allows (-1: any number)?
bool TooManyArguments(const FunctionInfo& info, int32_t allowed) {
  // Too few arguments are not an error here: with 2 allowed, a call with 0, 1 or 2 passes and one
  // with 3 is refused.
  return allowed != -1 && info.Length() > allowed;
}

// Trampolines never let a C++ exception reach the engine: a failure of the
// library's own (an exhausted heap) becomes a script Error.
template <class F>
void RunTrampoline(v8::Isolate* isolate, F&& body) {
  // The body runs synchronously, so its lambda may capture the trampoline's parameters by
  // reference.
  try {
    body();
  } catch (const std::exception& e) {
    ThrowError(isolate, V8E_ERROR, AsciiToU16(e.what()));
  } catch (...) {
    ThrowError(isolate, V8E_ERROR, u"native callback failed");
  }
}

// The host object behind the receiver of an instance member. A member of a
// native class must not run without one: the script gets a TypeError.
ExternalObject ReceiverObject(v8::Isolate* isolate, v8::Local<v8::Object> receiver) {
  // Gives null with a script exception already pending, so a caller has to return at once and must
  // not go on to the host.
  ObjectWrapper* wrapper = WrapperOf(isolate, receiver);
  ExternalObject host = wrapper != nullptr ? wrapper->host : nullptr;
  // Covers two cases with one error: a receiver without a wrapper, and a wrapper whose host object
  // is null, as after a constructor callback that made none.
  if (host == nullptr) {
    ThrowError(isolate, V8E_TYPE_ERROR,
               u"Illegal invocation: the receiver is not an object of the native class");
  }
  return host;
}

// The property name as zero-terminated UTF-16; a symbol key gives null.
// The decimal text of an index.
std::u16string DecimalText(uint32_t index) {
  // The digits are ASCII, so copying them one by one into 16-bit units is exact: 12 becomes u"12".
  const std::string digits = std::to_string(index);
  return std::u16string(digits.begin(), digits.end());
}

// Owns a copy of the name, so the pointer and view it gives are good only while it lives. The
// trampolines keep it on their stack for the length of the host's callback.
class PropertyName {
 public:
  PropertyName(v8::Isolate* isolate, v8::Local<v8::Name> name) {
    if (name->IsString()) {
      text_ = ToU16(isolate, name.As<v8::String>());
      valid_ = true;
    }
  }
  // Without valid_ a symbol could not be told from the empty string, which is a legal property
  // name and gives a pointer to an empty text.
  const char16_t* get() const { return valid_ ? text_.c_str() : nullptr; }
  // Carries the full length, which the zero-terminated pointer cannot show for a name that
  // contains a zero character. For a symbol the view is empty.
  std::u16string_view view() const { return text_; }

 private:
  std::u16string text_;
  bool valid_ = false;
};

// ---- Constructor ----------------------------------------------------------------

// The name of the class being constructed: that of new.target. The engine's
// constructor name is no substitute, because it passes over a class named
// like the built-in "Object" and reports the next class up the chain.
std::u16string ConstructedClassName(v8::Isolate* isolate, const FunctionInfo& info,
                                    v8::Local<v8::Object> object) {
  // For a script class B that extends a native class A, `new B()` arrives here with B as
  // new.target, so the host is told "B". In a call without `new` the target is undefined and the
  // last line answers instead.
  v8::Local<v8::Value> target = info.NewTarget();
  if (target->IsFunction()) {
    v8::Local<v8::Value> name = target.As<v8::Function>()->GetName();
    // An anonymous class has an empty name, which is passed over in favour of the engine's
    // constructor name.
    if (name->IsString() && name.As<v8::String>()->Length() > 0) {
      return ToU16(isolate, name.As<v8::String>());
    }
  }
  return ToU16(isolate, object->GetConstructorName());
}

// Runs for `new X()`, for `X()` and for objects that native code creates. It binds a wrapper to
// the script object, lets the host make the object behind it and stores that in the wrapper. Under
// the creating mark it leaves both steps to whoever set the mark.
void ConstructorTrampoline(const FunctionInfo& info) {
  v8::Isolate* isolate = info.GetIsolate();
  RunTrampoline(isolate, [&] {
    auto* descriptor = DescriptorOf<TClassTemplateClassData>(info.Data());
    v8::Local<v8::Object> object;
    if (info.IsConstructCall()) {
      // In a construct call the engine has already made the fresh object and passes it as the
      // receiver.
      object = info.This();
    } else {
      // Called without `new`: behave as if constructed.
      SetCreatingMark(descriptor, true);
      // The object is made by constructing the class properly, under the mark so that this inner
      // construction makes no host object. The outer call then makes it below, with the script's
      // own arguments.
      v8::MaybeLocal<v8::Object> made = InstantiateClass(
          isolate, isolate->GetCurrentContext(), descriptor->_template, descriptor->_constructor);
      // Must come before the flags are read below: with the mark still set, this outer call would
      // make no host object either.
      SetCreatingMark(descriptor, false);
      // The construction threw. Its exception is left pending for the script.
      if (!made.ToLocal(&object)) return;
    }
    ObjectNewCallback make_host = descriptor->_new;
    const int32_t flags = descriptor->_flags;
    // A null member name is what makes Label() read "new" followed by the class name.
    const NativeMemberCall calling(isolate, info.This(), nullptr, descriptor);
    // Without a constructor callback, or with the mark set, the object is returned unbound. In the
    // marked case v8_object_new binds the caller's host object to it afterwards.
    if (make_host != nullptr && (flags & V8F_CREATING) == 0) {
      if (TooManyArguments(info, descriptor->_new_args_count)) {
        ThrowError(isolate, V8E_ERROR, u"Argument count does not match constructor definition");
        return;
      }
      // Kept in a local because the callback gets a bare pointer into it.
      const std::u16string class_name = ConstructedClassName(isolate, info, object);
      // Bound before there is a host object, because the callback receives the wrapper's handle as
      // its first argument. The host is filled in once the callback returns.
      ObjectWrapper* wrapper = BindWrapper(isolate, object, nullptr, descriptor, flags);
      wrapper->host = make_host(reinterpret_cast<V8Persistent>(wrapper), ToHandle(info),
                                class_name.c_str(), CurrentContextData(isolate), descriptor->_data);
      // A null host without another object as the answer is let through: the script gets the fresh
      // object, and its instance members then raise the TypeError of ReceiverObject.
      if (wrapper->host == nullptr) {
        // The host answered another script object as the result (an object
        // that has one already, or one of another class): `new` gives that
        // object, and the fresh one, bound to nothing, is left to the
        // collector.
        v8::Local<v8::Value> answered = info.GetReturnValue().Get();
        // Returning here keeps the callback's answer. Falling through would overwrite it with the
        // fresh object.
        if (answered->IsObject() && answered != object) {
          MakeWrapperWeak(wrapper);
          return;
        }
      }
    }
    // For a call without `new` this is what hands the constructed object to the script at all.
    info.GetReturnValue().Set(object);
  });
}

// ---- Methods and functions ----------------------------------------------------------

void MethodTrampoline(const FunctionInfo& info) {
  // The order of checks decides which error a script sees: a wrong receiver is reported before a
  // wrong number of arguments, and in both cases the host is not called.
  v8::Isolate* isolate = info.GetIsolate();
  RunTrampoline(isolate, [&] {
    auto* descriptor = DescriptorOf<TClassTemplateFunctionData>(info.Data());
    ExternalObject host = ReceiverObject(isolate, info.This());
    if (host == nullptr) return;
    if (TooManyArguments(info, descriptor->_args_count)) {
      ThrowError(isolate, V8E_ERROR, u"Argument count does not match class function definition");
      return;
    }
    const ObjectFunctionCallback method = descriptor->_func.method;
    // Lives until the callback has returned, so an error raised meanwhile can be labelled with
    // this member. Its destructor then runs a report left behind in it.
    const NativeMemberCall calling(isolate, info.This(), descriptor->_name, nullptr);
    method(host, ToHandle(info), CurrentContextData(isolate), descriptor->_data);
  });
}

// Shared by static methods (true) and free functions (false). Neither has a host object, so the
// receiver is not checked, and the flag just selects which entry of the descriptor is called.
template <bool kStatic>
void FunctionTrampoline(const FunctionInfo& info) {
  v8::Isolate* isolate = info.GetIsolate();
  RunTrampoline(isolate, [&] {
    // The exports that install this trampoline take descriptors under other type names, so those
    // types have to agree with the one read here.
    auto* descriptor = DescriptorOf<TClassTemplateFunctionData>(info.Data());
    if (TooManyArguments(info, descriptor->_args_count)) {
      ThrowError(isolate, V8E_ERROR, u"Argument count does not match function definition");
      return;
    }
    const TV8FunctionEntry entry = descriptor->_func;
    const NativeMemberCall calling(isolate, info.This(), descriptor->_name, nullptr);
    // Decided at compile time. The two entries share one descriptor field, so reading the one that
    // was not filled in would call through the wrong signature.
    if constexpr (kStatic) {
      entry.static_method(ToHandle(info), CurrentContextData(isolate), descriptor->_data);
    } else {
      entry.function(ToHandle(info), CurrentContextData(isolate), descriptor->_data);
    }
  });
}

// ---- Properties ------------------------------------------------------------------------

void PropertyGetter(v8::Local<v8::Name>, const v8::PropertyCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  RunTrampoline(isolate, [&] {
    auto* descriptor = DescriptorOf<TClassTemplatePropertyData>(info.Data());
    ExternalObject host = ReceiverObject(isolate, info.This());
    if (host == nullptr) return;
    // The handle made from this points to a local, so the host may use it during the callback but
    // must not keep it.
    const PropertyInfo property{PropertyInfo::Kind::kValue, &info};
    const NativeMemberCall calling(isolate, info.This(), descriptor->_name, nullptr);
    const ObjectPropertyGetCallback get = descriptor->_get.instance;
    get(host, ToHandle(property), CurrentContextData(isolate), descriptor->_data);
  });
}

void PropertySetter(v8::Local<v8::Name>, v8::Local<v8::Value> value,
                    const v8::PropertyCallbackInfo<void>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  RunTrampoline(isolate, [&] {
    auto* descriptor = DescriptorOf<TClassTemplatePropertyData>(info.Data());
    ExternalObject host = ReceiverObject(isolate, info.This());
    if (host == nullptr) return;
    // kVoid has to match the info's template argument, because PropertyInfo finds its way back to
    // the typed info by the kind alone.
    const PropertyInfo property{PropertyInfo::Kind::kVoid, &info};
    const NativeMemberCall calling(isolate, info.This(), descriptor->_name, nullptr);
    // The new value goes to the host as the address of this function's parameter, so that handle
    // too ends with the call.
    const ObjectPropertySetCallback set = descriptor->_set.instance;
    set(host, ToHandle(property), ToHandle(&value), CurrentContextData(isolate), descriptor->_data);
  });
}

void StaticPropertyGetter(v8::Local<v8::Name>, const v8::PropertyCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  RunTrampoline(isolate, [&] {
    // There is no host object to look up: the receiver is the class function itself, from which
    // Label() takes the class name.
    auto* descriptor = DescriptorOf<TClassTemplateStaticPropertyData>(info.Data());
    const PropertyInfo property{PropertyInfo::Kind::kValue, &info};
    const NativeMemberCall calling(isolate, info.This(), descriptor->_name, nullptr);
    const ObjectStaticPropertyGetCallback get = descriptor->_get.static_property;
    get(ToHandle(property), CurrentContextData(isolate), descriptor->_data);
  });
}

void StaticPropertySetter(v8::Local<v8::Name>, v8::Local<v8::Value> value,
                          const v8::PropertyCallbackInfo<void>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  RunTrampoline(isolate, [&] {
    auto* descriptor = DescriptorOf<TClassTemplateStaticPropertyData>(info.Data());
    // As in the instance setter, the kind follows the void info. The host learns the new value
    // from its own argument, not from the info.
    const PropertyInfo property{PropertyInfo::Kind::kVoid, &info};
    const NativeMemberCall calling(isolate, info.This(), descriptor->_name, nullptr);
    const ObjectStaticPropertySetCallback set = descriptor->_set.static_property;
    set(ToHandle(property), ToHandle(&value), CurrentContextData(isolate), descriptor->_data);
  });
}

// ---- Named handler -------------------------------------------------------------------------

void NamedGetter(v8::Local<v8::Name> name, const v8::PropertyCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  RunTrampoline(isolate, [&] {
    auto* descriptor = DescriptorOf<TClassTemplateNamedPropertyData>(info.Data());
    ExternalObject host = ReceiverObject(isolate, info.This());
    if (host == nullptr) return;
    // Set before the host is asked, so a callback that answers nothing still ends the lookup with
    // undefined. With no return value set, the engine would carry on as if there were no handler.
    info.GetReturnValue().SetUndefined();  // always intercepted
    const PropertyName text(isolate, name);
    // The host gets the name twice: as a zero-terminated pointer, and here as a view whose length
    // v8_property_name_length reports.
    const PropertyInfo property{PropertyInfo::Kind::kValue, &info, text.view()};
    descriptor->_get(host, text.get(), ToHandle(property), CurrentContextData(isolate),
                     descriptor->_data);
  });
}

void NamedSetter(v8::Local<v8::Name> name, v8::Local<v8::Value> value,
                 const v8::PropertyCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  RunTrampoline(isolate, [&] {
    auto* descriptor = DescriptorOf<TClassTemplateNamedPropertyData>(info.Data());
    ExternalObject host = ReceiverObject(isolate, info.This());
    if (host == nullptr) return;
    // Marks the assignment as done. Without a return value the engine would go on to create an
    // ordinary property of that name on the script object.
    info.GetReturnValue().Set(value);  // always intercepted
    const PropertyName text(isolate, name);
    const PropertyInfo property{PropertyInfo::Kind::kValue, &info, text.view()};
    descriptor->_set(host, text.get(), ToHandle(property), ToHandle(&value),
                     CurrentContextData(isolate), descriptor->_data);
  });
}

void NamedEnumerator(const v8::PropertyCallbackInfo<v8::Array>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  RunTrampoline(isolate, [&] {
    auto* descriptor = DescriptorOf<TClassTemplateNamedPropertyData>(info.Data());
    ExternalObject host = ReceiverObject(isolate, info.This());
    if (host == nullptr) return;
    // The host answers with v8_property_enums_set or v8_property_whole_enums_set, and both act on
    // the kArray kind alone.
    const PropertyInfo property{PropertyInfo::Kind::kArray, &info};
    descriptor->_enum(host, ToHandle(property), CurrentContextData(isolate), descriptor->_data);
  });
}

// `delete obj.name` of a deletable named handler: always intercepted, so
// it gives true (as removing a key that was never there does).
void NamedDeleter(v8::Local<v8::Name> name, const v8::PropertyCallbackInfo<v8::Boolean>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  RunTrampoline(isolate, [&] {
    // The handler's data is the address of the whole deletable descriptor. The getter, setter and
    // enumerator read the same address as its `_named` part, which is why that part must come
    // first in it.
    auto* descriptor = DescriptorOf<TClassTemplateDeletableNamedPropertyData>(info.Data());
    ExternalObject host = ReceiverObject(isolate, info.This());
    const PropertyName text(isolate, name);
    // Unlike the getter and setter, deletion does not pass symbols on to the host: the engine
    // deals with them as if there were no handler.
    if (host == nullptr || text.get() == nullptr) return;
    info.GetReturnValue().Set(true);
    const PropertyInfo property{PropertyInfo::Kind::kBoolean, &info, text.view()};
    descriptor->_delete(host, text.get(), ToHandle(property), CurrentContextData(isolate),
                        descriptor->_named._data);
  });
}

// ---- Indices as names -------------------------------------------------------------------------

// An index of a class without an indexed handler, handed to its named
// handler as the index's decimal text, as a script's property keys are.
void IndexAsNameGetter(uint32_t index, const v8::PropertyCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  RunTrampoline(isolate, [&] {
    auto* descriptor = DescriptorOf<TClassTemplateNamedPropertyData>(info.Data());
    ExternalObject host = ReceiverObject(isolate, info.This());
    // The checks on the callback hold for a descriptor whose field has been cleared since the
    // handler was installed, as installation tests it just once.
    if (host == nullptr || descriptor->_get == nullptr) return;
    info.GetReturnValue().SetUndefined();  // always intercepted
    // Must outlive `property`, whose name is a view into this text. For index 12 the host sees
    // u"12", just as if a named property "12" had been read.
    const std::u16string text = DecimalText(index);
    const PropertyInfo property{PropertyInfo::Kind::kValue, &info, text};
    descriptor->_get(host, text.c_str(), ToHandle(property), CurrentContextData(isolate),
                     descriptor->_data);
  });
}

void IndexAsNameSetter(uint32_t index, v8::Local<v8::Value> value,
                       const v8::PropertyCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  RunTrampoline(isolate, [&] {
    auto* descriptor = DescriptorOf<TClassTemplateNamedPropertyData>(info.Data());
    ExternalObject host = ReceiverObject(isolate, info.This());
    if (host == nullptr || descriptor->_set == nullptr) return;
    // The assigned value is the result that marks the index as handled, so no element is created
    // on the script object itself.
    info.GetReturnValue().Set(value);  // always intercepted
    const std::u16string text = DecimalText(index);
    const PropertyInfo property{PropertyInfo::Kind::kValue, &info, text};
    descriptor->_set(host, text.c_str(), ToHandle(property), ToHandle(&value),
                     CurrentContextData(isolate), descriptor->_data);
  });
}

void IndexAsNameDeleter(uint32_t index, const v8::PropertyCallbackInfo<v8::Boolean>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  RunTrampoline(isolate, [&] {
    // Reads the whole descriptor, as NamedDeleter does, because `_delete` lies outside the
    // `_named` part.
    auto* descriptor = DescriptorOf<TClassTemplateDeletableNamedPropertyData>(info.Data());
    ExternalObject host = ReceiverObject(isolate, info.This());
    if (host == nullptr) return;
    // An index has no symbol case to let through, so a deletion with a valid receiver is taken
    // over here without a further test.
    info.GetReturnValue().Set(true);
    const std::u16string text = DecimalText(index);
    const PropertyInfo property{PropertyInfo::Kind::kBoolean, &info, text};
    descriptor->_delete(host, text.c_str(), ToHandle(property), CurrentContextData(isolate),
                        descriptor->_named._data);
  });
}

// ---- Indexed handler ---------------------------------------------------------------------------

int32_t ElementCount(v8::Isolate* isolate, TClassTemplateIndexedPropertyData* descriptor,
                     ExternalObject host, const PropertyInfo& property) {
  // Without a length callback, or when it answers a negative number, the object counts as having
  // no elements. Callers can thus use the result as a size directly.
  const ObjectIndexedPropertyLengthCallback length = descriptor->_length;
  if (length == nullptr) return 0;
  const int32_t count =
      length(host, ToHandle(property), CurrentContextData(isolate), descriptor->_data);
  return count > 0 ? count : 0;
}

void IndexedGetter(uint32_t index, const v8::PropertyCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  RunTrampoline(isolate, [&] {
    auto* descriptor = DescriptorOf<TClassTemplateIndexedPropertyData>(info.Data());
    ExternalObject host = ReceiverObject(isolate, info.This());
    if (host == nullptr) return;
    // The index is not compared with the length. A read beyond the last element goes to the host
    // as well, and gives undefined if the host answers nothing.
    info.GetReturnValue().SetUndefined();  // always intercepted
    const PropertyInfo property{PropertyInfo::Kind::kValue, &info};
    descriptor->_get(host, int32_t(index), ToHandle(property), CurrentContextData(isolate),
                     descriptor->_data);
  });
}

// A name that is a negative whole number in canonical form ("-1", not "-01"
// or "-0"), as int32; nothing otherwise. Script reads such a name as a
// property, not as an index, so an element read at a negative position
// reaches the indexed getter only through this.
std::optional<int32_t> NegativeIndexOf(v8::Isolate* isolate, v8::Local<v8::Name> name) {
  if (!name->IsString()) return std::nullopt;
  const std::u16string text = ToU16(isolate, name.As<v8::String>());
  // The longest name that can fit is "-2147483648", a sign and ten digits, hence 11. The test for
  // a leading zero turns away "-0" and "-01" together.
  if (text.size() < 2 || text.size() > 11 || text[0] != u'-' || text[1] == u'0')
    return std::nullopt;
  // 64 bits are wide enough for ten digits, so the loop cannot overflow: "-12" goes through 1 and
  // 12, and the sign is applied at the end.
  int64_t value = 0;
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i] < u'0' || text[i] > u'9') return std::nullopt;
    value = value * 10 + (text[i] - u'0');
  }
  // The limit is 2147483648. "-2147483648" equals it and gives the smallest int32, while
  // "-2147483649" is refused and stays an ordinary name.
  if (value > int64_t(1) << 31) return std::nullopt;
  return int32_t(-value);
}

void NegativeIndexGetter(v8::Local<v8::Name> name,
                         const v8::PropertyCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  const std::optional<int32_t> index = NegativeIndexOf(isolate, name);
  // Tested before anything touches the receiver. Other names, such as a misspelt member, thus keep
  // the engine's usual result.
  if (!index) return;  // not intercepted
  RunTrampoline(isolate, [&] {
    auto* descriptor = DescriptorOf<TClassTemplateIndexedPropertyData>(info.Data());
    ExternalObject host = ReceiverObject(isolate, info.This());
    if (host == nullptr) return;
    info.GetReturnValue().SetUndefined();
    const PropertyInfo property{PropertyInfo::Kind::kValue, &info};
    // Calls the same callback as IndexedGetter, which therefore has to expect positions below
    // zero.
    descriptor->_get(host, *index, ToHandle(property), CurrentContextData(isolate),
                     descriptor->_data);
  });
}

void IndexedSetter(uint32_t index, v8::Local<v8::Value> value,
                   const v8::PropertyCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  RunTrampoline(isolate, [&] {
    auto* descriptor = DescriptorOf<TClassTemplateIndexedPropertyData>(info.Data());
    ExternalObject host = ReceiverObject(isolate, info.This());
    if (host == nullptr) return;
    // The script's assignment yields this value whatever the host does with it, and no element is
    // stored on the script object.
    info.GetReturnValue().Set(value);  // always intercepted
    const PropertyInfo property{PropertyInfo::Kind::kValue, &info};
    descriptor->_set(host, int32_t(index), ToHandle(property), ToHandle(&value),
                     CurrentContextData(isolate), descriptor->_data);
  });
}

void IndexedDeleter(uint32_t index, const v8::PropertyCallbackInfo<v8::Boolean>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  RunTrampoline(isolate, [&] {
    auto* descriptor = DescriptorOf<TClassTemplateIndexedPropertyData>(info.Data());
    ExternalObject host = ReceiverObject(isolate, info.This());
    if (host == nullptr) return;
    // Set before the callback is looked at, so `delete obj[0]` gives true even for a class without
    // a delete callback; the host's elements are then left as they were.
    info.GetReturnValue().Set(true);
    const ObjectIndexedPropertyDeleteCallback erase = descriptor->_delete;
    if (erase == nullptr) return;
    const PropertyInfo property{PropertyInfo::Kind::kBoolean, &info};
    erase(host, int32_t(index), ToHandle(property), CurrentContextData(isolate), descriptor->_data);
  });
}

void IndexedEnumerator(const v8::PropertyCallbackInfo<v8::Array>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  RunTrampoline(isolate, [&] {
    auto* descriptor = DescriptorOf<TClassTemplateIndexedPropertyData>(info.Data());
    ExternalObject host = ReceiverObject(isolate, info.This());
    if (host == nullptr) return;
    const PropertyInfo property{PropertyInfo::Kind::kArray, &info};
    // The count comes from the host on each enumeration. A count of 3 lists the indices 0, 1 and
    // 2; a count of 0 gives an empty array.
    const int32_t count = ElementCount(isolate, descriptor, host, property);
    std::vector<v8::Local<v8::Value>> indices;
    indices.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) indices.push_back(v8::Integer::New(isolate, i));
    // Set after the length callback has run, so this array is the result even if that callback set
    // one through its info.
    info.GetReturnValue().Set(v8::Array::New(isolate, indices.data(), indices.size()));
  });
}

void LengthGetter(v8::Local<v8::Name>, const v8::PropertyCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  RunTrampoline(isolate, [&] {
    auto* descriptor = DescriptorOf<TClassTemplateIndexedPropertyData>(info.Data());
    ExternalObject host = ReceiverObject(isolate, info.This());
    if (host == nullptr) return;
    const PropertyInfo property{PropertyInfo::Kind::kValue, &info};
    // Asks the host anew on each read, so `length` follows changes to the host's collection and
    // agrees with what IndexedEnumerator lists.
    info.GetReturnValue().Set(ElementCount(isolate, descriptor, host, property));
  });
}

// Runs `body` with the class template of `handle` inside the locking frame.
template <class F>
void WithClassTemplate(const char* where, V8Isolate handle, V8ClassTemplate class_template,
                       F&& body) {
  // The common start of the class template exports. A missing isolate or an empty template handle
  // makes the call do nothing, without a report.
  Guarded(where, [&] {
    v8::Isolate* isolate = TemplateIsolate(handle);
    if (isolate == nullptr) return;
    IsolateFrame frame(isolate);
    // The local handle belongs to the frame opened above, so `body` must finish its work with it
    // before returning.
    v8::Local<v8::FunctionTemplate> local = OpenCell<v8::FunctionTemplate>(isolate, class_template);
    if (!local.IsEmpty()) body(isolate, local);
  });
}

// Sets a name on a template to a slot's value; templates take primitives only.
void SetConstant(v8::Isolate* isolate, v8::Local<v8::Template> target, const char16_t* name,
                 TArg* value) {
  // The conversion gets an empty context because templates are built before there is one. That
  // suffices for the primitive values that are accepted.
  v8::Local<v8::Value> converted = ValueToJs(isolate, v8::Local<v8::Context>(), value);
  // Turned away here with a message on stderr, and the name is then not set at all.
  if (converted->IsObject()) {
    ReportInternalError("constant", "only numbers, booleans, texts and BigInts can be constants");
    return;
  }
  target->Set(NewString(isolate, name), converted, v8::None);
}

// Installs the named handler of `data`, with `deleter` when given; `data`
// is the address of the whole descriptor (that of a deletable one is also
// the address of its `_named`).
void InstallNamedHandler(const char* where, V8Isolate isolate, V8ClassTemplate class_template,
                         const TClassTemplateNamedPropertyData& named, void* data,
                         v8::GenericNamedPropertyDeleterCallback deleter) {
  WithClassTemplate(
      where, isolate, class_template,
      [&](v8::Isolate* iso, v8::Local<v8::FunctionTemplate> target) {
        // Non-masking: asked only for names that neither the object nor its
        // prototype chain has, so the class's own members always win.
        v8::GenericNamedPropertyGetterCallback getter = named._get ? NamedGetter : nullptr;
        // A null entry tells the engine that the class does not handle this operation. Without a
        // setter, for instance, assigning to an unknown name creates an ordinary property on the
        // script object.
        v8::GenericNamedPropertySetterCallback setter = named._set ? NamedSetter : nullptr;
        v8::GenericNamedPropertyQueryCallback query = nullptr;
        v8::GenericNamedPropertyEnumeratorCallback enumerator =
            named._enum ? NamedEnumerator : nullptr;
        v8::GenericNamedPropertyDefinerCallback definer = nullptr;
        v8::GenericNamedPropertyDescriptorCallback descriptor = nullptr;
        // A template holds one named handler, so installing another one replaces the earlier one.
        target->InstanceTemplate()->SetHandler(v8::NamedPropertyHandlerConfiguration(
            getter, setter, query, deleter, enumerator, definer, descriptor, DataOf(iso, data),
            v8::PropertyHandlerFlags::kNonMasking));
      });
}

}  // namespace

// The calls of an isolate form a chain: each remembers the one that was running and puts itself in
// its place. `outer` is initialised from `state`, so `state` has to be declared first in the
// class.
NativeMemberCall::NativeMemberCall(v8::Isolate* call_isolate, v8::Local<v8::Object> call_receiver,
                                   const char16_t* member_name,
                                   const TClassTemplateClassData* owner_class)
    : state(IsolateState::Of(call_isolate)),
      outer(state != nullptr ? state->native_member : nullptr),
      isolate(call_isolate),
      receiver(call_receiver),
      member(member_name),
      owner(owner_class) {
  // An isolate without a state has nowhere to record the call, so the object then serves for its
  // label alone.
  if (state != nullptr) state->native_member = this;
}

NativeMemberCall::~NativeMemberCall() {
  // Restored before the report, so that what the report runs sees the outer call as current. If
  // method a calls back into a script that calls b, the end of b makes a current again.
  if (state != nullptr) state->native_member = outer;
  ReportUnraised();
}

// Runs the kept report at most once. It is moved out and the member emptied first, so a report
// that leads back here finds nothing to repeat.
void NativeMemberCall::ReportUnraised() const {
  if (!unraised) return;
  const std::function<void()> report = std::move(unraised);
  unraised = nullptr;
  report();
}

// Gives "Point.move" for a member move of a class Point, "new Point" for its constructor, and just
// "print" for a global function print, whose receiver has no wrapper and is not a function.
std::u16string NativeMemberCall::Label() const {
  std::u16string owner_name;
  // The class of an instance member is that of its receiver's wrapper,
  // looked up only here, off the path of every call.
  const ObjectWrapper* wrapper = owner == nullptr ? WrapperOf(isolate, receiver) : nullptr;
  // The wrapper's descriptor names the class of the object itself, so an inherited method is
  // labelled with the derived native class rather than the one that declared it.
  const TClassTemplateClassData* named = wrapper != nullptr ? wrapper->descriptor : owner;
  if (named != nullptr && named->_name != nullptr) {
    owner_name = named->_name;
  } else if (receiver->IsFunction()) {
    // A static member: its receiver is the class.
    v8::Local<v8::Value> name = receiver.As<v8::Function>()->GetName();
    if (name->IsString()) owner_name = ToU16(isolate, name.As<v8::String>());
  }
  // Tested before the owner's name, as a constructor call is known by its null member alone.
  if (member == nullptr) return u"new " + owner_name;
  return owner_name.empty() ? std::u16string(member) : owner_name + u"." + member;
}

}  // namespace orv::bridge

using namespace orv::bridge;

extern "C" {

// Makes an empty class; the other v8_class_template functions then add members to it. They have to
// be called before the class is first instantiated, because V8 does not allow a template to be
// changed after that.
V8ClassTemplate v8_class_template_new(V8Isolate handle, TClassTemplateClassData* data) {
  return Guarded("v8_class_template_new", V8ClassTemplate(nullptr), [&]() -> V8ClassTemplate {
    v8::Isolate* isolate = TemplateIsolate(handle);
    if (isolate == nullptr || data == nullptr) return nullptr;
    IsolateFrame frame(isolate);
    // Besides being the constructor's data, this descriptor is where the creating mark is set and
    // read, so a class must keep using one and the same.
    v8::Local<v8::FunctionTemplate> class_template =
        v8::FunctionTemplate::New(isolate, ConstructorTrampoline, DataOf(isolate, data));
    class_template->SetClassName(NewString(isolate, data->_name));
    // Field 0 holds the wrapper; two fields are what value detection takes
    // for a native object.
    class_template->InstanceTemplate()->SetInternalFieldCount(2);
    // The cell keeps the template reachable between the calls that fill it in, and it belongs to
    // the caller.
    return NewCell(isolate, class_template);
  });
}

// Unlike the named property exports, this one reads the descriptor without a null check, so `data`
// has to be given.
void v8_class_template_method(V8Isolate isolate, V8ClassTemplate class_template,
                              TClassTemplateFunctionData* data, bool hidden) {
  WithClassTemplate(
      "v8_class_template_method", isolate, class_template,
      [&](v8::Isolate* iso, v8::Local<v8::FunctionTemplate> target) {
        // The signature lets only instances of the class (and of
        // classes that inherit it) be the receiver.
        v8::Local<v8::FunctionTemplate> method = v8::FunctionTemplate::New(
            iso, MethodTrampoline, DataOf(iso, data), v8::Signature::New(iso, target));
        // Placed on the prototype, so instances share one function and script classes that extend
        // the native one can override it.
        target->PrototypeTemplate()->Set(NewString(iso, data->_name), method, Attributes(hidden));
      });
}

void v8_class_template_static_method(V8Isolate isolate, V8ClassTemplate class_template,
                                     TClassTemplateStaticFunctionData* data, bool hidden) {
  WithClassTemplate(
      "v8_class_template_static_method", isolate, class_template,
      [&](v8::Isolate* iso, v8::Local<v8::FunctionTemplate> target) {
        // Set on the class function itself rather than its prototype, so scripts call it as
        // Class.name(). It has no signature, since there is no instance to check.
        target->Set(NewString(iso, data->_name),
                    v8::FunctionTemplate::New(iso, FunctionTrampoline<true>, DataOf(iso, data)),
                    Attributes(hidden));
      });
}

void v8_class_template_property(V8Isolate isolate, V8ClassTemplate class_template,
                                TClassTemplatePropertyData* data, bool hidden) {
  WithClassTemplate("v8_class_template_property", isolate, class_template,
                    [&](v8::Isolate* iso, v8::Local<v8::FunctionTemplate> target) {
                      // The entries can hold an instance or a static callback in the same place.
                      // This export reads the instance one, the next one the static one.
                      const TV8PropertyGetEntry get = data->_get;
                      const TV8PropertySetEntry set = data->_set;
                      // Goes on the instance template, so the property belongs to the object
                      // itself and not to the prototype, where the methods are.
                      target->InstanceTemplate()->SetNativeDataProperty(
                          NewString(iso, data->_name), get.instance ? PropertyGetter : nullptr,
                          set.instance ? PropertySetter : nullptr, DataOf(iso, data),
                          PropertyAttributes(Attributes(hidden), set.instance != nullptr));
                    });
}

void v8_class_template_static_property(V8Isolate isolate, V8ClassTemplate class_template,
                                       TClassTemplateStaticPropertyData* data) {
  WithClassTemplate(
      "v8_class_template_static_property", isolate, class_template,
      [&](v8::Isolate* iso, v8::Local<v8::FunctionTemplate> target) {
        const TV8PropertyGetEntry get = data->_get;
        const TV8PropertySetEntry set = data->_set;
        // Static properties are hidden from enumeration without a choice, which is why this export
        // has no `hidden` parameter.
        target->SetNativeDataProperty(
            NewString(iso, data->_name), get.static_property ? StaticPropertyGetter : nullptr,
            set.static_property ? StaticPropertySetter : nullptr, DataOf(iso, data),
            PropertyAttributes(v8::DontEnum, set.static_property != nullptr));
      });
}

void v8_class_template_indexed_property(V8Isolate isolate, V8ClassTemplate class_template,
                                        TClassTemplateIndexedPropertyData* data) {
  WithClassTemplate(
      "v8_class_template_indexed_property", isolate, class_template,
      [&](v8::Isolate* iso, v8::Local<v8::FunctionTemplate> target) {
        v8::IndexedPropertyGetterCallback getter = data->_get ? IndexedGetter : nullptr;
        v8::IndexedPropertySetterCallback setter = data->_set ? IndexedSetter : nullptr;
        v8::IndexedPropertyQueryCallback query = nullptr;
        v8::IndexedPropertyDefinerCallback definer = nullptr;
        v8::IndexedPropertyDescriptorCallback descriptor = nullptr;
        // The deleter and the enumerator are installed without a test, as they cope with a missing
        // `_delete` or `_length` themselves. The getter and setter call their callbacks directly
        // and are left out when these are null.
        target->InstanceTemplate()->SetHandler(v8::IndexedPropertyHandlerConfiguration(
            getter, setter, query, IndexedDeleter, IndexedEnumerator, definer, descriptor,
            DataOf(iso, data), v8::PropertyHandlerFlags::kNonMasking));
        // Reads the same descriptor as the elements do, so a class gets `length` together with its
        // indexed handler, and it is 0 when there is no length callback.
        target->InstanceTemplate()->SetNativeDataProperty(NewAsciiString(iso, "length"),
                                                          LengthGetter, nullptr, DataOf(iso, data));
        // Reads at negative positions reach the getter too (which answers
        // what lies outside the elements); a class with a named handler of
        // its own keeps that one.
        if (data->_get != nullptr) {
          // This takes the template's one place for a named handler. A class that has both must
          // therefore register its named handler after this call, or it would be replaced here.
          target->InstanceTemplate()->SetHandler(v8::NamedPropertyHandlerConfiguration(
              NegativeIndexGetter, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
              DataOf(iso, data), v8::PropertyHandlerFlags::kNonMasking));
        }
      });
}

void v8_class_template_named_property(V8Isolate isolate, V8ClassTemplate class_template,
                                      TClassTemplateNamedPropertyData* data) {
  // Tested here because the descriptor is dereferenced in the call below, before WithClassTemplate
  // has a chance to return early.
  if (data == nullptr) return;
  InstallNamedHandler("v8_class_template_named_property", isolate, class_template, *data, data,
                      nullptr);
}

void v8_class_template_deletable_named_property(V8Isolate isolate,
                                                V8ClassTemplate class_template,
                                                TClassTemplateDeletableNamedPropertyData* data,
                                                bool indices_as_names) {
  if (data == nullptr) return;
  // Passes the `_named` part to choose the callbacks, but the address of the whole descriptor as
  // data, so that NamedDeleter can reach `_delete`.
  InstallNamedHandler("v8_class_template_deletable_named_property", isolate, class_template,
                      data->_named, data, data->_delete ? NamedDeleter : nullptr);
  // Without this option the class's indices are left to an indexed handler, or to the engine if it
  // has none.
  if (!indices_as_names) return;
  WithClassTemplate(
      "v8_class_template_deletable_named_property", isolate, class_template,
      [&](v8::Isolate* iso, v8::Local<v8::FunctionTemplate> target) {
        const TClassTemplateNamedPropertyData& named = data->_named;
        v8::IndexedPropertyGetterCallback getter = named._get ? IndexAsNameGetter : nullptr;
        v8::IndexedPropertySetterCallback setter = named._set ? IndexAsNameSetter : nullptr;
        v8::IndexedPropertyDeleterCallback deleter = data->_delete ? IndexAsNameDeleter : nullptr;
        // No enumerator is given: the named handler's own lists the names, those made of digits
        // included. Like any indexed handler, this one replaces one set earlier on the same
        // template.
        target->InstanceTemplate()->SetHandler(v8::IndexedPropertyHandlerConfiguration(
            getter, setter, nullptr, deleter, nullptr, nullptr, nullptr, DataOf(iso, data),
            v8::PropertyHandlerFlags::kNonMasking));
      });
}

// The counterpart for a named handler that cannot delete: reads and writes of an index go to it as
// text, while `delete obj[0]` stays with the engine.
void v8_class_template_indices_as_names(V8Isolate isolate, V8ClassTemplate class_template,
                                        TClassTemplateNamedPropertyData* data) {
  WithClassTemplate(
      "v8_class_template_indices_as_names", isolate, class_template,
      [&](v8::Isolate* iso, v8::Local<v8::FunctionTemplate> target) {
        v8::IndexedPropertyGetterCallback getter = data->_get ? IndexAsNameGetter : nullptr;
        v8::IndexedPropertySetterCallback setter = data->_set ? IndexAsNameSetter : nullptr;
        target->InstanceTemplate()->SetHandler(v8::IndexedPropertyHandlerConfiguration(
            getter, setter, nullptr, nullptr, nullptr, nullptr, nullptr, DataOf(iso, data),
            v8::PropertyHandlerFlags::kNonMasking));
      });
}

// Lets a host see names that contain a zero character: for "a\0b" the pointer reads as "a", but
// the length is 3. The answer is -1 for a property whose info carries no name, such as one behind
// a plain getter or an index.
int32_t v8_property_name_length(V8PropertyCallbackInfo info) {
  if (info == nullptr) return -1;
  const PropertyInfo& property = OpenInfo(info);
  return property.name.data() == nullptr ? -1 : static_cast<int32_t>(property.name.size());
}

// The target is the class function, so scripts read the constant as Class.NAME and not through an
// instance.
void v8_class_template_const(V8Isolate isolate, V8ClassTemplate class_template,
                             const char16_t* name, TArg* value) {
  WithClassTemplate("v8_class_template_const", isolate, class_template,
                    [&](v8::Isolate* iso, v8::Local<v8::FunctionTemplate> target) {
                      SetConstant(iso, target, name, value);
                    });
}

void v8_class_template_inherit(V8Isolate isolate, V8ClassTemplate class_template,
                               V8ClassTemplate parent) {
  WithClassTemplate("v8_class_template_inherit", isolate, class_template,
                    [&](v8::Isolate* iso, v8::Local<v8::FunctionTemplate> target) {
                      v8::Local<v8::FunctionTemplate> base =
                          OpenCell<v8::FunctionTemplate>(iso, parent);
                      // Inheriting links the prototypes and lets the parent's methods accept
                      // instances of this class, whose signature would otherwise refuse them. An
                      // empty parent handle leaves the class without a base.
                      if (!base.IsEmpty()) target->Inherit(base);
                    });
}

V8ClassConstructor v8_class_template_get(V8Isolate handle, V8Context context,
                                         const char16_t* name) {
  return Guarded("v8_class_template_get", V8ClassConstructor(nullptr), [&]() -> V8ClassConstructor {
    v8::Isolate* isolate = IsolateOf(handle);
    if (isolate == nullptr) return nullptr;
    ContextFrame frame(isolate, context);
    if (!frame.ok()) return nullptr;
    // Looks the class up as a script would, by its name on the global object, so a script that has
    // replaced that global changes the result.
    v8::Local<v8::Value> value = frame.context()
                                     ->Global()
                                     ->Get(frame.context(), NewString(isolate, name))
                                     .FromMaybe(v8::Local<v8::Value>());
    // A missing name and a lookup that threw both give a handle to undefined. A null handle means
    // instead that the isolate or the context was not usable.
    return NewCell(isolate, value.IsEmpty() ? v8::Undefined(isolate).As<v8::Value>() : value);
  });
}

V8FunctionTemplate v8_function_template_new(V8Isolate handle, TFunctionData* data) {
  return Guarded(
      "v8_function_template_new", V8FunctionTemplate(nullptr), [&]() -> V8FunctionTemplate {
        v8::Isolate* isolate = TemplateIsolate(handle);
        if (isolate == nullptr || data == nullptr) return nullptr;
        IsolateFrame frame(isolate);
        // Has no signature, so the function can be called with whatever receiver a script gives
        // it.
        return NewCell(isolate, v8::FunctionTemplate::New(isolate, FunctionTrampoline<false>,
                                                          DataOf(isolate, data)));
      });
}

void v8_global_add_class(V8Isolate handle, V8ObjectTemplate global_template, const char16_t* name,
                         V8Handle class_template) {
  Guarded("v8_global_add_class", [&] {
    v8::Isolate* isolate = IsolateOf(handle);
    if (isolate == nullptr) return;
    IsolateFrame frame(isolate);
    v8::Local<v8::ObjectTemplate> global = OpenCell<v8::ObjectTemplate>(isolate, global_template);
    // Opened as plain Data because a template is not a script value, and because function and
    // object templates are both accepted.
    v8::Local<v8::Data> member = OpenCell<v8::Data>(isolate, class_template);
    if (global.IsEmpty() || member.IsEmpty()) return;
    // Setting anything else that is not a primitive on a template would be a fatal error inside
    // the engine, so it is reported and left out.
    if (!member->IsFunctionTemplate() && !member->IsObjectTemplate()) {
      ReportInternalError("v8_global_add_class", "the handle is not a template");
      return;
    }
    global->Set(NewString(isolate, name), member, v8::None);
  });
}

void v8_global_add_function(V8Isolate isolate, V8ObjectTemplate global_template,
                            const char16_t* name, V8Handle function_template) {
  // Adding a function is the same step as adding a class. An unsuitable handle is therefore
  // reported under the name v8_global_add_class.
  v8_global_add_class(isolate, global_template, name, function_template);
}

void v8_global_add_constant(V8Isolate handle, V8ObjectTemplate global_template,
                            const char16_t* name, TArg* value) {
  Guarded("v8_global_add_constant", [&] {
    v8::Isolate* isolate = IsolateOf(handle);
    if (isolate == nullptr) return;
    IsolateFrame frame(isolate);
    v8::Local<v8::ObjectTemplate> global = OpenCell<v8::ObjectTemplate>(isolate, global_template);
    // Goes through the same check as class constants, so an object value is reported and skipped.
    if (!global.IsEmpty()) SetConstant(isolate, global, name, value);
  });
}

void v8_property_enums_set(V8Isolate handle, V8Context, V8PropertyCallbackInfo info,
                           const char16_t** names, int32_t count) {
  Guarded("v8_property_enums_set", [&] {
    v8::Isolate* isolate = IsolateOf(handle);
    const PropertyInfo& property = OpenInfo(info);
    // The kind is tested before the typed access below, as the return value of another kind of
    // info would not take an array.
    if (isolate == nullptr || property.kind != PropertyInfo::Kind::kArray) return;
    std::vector<v8::Local<v8::Value>> keys;
    // A null list or a count of 0 or less gives an empty array, while a null entry in the list
    // becomes the empty string.
    for (int32_t i = 0; names != nullptr && i < count; ++i)
      keys.push_back(NewString(isolate, names[i]));
    property.As<v8::Array>().GetReturnValue().Set(
        v8::Array::New(isolate, keys.data(), keys.size()));
  });
}

// The form for names that may contain a zero character: the lengths, not terminators, say where
// each name ends.
void v8_property_whole_enums_set(V8Isolate handle, V8Context, V8PropertyCallbackInfo info,
                                 const char16_t** names, const int32_t* lengths,
                                 int32_t count) {
  Guarded("v8_property_whole_enums_set", [&] {
    v8::Isolate* isolate = IsolateOf(handle);
    const PropertyInfo& property = OpenInfo(info);
    if (isolate == nullptr || property.kind != PropertyInfo::Kind::kArray) return;
    std::vector<v8::Local<v8::Value>> keys;
    for (int32_t i = 0; names != nullptr && lengths != nullptr && i < count; ++i) {
      // Unusable entries are skipped, not replaced, so the result can be shorter than `count`:
      // lengths of 1, -1 and 3 give two keys. A length of 0 is valid and gives the empty name.
      if (names[i] == nullptr || lengths[i] < 0) continue;
      keys.push_back(NewString(isolate, std::u16string_view(names[i], size_t(lengths[i]))));
    }
    property.As<v8::Array>().GetReturnValue().Set(
        v8::Array::New(isolate, keys.data(), keys.size()));
  });
}

}  // extern "C"
