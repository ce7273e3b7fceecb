// The persistent base classes: states through the parent chain, loading and
// saving in the three formats and through files, and the typed collection.
#include "common/persistent.h"

#include <gtest/gtest.h>

#include "common/serializer_xml.h"
#include "rtl/scratch_dir.h"

namespace orv::test {
namespace {

// What the states looked like when a setter ran.
struct TSeen {
  int loading = 0;
  // Also raised by the getter NameSeenSaving, because a save reads properties and runs no setter.
  int saving = 0;
  int sets = 0;
};

// A collection item that keeps a record of the states it was in whenever its Name was read or set
// through the property table.
class TField : public TZRCollectionItem {
 public:
  ORV_PERSISTENT(TField, TZRCollectionItem)
  explicit TField(TCollection* collection) : TZRCollectionItem(collection) {}
  // For an item that has a parent but is in no collection. A collection pointer would pick the
  // constructor above, so callers cast it to TObject* to get here.
  explicit TField(TObject* parent) : TZRCollectionItem(parent) {}
  ~TField() override {
    // The two amounts let one sum tell both cases apart: 102 means one item freed with
    // IsDestroying() false and two with it true. The counter has to outlive the item.
    if (destroyed) *destroyed += IsDestroying() ? 1 : 100;
  }

  // Copies just the two persistent values. The counters in seen and the destroyed pointer stay
  // with the target, so they keep describing that object and not the source.
  void Assign(const TPersistent& source) override {
    if (const auto* f = dynamic_cast<const TField*>(&source)) {
      fName = f->fName;
      fSize = f->fSize;
      return;
    }
    TZRCollectionItem::Assign(source);
  }

  const std::string& GetName() const { return fName; }
  void SetName(std::string name) {
    fName = std::move(name);
    seen.sets++;
    // The bool adds 0 or 1, so loading equals sets exactly when each call of the setter came
    // during a load.
    seen.loading += IsLoading();
    seen.saving += IsSaving();
  }
  // A getter has to be const, which is why seen is mutable.
  const std::string& NameSeenSaving() const {
    seen.saving += IsSaving();
    return fName;
  }

  std::string fName;
  std::int32_t fSize = 0;
  mutable TSeen seen;
  int* destroyed = nullptr;
};
void TField::DeclareProperties(TPropertyTableBuilder<TField>& p) {
  // Name goes through the recording accessors. Size is bound to the field itself and leaves no
  // trace in seen.
  p.Property("Name", &TField::NameSeenSaving, &TField::SetName);
  p.Property("Size", &TField::fSize);
}

using TFields = TZRCollection<TField>;

class TDefinition : public TZRPersistent {
 public:
  ORV_PERSISTENT(TDefinition, TZRPersistent)
  TDefinition() = default;
  explicit TDefinition(TObject* parent) : TZRPersistent(parent) {}
  std::string fCaption;
  // Passing this as the parent links the collection to its definition; without it the items could
  // not find out that the definition is loading or saving.
  TFields fFields{this};
};
void TDefinition::DeclareProperties(TPropertyTableBuilder<TDefinition>& p) {
  p.Property("Caption", &TDefinition::fCaption);
  p.Property("Fields", &TDefinition::fFields);
}

// Written as data-class definitions are: XML without defaults and empty
// values, read with XML alone.
constexpr TSerializationOptions kWriteXML = soXML | soIgnoreDefaults | soIgnoreEmptyValues;
constexpr TSerializationOptions kReadXML = soXML;

// Writes the fields directly, so the counters in seen stay at zero. TOTAL keeps the size 0, which
// is why the XML below has no Size element for it.
void Fill(TDefinition& d) {
  d.fCaption = "Invoices";
  TField* a = d.fFields.Add();
  a->fName = "ID";
  a->fSize = 32;
  d.fFields.Add()->fName = "TOTAL";
}

TEST(Persistent, LoadingIsSeenThroughTheParentChain) {
  TDefinition d;
  Fill(d);
  const std::string text = d.ToString(kWriteXML);
  EXPECT_EQ(text,
            "<object version=\"4.0\" className=\"TDefinition\">\r\n"
            "  <Caption>Invoices</Caption>\r\n"
            "  <Fields>\r\n"
            "    <Field0>\r\n"
            "      <Name>ID</Name>\r\n"
            "      <Size>32</Size>\r\n"
            "    </Field0>\r\n"
            "    <Field1>\r\n"
            "      <Name>TOTAL</Name>\r\n"
            "    </Field1>\r\n"
            "  </Fields>\r\n"
            "</object>");
  // A save reads the property once; a second read in the same save would make this 2.
  EXPECT_EQ(d.fFields[0]->seen.saving, 1) << "the item saw its definition saving";

  TDefinition back;
  back.FromString(text, kReadXML);
  ASSERT_EQ(back.fFields.Count(), 2);
  for (TField* f : back.fFields) {
    EXPECT_EQ(f->seen.sets, 1);
    EXPECT_EQ(f->seen.loading, 1) << f->fName;
    EXPECT_EQ(f->seen.saving, 0);
    EXPECT_FALSE(f->IsLoading()) << "not after the load";
  }
  EXPECT_EQ(back.fCaption, "Invoices");
  EXPECT_EQ(back.fFields[0]->fSize, 32);
  EXPECT_EQ(back.fFields[1]->fName, "TOTAL");
  EXPECT_FALSE(back.IsLoading());

  // The same in JSON and in the binary format.
  for (const auto& [write, read] : {std::pair{kWriteOptions, kReadOptions},
                                   std::pair{TSerializationOptions{soBinary}, TSerializationOptions{soBinary}}}) {
    // A new copy in each round starts with zero counters, so a loading count of 1 belongs to this
    // format alone.
    TDefinition copy;
    copy.FromString(d.ToString(write), read);
    ASSERT_EQ(copy.fFields.Count(), 2) << write;
    EXPECT_EQ(copy.fFields[0]->fName, "ID");
    EXPECT_EQ(copy.fFields[0]->seen.loading, 1);
  }
}

TEST(Persistent, StateRules) {
  TDefinition root;
  TDefinition child(&root);
  TField loose(static_cast<TObject*>(&child));
  TField* inner = child.fFields.Add();
  EXPECT_EQ(loose.Parent(), &child);
  // The parent of an item is its collection, not the definition, so the question climbs from inner
  // to child.fFields, to child and then to root.
  EXPECT_EQ(inner->Parent(), &child.fFields);
  EXPECT_EQ(child.fFields.Parent(), &child);
  EXPECT_EQ(child.Parent(), &root);

  // The state is a count and not a flag: two calls with true need two with false. Only root is
  // changed here; the objects below it find the state by asking upwards.
  root.SetIsLoading(true);
  root.SetIsLoading(true);
  EXPECT_TRUE(child.IsLoading());
  EXPECT_TRUE(child.fFields.IsLoading());
  EXPECT_TRUE(inner->IsLoading());
  EXPECT_TRUE(loose.IsLoading());
  EXPECT_FALSE(loose.IsSaving());
  root.SetIsLoading(false);
  EXPECT_TRUE(inner->IsLoading()) << "loads nest";
  root.SetIsLoading(false);
  EXPECT_FALSE(inner->IsLoading());

  // An item outside any collection below a collection answers false.
  child.fFields.SetIsLoading(true);
  // below and inner have the same parent. What separates them is that inner is a member of the
  // collection and below is not.
  TField below(static_cast<TObject*>(&child.fFields));
  EXPECT_TRUE(inner->IsLoading());
  EXPECT_FALSE(below.IsLoading());
  child.fFields.SetIsLoading(false);

  // An item in a plain collection has nothing to ask.
  TCollection plain([](TCollection* c) -> TCollectionItem* { return new TField(c); });
  EXPECT_FALSE(static_cast<TField*>(plain.Add())->IsLoading());
}

TEST(Persistent, ItemsSeeTheirCollectionGo) {
  int destroyed = 0;
  {
    TFields fields;
    for (int i = 0; i < 3; ++i) fields.Add()->destroyed = &destroyed;
    fields.Delete(0);
    EXPECT_EQ(destroyed, 100) << "deleted while the collection lives";
    EXPECT_EQ(fields.Count(), 2);
  }
  // 100 from the single delete plus 1 for each of the two items that went with the collection.
  EXPECT_EQ(destroyed, 102);
  // An item freed on its own leaves its collection.
  TFields fields;
  TField* f = fields.Add();
  // The destructor has to take the item off the list, or the collection would free it again at the
  // end of the test.
  delete f;
  EXPECT_TRUE(fields.IsEmpty());
}

TEST(Persistent, CollectionStreams) {
  TFields fields;
  fields.Add()->fName = "A";
  TMemoryStream empty;
  fields.LoadFromStream(empty, kReadOptions);
  EXPECT_EQ(fields.Count(), 1) << "an empty stream changes nothing";

  TFields none;
  TMemoryStream stream;
  // Unlike the empty stream above, a saved empty collection leaves bytes in the stream, and
  // loading those replaces the items.
  none.SaveToStream(stream, kWriteOptions | soSignature);
  ASSERT_GT(stream.Size(), 0);
  // Writing leaves the position at the end, where a load would find nothing to read.
  stream.SetPosition(0);
  fields.LoadFromStream(stream, kReadOptions);
  EXPECT_EQ(fields.Count(), 0) << "the old items are gone";

  TFields two;
  two.Add()->fName = "x";
  two.Add()->fName = "y";
  const std::string text = two.ToString(kWriteOptions);
  EXPECT_EQ(text, "[{\"Name\":\"x\"},{\"Name\":\"y\"}]");
  fields.FromString(text, kReadOptions);
  ASSERT_EQ(fields.Count(), 2);
  EXPECT_EQ(fields[1]->fName, "y");
  EXPECT_EQ(fields[1]->seen.loading, 1);
  EXPECT_EQ(fields[1]->seen.saving, 0);
  EXPECT_FALSE(fields.IsLoading());
}

TEST(Persistent, Files) {
  ScratchDir dir;
  TDefinition d;
  Fill(d);
  d.SaveToFile(dir / "def.xml", kWriteXML);
  // One letter shorter than "Invoices", so writing over the old file without cutting it off would
  // leave a stray byte after the last tag.
  d.fCaption = "Changed";
  d.SaveToFile(dir / "def.xml", kWriteXML);  // replaces the file
  TDefinition back;
  back.LoadFromFile(dir / "def.xml", kReadXML);
  EXPECT_EQ(back.fCaption, "Changed");
  EXPECT_EQ(back.fFields.Count(), 2);

  d.fFields.SaveToFile(dir / "fields.json", kWriteOptions);
  TFields fields;
  fields.LoadFromFile(dir / "fields.json", kReadOptions);
  EXPECT_EQ(fields.Count(), 2);

  EXPECT_THROW(back.LoadFromFile(dir / "missing.xml", kReadXML), EFOpenError);
  EXPECT_FALSE(back.IsLoading());
  // Caption is never closed, so the parser fails while the load is under way and the loading count
  // is already raised.
  EXPECT_THROW(back.FromString("<object><Caption>x</object>", kReadXML), EXMLError);
  EXPECT_FALSE(back.IsLoading()) << "the count is restored after a failure";
  EXPECT_THROW(d.SaveToFile(dir / "no/such/folder.xml", kWriteXML), EFCreateError);
  EXPECT_FALSE(d.IsSaving());
}

TEST(Persistent, SortMovesContentsNotItems) {
  TFields fields;
  // In reverse order, so the first and last items have to exchange their contents.
  for (const char* name : {"c", "b", "a"}) fields.Add()->fName = name;
  TField* first = fields[0];
  fields.Sort([](TField* l, TField* r) { return l->fName.compare(r->fName); });
  EXPECT_EQ(fields[0], first) << "the same item objects in place";
  EXPECT_EQ(fields[0]->fName, "a");
  EXPECT_EQ(fields[1]->fName, "b");
  EXPECT_EQ(fields[2]->fName, "c");
  EXPECT_EQ(fields[2]->Index(), 2);

  // A bare nullptr would fit both constructors, so the cast chooses one. The model lives on the
  // stack and Set copies its contents into the item already at index 1.
  TField model(static_cast<TCollection*>(nullptr));
  model.fName = "z";
  fields.Set(1, model);
  EXPECT_EQ(fields[1]->fName, "z");

  TFields copy;
  copy.Assign(fields);
  ASSERT_EQ(copy.Count(), 3);
  EXPECT_EQ(copy[1]->fName, "z");
  // Assign makes items of its own; sharing them would have both collections free the same objects.
  EXPECT_NE(copy[1], fields[1]);
  TDefinition other;
  EXPECT_THROW(copy.Assign(other), EConvertError);
}

TEST(Persistent, Enumerator) {
  TFields fields;
  // A new enumerator stands before the first item, so MoveNext comes before each GetCurrent, and
  // on an empty collection it answers false at once.
  auto e = fields.GetEnumerator();
  EXPECT_FALSE(e.MoveNext());
  fields.Add()->fName = "a";
  fields.Add()->fName = "b";
  std::string names;
  for (TField* f : fields) names += f->fName;
  EXPECT_EQ(names, "ab");
  auto counting = fields.GetEnumerator();
  int n = 0;
  while (counting.MoveNext()) n += counting.GetCurrent() != nullptr;
  EXPECT_EQ(n, 2);
}

}  // namespace
}  // namespace orv::test
