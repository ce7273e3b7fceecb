/*
 * Describes a native class to the script engine, ties native objects to their script objects and
 * writes the class's type declarations. SetConstructor comes first for whatever touches the
 * bridge: it makes the bridge template that Inherits and AddConstant require, while descriptions
 * and members are only collected in lists. NewV8AndWrap makes a script object, BindTwin links the
 * pair, and one reference on the native object is held until ObjectFreeCallback gives it back. A
 * script class that extends an exported one arrives through the registration function and becomes
 * a sibling template, which has a script constructor in place of a bridge template. The
 * declaration writers read the same member lists and change nothing.
 */
#include "client/v8/class_template.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "client/v8/constructor_template.h"
#include "client/v8/context.h"
#include "client/v8/engine.h"
#include "client/v8/function_template.h"
#include "client/v8/js_object.h"
#include "client/v8/property_template.h"
#include "client/v8/script_callback.h"
#include "client/v8/twin_observer.h"
#include "client/v8/type_helper.h"
#include "client/v8/value_slot.h"
#include "common/exceptions.h"
#include "rtl/unicode.h"

namespace orv {

// The global function `__register_class_derived_from_<name>` through which
// a script class that extends an exported class registers itself:
// (base class name or "", subclass name, subclass, native object).
class TDerivedClassRegistrationFunctionTemplate final : public TFunctionTemplate {
 public:
  // A class named Shape gets the global function __register_class_derived_from_Shape. The
  // callback, argument types and result type are all filled in before Install is called.
  TDerivedClassRegistrationFunctionTemplate(Tv8Engine& engine, TClassTemplate& owner)
      : TFunctionTemplate(engine, "__register_class_derived_from_" + owner.name(), ""),
        _owner(&owner) {
    _func_data._func.function = &FunctionCallback;
    _func_data._args_count = static_cast<std::int32_t>(kArgTypes.size());
    std::memcpy(_func_data._args_types, kArgTypes.data(), sizeof(kArgTypes));
    _func_data._result_type = V8T_UNDEFINED;
    Install();
  }

 private:
  // The order is the call's signature: FunctionCallback reads position 0 to 3 with the type of the
  // same index, so both must change together.
  static constexpr std::array<std::int32_t, 4> kArgTypes{V8T_STRING, V8T_STRING,
                                                         V8T_CLASS_CONSTRUCTOR, V8T_OBJECT};

  // An exception that left this noexcept function would end the process, so the conversions and
  // the registration run inside RunScriptCallback. `data` must be the template itself, as the cast
  // is unchecked.
  static void FunctionCallback(V8FunctionCallbackInfo info, void* context_data,
                               void* data) noexcept {
    auto& self = *static_cast<TDerivedClassRegistrationFunctionTemplate*>(data);
    Tv8Context& context = CallbackContext(context_data);
    RunScriptCallback(context, [&] {
      TArg<std::string> base_name;
      TArg<std::string> class_name;
      TArg<RefPtr<Tv8ClassConstructor>> constructor;
      TArg<Tv8Object*> data_class;
      base_name.function_argument(context, info, 0, kArgTypes[0]);
      class_name.function_argument(context, info, 1, kArgTypes[1]);
      constructor.function_argument(context, info, 2, kArgTypes[2]);
      data_class.function_argument(context, info, 3, kArgTypes[3]);
      self._owner->RegisterDerivedClass(context, base_name._v, class_name._v, constructor._v,
                                        data_class._v);
    });
  }

  TClassTemplate* _owner;  // not owned: the owner owns this function
};

namespace {

// The text of a zero-terminated UTF-16 name ("" for null).
std::string NameText(const char16_t* name) {
  return name != nullptr ? Utf16ToUtf8(name) : std::string();
}

// A linear search by exact name. Where several members share a name, the first one added wins. The
// pointer is borrowed from the list.
template <class List>
auto* FindMember(const List& list, std::string_view name) {
  for (const auto& member : list) {
    if (member->name() == name) return member.get();
  }
  // Both returns must deduce the same pointer type, hence the cast. front() is only named inside
  // decltype and never runs, so an empty list is fine.
  return static_cast<decltype(list.front().get())>(nullptr);
}

constexpr std::string_view kLineBreak = "\r\n";

// Indents by two spaces and closes the line: "x: number" becomes "  x: number;" plus the line
// break. Descriptions are therefore given without a semicolon.
void AppendLine(std::string& text, std::string_view line) {
  text += "  ";
  text += line;
  text += ";";
  text += kLineBreak;
}

// The search goes on behind the inserted text, so a replacement may contain what it replaces. With
// ": " to "?: ", "a: b" matches at 1, becomes "a?: b", and the search resumes at 4. `from` must
// not be empty, or it would match again without end.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

// ---- Life ----------------------------------------------------------------------------------

TClassTemplate::TClassTemplate(Tv8Engine& engine, std::string_view name, const std::type_info& impl)
    : _engine(&engine),
      _isolate(engine.isolate()),
      _impl_name(UnqualifiedTypeName(impl)),
      _impl_type(&impl) {
  _name = name.empty() ? _impl_name : std::string(name);
  // _class_data._name points into this string's buffer, so the string must stay unchanged as long
  // as the class data is in use.
  _name_utf16 = Utf8ToUtf16(_name);
  _class_data._context_id = Tv8Engine::NextContextId();
  _class_data._id = Tv8Engine::NewClassId();
  _class_data._name = _name_utf16.c_str();
  _class_data._free = &TClassTemplate::ObjectFreeCallback;
  _class_data._flags = 1;
  std::memcpy(_class_data._isolate, &_isolate, sizeof(_isolate));
  // This -1 stays in place when SetConstructor is given a negative count.
  _class_data._new_args_count = -1;
}

TClassTemplate::~TClassTemplate() {
  // The registration function holds a plain pointer to this template, so it goes first; the bridge
  // template is freed last, after the members.
  _derived_class_registration_function.reset();
  _js_class_dataClass = nullptr;
  _js_class_constructor.reset();
  _constructor.reset();
  _functions.clear();
  _static_functions.clear();
  _properties.clear();
  _static_properties.clear();
  _named_properties.clear();
  _indexed_properties.clear();
  _additiona_type_defines.clear();
  v8_class_template_free(_class_data._template);
  _class_data._template = nullptr;
}

// Does nothing when the template exists. The bridge receives the address of _class_data, so the
// fields it reads must be filled before this call.
void TClassTemplate::MakeBridgeTemplate() {
  if (_class_data._template != nullptr) return;
  _class_data._template = v8_class_template_new(_isolate, &_class_data);
  if (_class_data._template == nullptr) {
    throw EClientError("The script class " + _name + " could not be made");
  }
}

std::string TClassTemplate::BaseName() const {
  return _class_data._base != nullptr ? NameText(_class_data._base->_name) : std::string();
}

// ---- Registration ---------------------------------------------------------------------------

TClassTemplate& TClassTemplate::Sealable(bool sealable) {
  _sealable = sealable;
  return *this;
}

// Both classes need their constructors first. SetConstructor also resets _base, so the link could
// not be made before it. _base points into the parent, which must therefore live as long as this
// class is used.
TClassTemplate& TClassTemplate::Inherits(TClassTemplate& parent) {
  RequireBridgeTemplate();
  parent.RequireBridgeTemplate();
  v8_class_template_inherit(_isolate, _class_data._template, parent._class_data._template);
  _class_data._base = &parent._class_data;
  return *this;
}

TClassTemplate& TClassTemplate::TypeDefine(std::string_view text) {
  _additiona_type_defines.emplace_back(text);
  return *this;
}

TClassTemplate& TClassTemplate::TypeDefines(std::span<const std::string> texts) {
  _additiona_type_defines.insert(_additiona_type_defines.end(), texts.begin(), texts.end());
  return *this;
}

// Changes the text of the first member with this name. If there is none, a member holding just the
// name and the text is added, so that the declarations can show it.
TClassTemplate& TClassTemplate::FunctionDescription(std::string_view name, std::string_view text) {
  if (TClassFunctionTemplate* member = GetFunction(name)) {
    member->desc(text);
  } else {
    _functions.push_back(std::make_unique<TClassFunctionTemplate>(name, text));
  }
  return *this;
}

TClassTemplate& TClassTemplate::StaticFunctionDescription(std::string_view name,
                                                          std::string_view text) {
  if (TClassStaticFunctionTemplate* member = GetStaticFunction(name)) {
    member->desc(text);
  } else {
    _static_functions.push_back(std::make_unique<TClassStaticFunctionTemplate>(name, text));
  }
  return *this;
}

TClassTemplate& TClassTemplate::PropertyDescription(std::string_view name, std::string_view text) {
  if (TClassPropertyTemplate* member = GetProperty(name)) {
    member->desc(text);
  } else {
    _properties.push_back(std::make_unique<TClassPropertyTemplate>(name, text));
  }
  return *this;
}

TClassFunctionTemplate* TClassTemplate::GetFunction(std::string_view name) const {
  return FindMember(_functions, name);
}

TClassStaticFunctionTemplate* TClassTemplate::GetStaticFunction(std::string_view name) const {
  return FindMember(_static_functions, name);
}

TClassPropertyTemplate* TClassTemplate::GetProperty(std::string_view name) const {
  return FindMember(_properties, name);
}

TClassPropertyTemplate* TClassTemplate::GetStaticProperty(std::string_view name) const {
  return FindMember(_static_properties, name);
}

// Adds without looking for the name, so several members may share one, and GetFunction then finds
// the earliest. The returned pointer stays good while the list grows, since the list moves only
// the owning pointers and not the members.
TClassFunctionTemplate* TClassTemplate::AddFunctionTemplate(
    std::unique_ptr<TClassFunctionTemplate> member) {
  _functions.push_back(std::move(member));
  return _functions.back().get();
}

TClassStaticFunctionTemplate* TClassTemplate::AddStaticFunctionTemplate(
    std::unique_ptr<TClassStaticFunctionTemplate> member) {
  _static_functions.push_back(std::move(member));
  return _static_functions.back().get();
}

TClassPropertyTemplate* TClassTemplate::AddPropertyTemplate(
    std::unique_ptr<TClassPropertyTemplate> member) {
  _properties.push_back(std::move(member));
  return _properties.back().get();
}

TClassPropertyTemplate* TClassTemplate::AddStaticPropertyTemplate(
    std::unique_ptr<TClassPropertyTemplate> member) {
  _static_properties.push_back(std::move(member));
  return _static_properties.back().get();
}

TClassPropertyTemplate* TClassTemplate::AddIndexedPropertyTemplate(
    std::unique_ptr<TClassPropertyTemplate> member) {
  // Turns sealing off for the class, so NewV8AndWrap leaves its objects open. A later
  // Sealable(true) would turn it on again.
  _sealable = false;
  _indexed_properties.push_back(std::move(member));
  return _indexed_properties.back().get();
}

TClassPropertyTemplate* TClassTemplate::AddNamedPropertyTemplate(
    std::unique_ptr<TClassPropertyTemplate> member) {
  // As with indexed properties, objects with a named accessor are not sealed.
  _sealable = false;
  _named_properties.push_back(std::move(member));
  return _named_properties.back().get();
}

void TClassTemplate::AddConstant(std::string_view name, ::TArg* value) {
  RequireBridgeTemplate();
  const std::u16string name16 = Utf8ToUtf16(name);
  v8_class_template_const(_isolate, _class_data._template, name16.c_str(), value);
}

// The bridge template doubles as the sign that SetConstructor has run; RequireNoConstructor tests
// the same pointer the other way round.
void TClassTemplate::RequireBridgeTemplate() const {
  if (_class_data._template == nullptr) {
    RaiseAssertionFailed("The script class " + _name + " needs its constructor (New) first");
  }
}

void TClassTemplate::RequireNoConstructor() const {
  if (_class_data._template != nullptr) {
    RaiseAssertionFailed("Exposed object can have only one constructor");
  }
}

// Fills the class data, then makes the bridge template from it, then the registration function. A
// second call raises before anything has changed.
void TClassTemplate::SetConstructor(std::unique_ptr<TClassConstructorTemplate> constructor,
                                    ::ObjectNewCallback entry, std::int32_t args_count) {
  RequireNoConstructor();
  _class_data._new = entry;
  if (args_count >= 0) _class_data._new_args_count = args_count;
  // A borrowed pointer. It stays right after the move below, because moving a unique_ptr does not
  // move the object it owns.
  _class_data._data = constructor.get();
  _class_data._base = nullptr;
  // Fresh ids replace those from the template's construction.
  _class_data._id = Tv8Engine::NewClassId();
  _class_data._context_id = Tv8Engine::NextContextId();
  _class_data._constructor = nullptr;
  _constructor = std::move(constructor);
  MakeBridgeTemplate();
  _derived_class_registration_function =
      std::make_unique<TDerivedClassRegistrationFunctionTemplate>(*_engine, *this);
}

// ---- Twins -----------------------------------------------------------------------------------

void TClassTemplate::BindTwin(Tv8Context& context, Tv8Object& object, void* script_object) {
  // An object that a constructor hands out again (a record of a list) moves
  // to its new script object; a strong hold moves with it, and the earlier
  // one becomes collectable. It keeps its reference until it is collected.
  // An object held strongly before it had any script object (a view that
  // joined its parent while it was constructed) gets its first one strong.
  if (object._js_instance != script_object && object._js_strong_counter > 0) {
    // The earlier script object is weakened through the context it was made in, which is still the
    // one stored in the object at this point. The last argument is true to weaken and false to
    // hold strongly.
    if (object._js_instance != nullptr && object._js_context != nullptr) {
      v8_object_make_weak(object._js_context->isolate(), nullptr,
                          static_cast<V8Object>(object._js_instance), true);
    }
    v8_object_make_weak(context.isolate(), nullptr, static_cast<V8Object>(script_object), false);
  }
  // The context and instance are overwritten only here, since the block above needs the old ones.
  object.BindContext(&context);
  object._js_instance = script_object;
  Tv8Context* owner = &context;
  // The hooks keep a plain pointer to the context, so the context must outlive their use.
  // ObjectFreeCallback drops them when the current script object is collected.
  object._js_invoke_call = [owner](Tv8Object& self, const std::string& name,
                                   std::span<const Variant> args) {
    return owner->InvokeCall(self, name, args);
  };
  object._js_invoke_get = [owner](Tv8Object& self, const std::string& name) {
    return owner->InvokeGet(self, name);
  };
}

// A null object is ignored. An exported class supplies its bridge template and a script subclass
// its constructor; with neither, no script object can be made and the call raises.
void TClassTemplate::NewV8AndWrap(Tv8Context& context, Tv8Object* object, bool strong, bool owned) {
  if (object == nullptr) return;
  if (_class_data._template == nullptr && _class_data._constructor == nullptr) {
    throw EClientError("The script class " + _name + " is not available to make a " +
                       object->ClassName() + " object");
  }
  // The creating mark keeps the class's constructor callback from making a
  // native object of its own: this one is bound instead. Not owned: the
  // engine never hands the object back through the free callback.
  std::int32_t flags = owned ? V8F_CREATING : (V8F_CREATING | V8F_OWNED);
  if (strong) flags |= V8F_STRONG;
  // The context and class are set before v8_object_new, so they are already in place while the
  // script object is being made.
  object->BindContext(&context);
  object->_js_class_template = this;
  V8Persistent instance =
      v8_object_new(_isolate, context.handle(), _class_data._template, _class_data._constructor,
                    AsExternal(object), &_class_data, flags);
  // No reference has been taken yet, so a failure leaves the object's count as it was.
  if (instance == nullptr) {
    throw EClientError("The script object of a " + object->ClassName() + " could not be made");
  }
  BindTwin(context, *object, instance);
  // This is the reference that ObjectFreeCallback releases. BindTwin itself takes none.
  TakeTwinReference(*object);
  // Sealing waits until the pair is bound, and happens in developer mode only.
  if (_sealable && context.developer_mode()) Tv8ObjectHelper::Seal(*object);
}

// The observer hears of the reference after it is added, and of its return before it is released,
// so the object is alive at both calls.
void TClassTemplate::TakeTwinReference(Tv8Object& object) {
  object._AddRef();
  if (auto* observer = dynamic_cast<ITwinObserver*>(&object)) observer->TwinReferenceTaken();
}

void TClassTemplate::ObjectFreeCallback(ExternalObject obj, V8Persistent script_object) noexcept {
  // A null pointer or an object of another kind fails the cast and is left alone.
  auto* object = dynamic_cast<Tv8Object*>(ExternalAsObject(obj));
  if (object == nullptr) return;
  // Only the current script object clears the links. If an object moved from script object A to B,
  // collecting A leaves the binding to B intact and just returns A's reference.
  if (object->_js_instance == script_object) {
    object->_js_instance = nullptr;
    object->_js_invoke_call = nullptr;
    object->_js_invoke_get = nullptr;
  }
  // The reference of the collected script object (the current twin or an
  // earlier one); may destroy the object.
  if (auto* observer = dynamic_cast<ITwinObserver*>(object)) observer->TwinReferenceReturning();
  object->_Release();
}

// ---- Script subclasses ------------------------------------------------------------------------

TClassTemplate& TClassTemplate::AddSibling(std::string_view name) {
  RefPtr<TClassTemplate> made = New<TClassTemplate>(*_engine, name, *_impl_type);
  return *_engine->AddClassTemplate(made.get());
}

// With Shape as this class, ("", "Circle") makes Circle extend Shape. ("Circle", "Ring") makes
// Ring extend Circle if the engine knows Circle; if the lookup gives null, Ring extends Shape
// instead.
TClassTemplate& TClassTemplate::RegisterDerivedClass(Tv8Context& context,
                                                     const std::string& base_name,
                                                     const std::string& class_name,
                                                     RefPtr<Tv8ClassConstructor> constructor,
                                                     Tv8Object* data_class) {
  TClassTemplate* base = base_name.empty() ? nullptr : _engine->GetClass(base_name);
  TClassTemplate& made = AddSibling(class_name);
  // The new template got ids of its own when it was constructed. They are replaced by this class's
  // ids, so the subclass shares the identity of the native class it extends.
  made._class_data._context_id = _class_data._context_id;
  made._class_data._id = _class_data._id;
  made._class_data._base = base != nullptr ? &base->_class_data : &_class_data;
  // The class data gets the bare handle, and _js_class_constructor below keeps the object behind
  // it alive. The handle must be read before the move empties `constructor`.
  made._class_data._constructor =
      constructor ? static_cast<V8ClassConstructor>(constructor->handle()) : nullptr;
  made._js_class_constructor = std::move(constructor);
  made._js_class_dataClass = data_class;
  made._sealable = _sealable;
  made._registered_by = &context;
  // Called last, so the listener sees a template whose base, constructor and context are already
  // set.
  if (const auto& registered = _engine->register_java_class_callback()) {
    registered(context, class_name, &made);
  }
  return made;
}

// Takes the bare handle away before its owner is released. A subclass without a bridge template
// can make no script objects afterwards: NewV8AndWrap raises for it.
void TClassTemplate::ForgetScriptClass() noexcept {
  _class_data._constructor = nullptr;
  _js_class_constructor.reset();
  _js_class_dataClass = nullptr;
  _registered_by = nullptr;
}

// ---- Declarations ------------------------------------------------------------------------

std::string TClassTemplate::ToString() const {
  std::string text = "class " + _name + "{";
  text += kLineBreak;
  if (_constructor != nullptr && !_constructor->desc().empty()) {
    AppendLine(text, _constructor->desc());
  }
  auto methods = [&](const auto& list, std::string_view prefix) {
    for (const auto& member : list) {
      if (IsHiddenMemberName(member->name())) continue;
      text += prefix;
      text += member->desc().empty() ? member->name() + "();" : member->desc() + ";";
      text += kLineBreak;
    }
  };
  methods(_static_functions, "  static ");
  methods(_functions, "  ");
  auto getters = [&](const auto& list) {
    for (const auto& member : list) {
      if (member->name().empty() || IsHiddenMemberName(member->name())) continue;
      // The name is appended as it stands: a property "size" gives "getsize();".
      text += "  get" + member->name() + "();";
      text += kLineBreak;
    }
  };
  getters(_static_properties);
  getters(_properties);
  text += "}";
  return text;
}

namespace {

std::string DeclarationStart(bool export_, bool declare) {
  // `declare` wins when both flags are set.
  if (declare) return "declare ";
  if (export_) return "export ";
  return {};
}

}  // namespace

std::string TClassTemplate::GenerateTypeDeclaration(bool export_, bool declare) const {
  // The constructor's description decides the head. Empty gives "class Point"; "constructor(x:
  // number)" gives the same head and becomes the first line of the body; any other text is taken
  // as the whole head, in place of the class name.
  const std::string head = _constructor != nullptr ? _constructor->desc() : std::string();
  const bool is_constructor = head.starts_with("constructor(");
  std::string text = DeclarationStart(export_, declare);
  text += head.empty() || is_constructor ? "class " + _name : head;
  if (_class_data._base != nullptr) text += " extends " + BaseName();
  text += " {";
  text += kLineBreak;
  if (is_constructor) AppendLine(text, head);
  auto members = [&](const auto& list) {
    for (const auto& member : list) {
      // Here a description is required: a member without one is skipped, where ToString would
      // invent a line for a method.
      if (!member->desc().empty()) AppendLine(text, member->desc());
    }
  };
  members(_static_properties);
  members(_properties);
  members(_static_functions);
  members(_indexed_properties);
  members(_named_properties);
  members(_functions);
  for (const std::string& line : _additiona_type_defines) AppendLine(text, line);
  text += "}";
  text += kLineBreak;
  return text;
}

// Builds an interface with optional fields out of the described instance properties; methods and
// static members do not appear in it. For a class Point the name is PointIntf, unless the
// constructor's description supplies a head of its own.
std::string TClassTemplate::GenerateInterfaceDeclaration(std::span<const std::string> exclude,
                                                         std::span<const std::string> additional,
                                                         std::span<const std::string> omit,
                                                         bool include_read_only, bool export_,
                                                         bool declare) const {
  const std::string head = _constructor != nullptr ? _constructor->desc() : std::string();
  std::string text = DeclarationStart(export_, declare);
  text += head.empty() || head.starts_with("constructor(") ? "interface " + _name + "Intf" : head;
  if (_class_data._base != nullptr) {
    const std::string base = BaseName();
    // `omit` has an effect only with a base class, as it narrows what is inherited. The base is
    // named by its own "Intf" form.
    if (!omit.empty()) {
      text += " extends Omit<" + base + "Intf, " + joinQuoted(" | ", omit) + ">";
    } else {
      text += " extends " + base + "Intf";
    }
  }
  text += " {";
  text += kLineBreak;
  for (const auto& property : _properties) {
    std::string line = property->desc();
    if (line.empty()) continue;
    // The word is looked for anywhere in the description, not just at its start.
    if (!include_read_only && line.find("readonly") != std::string::npos) continue;
    // Compared with the full description before it is rewritten, so an entry of `exclude` must be
    // the whole text and not just the property's name.
    if (std::find(exclude.begin(), exclude.end(), line) != exclude.end()) continue;
    // "get name(): string" turns into "get name: string", then "get name?: string", then "name?:
    // string". The order matters: were ": " replaced first, "()" would be followed by "?" and the
    // "():" pattern would no longer match.
    ReplaceAll(line, "():", ":");
    ReplaceAll(line, ": ", "?: ");
    ReplaceAll(line, "get ", "");
    ReplaceAll(line, "readonly ", "");
    AppendLine(text, line);
  }
  // These lines go in as given, without the rewriting above, so they must already have the form of
  // interface members.
  for (const std::string& line : additional) AppendLine(text, line);
  text += "}";
  text += kLineBreak;
  return text;
}

}  // namespace orv
