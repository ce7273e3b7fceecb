#pragma once
// Named parameter lists: the ordered name/value lists that carry the
// arguments of every request to the server and the results of every reply,
// the values of pushed messages and of insert and update queries.
//
// Names are compared without regard to letter case. The Add operations keep
// one entry per name (they update the first match); the copying Append
// operations and reading a list from text append without looking, so a list
// can hold a name twice, and every lookup then finds the first.
//
// On the wire a list is a bare JSON array of {"name", "value", "kind"}
// objects (written under "params" or "results" inside a frame); an empty
// kind and an unassigned value are left out when empty values are skipped.
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/object_lists.h"
#include "common/property_table.h"
#include "common/serializer.h"
#include "common/smart_pointer.h"
#include "common/data/types.h"
#include "common/v8_object.h"
#include "rtl/stream.h"
#include "rtl/variant.h"

namespace orv {

class IParameter : public virtual IInterface {
 public:
  virtual std::string GetName() = 0;
  virtual void SetName(std::string name) = 0;
  // The stored value itself, read and written in place.
  virtual Variant& GetPValue() = 0;
  virtual Variant GetValue() = 0;
  virtual void SetValue(const Variant& value) = 0;
  virtual std::string GetKind() = 0;
  virtual void SetKind(std::string kind) = 0;
  // False for null, unassigned, the empty dates and an empty text.
  virtual bool HasValue() = 0;
  // Copies name, value and kind; none clears all three.
  virtual void Assign(IParameter* source) = 0;

 protected:
  ~IParameter() = default;
};

class IParameters : public virtual IInterface {
 public:
  // Sets the value of the first parameter of that name, adding one at the
  // end when there is none. With asBinary a text is stored as the byte array
  // of its characters.
  virtual void Add(std::string_view name, const Variant& value, bool asBinary) = 0;
  // The same; a new parameter takes the kind, an existing one keeps its own.
  virtual void Add(std::string_view name, const Variant& value, std::string_view kind) = 0;
  // The same with the whole stream (from position 0) as a byte array.
  virtual void Add(std::string_view name, TStream& stream) = 0;
  // Adds (as Add) every parameter of params in order; kinds are not copied.
  virtual void Append(IParameters* params) = 0;
  virtual bool Exists(std::string_view name) = 0;
  // Removes every parameter of that name.
  virtual void Delete(std::string_view name) = 0;
  virtual void Clear() = 0;
  // Replaces the list with the one a JSON text holds.
  virtual void FromString(std::string_view s) = 0;
  // The list as JSON text (an array of parameter objects).
  virtual std::string ToString() = 0;
  // Clear, then Append(source).
  virtual void Assign(IParameters* source) = 0;
  // Orders the parameters by name, letter case ignored.
  virtual void Sort() = 0;
  virtual std::int32_t Count() const = 0;
  // Raises EListError for a position outside the list.
  virtual RefPtr<IParameter> Get(std::int32_t index) = 0;
  // The first parameter of that name, or null.
  virtual RefPtr<IParameter> Get(std::string_view name) = 0;
  // Raise "Parameter at position %d is missing" for a position outside the
  // list.
  virtual Variant Value(std::int32_t index) = 0;
  virtual Variant& PValue(std::int32_t index) = 0;
  // Raise "Mandatory parameter %s is missing" when no parameter has that
  // name: how a reply's mandatory result is read.
  virtual Variant Value(std::string_view name) = 0;
  virtual Variant& PValue(std::string_view name) = 0;
  // The value of the first parameter of that name, else the default.
  virtual Variant Value(std::string_view name, const Variant& default_) = 0;

  void Add(std::string_view name, const Variant& value) { Add(name, value, false); }
  // Keeps a literal kind from choosing the asBinary form.
  void Add(std::string_view name, const Variant& value, const char* kind) {
    Add(name, value, std::string_view(kind));
  }

 protected:
  ~IParameters() = default;
};

class TParameters;

class TParameter : public Tv8Object, public IParameter, public IPersistentProperties {
 public:
  ORV_PERSISTENT(TParameter, Tv8Object)

  // A parameter of a list (parent) or a standalone one (null).
  explicit TParameter(TParameters* parent = nullptr) : fParent(parent) {}

  std::string GetName() override { return fName; }
  void SetName(std::string name) override { fName = std::move(name); }
  Variant& GetPValue() override { return fValue; }
  Variant GetValue() override { return fValue; }
  void SetValue(const Variant& value) override { fValue = value; }
  std::string GetKind() override { return fKind; }
  void SetKind(std::string kind) override { fKind = std::move(kind); }
  bool HasValue() override;
  void Assign(IParameter* source) override;

  // The same text forms as the list's, for one parameter.
  void FromString(std::string_view s);
  std::string ToString();
  std::string ToString(TSerializationOptions options);

  // The list that made the parameter; null for a standalone one and once the
  // list has let go of it.
  TParameters* Parent() const { return fParent; }

  std::string fName;
  Variant fValue;
  std::string fKind;

 private:
  friend class TParameters;
  TParameters* fParent;  // not counted
};

class TParameters : public Tv8Object, public IParameters, public IListSerialization {
 public:
  TParameters() = default;
  ~TParameters() override;

  using IParameters::Add;
  void Add(std::string_view name, const Variant& value, bool asBinary) override;
  void Add(std::string_view name, const Variant& value, std::string_view kind) override;
  void Add(std::string_view name, TStream& stream) override;
  void Append(IParameters* params) override;
  // Copying appends: always a new parameter with the name, value and kind of
  // the given one (or of each parameter of the given list), no lookup.
  void Append(TParameter* param);
  void Append(TParameters* params);
  bool Exists(std::string_view name) override { return Parameter(name) != nullptr; }
  void Delete(std::string_view name) override;
  void Clear() override;
  void FromString(std::string_view s) override;
  std::string ToString() override;
  std::string ToString(TSerializationOptions options);
  void Assign(IParameters* source) override;
  void Sort() override;
  std::int32_t Count() const override { return fList.Count(); }
  RefPtr<IParameter> Get(std::int32_t index) override;
  RefPtr<IParameter> Get(std::string_view name) override;
  Variant Value(std::int32_t index) override { return PValue(index); }
  Variant& PValue(std::int32_t index) override;
  Variant Value(std::string_view name) override { return PValue(name); }
  Variant& PValue(std::string_view name) override;
  Variant Value(std::string_view name, const Variant& default_) override;

  // The first parameter of that name, or null.
  TParameter* Parameter(std::string_view name) const;
  // Raises EListError for a position outside the list.
  TParameter* Parameter(std::int32_t index) const { return fList.GetObject(index); }

  // Adds (as Add) the parameters at positions index to cnt - 1 to
  // sub_params. Does nothing unless 0 <= index <= cnt - 1, index < Count,
  // 0 < cnt <= Count and sub_params is given.
  void SubParams(std::int32_t index, std::int32_t cnt, IParameters* sub_params);

  // A new T made from the value of the named parameter: a stream gets the
  // value's bytes (positioned at 0), any other class is read from the
  // value's text as JSON. Empty when the name is absent.
  template <class T>
  TSmartPointer<T> Object(std::string_view name) const;

  // The serializer's list protocol: a simple list of parameters.
  TObject* _Add() override;
  TObject* _Items(std::int32_t index) override { return Parameter(index); }
  bool _IsSimpleList() override { return true; }

 private:
  TParameter* NewParameter();
  // Removes the parameter at the position and lets go of it.
  void DeleteAt(std::int32_t index);

  TInterfacedObjectList<TParameter> fList;
};

// Name and value of every parameter, in order.
std::vector<TParameterRec> ParametersToArray(IParameters* params);

// What Object<T> does with the value (kept out of the template).
void ParameterValueToStream(const Variant& value, TStream& stream);
void ParameterValueToObject(const Variant& value, TObject& object);

template <class T>
TSmartPointer<T> TParameters::Object(std::string_view name) const {
  TParameter* p = Parameter(name);
  if (!p) return {};
  TSmartPointer<T> result = TSmartPointer<T>::Make();
  if constexpr (std::is_base_of_v<TStream, T>) {
    ParameterValueToStream(p->fValue, *result);
  } else {
    ParameterValueToObject(p->fValue, *result);
  }
  return result;
}

}  // namespace orv
