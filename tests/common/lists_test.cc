// The four owning lists, run through one table of cases. Items are counted
// objects named by one letter; the event log shows the lists' notifications
// ("+b" added, "-b" removed, "~b" extracted, "_" for an empty slot) and the
// items' destruction ("!b") in the order they happen.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "common/interface_lists.h"
#include "common/object_lists.h"

namespace orv {
namespace {

// Runs one table of cases against four list classes and compares the result, the content and the
// events of each. ListUnderTest is the common face, ListUnderTestOf adapts a list class to it, and
// MakeList picks the adapter for the test parameter. List notifications and item destructors both
// report through Event to the vector that gEvents points to, so one text shows their relative
// order. A test sets gEvents before the steps it records and resets it before its vector dies;
// while it is null, events are dropped.
std::vector<std::string>* gEvents = nullptr;

void Event(std::string entry) {
  if (gEvents) gEvents->push_back(std::move(entry));
}

// The virtual base lets an item reach IInterface by several virtual paths and still contain it
// once.
class IItem : public virtual IInterface {
 public:
  virtual char Id() const = 0;
  virtual int Key() const = 0;
};

class TItem : public TInterfacedObject, public virtual IItem {
 public:
  explicit TItem(char id) : id_(id) {}
  // The entry comes from the destructor, so it marks the real end of the item and not just the
  // release of a reference.
  ~TItem() override { Event(std::string("!") + id_); }
  char Id() const override { return id_; }
  // Sort keys with repeats, so that the order of equal items shows.
  int Key() const override {
    switch (id_) {
      case 'b':
      case 'd':
      case 'f':
        return 1;
      case 'e':
      case 'h':
        return 3;
      default:
        return 2;
    }
  }

 private:
  char id_;
};

template <class P>
char IdOf(const P& item) {
  // Works for raw pointers and RefPtr alike. The null test matters because the thread list reports
  // emptied slots to the notification handler.
  return item ? item->Id() : '_';
}

const char* ActionMark(TCollectionNotification action) {
  switch (action) {
    case TCollectionNotification::cnAdded:
      return "+";
    case TCollectionNotification::cnExtracted:
      return "~";
    case TCollectionNotification::cnRemoved:
      return "-";
  }
  // Reached only by a value outside the enumeration, which would then show as a mismatch in the
  // event text.
  return "?";
}

// One list kind behind a common face, so that the table runs unchanged
// against all four.
class ListUnderTest {
 public:
  virtual ~ListUnderTest() = default;

  virtual std::string Content() = 0;
  virtual int Add(TItem* item) = 0;
  virtual void Insert(int index, TItem* item) = 0;
  virtual char Get(int index) = 0;
  virtual void Set(int index, TItem* item) = 0;
  virtual void Delete(int index) = 0;
  // The letters form a set, and an item matches if its id is among them. The object lists delete
  // all matches, the interface lists just the first one.
  virtual void DeleteIf(const std::string& ids) = 0;
  virtual int Remove(TItem* item) = 0;
  virtual int IndexOf(TItem* item) = 0;
  // Returns '_' when no item matches.
  virtual char Find(const std::string& ids) = 0;
  // Visits every item, adding a new item "x" at each visit; returns the
  // visited ids.
  virtual std::string ForEachAdding() = 0;
  virtual void Exchange(int index1, int index2) = 0;
  virtual void Move(int current, int target) = 0;
  virtual int SortByKey() = 0;  // the number of comparisons
  virtual void Clear() = 0;
  virtual std::string FirstLast() = 0;
  virtual std::string ToArray() = 0;

  // The item with the id that the list holds.
  virtual TItem* Existing(char id) = 0;
  // A new item with count 0.
  TItem* Fresh(char id) { return Create<TItem>(id); }
  // An item that is not in the list.
  TItem* Outsider() { return outsider_.get(); }

  // Items enter with a reference count of 0, and the list becomes their owner through Add.
  void Fill(const std::string& ids) {
    for (char id : ids) Add(Fresh(id));
  }

 private:
  // Holding a reference here keeps the outsider alive whatever the list does with it. As a base
  // class member it is destroyed after the list, and its "!z" has to be filtered out of the
  // events.
  RefPtr<TItem> outsider_ = New<TItem>('z');
};

// One list kind behind the common face. E is what the list holds: TItem*
// for TObjectList and TInterfacedObjectList, RefPtr<IItem> for
// TInterfaceList and TThreadInterfaceList.
template <class List, class E>
class ListUnderTestOf : public ListUnderTest {
 public:
  ListUnderTestOf() {
    // Registered in the constructor, so the handler is in place before the first item is added. It
    // may receive an empty item, which IdOf turns into '_'.
    list_.OnNotify([](const E& item, TCollectionNotification action) {
      Event(ActionMark(action) + std::string(1, IdOf(item)));
    });
  }
  std::string Content() override {
    std::string ids;
    for (const E& item : list_) ids += IdOf(item);
    return ids;
  }
  int Add(TItem* item) override { return list_.Add(item); }
  void Insert(int index, TItem* item) override { list_.Insert(index, item); }
  char Get(int index) override { return IdOf(GetItem(index)); }
  void Set(int index, TItem* item) override { SetItem(index, item); }
  void Delete(int index) override { list_.Delete(index); }
  void DeleteIf(const std::string& ids) override {
    // The predicate reads the item without a null test, so it relies on the list holding no empty
    // slots when it runs.
    list_.Delete([&ids](const E& item) { return ids.find(item->Id()) != ids.npos; });
  }
  int Remove(TItem* item) override { return list_.Remove(item); }
  int IndexOf(TItem* item) override { return list_.IndexOf(item); }
  char Find(const std::string& ids) override {
    return IdOf(list_.Find([&ids](const E& item) { return ids.find(item->Id()) != ids.npos; }));
  }
  std::string ForEachAdding() override {
    std::string visited;
    // The object lists also tell the index of the item visited.
    auto visit = [&] {
      // The parameter pack lets one callback serve both forms of ForEach. With an index, the fold
      // expression below appends it and the result is "a0b1c2"; without one the pack is empty,
      // nothing is appended and the result is "abc".
      list_.ForEach([&](const E& item, auto... index) {
        visited += IdOf(item);
        ((visited += std::to_string(index)), ...);
        // The list grows during the visit. For "abc" the callback runs three times and leaves
        // "abcxxx", so the loop does not reach the items added on the way.
        list_.Add(Fresh('x'));
      });
    };
    // The test for a Lock method is made at compile time, so the lock calls are not compiled for
    // lists that have none.
    if constexpr (requires { list_.Lock(false); }) {
      // A reader must not change the thread list; the writer may re-enter it
      // for reading and writing alike.
      list_.Lock(false);
      visit();
      list_.Unlock(false);
    } else {
      visit();
    }
    return visited;
  }
  void Exchange(int index1, int index2) override { list_.Exchange(index1, index2); }
  void Move(int current, int target) override { list_.Move(current, target); }
  int SortByKey() override {
    int comparisons = 0;
    list_.Sort([&comparisons](const E& left, const E& right) {
      ++comparisons;
      // The sign of the difference gives the order. The keys lie between 1 and 3, so the
      // subtraction cannot overflow.
      return left->Key() - right->Key();
    });
    return comparisons;
  }
  void Clear() override { list_.Clear(); }
  std::string FirstLast() override {
    // First runs in a statement of its own, ahead of Last, so an empty list raises the error for
    // index 0 here.
    std::string ids(1, IdOf(list_.First()));
    return ids + IdOf(list_.Last());
  }
  std::string ToArray() override {
    std::string ids;
    // The array is a temporary that the range-based for keeps alive until the loop ends.
    for (const E& item : list_.ToArray()) ids += IdOf(item);
    return ids;
  }
  // Returns a borrowed pointer to the first item with the id and adds no reference, so it is valid
  // just as long as something else holds the item.
  TItem* Existing(char id) override {
    for (const E& item : list_) {
      if (IdOf(item) != id) continue;
      if constexpr (std::is_pointer_v<E>) {
        return item;
      } else {
        // IItem is a virtual base of TItem, and C++ allows no static_cast from a virtual base down
        // to the derived class.
        return dynamic_cast<TItem*>(item.get());
      }
    }
    return nullptr;
  }

 private:
  // The object lists name their typed accessors GetObject and SetObject.
  E GetItem(int index) {
    if constexpr (requires { list_.GetObject(index); }) {
      return list_.GetObject(index);
    } else {
      return list_.Get(index);
    }
  }
  void SetItem(int index, TItem* item) {
    if constexpr (requires { list_.SetObject(index, item); }) {
      list_.SetObject(index, item);
    } else {
      list_.Set(index, item);
    }
  }

  List list_;
};

// The values serve as indexes into kKindNames and the PerKind arrays, so a new or moved kind must
// change all of them alike.
enum Kind { kObjectList, kInterfacedObjectList, kInterfaceList, kThreadInterfaceList };
constexpr const char* kKindNames[] = {"TObjectList", "TInterfacedObjectList", "TInterfaceList",
                                      "TThreadInterfaceList"};

std::unique_ptr<ListUnderTest> MakeList(Kind kind) {
  switch (kind) {
    case kObjectList:
      return std::make_unique<ListUnderTestOf<TObjectList<TItem>, TItem*>>();
    case kInterfacedObjectList:
      return std::make_unique<ListUnderTestOf<TInterfacedObjectList<TItem>, TItem*>>();
    case kInterfaceList:
      return std::make_unique<ListUnderTestOf<TInterfaceList<IItem>, RefPtr<IItem>>>();
    case kThreadInterfaceList:
      return std::make_unique<ListUnderTestOf<TThreadInterfaceList<IItem>, RefPtr<IItem>>>();
  }
  return nullptr;
}

// Expectations per kind, in the order of Kind.
using PerKind = std::array<std::string, 4>;
PerKind All(const std::string& value) { return {value, value, value, value}; }

// One row of the table. The text that run returns is compared with result, or the message of an
// EListError if it raises one; content and events are checked in both cases.
struct ListCase {
  const char* name;
  std::string initial;
  std::function<std::string(ListUnderTest& list)> run;  // returns a result to compare
  PerKind result;
  PerKind content;
  PerKind events;  // after filling the list
};

std::string Str(int value) { return std::to_string(value); }

const ListCase kListCases[] = {
    {"AddAppends", "abcde", [](ListUnderTest& l) { return Str(l.Add(l.Fresh('f'))); }, All("5"),
     All("abcdef"), All("+f")},
    {"InsertBefore", "abcde",
     [](ListUnderTest& l) {
       l.Insert(1, l.Fresh('f'));
       return "";
     },
     All(""), All("afbcde"), All("+f")},
    {"InsertAtCountAppends", "abcde",
     [](ListUnderTest& l) {
       // The index equal to the count is still valid for Insert, while Get, with the same index 5,
       // raises an error.
       l.Insert(5, l.Fresh('f'));
       return "";
     },
     All(""), All("abcdef"), All("+f")},
    {"Get", "abcde", [](ListUnderTest& l) { return std::string(1, l.Get(2)); }, All("c"),
     All("abcde"), All("")},
    {"GetPastTheEndRaises", "abcde", [](ListUnderTest& l) { return std::string(1, l.Get(5)); },
     All("EListError: List index out of bounds (5)"), All("abcde"), All("")},
    {"SetReplaces", "abcde",
     [](ListUnderTest& l) {
       // The old item is reported as removed and the new one as added before the old one is
       // destroyed, so the handler can still read the id of the outgoing item.
       l.Set(1, l.Fresh('f'));
       return "";
     },
     All(""), All("afcde"), All("-b +f !b")},
    {"SetWithTheStoredItemKeepsIt",
     "abcde",
     [](ListUnderTest& l) {
       // TObjectList sees the same pointer and does nothing. The other three report a removal and
       // an addition, but the missing "!b" shows that the item survives the exchange of its own
       // reference.
       l.Set(1, l.Existing('b'));
       return "";
     },
     All(""),
     All("abcde"),
     {"", "-b +b", "-b +b", "-b +b"}},
    {"DeleteByIndex",
     "abcde",
     [](ListUnderTest& l) {
       // The thread list first puts an empty reference into the slot, which gives "-b +_", then
       // the item is destroyed, and last the empty slot is removed with "-_".
       l.Delete(1);
       return "";
     },
     All(""),
     All("acde"),
     {"-b !b", "-b !b", "-b !b", "-b +_ !b -_"}},
    {"DeleteByIndexPastTheEnd",
     "abcde",
     [](ListUnderTest& l) {
       // The thread list ignores an index out of range, where the other lists raise an error. The
       // next case shows the same for -1.
       l.Delete(5);
       return "";
     },
     {"EListError: List index out of bounds (5)", "EListError: List index out of bounds (5)",
      "EListError: List index out of bounds (5)", ""},
     All("abcde"),
     All("")},
    {"DeleteByIndexMinusOne",
     "abcde",
     [](ListUnderTest& l) {
       l.Delete(-1);
       return "";
     },
     {"EListError: List index out of bounds (-1)", "EListError: List index out of bounds (-1)",
      "EListError: List index out of bounds (-1)", ""},
     All("abcde"),
     All("")},
    {"DeleteByPredicate",
     "abcde",
     [](ListUnderTest& l) {
       // The object lists work from the end, so d goes before b. The interface lists stop after
       // the first match, b, and keep d.
       l.DeleteIf("bd");
       return "";
     },
     All(""),
     {"ace", "ace", "acde", "acde"},
     {"-d !d -b !b", "-d !d -b !b", "-b !b", "-b +_ !b -_"}},
    {"RemovePresent",
     "abcde",
     [](ListUnderTest& l) { return Str(l.Remove(l.Existing('c'))); },
     All("2"),
     All("abde"),
     {"-c !c", "-c !c", "-c !c", "-c +_ !c -_"}},
    {"RemoveAbsent", "abcde", [](ListUnderTest& l) { return Str(l.Remove(l.Outsider())); },
     All("-1"), All("abcde"), All("")},
    {"IndexOf", "abcde",
     [](ListUnderTest& l) {
       return Str(l.IndexOf(l.Existing('d'))) + " " + Str(l.IndexOf(l.Outsider()));
     },
     All("3 -1"), All("abcde"), All("")},
    {"FindFirstMatch", "abcde",
     [](ListUnderTest& l) {
       // The order of the list decides, not that of the letters: "dc" finds c because it comes
       // before d.
       return std::string{l.Find("dc"), l.Find("z")};
     },
     All("c_"), All("abcde"), All("")},
    {"ForEachSkipsItemsItAdds",
     "abc",
     [](ListUnderTest& l) { return l.ForEachAdding(); },
     {"a0b1c2", "a0b1c2", "abc", "abc"},
     All("abcxxx"),
     All("+x +x +x")},
    {"Exchange", "abcde",
     [](ListUnderTest& l) {
       // Exchange, Move and Sort change positions and not ownership, so their cases expect no
       // events.
       l.Exchange(0, 4);
       return "";
     },
     All(""), All("ebcda"), All("")},
    {"MoveForward", "abcde",
     [](ListUnderTest& l) {
       // The target is the index after the item was taken out: without a the list is "bcde", and a
       // at index 3 gives "bcdae".
       l.Move(0, 3);
       return "";
     },
     All(""), All("bcdae"), All("")},
    {"MoveBackward", "abcde",
     [](ListUnderTest& l) {
       // Moving back follows the same rule: "abcd" with e put in at index 1 is "aebcd".
       l.Move(4, 1);
       return "";
     },
     All(""), All("aebcd"), All("")},
    // Equal keys: b, d, f are 1; a, c, g are 2; e, h are 3. The quicksort
    // does not keep the order of equal items, and every list gives the same.
    {"SortOrdersEqualItemsTheSameWay", "abcdefgh",
     [](ListUnderTest& l) {
       // A sort that kept equal items in order would give "bdfacgeh". The exact text pins the
       // steps of the algorithm, so another partition scheme would fail here.
       l.SortByKey();
       return "";
     },
     All(""), All("dfbagche"), All("")},
    {"SortReversed", "hgfedcba",
     [](ListUnderTest& l) {
       l.SortByKey();
       return "";
     },
     All(""), All("bdfcaghe"), All("")},
    {"SortEmptyNeverCompares", "", [](ListUnderTest& l) { return Str(l.SortByKey()); }, All("0"),
     All(""), All("")},
    {"ClearReleasesEverything",
     "abc",
     [](ListUnderTest& l) {
       // All removals are reported before the first item is destroyed. The object lists then free
       // from the last item to the first, the interface lists from the first to the last.
       l.Clear();
       return "";
     },
     All(""),
     All(""),
     {"-a -b -c !c !b !a", "-a -b -c !c !b !a", "-a -b -c !a !b !c", "-a -b -c !a !b !c"}},
    {"FirstAndLast", "abcde", [](ListUnderTest& l) { return l.FirstLast(); }, All("ae"),
     All("abcde"), All("")},
    {"FirstOfEmptyRaises", "", [](ListUnderTest& l) { return l.FirstLast(); },
     All("EListError: List index out of bounds (0)"), All(""), All("")},
    {"ToArray", "abcde", [](ListUnderTest& l) { return l.ToArray(); }, All("abcde"), All("abcde"),
     All("")},
};

std::string Join(const std::vector<std::string>& entries) {
  std::string text;
  for (const auto& entry : entries) text += (text.empty() ? "" : " ") + entry;
  return text;
}

// GoogleTest finds this function by argument-dependent lookup and prints the case name with a
// failure; otherwise it would dump the bytes of the structure.
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class ListKinds : public testing::TestWithParam<std::tuple<Kind, ListCase>> {};

TEST_P(ListKinds, Case) {
  const auto& [kind, c] = GetParam();
  std::vector<std::string> events;
  {
    std::unique_ptr<ListUnderTest> list = MakeList(kind);
    // Filled while gEvents is still null, so the additions of the initial items do not appear in
    // the expected events.
    list->Fill(c.initial);
    gEvents = &events;
    std::string result;
    try {
      // An EListError becomes part of the result, and the checks below still run, so they also
      // show what state a refused call leaves behind.
      result = c.run(*list);
    } catch (const EListError& e) {
      result = std::string("EListError: ") + e.what();
    }
    EXPECT_EQ(result, c.result[kind]);
    EXPECT_EQ(list->Content(), c.content[kind]);
    EXPECT_EQ(Join(events), c.events[kind]);

    // Freeing the list frees every item it still holds, once.
    const std::string left = list->Content();
    events.clear();
    list.reset();
    std::string destroyed;
    for (const auto& entry : events) {
      // Keeps the destructions and drops the notifications as well as the outsider, which belongs
      // to the wrapper and not to the list.
      if (entry[0] == '!' && entry[1] != 'z') destroyed += entry[1];
    }
    // The kinds destroy in different orders, so both texts are sorted. Repeated letters stay, so
    // three items "x" must appear three times, and an item destroyed twice would show.
    std::sort(destroyed.begin(), destroyed.end());
    std::string expected = left;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(destroyed, expected);
  }
  gEvents = nullptr;
}

// Combine pairs each kind with each case. The generated names, such as TObjectList_AddAppends,
// must be unique and consist of letters, digits and underscores, which also binds the case names
// in the table.
INSTANTIATE_TEST_SUITE_P(Owning, ListKinds,
                         testing::Combine(testing::Values(kObjectList, kInterfacedObjectList,
                                                          kInterfaceList, kThreadInterfaceList),
                                          testing::ValuesIn(kListCases)),
                         [](const auto& param_info) {
                           return std::string(kKindNames[std::get<0>(param_info.param)]) + "_" +
                                  std::get<1>(param_info.param).name;
                         });

// Detach and ExtractAt exist on the object lists only.
TEST(ObjectLists, OwningListFreesRemovedButNotDetachedItems) {
  std::vector<std::string> events;
  gEvents = &events;
  TItem* b = Create<TItem>('b');
  {
    TObjectList<TItem> owning;
    owning.Add(Create<TItem>('a'));
    owning.Add(b);
    // Detach returns the former index and gives the item up without destroying it; a second call
    // no longer finds it and returns -1.
    EXPECT_EQ(owning.Detach(b), 1);
    EXPECT_EQ(owning.Detach(b), -1);
    EXPECT_EQ(Join(events), "");
  }
  EXPECT_EQ(Join(events), "!a");
  events.clear();
  {
    // With false the list does not own its items: neither Delete nor the end of the list destroys
    // b, so it can be added again and must be freed by hand.
    TObjectList<TItem> borrowing(false);
    borrowing.Add(b);
    borrowing.Delete(0);
    borrowing.Add(b);
  }
  EXPECT_EQ(Join(events), "");
  Free(b);
  EXPECT_EQ(Join(events), "!b");
  gEvents = nullptr;
}

TEST(ObjectLists, FreeingAnItemStillReferencedIsRefused) {
  std::vector<std::string> events;
  gEvents = &events;
  TObjectList<TItem> owning;
  // The extra reference is what makes the list's attempt to free the item fail.
  RefPtr<TItem> held(owning.AddSelf(Create<TItem>('a')));
  owning.Add(Create<TItem>('b'));
  EXPECT_THROW(owning.Clear(), EInvalidPointer);
  // The list is empty although Clear raised the exception, so the item a now lives by the held
  // reference alone.
  EXPECT_EQ(owning.Count(), 0);
  EXPECT_EQ(Join(events), "!b");  // the rest is still freed
  held.reset();
  EXPECT_EQ(Join(events), "!b !a");
  gEvents = nullptr;
}

TEST(ObjectLists, DetachAndExtractHandTheReferenceOver) {
  std::vector<std::string> events;
  gEvents = &events;
  TInterfacedObjectList<TItem> list;
  list.Add(Create<TItem>('a'));
  TItem* b = list.AddSelf(Create<TItem>('b'));
  EXPECT_EQ(b->RefCount(), 1);

  EXPECT_EQ(list.Detach(b), 1);
  // The count stays 1 because the list's reference passes to the caller, who has to release it.
  EXPECT_EQ(b->RefCount(), 1);
  // Adopting takes that reference over without adding one; with an added one the count would not
  // return to zero on reset.
  RefPtr<TItem> adopted = RefPtr<TItem>::adopt(b);

  // With b detached, a is the last item left, and its reference moves into the returned pointer.
  RefPtr<TItem> a = list.ExtractAt(0);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(a->RefCount(), 1);
  EXPECT_EQ(Join(events), "");
  a.reset();
  adopted.reset();
  EXPECT_EQ(Join(events), "!a !b");
  gEvents = nullptr;
}

TEST(ThreadInterfaceList, FilterNeedsAPredicate) {
  TThreadInterfaceList<IItem> list;
  list.Add(New<TItem>('a'));
  list.Add(New<TItem>('b'));
  auto picked = list.Filter([](const RefPtr<IItem>& item) { return item->Id() == 'b'; });
  ASSERT_EQ(picked.size(), 1u);
  EXPECT_EQ(picked[0]->Id(), 'b');
  try {
    list.Filter(nullptr);
    FAIL() << "no assertion failure";
  } catch (const EAssertionFailed& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("Assertion failure (")) << e.what();
  }
  // The lock was given back: writing works.
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

TEST(ThreadInterfaceList, WriterCallsTheListWhileHoldingItsLock) {
  TThreadInterfaceList<IItem> list;
  // False asks for the write lock. The calls below take the lock again on the same thread, and the
  // Unlock at the end must name the same mode.
  list.Lock(false);
  list.Add(New<TItem>('a'));
  list.Add(New<TItem>('b'));
  EXPECT_EQ(list.Count(), 2);
  list.Sort([](const RefPtr<IItem>& l, const RefPtr<IItem>& r) { return l->Key() - r->Key(); });
  // Item b has key 1 and a has key 2, so sorting puts b first.
  EXPECT_EQ(list.First()->Id(), 'b');
  list.Unlock(false);
}

TEST(ThreadInterfaceList, EightThreadsAddFindAndRemove) {
  TThreadInterfaceList<IItem> list;
  constexpr int kThreads = 8;
  constexpr int kItems = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop goes on changing it. The list can be
    // captured by reference since all threads are joined before it is destroyed.
    threads.emplace_back([&list, t] {
      const char id = static_cast<char>('a' + t);
      std::vector<TItem*> mine;
      for (int i = 0; i < kItems; ++i) {
        TItem* item = Create<TItem>(id);
        // The raw pointers stay valid because the list holds a reference until this thread removes
        // the item itself. gEvents is null here, so destructors on several threads do not write to
        // a common vector.
        mine.push_back(item);
        list.Add(item);
        // Each thread sorts six times, at i = 0, 50 and so on up to 250, which moves the items of
        // the other threads too.
        if (i % 50 == 0) {
          list.Sort(
              [](const RefPtr<IItem>& l, const RefPtr<IItem>& r) { return l->Key() - r->Key(); });
        }
        // The item just added guarantees a match, since a thread starts removing after its last
        // addition.
        EXPECT_TRUE(list.Find([id](const RefPtr<IItem>& x) { return x->Id() == id; }));
      }
      // Sorting by other threads can shift positions, so the test asks for an index of 0 or more
      // and not for a certain one.
      for (TItem* item : mine) EXPECT_GE(list.Remove(item), 0);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(list.Count(), 0);
}

}  // namespace
}  // namespace orv
