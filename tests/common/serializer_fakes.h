#pragma once
// Small persistent classes that exercise every kind of property the
// serializer walks, the list and collection hooks, renamed properties and
// enumeration converters.
#include <memory>
#include <string>
#include <vector>

#include "common/property_table.h"
#include "common/serializer.h"
#include "rtl/stream.h"
#include "rtl/string_list.h"

namespace orv::test {

enum TColor { clRed, clGreen, clBlue };
ORV_ENUM_NAMES(TColor, clRed, clGreen, clBlue)

enum class TShape { Circle = 1, Square = 4 };
ORV_ENUM_NAMES(TShape, Circle, Square)

// An enumeration with its own text converter, as the query model's
// condition operators have.
enum TCompare { cmpEqual, cmpLess, cmpGreater };
ORV_ENUM_NAMES(TCompare, cmpEqual, cmpLess, cmpGreater)

// Interfaces without counting: the fakes are owned by the tests.
class TUncounted : public virtual IInterface {
 public:
  std::int32_t _AddRef() noexcept override { return -1; }
  std::int32_t _Release() noexcept override { return -1; }
};

class TFakeChild : public TObject, public IPersistentProperties {
 public:
  ORV_PERSISTENT(TFakeChild, TObject)
  bool fFlag = false;
  std::string fCaption;
};

class TFakeItem : public TObject, public IPersistentProperties {
 public:
  ORV_PERSISTENT(TFakeItem, TObject)
  TFakeItem() = default;
  TFakeItem(std::int32_t value, std::string text) : fValue(value), fText(std::move(text)) {}
  std::int32_t fValue = 0;
  std::string fText;
};

// A list of items; simple unless told otherwise, with one property of its
// own that a list that is not simple writes beside its items.
class TFakeList : public TObject,
                  public IPersistentProperties,
                  public IListSerialization,
                  public TUncounted {
 public:
  ORV_PERSISTENT(TFakeList, TObject)
  TObject* _Add() override {
    items.push_back(std::make_unique<TFakeItem>());
    return items.back().get();
  }
  TObject* _Items(std::int32_t index) override { return items.at(index).get(); }
  std::int32_t Count() const override { return static_cast<std::int32_t>(items.size()); }
  void Clear() override { items.clear(); }
  bool _IsSimpleList() override { return simple; }

  void Add(std::int32_t value, std::string text) {
    items.push_back(std::make_unique<TFakeItem>(value, std::move(text)));
  }

  std::vector<std::unique_ptr<TFakeItem>> items;
  bool simple = true;
  std::string fTitle;
};

// An item collection without properties of its own.
class TFakeCollection : public TObject, public IItemCollection {
 public:
  std::int32_t ItemCount() const override { return static_cast<std::int32_t>(items.size()); }
  TObject* ItemAt(std::int32_t index) override { return items.at(index).get(); }
  TObject* AddItem() override {
    items.push_back(std::make_unique<TFakeItem>());
    return items.back().get();
  }
  void ClearItems() override { items.clear(); }
  void SetItemCapacity(std::int32_t count) override { items.reserve(count); }
  void BeginItemUpdate() override { ++updates; }
  void EndItemUpdate() override { --updates; }

  void Add(std::int32_t value, std::string text) {
    items.push_back(std::make_unique<TFakeItem>(value, std::move(text)));
  }

  std::vector<std::unique_ptr<TFakeItem>> items;
  int updates = 0;
};

// One property of every kind.
class TFakeAll : public TObject, public IPersistentProperties {
 public:
  ORV_PERSISTENT(TFakeAll, TObject)

  std::int32_t fInt = 0;
  std::int32_t fIntWithDefault = 7;
  std::uint32_t fCard = 0;
  char fAnsiChar = 0;
  char16_t fWideChar = 0;
  bool fBool = false;
  TColor fColor = clRed;
  TShape fShape = TShape::Circle;
  TEnumSet<TColor> fColors;
  TDateTime fDate = kEmptyDate;
  double fFloat = 0;
  std::string fAnsi;
  std::string fWide;
  std::string fText;
  Variant fVar;
  std::int64_t fBig = 0;
  std::uint64_t fUBig = 0;
  std::vector<std::int32_t> fInts;
  TFakeChild fChild;
  TMemoryStream fData;
  TStringList fLines;
  TFakeList fList;  // a simple list held as an object
  TFakeCollection fValues;
  TFakeList fShared;  // a list held through an interface
  std::string fReadOnly = "fixed";
  std::string fHidden;
  bool fStoreNote = true;
  std::string fNote;

  std::string GetReadOnly() const { return fReadOnly; }
  RefPtr<IListSerialization> GetShared() const {
    return RefPtr<IListSerialization>(const_cast<TFakeList*>(&fShared));
  }
  bool NoteStored() const { return fStoreNote; }
};

// Inheritance: the base's properties come first; the derived class adds its
// own and declares one of the base's again with another default.
class TFakeBase : public TObject, public IPersistentProperties {
 public:
  ORV_PERSISTENT(TFakeBase, TObject)
  std::string fName;
  std::int32_t fLevel = 0;
};

class TFakeDerived : public TFakeBase {
 public:
  ORV_PERSISTENT(TFakeDerived, TFakeBase)
  double fWeight = 0;
  std::int32_t GetLevel() const { return fLevel; }
  void SetLevel(std::int32_t level) { fLevel = level; }
};

// A class that stores its properties under names with two leading
// underscores and writes them without, as the query object does.
class TFakeQuery : public TObject,
                   public IPersistentProperties,
                   public ISerialization,
                   public TUncounted {
 public:
  ORV_PERSISTENT(TFakeQuery, TObject)
  std::string _MapProperty(std::string_view name, bool writing) override {
    if (!writing) return "__" + std::string(name);
    while (!name.empty() && name.front() == '_') name.remove_prefix(1);
    return std::string(name);
  }
  std::string fClassName;
  std::int32_t fLimit = 0;
  TCompare fCompare = cmpEqual;
};

// A tree: each node holds a list of nodes, as nested condition brackets do.
class TFakeTree;
class TFakeTreeList : public TObject, public IListSerialization, public TUncounted {
 public:
  TObject* _Add() override;
  TObject* _Items(std::int32_t index) override;
  std::int32_t Count() const override { return static_cast<std::int32_t>(items.size()); }
  void Clear() override { items.clear(); }
  bool _IsSimpleList() override { return true; }
  std::vector<std::unique_ptr<TFakeTree>> items;
};

class TFakeTree : public TObject, public IPersistentProperties {
 public:
  ORV_PERSISTENT(TFakeTree, TObject)
  TFakeTreeList fNodes;
  // Levels below this node along the first branch.
  int Depth() const { return fNodes.items.empty() ? 0 : 1 + fNodes.items[0]->Depth(); }
};

// One value of every kind in every property, and the test that another
// object holds the same.
void FillEveryKind(TFakeAll& o);
void ExpectSameEveryKind(const TFakeAll& expected, const TFakeAll& actual);

}  // namespace orv::test
