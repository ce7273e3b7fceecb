#pragma once
// Constructor templates: what answers a script `new` of an exported class
// (or of a script subclass of one). The bridge makes the script object and
// asks for the native object behind it; the constructor template converts
// the script arguments to the declared types, calls the native constructor
// callback and binds the object it returns to the script object (or, for
// an object that cannot take that script object, answers the object's own).
//
//   TClassConstructorTemplateOf<A...>       declared arguments of their own
//                                           types (up to ten)
//   TClassOpenArrayConstructorTemplate<A>   any number of arguments of type A,
//                                           handed over as one array
//
// The class is erased at registration (TClassTemplateOf<T>::New wraps the
// caller's callback, which returns the class's own objects), so one
// instantiation per argument list serves every class. A failure of a
// conversion or of the callback (a class that refuses construction) makes
// the script `new` throw an Error with its message.
//
// Include this only where classes are registered (through
// client/v8/class_template_of.h).
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <typeinfo>
#include <utility>
#include <vector>

#include "client/v8/function_template.h"
#include "client/v8/script_callback.h"
#include "client/v8/type_helper.h"
#include "client/v8/value_slot.h"
#include "orvandel_v8.h"

namespace orv {

class TClassTemplate;

// The constructor callbacks of a class T: called with the calling script's
// context, the name of the class the script instantiated (a script
// subclass's own name), the bridge's handle of the new script object (which
// the callback may keep) and the converted arguments; they return the new
// native object (a counted object of count 0, as Create<T> makes it, or a
// counted reference) or raise to refuse construction.
template <class T, class... A>
using TConstructorCallback = std::function<RefPtr<T>(Tv8Context& ctx, const std::string& class_name,
                                                     V8Persistent script_object, const A&... args)>;
template <class T, class A>
using TOpenArrayConstructorCallback =
    std::function<RefPtr<T>(Tv8Context& ctx, const std::string& class_name,
                            V8Persistent script_object, const std::vector<A>& args)>;

class TClassConstructorTemplate : public Tv8Base {
 public:
  // The constructor of `owner`, with its declaration text (or a complete
  // declaration head such as "interface __Query<Ts>").
  TClassConstructorTemplate(TClassTemplate& owner, std::string_view desc);

  const std::string& desc() const { return _desc; }

  // Binds a native object made by a constructor callback to its script
  // object: context, handle and invoke callbacks, and one counted reference
  // for the twin, which the class's free callback gives back. Null does
  // nothing.
  static void Init(Tv8Context& context, Tv8Object* object, V8Persistent script_object);

 protected:
  // Converts argument `index` into the slot with the declared code.
  template <class A>
  void Receive(Tv8Context& context, V8FunctionCallbackInfo info, std::int32_t index,
               TArg<A>& slot) const {
    slot.function_argument(context, info, index, _class_data->_new_args_types[index]);
  }
  // Binds the object the callback made and hands it to the bridge. An
  // object that has a script object already, or whose registered class is
  // not the constructed one (a constructor may answer an existing object, or
  // one of another class), is not bound to the fresh script object: it
  // becomes the call's result through its own script object (made by its
  // class when it has none), and the bridge drops the fresh one.
  ExternalObject Bind(Tv8Context& context, V8FunctionCallbackInfo info,
                      const RefPtr<Tv8Object>& object, V8Persistent script_object) const;

  TClassTemplateClassData* _class_data;  // the owner's descriptor, not owned
  const std::type_info* _impl_type;      // the owner's native class
  std::string _desc;

 private:
  // Whether the object becomes the native side of the fresh script object.
  bool TakesFreshObject(Tv8Context& context, const Tv8Object& object,
                        V8Persistent script_object) const;
};

template <class... A>
class TClassConstructorTemplateOf final : public TClassConstructorTemplate {
  static_assert(sizeof...(A) <= 10, "a constructor declares at most ten arguments");

 public:
  using Callback = TConstructorCallback<Tv8Object, A...>;
  static constexpr std::int32_t kArgsCount = sizeof...(A);

  // Writes the argument codes into the owner's descriptor.
  TClassConstructorTemplateOf(TClassTemplate& owner, Callback callback, std::string_view desc);

  // The descriptor's `_new`.
  static ExternalObject ObjectNewCallback(V8Persistent v8obj, V8FunctionCallbackInfo info,
                                          const char16_t* class_name, void* context_data,
                                          void* data) noexcept;

 private:
  template <std::size_t... I>
  RefPtr<Tv8Object> Construct(Tv8Context& context, V8FunctionCallbackInfo info,
                              const char16_t* class_name, V8Persistent v8obj,
                              std::index_sequence<I...>) const;

  Callback _callback;
};

template <class A>
class TClassOpenArrayConstructorTemplate final : public TClassConstructorTemplate {
 public:
  using Callback = TOpenArrayConstructorCallback<Tv8Object, A>;

  // Lets any number of arguments through (the descriptor's count -1).
  TClassOpenArrayConstructorTemplate(TClassTemplate& owner, Callback callback,
                                     std::string_view desc);

  static ExternalObject ObjectNewCallback(V8Persistent v8obj, V8FunctionCallbackInfo info,
                                          const char16_t* class_name, void* context_data,
                                          void* data) noexcept;

 private:
  Callback _callback;
};

// ---- Implementation ------------------------------------------------------------------

template <class... A>
TClassConstructorTemplateOf<A...>::TClassConstructorTemplateOf(TClassTemplate& owner,
                                                               Callback callback,
                                                               std::string_view desc)
    : TClassConstructorTemplate(owner, desc), _callback(std::move(callback)) {
  const std::array<std::int32_t, sizeof...(A)> codes{TTypeHelper::GetV8Type<A>()...};
  for (std::size_t i = 0; i < codes.size(); ++i) _class_data->_new_args_types[i] = codes[i];
}

template <class... A>
template <std::size_t... I>
RefPtr<Tv8Object> TClassConstructorTemplateOf<A...>::Construct(
    Tv8Context& context, [[maybe_unused]] V8FunctionCallbackInfo info, const char16_t* class_name,
    V8Persistent v8obj, std::index_sequence<I...>) const {
  // The slots live until the callback returned: text pointers point into
  // them, and received objects keep a reference until then.
  std::tuple<TArg<A>...> slots;
  (Receive(context, info, static_cast<std::int32_t>(I), std::get<I>(slots)), ...);
  return _callback(context, BridgeText(class_name), v8obj, std::get<I>(slots)._v...);
}

template <class... A>
ExternalObject TClassConstructorTemplateOf<A...>::ObjectNewCallback(V8Persistent v8obj,
                                                                    V8FunctionCallbackInfo info,
                                                                    const char16_t* class_name,
                                                                    void* context_data,
                                                                    void* data) noexcept {
  auto& self = *static_cast<TClassConstructorTemplateOf*>(data);
  Tv8Context& context = CallbackContext(context_data);
  ExternalObject made = nullptr;
  RunScriptCallback(context, [&] {
    made = self.Bind(
        context, info,
        self.Construct(context, info, class_name, v8obj, std::index_sequence_for<A...>()), v8obj);
  });
  return made;
}

template <class A>
TClassOpenArrayConstructorTemplate<A>::TClassOpenArrayConstructorTemplate(TClassTemplate& owner,
                                                                          Callback callback,
                                                                          std::string_view desc)
    : TClassConstructorTemplate(owner, desc), _callback(std::move(callback)) {
  _class_data->_new_args_count = -1;
  _class_data->_new_args_types[0] = TTypeHelper::GetV8Type<A>();
}

template <class A>
ExternalObject TClassOpenArrayConstructorTemplate<A>::ObjectNewCallback(V8Persistent v8obj,
                                                                        V8FunctionCallbackInfo info,
                                                                        const char16_t* class_name,
                                                                        void* context_data,
                                                                        void* data) noexcept {
  auto& self = *static_cast<TClassOpenArrayConstructorTemplate*>(data);
  Tv8Context& context = CallbackContext(context_data);
  ExternalObject made = nullptr;
  RunScriptCallback(context, [&] {
    const std::int32_t count = std::max(v8_function_argument_count(info), 0);
    auto slots = std::make_unique<TArg<A>[]>(static_cast<std::size_t>(count));
    std::vector<A> args;
    args.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
      // Every argument is converted as the element type.
      slots[i].function_argument(context, info, i, self._class_data->_new_args_types[0]);
      args.push_back(slots[i]._v);
    }
    made = self.Bind(context, info, self._callback(context, BridgeText(class_name), v8obj, args),
                     v8obj);
  });
  return made;
}

}  // namespace orv
