#pragma once
// Persistent properties: the per-class table that the serializer walks.
//
// A class lists its persistent properties once, in a static table built on
// first use (ancestors' properties first, then its own, in declaration
// order). Objects carry no per-object cost: they reach their table through
// one virtual function.
//
//   class TPerson : public TObject, public IPersistentProperties {
//    public:
//     ORV_PERSISTENT(TPerson, TObject)
//     std::string fName;
//     std::int32_t fAge = 0;
//     TColor fColor = clRed;
//     TChildren* Children() const;
//   };
//
//   void TPerson::DeclareProperties(TPropertyTableBuilder<TPerson>& p) {
//     p.Property("Name", &TPerson::fName);
//     p.Property("Age", &TPerson::fAge).Default(18);
//     p.Property("Color", &TPerson::GetColor, &TPerson::SetColor);
//     p.Property("Children", &TPerson::Children);  // object: read through the getter
//   }
//
// The kind of a property follows from its C++ type (see TPropKind); a field
// gives getter and setter, a getter method alone gives a read-only property.
// Enumerations need their member names (ORV_ENUM_NAMES); sets are
// TEnumSet<E>.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "rtl/date_time.h"
#include "rtl/exception.h"
#include "rtl/object.h"
#include "rtl/stream.h"
#include "rtl/string_list.h"
#include "rtl/text.h"
#include "rtl/variant.h"

namespace orv {

// A property text that names no member of its enumeration or set.
class EPropertyConvertError : public EConvertError {
 public:
  using EConvertError::EConvertError;
};

// ---------------------------------------------------------------------------
// Enumerations

using TEnumerationToStringFunc = std::string (*)(std::int32_t ordinal);
using TEnumerationFromStringFunc = std::int32_t (*)(std::string_view text);

// Names and ordinals of one enumeration type; one object per type, so its
// address is the type's identity.
class TEnumTypeInfo {
 public:
  // names: the members' names separated by commas (blanks around them are
  // dropped), in the order of values.
  template <class E, std::size_t N>
  TEnumTypeInfo(std::string_view typeName, std::string_view names, const E (&values)[N])
      : type_name_(typeName) {
    std::int32_t ordinals[N];
    for (std::size_t i = 0; i < N; ++i) ordinals[i] = static_cast<std::int32_t>(values[i]);
    Init(names, std::span<const std::int32_t>(ordinals, N));
  }
  TEnumTypeInfo(const TEnumTypeInfo&) = delete;
  TEnumTypeInfo& operator=(const TEnumTypeInfo&) = delete;

  std::string_view TypeName() const { return type_name_; }
  // The member's name, or empty for an ordinal without one.
  std::string_view NameOf(std::int32_t ordinal) const;
  // The ordinal of a member name, compared without regard to ASCII case.
  bool TryOrdinalOf(std::string_view name, std::int32_t& ordinal) const;
  // Raises EPropertyConvertError "Invalid property element: <name>".
  std::int32_t OrdinalOf(std::string_view name) const;
  std::size_t MemberCount() const { return members_.size(); }

  // The registered converters, or null (RegisterCustomEnumerationConverter).
  TEnumerationToStringFunc ToStringConverter() const { return to_string_; }
  TEnumerationFromStringFunc FromStringConverter() const { return from_string_; }

 private:
  friend void RegisterCustomEnumerationConverter(const TEnumTypeInfo&, TEnumerationToStringFunc,
                                                 TEnumerationFromStringFunc);
  void Init(std::string_view names, std::span<const std::int32_t> ordinals);

  struct Member {
    std::string name;
    std::int32_t ordinal;
  };
  std::string type_name_;
  std::vector<Member> members_;
  TEnumerationToStringFunc to_string_ = nullptr;
  TEnumerationFromStringFunc from_string_ = nullptr;
};

// Every property of that enumeration type is then written and read through
// the pair, in every format. A type that already has converters keeps its
// first pair. Register at start-up, before other threads serialize.
void RegisterCustomEnumerationConverter(const TEnumTypeInfo& type,
                                        TEnumerationToStringFunc toString,
                                        TEnumerationFromStringFunc fromString);

// Declares the member names of an enumeration, at namespace scope next to it:
//   enum TColor { clRed, clGreen, clBlue };
//   ORV_ENUM_NAMES(TColor, clRed, clGreen, clBlue)
// Scoped and unscoped enumerations alike; values need not be contiguous.
#define ORV_ENUM_NAMES(Enum, ...)                                             \
  [[maybe_unused]] inline const ::orv::TEnumTypeInfo& OrvEnumTypeInfo(Enum) { \
    using enum Enum;                                                          \
    static constexpr Enum kValues[] = {__VA_ARGS__};                          \
    static const ::orv::TEnumTypeInfo info(#Enum, #__VA_ARGS__, kValues);     \
    return info;                                                              \
  }

template <class E>
concept HasEnumNames = std::is_enum_v<E> && requires(E e) {
  { OrvEnumTypeInfo(e) } -> std::same_as<const TEnumTypeInfo&>;
};

template <HasEnumNames E>
const TEnumTypeInfo& EnumTypeInfo() {
  return OrvEnumTypeInfo(E{});
}

// A set of members of an enumeration whose ordinals are 0 to 31.
template <class E>
class TEnumSet {
 public:
  constexpr TEnumSet() = default;
  constexpr TEnumSet(std::initializer_list<E> members) {
    for (E m : members) Include(m);
  }
  static constexpr TEnumSet FromBits(std::uint32_t bits) {
    TEnumSet s;
    s.bits_ = bits;
    return s;
  }

  constexpr std::uint32_t Bits() const { return bits_; }
  constexpr bool IsEmpty() const { return bits_ == 0; }
  constexpr bool Contains(E m) const { return (bits_ & Bit(m)) != 0; }
  constexpr TEnumSet& Include(E m) {
    bits_ |= Bit(m);
    return *this;
  }
  constexpr TEnumSet& Exclude(E m) {
    bits_ &= ~Bit(m);
    return *this;
  }
  friend constexpr TEnumSet operator+(TEnumSet a, TEnumSet b) {
    return FromBits(a.bits_ | b.bits_);
  }
  friend constexpr TEnumSet operator-(TEnumSet a, TEnumSet b) {
    return FromBits(a.bits_ & ~b.bits_);
  }
  friend constexpr TEnumSet operator*(TEnumSet a, TEnumSet b) {
    return FromBits(a.bits_ & b.bits_);
  }
  friend constexpr bool operator==(TEnumSet a, TEnumSet b) = default;

 private:
  static constexpr std::uint32_t Bit(E m) {
    return std::uint32_t{1} << (static_cast<std::uint32_t>(m) & 31);
  }
  std::uint32_t bits_ = 0;
};

// "[a,b]": the members' names in ascending ordinal order ("[]" when empty).
std::string SetToString(const TEnumTypeInfo& type, std::uint32_t bits);
// Reads that text: brackets optional, names separated by commas, blanks
// around names ignored. Raises EPropertyConvertError for an unknown name.
std::uint32_t StringToSet(const TEnumTypeInfo& type, std::string_view text);

// ---------------------------------------------------------------------------
// Properties

// What the serializer needs to know of a property's type.
enum class TPropKind : std::uint8_t {
  tkInteger,        // int8, int16, int32, uint8, uint16
  tkCardinal,       // uint32
  tkAnsiChar,       // char
  tkWideChar,       // char16_t
  tkBoolean,        // bool
  tkEnumeration,    // an enumeration with ORV_ENUM_NAMES
  tkSet,            // TEnumSet<E>
  tkDateTime,       // TDateTime
  tkFloat,          // double, float
  tkAnsiString,     // std::string declared AsAnsiString(): bytes as they are
  tkWideString,     // std::string declared AsWideString()
  tkUnicodeString,  // std::string
  tkVariant,        // Variant
  tkInt64,          // int64
  tkUInt64,         // uint64
  tkDynArray,       // std::vector<T> of numbers, Booleans, dates, texts or variants
  tkObject,         // pointer, unique_ptr or embedded object of a TObject class
  tkInterface,      // RefPtr<I>
};

constexpr bool IsOrdinalKind(TPropKind k) {
  return k <= TPropKind::tkSet || k == TPropKind::tkInt64 || k == TPropKind::tkUInt64;
}
constexpr bool IsStringKind(TPropKind k) {
  return k == TPropKind::tkAnsiString || k == TPropKind::tkWideString ||
         k == TPropKind::tkUnicodeString;
}

// Object properties whose declared class the serializer treats apart (it
// must know even when the property holds no object).
enum class TPropObjectClass : std::uint8_t { ocOther, ocStream, ocStringList };

// The declared default that stands for "no default".
inline constexpr std::int32_t kNoDefault = INT32_MIN;

class TPropInfo {
 public:
  const std::string& Name() const { return name_; }
  TPropKind Kind() const { return kind_; }
  std::int32_t Default() const { return default_; }
  bool HasDefault() const { return default_ != kNoDefault; }
  // Enumerations and sets.
  const TEnumTypeInfo* EnumType() const { return enum_type_; }
  // Dynamic arrays: the variant element type of their items.
  TVarType ArrayElementType() const { return array_element_type_; }
  // Object properties: the declared class.
  TPropObjectClass ObjectClass() const { return object_class_; }

  bool HasGetter() const { return get_.any != nullptr; }
  bool HasSetter() const { return set_.any != nullptr; }
  bool IsStored(TObject* instance) const {
    return stored_ ? stored_(*this, instance) : stored_constant_;
  }
  // Written even when its value is empty (soIgnoreEmptyValues).
  bool IsAlwaysWritten() const { return always_written_; }

  // Accessors by kind group; calling one of another group is a programming
  // error. Ordinals: integers, characters, Booleans, enumerations, sets (the
  // bits) and 64-bit integers (unsigned ones as their bit pattern).
  std::int64_t GetOrdinal(TObject* o) const { return get_.ordinal(*this, o); }
  void SetOrdinal(TObject* o, std::int64_t v) const { set_.ordinal(*this, o, v); }
  // Dates and floating values.
  double GetFloat(TObject* o) const { return get_.floating(*this, o); }
  void SetFloat(TObject* o, double v) const { set_.floating(*this, o, v); }
  std::string GetString(TObject* o) const { return get_.string(*this, o); }
  void SetString(TObject* o, std::string v) const { set_.string(*this, o, std::move(v)); }
  // Variants, and dynamic arrays as variant arrays of their element type.
  Variant GetVariant(TObject* o) const { return get_.variant(*this, o); }
  void SetVariant(TObject* o, const Variant& v) const { set_.variant(*this, o, v); }
  TObject* GetObject(TObject* o) const { return get_.object(*this, o); }
  RefPtr<IInterface> GetInterface(TObject* o) const { return get_.interface(*this, o); }

 private:
  template <class C>
  friend class TPropertyTableBuilder;
  template <class C>
  friend class TPropertyDecl;

  union Getter {
    void* any;
    std::int64_t (*ordinal)(const TPropInfo&, TObject*);
    double (*floating)(const TPropInfo&, TObject*);
    std::string (*string)(const TPropInfo&, TObject*);
    Variant (*variant)(const TPropInfo&, TObject*);
    TObject* (*object)(const TPropInfo&, TObject*);
    RefPtr<IInterface> (*interface)(const TPropInfo&, TObject*);
  };
  union Setter {
    void* any;
    void (*ordinal)(const TPropInfo&, TObject*, std::int64_t);
    void (*floating)(const TPropInfo&, TObject*, double);
    void (*string)(const TPropInfo&, TObject*, std::string&&);
    void (*variant)(const TPropInfo&, TObject*, const Variant&);
  };

  std::string name_;
  TPropKind kind_ = TPropKind::tkInteger;
  std::int32_t default_ = kNoDefault;
  const TEnumTypeInfo* enum_type_ = nullptr;
  TVarType array_element_type_ = varEmpty;
  TPropObjectClass object_class_ = TPropObjectClass::ocOther;
  Getter get_{nullptr};
  Setter set_{nullptr};
  bool (*stored_)(const TPropInfo&, TObject*) = nullptr;
  bool stored_constant_ = true;
  bool always_written_ = false;
  // The member pointers behind the accessors, copied as bytes: the thunks
  // that know their types copy them back out.
  alignas(8) unsigned char getter_data_[16] = {};
  alignas(8) unsigned char setter_data_[16] = {};
  alignas(8) unsigned char stored_data_[16] = {};
};

class TPropertyTable {
 public:
  TPropertyTable() = default;
  // The index refers to the names in place: moving keeps them there,
  // copying would not.
  TPropertyTable(const TPropertyTable&) = delete;
  TPropertyTable& operator=(const TPropertyTable&) = delete;
  TPropertyTable(TPropertyTable&&) = default;

  std::span<const TPropInfo> Properties() const { return props_; }
  std::size_t Count() const { return props_.size(); }
  bool IsEmpty() const { return props_.empty(); }
  const TPropInfo& operator[](std::size_t i) const { return props_[i]; }
  // The property of that name, ASCII letters compared without regard to
  // case; null when there is none.
  const TPropInfo* Find(std::string_view name) const;
  // Its index, or -1.
  std::ptrdiff_t IndexOf(std::string_view name) const;

 private:
  template <class C>
  friend class TPropertyTableBuilder;
  void BuildIndex();

  std::vector<TPropInfo> props_;
  std::unordered_map<std::string_view, std::uint32_t, CaseInsensitiveHash, CaseInsensitiveEqual>
      index_;
};

// Implemented by every class that declares persistent properties (through
// ORV_PERSISTENT); the serializer asks objects for it.
class IPersistentProperties {
 public:
  virtual const TPropertyTable& PropertyTable() const = 0;

 protected:
  ~IPersistentProperties() = default;
};

// The table of an object's class, or null when it declares none.
inline const TPropertyTable* PropertyTableOf(TObject* object) {
  auto* p = dynamic_cast<IPersistentProperties*>(object);
  return p ? &p->PropertyTable() : nullptr;
}

// Declares the table of Class, whose nearest ancestor with a table is Base
// (or a class without one, such as TObject). Put it in a public section; then
// define Class::DeclareProperties. The class (or an ancestor) must derive
// from IPersistentProperties, and from TObject without virtual inheritance.
#define ORV_PERSISTENT(Class, Base)                                                           \
  static void DeclareProperties(::orv::TPropertyTableBuilder<Class>& p);                      \
  static const ::orv::TPropertyTable& StaticPropertyTable() {                                 \
    static const ::orv::TPropertyTable table =                                                \
        ::orv::TPropertyTableBuilder<Class>::template Build<Base>(&Class::DeclareProperties); \
    return table;                                                                             \
  }                                                                                           \
  const ::orv::TPropertyTable& PropertyTable() const override { return StaticPropertyTable(); }

// ---------------------------------------------------------------------------
// How C++ types map to kinds and how values move through the accessors.

namespace prop_detail {

template <class T>
struct IsEnumSet : std::false_type {};
template <class E>
struct IsEnumSet<TEnumSet<E>> : std::true_type {
  using Enum = E;
};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {
  using Item = T;
};
template <class T>
struct IsRefPtr : std::false_type {};
template <class I>
struct IsRefPtr<RefPtr<I>> : std::true_type {};
template <class T>
struct IsUniquePtr : std::false_type {};
template <class V>
struct UniquePointee {
  using type = void;
};
template <class T, class D>
struct UniquePointee<std::unique_ptr<T, D>> {
  using type = T;
};
template <class T, class D>
struct IsUniquePtr<std::unique_ptr<T, D>> : std::true_type {};

// The declared class of an object property whose getter yields V.
template <class V>
constexpr TPropObjectClass ObjectClassOf() {
  using T = std::remove_cv_t<std::conditional_t<
      std::is_pointer_v<V>, std::remove_pointer_t<V>,
      std::conditional_t<IsUniquePtr<V>::value, typename UniquePointee<V>::type, V>>>;
  if constexpr (std::is_base_of_v<TStream, T>)
    return TPropObjectClass::ocStream;
  else if constexpr (std::is_base_of_v<TStringList, T>)
    return TPropObjectClass::ocStringList;
  else
    return TPropObjectClass::ocOther;
}

template <class T>
constexpr bool IsObjectType = std::is_base_of_v<TObject, std::remove_cv_t<T>>;

// The variant element type of a dynamic array's items.
template <class T>
constexpr TVarType ArrayItemType() {
  if constexpr (std::is_same_v<T, std::string>)
    return varUString;
  else if constexpr (std::is_same_v<T, Variant>)
    return varVariant;
  else if constexpr (std::is_same_v<T, TDateTime>)
    return varDate;
  else if constexpr (std::is_same_v<T, double>)
    return varDouble;
  else if constexpr (std::is_same_v<T, float>)
    return varSingle;
  else if constexpr (std::is_same_v<T, std::int8_t>)
    return varShortInt;
  else if constexpr (std::is_same_v<T, std::uint8_t>)
    return varByte;
  else if constexpr (std::is_same_v<T, std::int16_t>)
    return varSmallint;
  else if constexpr (std::is_same_v<T, std::uint16_t>)
    return varWord;
  else if constexpr (std::is_same_v<T, std::int32_t>)
    return varInteger;
  else if constexpr (std::is_same_v<T, std::uint32_t>)
    return varUInt32;
  else if constexpr (std::is_same_v<T, std::int64_t>)
    return varInt64;
  else if constexpr (std::is_same_v<T, std::uint64_t>)
    return varUInt64;
  else
    static_assert(sizeof(T) == 0, "no variant element type for the items of this dynamic array");
}

// Items whose memory is the array's raw data (all but texts and variants).
template <class T>
constexpr bool IsRawItem = std::is_arithmetic_v<T> || std::is_same_v<T, TDateTime>;

// The kind of a property whose getter yields V (references and const removed).
template <class V>
constexpr TPropKind KindOf() {
  if constexpr (std::is_same_v<V, bool>)
    return TPropKind::tkBoolean;
  else if constexpr (std::is_same_v<V, char>)
    return TPropKind::tkAnsiChar;
  else if constexpr (std::is_same_v<V, char16_t>)
    return TPropKind::tkWideChar;
  else if constexpr (std::is_integral_v<V> && sizeof(V) == 8)
    return std::is_signed_v<V> ? TPropKind::tkInt64 : TPropKind::tkUInt64;
  else if constexpr (std::is_same_v<V, std::uint32_t>)
    return TPropKind::tkCardinal;
  else if constexpr (std::is_integral_v<V> && sizeof(V) <= 4)
    return TPropKind::tkInteger;
  else if constexpr (std::is_enum_v<V>)
    return TPropKind::tkEnumeration;
  else if constexpr (IsEnumSet<V>::value)
    return TPropKind::tkSet;
  else if constexpr (std::is_same_v<V, TDateTime>)
    return TPropKind::tkDateTime;
  else if constexpr (std::is_floating_point_v<V>)
    return TPropKind::tkFloat;
  else if constexpr (std::is_same_v<V, std::string>)
    return TPropKind::tkUnicodeString;
  else if constexpr (std::is_same_v<V, Variant>)
    return TPropKind::tkVariant;
  else if constexpr (IsVector<V>::value)
    return TPropKind::tkDynArray;
  else if constexpr (IsRefPtr<V>::value)
    return TPropKind::tkInterface;
  else if constexpr (std::is_pointer_v<V> && IsObjectType<std::remove_pointer_t<V>>)
    return TPropKind::tkObject;
  else if constexpr (IsUniquePtr<V>::value || IsObjectType<V>)
    return TPropKind::tkObject;
  else
    static_assert(sizeof(V) == 0, "this type cannot be a persistent property");
}

// Raises EConvertError: the variant cannot become a dynamic array.
[[noreturn]] void ArrayConvertError(const Variant& v);
// Marks an object or interface property as having a setter; never called.
void ObjectSetterMarker(const TPropInfo&, TObject*, std::int64_t);

template <class T>
Variant VectorToVariant(const std::vector<T>& items) {
  constexpr TVarType type = ArrayItemType<T>();
  Variant a = Variant::Array(type, 0, static_cast<std::int32_t>(items.size()) - 1);
  if constexpr (IsRawItem<T>) {
    if (!items.empty())
      std::memcpy(a.MutableArrayData().data(), items.data(), items.size() * sizeof(T));
  } else {
    for (std::size_t i = 0; i < items.size(); ++i) {
      if constexpr (std::is_same_v<T, std::string>)
        a.PutElement(static_cast<std::int32_t>(i), Variant::UString(items[i]));
      else
        a.PutElement(static_cast<std::int32_t>(i), items[i]);
    }
  }
  return a;
}

template <class T>
T ItemFromVariant(const Variant& v) {
  if constexpr (std::is_same_v<T, std::string>)
    return VarToStr(v);
  else if constexpr (std::is_same_v<T, Variant>)
    return v;
  else if constexpr (std::is_same_v<T, TDateTime>)
    return v.ToDateTime();
  else if constexpr (std::is_floating_point_v<T>)
    return static_cast<T>(v.ToDouble());
  else if constexpr (std::is_same_v<T, std::uint64_t>)
    return v.ToUInt64();
  else
    return static_cast<T>(v.ToInt64());
}

template <class T>
std::vector<T> VectorFromVariant(const Variant& value) {
  const Variant v = value.Deref();
  std::vector<T> items;
  if (v.IsEmpty() || v.IsNull()) return items;
  if (!v.IsArray()) ArrayConvertError(v);
  const std::int32_t low = v.ArrayLowBound(), count = v.ArrayCount();
  items.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i)
    items.push_back(ItemFromVariant<T>(v.GetElement(low + i)));
  return items;
}

template <class M>
struct ResultOf {
  using type = M;  // a field
};
template <class R, class... A>
struct ResultOf<R(A...)> {
  using type = R;
};
template <class R, class... A>
struct ResultOf<R(A...) const> {
  using type = R;
};
template <class R, class... A>
struct ResultOf<R(A...) noexcept> {
  using type = R;
};
template <class R, class... A>
struct ResultOf<R(A...) const noexcept> {
  using type = R;
};

// The value type a getter (field or method pointer) yields.
template <class G>
struct GetterTraits;
template <class M, class K>
struct GetterTraits<M K::*> {
  using Value = std::remove_cvref_t<typename ResultOf<M>::type>;
};

template <class P>
P LoadPointer(const unsigned char* data) {
  P p;
  std::memcpy(&p, data, sizeof p);
  return p;
}

// The accessors of one property of class C with getter G and setter S (a
// field or method pointer each; S may be std::nullptr_t).
template <class C, class G, class S>
struct Access {
  using Value = typename GetterTraits<G>::Value;

  static C& Self(TObject* o) { return static_cast<C&>(*o); }

  static decltype(auto) Get(const TPropInfo& info, TObject* o, const unsigned char* data) {
    (void)info;
    const G g = LoadPointer<G>(data);
    if constexpr (std::is_member_function_pointer_v<G>)
      return (Self(o).*g)();
    else
      return (Self(o).*g);
  }
  static void Put(TObject* o, const unsigned char* data, Value&& v) {
    const S s = LoadPointer<S>(data);
    if constexpr (std::is_member_function_pointer_v<S>)
      (Self(o).*s)(std::move(v));
    else
      (Self(o).*s) = std::move(v);
  }
};

}  // namespace prop_detail

// One property being declared; refines the entry just added.
template <class C>
class TPropertyDecl {
 public:
  // The declared default of an ordinal or 64-bit integer property.
  TPropertyDecl& Default(std::int32_t value) {
    info_.default_ = value;
    return *this;
  }
  template <class E>
  requires std::is_enum_v<E> TPropertyDecl& Default(E value) {
    return Default(static_cast<std::int32_t>(value));
  }
  // Whether the property is stored: a constant, or a bool field or method
  // of the class.
  TPropertyDecl& Stored(bool stored) {
    info_.stored_ = nullptr;
    info_.stored_constant_ = stored;
    return *this;
  }
  template <class P>
  requires std::is_member_pointer_v<P> TPropertyDecl& Stored(P predicate) {
    static_assert(sizeof(P) <= sizeof(info_.stored_data_));
    std::memcpy(info_.stored_data_, &predicate, sizeof predicate);
    info_.stored_ = [](const TPropInfo& info, TObject* o) -> bool {
      const P p = prop_detail::LoadPointer<P>(info.stored_data_);
      if constexpr (std::is_member_function_pointer_v<P>)
        return (static_cast<C&>(*o).*p)();
      else
        return static_cast<C&>(*o).*p;
    };
    return *this;
  }
  // Written even when its value is empty: an ordinal whose zero value is a
  // meaning of its own, which a reader must not have to assume.
  TPropertyDecl& AlwaysWritten() {
    info_.always_written_ = true;
    return *this;
  }
  // A text property that the formats treat as an 8-bit string (its bytes as
  // they are) or as an OLE wide string.
  TPropertyDecl& AsAnsiString() { return StringKind(TPropKind::tkAnsiString); }
  TPropertyDecl& AsWideString() { return StringKind(TPropKind::tkWideString); }

 private:
  template <class>
  friend class TPropertyTableBuilder;
  explicit TPropertyDecl(TPropInfo& info) : info_(info) {}

  TPropertyDecl& StringKind(TPropKind kind) {
    if (!IsStringKind(info_.kind_)) throw Exception("Property " + info_.name_ + " is not a text");
    info_.kind_ = kind;
    return *this;
  }

  TPropInfo& info_;
};

template <class C>
class TPropertyTableBuilder {
 public:
  // The table of C: the properties of Base's table (when Base has one), then
  // those that declare() adds. A name declared again (in any case) replaces
  // the earlier entry in its place.
  template <class Base>
  static TPropertyTable Build(void (*declare)(TPropertyTableBuilder&)) {
    TPropertyTable table;
    if constexpr (requires {
                    { Base::StaticPropertyTable() } -> std::same_as<const TPropertyTable&>;
                  }) {
      static_assert(std::is_base_of_v<Base, C>);
      table.props_ = Base::StaticPropertyTable().props_;
    }
    TPropertyTableBuilder builder(table);
    declare(builder);
    table.BuildIndex();
    return table;
  }

  // A field (getter and setter), or a getter method (read-only).
  template <class G>
  requires std::is_member_pointer_v<G> TPropertyDecl<C> Property(std::string_view name, G getter) {
    if constexpr (std::is_member_object_pointer_v<G>)
      return Add(name, getter, getter);
    else
      return Add(name, getter, nullptr);
  }
  // A getter and a setter, each a field or a method.
  template <class G, class S>
  requires std::is_member_pointer_v<G> && std::is_member_pointer_v<S> TPropertyDecl<C> Property(
      std::string_view name, G getter, S setter) {
    return Add(name, getter, setter);
  }

 private:
  explicit TPropertyTableBuilder(TPropertyTable& table) : table_(table) {}

  template <class G, class S>
  TPropertyDecl<C> Add(std::string_view name, G getter, S setter);

  TPropertyTable& table_;
};

template <class C>
template <class G, class S>
TPropertyDecl<C> TPropertyTableBuilder<C>::Add(std::string_view name, G getter, S setter) {
  using namespace prop_detail;
  using A = Access<C, G, S>;
  using V = typename A::Value;
  constexpr TPropKind kind = KindOf<V>();
  constexpr bool hasSetter = !std::is_same_v<S, std::nullptr_t>;
  static_assert(sizeof(G) <= 16 && sizeof(S) <= 16);

  TPropInfo info;
  info.name_ = name;
  info.kind_ = kind;
  std::memcpy(info.getter_data_, &getter, sizeof getter);
  if constexpr (hasSetter) std::memcpy(info.setter_data_, &setter, sizeof setter);

  if constexpr (IsOrdinalKind(kind)) {
    if constexpr (kind == TPropKind::tkEnumeration)
      info.enum_type_ = &EnumTypeInfo<V>();
    else if constexpr (kind == TPropKind::tkSet)
      info.enum_type_ = &EnumTypeInfo<typename IsEnumSet<V>::Enum>();
    info.get_.ordinal = [](const TPropInfo& i, TObject* o) -> std::int64_t {
      const V v = A::Get(i, o, i.getter_data_);
      if constexpr (IsEnumSet<V>::value)
        return v.Bits();
      else if constexpr (std::is_same_v<V, char>)
        return static_cast<unsigned char>(v);
      else
        return static_cast<std::int64_t>(v);
    };
    if constexpr (hasSetter)
      info.set_.ordinal = [](const TPropInfo& i, TObject* o, std::int64_t v) {
        if constexpr (IsEnumSet<V>::value)
          A::Put(o, i.setter_data_, V::FromBits(static_cast<std::uint32_t>(v)));
        else if constexpr (std::is_same_v<V, bool>)
          A::Put(o, i.setter_data_, v != 0);
        else
          A::Put(o, i.setter_data_, static_cast<V>(v));
      };
  } else if constexpr (kind == TPropKind::tkDateTime || kind == TPropKind::tkFloat) {
    info.get_.floating = [](const TPropInfo& i, TObject* o) -> double {
      return static_cast<double>(A::Get(i, o, i.getter_data_));
    };
    if constexpr (hasSetter)
      info.set_.floating = [](const TPropInfo& i, TObject* o, double v) {
        if constexpr (std::is_same_v<V, TDateTime>)
          A::Put(o, i.setter_data_, TDateTime(v));
        else
          A::Put(o, i.setter_data_, static_cast<V>(v));
      };
  } else if constexpr (IsStringKind(kind)) {
    info.get_.string = [](const TPropInfo& i, TObject* o) -> std::string {
      return A::Get(i, o, i.getter_data_);
    };
    if constexpr (hasSetter)
      info.set_.string = [](const TPropInfo& i, TObject* o, std::string&& v) {
        A::Put(o, i.setter_data_, std::move(v));
      };
  } else if constexpr (kind == TPropKind::tkVariant || kind == TPropKind::tkDynArray) {
    using Item =
        typename std::conditional_t<IsVector<V>::value, IsVector<V>, std::type_identity<void>>;
    if constexpr (kind == TPropKind::tkDynArray)
      info.array_element_type_ = ArrayItemType<typename Item::Item>();
    info.get_.variant = [](const TPropInfo& i, TObject* o) -> Variant {
      if constexpr (kind == TPropKind::tkDynArray)
        return VectorToVariant(A::Get(i, o, i.getter_data_));
      else
        return A::Get(i, o, i.getter_data_);
    };
    if constexpr (hasSetter)
      info.set_.variant = [](const TPropInfo& i, TObject* o, const Variant& v) {
        if constexpr (kind == TPropKind::tkDynArray)
          A::Put(o, i.setter_data_, VectorFromVariant<typename Item::Item>(v));
        else
          A::Put(o, i.setter_data_, Variant(v));
      };
  } else if constexpr (kind == TPropKind::tkObject) {
    info.object_class_ = ObjectClassOf<V>();
    info.get_.object = [](const TPropInfo& i, TObject* o) -> TObject* {
      decltype(auto) v = A::Get(i, o, i.getter_data_);
      if constexpr (std::is_pointer_v<V>)
        return v;
      else if constexpr (IsUniquePtr<V>::value)
        return v.get();
      else {
        static_assert(
            std::is_lvalue_reference_v<decltype(v)>,
            "an embedded object property needs a field or a getter returning a reference");
        return &v;
      }
    };
    if constexpr (hasSetter) info.set_.ordinal = &ObjectSetterMarker;
  } else {  // interface
    info.get_.interface = [](const TPropInfo& i, TObject* o) -> RefPtr<IInterface> {
      decltype(auto) v = A::Get(i, o, i.getter_data_);
      return RefPtr<IInterface>(static_cast<IInterface*>(v.get()));
    };
    if constexpr (hasSetter) info.set_.ordinal = &ObjectSetterMarker;
  }

  for (TPropInfo& existing : table_.props_) {
    if (SameText(existing.name_, name)) {
      existing = std::move(info);
      return TPropertyDecl<C>(existing);
    }
  }
  table_.props_.push_back(std::move(info));
  return TPropertyDecl<C>(table_.props_.back());
}

}  // namespace orv
