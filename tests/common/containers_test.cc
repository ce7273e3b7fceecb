// Dictionaries, the smart pointer and the small generic helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/dictionaries.h"
#include "common/generic_utils.h"
#include "common/smart_pointer.h"

namespace orv {
namespace {

// Set only while a Containers test runs; at other times it is null and a destructor records
// nothing.
std::vector<std::string>* gLog = nullptr;

void Note(std::string entry) {
  if (gLog) gLog->push_back(std::move(entry));
}

// Its destructor leaves a "freed" entry, which is how the tests see when, how often and in what
// order a container frees its values.
class TPlain : public TObject {
 public:
  explicit TPlain(std::string name = "plain") : name_(std::move(name)) {}
  ~TPlain() override { Note("freed " + name_); }

 private:
  std::string name_;
};

class TCounted : public TInterfacedObject {
 public:
  explicit TCounted(std::string name = "counted") : name_(std::move(name)) {}
  ~TCounted() override { Note("freed " + name_); }

 private:
  std::string name_;
};

class Containers : public testing::Test {
 protected:
  void SetUp() override { gLog = &log_; }
  void TearDown() override { gLog = nullptr; }
  std::vector<std::string> log_;
};

using Log = std::vector<std::string>;

TEST_F(Containers, ObjectDictionaryFreesAReplacedValue) {
  {
    TObjectDictionary<std::string, TPlain> owning;
    owning.Add("k", new TPlain("first"));
    owning.AddOrSetValue("k", new TPlain("second"));
    EXPECT_EQ(log_, Log{"freed first"});
    owning.AddOrSetValue("k", owning.Items("k"));  // storing the same value changes nothing
    EXPECT_EQ(log_, Log{"freed first"});
    // Add refuses a key that is present, where AddOrSetValue replaces; passing null leaves no
    // object to free after the throw.
    EXPECT_THROW(owning.Add("k", nullptr), EListError);
  }
  EXPECT_EQ(log_, (Log{"freed first", "freed second"}));
}

TEST_F(Containers, ObjectDictionaryDetachRemovesEveryKeyOfTheValue) {
  TPlain* shared = new TPlain("shared");
  TObjectDictionary<int, TPlain> owning;
  owning.Add(1, shared);
  owning.Add(2, shared);
  owning.Add(3, new TPlain("other"));
  // Both entries of the value go, but nothing is freed: from here the test owns the object and
  // must delete it itself below.
  owning.Detach(shared);
  EXPECT_EQ(owning.Count(), 1);
  EXPECT_FALSE(owning.ContainsKey(1));
  EXPECT_FALSE(owning.ContainsKey(2));
  EXPECT_TRUE(log_.empty());
  owning.Remove(3);  // detaching is over: removals free again
  EXPECT_EQ(log_, Log{"freed other"});
  delete shared;
}

TEST_F(Containers, ObjectDictionaryWithoutOwnershipFreesNothing) {
  // The value lives on the stack, so a dictionary that freed it would delete memory that never
  // came from new. The log is checked before the value's own destructor adds its entry.
  TPlain value("kept");
  {
    TObjectDictionary<int, TPlain> borrowing(false);
    borrowing.Add(1, &value);
    borrowing.Remove(1);
    borrowing.Add(2, &value);
    TPlain* out = nullptr;
    EXPECT_TRUE(borrowing.TryGetValue(2, out));
    EXPECT_EQ(out, &value);
    EXPECT_EQ(borrowing.Extract(2), &value);
  }
  EXPECT_TRUE(log_.empty());
}

TEST_F(Containers, InterfacedObjectDictionaryCountsItsValues) {
  TCounted* a = Create<TCounted>("a");
  RefPtr<TCounted> b = New<TCounted>("b");
  Log notified;
  {
    TInterfacedObjectDictionary<std::string, TCounted> dict;
    dict.OnValueNotify([&notified](TCounted* const&, TCollectionNotification action) {
      notified.push_back(action == TCollectionNotification::cnAdded     ? "added"
                         : action == TCollectionNotification::cnRemoved ? "removed"
                                                                        : "extracted");
    });
    dict.Add("a", a);
    dict.Add("b", b.get());
    // a is held by the dictionary alone; b is held by the dictionary and by the test's RefPtr.
    EXPECT_EQ(a->RefCount(), 1);
    EXPECT_EQ(b->RefCount(), 2);

    RefPtr<TCounted> extracted = dict.Extract("a");
    EXPECT_EQ(extracted.get(), a);
    EXPECT_EQ(a->RefCount(), 1);  // the dictionary's reference passed on
    EXPECT_FALSE(dict.Extract("missing"));
    extracted.reset();
    EXPECT_EQ(log_, Log{"freed a"});

    // Replacing drops the dictionary's reference on b, which the local RefPtr keeps alive, and
    // notifies "removed" for b before "added" for c.
    dict.AddOrSetValue("b", Create<TCounted>("c"));
    EXPECT_EQ(b->RefCount(), 1);
  }
  // The dictionary's end frees c, whose only reference it held; b is absent because the RefPtr
  // outside the scope still holds it.
  EXPECT_EQ(log_, (Log{"freed a", "freed c"}));
  EXPECT_EQ(notified, (Log{"added", "added", "extracted", "removed", "added", "removed"}));
}

TEST_F(Containers, SmartPointerFreesAPlainObjectWithItsLastCopy) {
  {
    TSmartPointer<TPlain> first = TSmartPointer<TPlain>::Make("p");
    {
      TSmartPointer<TPlain> second = first;
      EXPECT_EQ(second.get(), first.get());
    }
    EXPECT_TRUE(log_.empty());
    EXPECT_TRUE(first.Assigned());
    EXPECT_TRUE(first);
  }
  EXPECT_EQ(log_, Log{"freed p"});
}

TEST_F(Containers, SmartPointerHoldsOneReferenceOnACountedObject) {
  RefPtr<TCounted> object = New<TCounted>();
  {
    TSmartPointer<TCounted> pointer = AsPtr(object.get());
    TSmartPointer<TCounted> copy = pointer;
    // One reference for object and one for each of the two smart pointers.
    EXPECT_EQ(object->RefCount(), 3);
  }
  EXPECT_EQ(object->RefCount(), 1);
  object.reset();
  EXPECT_EQ(log_, Log{"freed counted"});
}

TEST_F(Containers, SmartPointerAttachAdoptsTheCallersReference) {
  TSmartPointer<TCounted> pointer;
  // detach gives up the reference without dropping the count, so Attach must take it over without
  // adding one; with a count of 2 the Release below would not free the object.
  pointer.Attach(New<TCounted>().detach());
  EXPECT_EQ(pointer->RefCount(), 1);
  pointer.Release();
  EXPECT_EQ(log_, Log{"freed counted"});
}

TEST_F(Containers, SmartPointerDetachHandsTheObjectBack) {
  TSmartPointer<TPlain> plain = TSmartPointer<TPlain>::Make();
  TSmartPointer<TPlain> sharing = plain;
  // Detach also affects the other copy: sharing still exists, but its release must not free what
  // the caller now has to delete.
  TPlain* object = plain.Detach();
  EXPECT_FALSE(plain.Assigned());
  EXPECT_TRUE(!plain);
  plain.Release();    // nothing left to release
  sharing.Release();  // the shared destroyer frees nothing any more
  EXPECT_TRUE(log_.empty());
  delete object;
  EXPECT_EQ(log_, Log{"freed plain"});

  log_.clear();
  TSmartPointer<TCounted> counted = TSmartPointer<TCounted>::Make();
  TCounted* kept = counted.Detach();
  EXPECT_EQ(kept->RefCount(), 1);  // the record's reference is now ours
  // adopt takes the pointer without raising the count, so reset brings it from 1 to 0 and frees
  // the object.
  RefPtr<TCounted>::adopt(kept).reset();
  EXPECT_EQ(log_, Log{"freed counted"});
}

TEST_F(Containers, SmartPointerAssignmentLetsGoOfThePreviousObject) {
  TSmartPointer<TPlain> pointer = new TPlain("one");
  pointer = new TPlain("two");
  EXPECT_EQ(log_, Log{"freed one"});
  // Letting go of the old object first, without comparing, would free the very one being assigned.
  pointer = pointer.get();  // the same object again changes nothing
  EXPECT_EQ(log_, Log{"freed one"});
  EXPECT_TRUE(pointer == pointer.get());
  pointer = nullptr;
  EXPECT_EQ(log_, (Log{"freed one", "freed two"}));
  EXPECT_FALSE(pointer.Assigned());
}

TEST(GenericUtils, ArrayMembershipIsExact) {
  const std::vector<std::string> words = {"Alpha", "beta"};
  EXPECT_EQ(TArrayUtils::IndexOf(words, std::string("beta")), 1);
  // Comparison respects case, so "alpha" does not find "Alpha"; -1 stands for no match, also in an
  // empty array.
  EXPECT_EQ(TArrayUtils::IndexOf(words, std::string("alpha")), -1);
  EXPECT_FALSE(TArrayUtils::Contains(words, std::string("BETA")));
  EXPECT_EQ(TArrayUtils::IndexOf(std::vector<int>{}, 1), -1);
  EXPECT_EQ(TUtils::iff(true, 1, 2), 1);
  EXPECT_EQ(TUtils::iff<std::string>(false, "yes", "no"), "no");
}

}  // namespace
}  // namespace orv
