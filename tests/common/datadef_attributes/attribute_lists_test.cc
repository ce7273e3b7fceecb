// Attribute lists: read-only refusals, positions, observer registrations,
// lifetimes of links and the JSON forms against golden texts.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/data/attributes.h"
#include "rtl/exception.h"

namespace orv::test {
namespace {

// Refused rows compare this text with what() character by character, so a change of wording in the
// list has to be repeated here.
constexpr const char* kReadOnlyMessage = "Cannot add attribute, Attributes list is in ReadOnly state";

// Writes name=value/oldvalue with commas between attributes. An unassigned value or old value
// leaves its place blank, so TwoAttributes reads "a=1/,b=two/". Including the old value lets the
// cases notice when an update loses or overwrites it.
std::string DumpList(TAttributes& list) {
  std::string out;
  for (std::int32_t i = 0; i < list.Count(); ++i) {
    if (i) out += ",";
    RefPtr<IAttribute> a = list.Get(i);
    out += a->GetName() + "=" + VarToStr(a->GetValue()) + "/" + VarToStr(a->GetOldValue());
  }
  return out;
}

// Builds a new list on each call, because the actions change the list they get. Position 0 holds
// an integer and position 1 a text.
RefPtr<TAttributes> TwoAttributes() {
  RefPtr<TAttributes> list = New<TAttributes>();
  list->Add("a", 1);
  list->Add("b", "two");
  return list;
}

// Runs f and turns its outcome into a text that can be compared. E must be named by the caller and
// F is deduced. An exception that is not an E passes through and fails the test, so the class is
// checked along with the message.
template <class E, class F>
std::string MessageOf(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  }
  // PositionCase rows for accepted calls spell out this same text, so the two must stay equal.
  return "no error";
}

// ---------------------------------------------------------------------------
// Read-only lists

struct ReadOnlyCase {
  const char* what;
  std::function<void(TAttributes&)> action;
  // Selects the expected message: kReadOnlyMessage when true, "no error" when false.
  bool refused;
  // The list in DumpList form after the action, compared for refused and accepted rows alike.
  const char* after;
};

// GoogleTest finds this overload through the argument's namespace and prints the row's description
// instead of the raw bytes of the struct.
void PrintTo(const ReadOnlyCase& c, std::ostream* os) { *os << c.what; }

class ReadOnlyLists : public ::testing::TestWithParam<ReadOnlyCase> {};

TEST_P(ReadOnlyLists, AddingIsRefusedAndTheListStaysAsItWas) {
  const ReadOnlyCase& c = GetParam();
  RefPtr<TAttributes> list = TwoAttributes();
  // The flag goes on after the list is filled, since the Add calls in TwoAttributes would
  // otherwise be refused themselves.
  list->SetReadOnly(true);
  std::string error = "no error";
  try {
    c.action(*list);
  } catch (const Exception& e) {
    // The catch takes the base class Exception, so the rows pin the message but not which derived
    // class carries it.
    error = e.what();
  }
  EXPECT_EQ(error, c.refused ? kReadOnlyMessage : "no error") << c.what;
  EXPECT_EQ(DumpList(*list), c.after) << c.what;
  // An action must not switch the flag off as a side effect, not even Assign, whose source here is
  // a writable list.
  EXPECT_TRUE(list->GetReadOnly()) << c.what;
}

// Read-only blocks new entries, not changes to existing ones. AddOrUpdate("B", "new", "old") finds
// "b" without regard to case, so it is accepted and gives "b=new/old" with the name's spelling
// kept, while the same call with "c" would have to add and is refused. Reading and assigning must
// be refused before they clear anything, because their rows still expect "a=1/,b=two/".
const ReadOnlyCase kReadOnlyCases[] = {
    {"add an attribute", [](TAttributes& l) { l.Add(New<TAttribute>("c", 3).get()); }, true,
     "a=1/,b=two/"},
    {"add by name", [](TAttributes& l) { l.Add("c", 3); }, true, "a=1/,b=two/"},
    {"add or update an existing name updates",
     [](TAttributes& l) { l.AddOrUpdate("B", "new", "old"); }, false, "a=1/,b=new/old"},
    {"add or update a new name", [](TAttributes& l) { l.AddOrUpdate("c", 3, 2); }, true,
     "a=1/,b=two/"},
    {"set by an existing name updates", [](TAttributes& l) { l.Set("A", 5); }, false,
     "a=5/,b=two/"},
    {"set by a missing name", [](TAttributes& l) { l.Set("c", 3); }, true, "a=1/,b=two/"},
    {"read from text", [](TAttributes& l) { l.FromString(R"([{"name":"c"}])"); }, true,
     "a=1/,b=two/"},
    {"assign", [](TAttributes& l) { l.Assign(TwoAttributes().get()); }, true, "a=1/,b=two/"},
    {"deleting and emptying are no adding",
     [](TAttributes& l) {
       // Delete takes "a" out, whereas Empty keeps the remaining attribute and drops its value,
       // which leaves "b=/".
       l.Delete("a");
       l.Empty();
     },
     false, "b=/"},
};

INSTANTIATE_TEST_SUITE_P(DatadefAttributes, ReadOnlyLists, ::testing::ValuesIn(kReadOnlyCases));

// ---------------------------------------------------------------------------
// Positions

struct PositionCase {
  const char* what;
  // Gets a fresh two-element list, so 0 and 1 are the valid positions in every row.
  std::function<void(TAttributes&)> action;
  const char* message;  // "no error" when the call is accepted
};

void PrintTo(const PositionCase& c, std::ostream* os) { *os << c.what; }

class Positions : public ::testing::TestWithParam<PositionCase> {};

// Checks three things for each row: the message, the content and that no list observer was called.
// A call that raised only after a partial change would fail on the dump or on the counter.
TEST_P(Positions, OutsideTheListRaisesAndChangesNothing) {
  const PositionCase& c = GetParam();
  RefPtr<TAttributes> list = TwoAttributes();
  std::int32_t changes = 0;
  // The address of the counter doubles as the registration key. Registering after TwoAttributes
  // keeps its two additions out of the count.
  list->OnChange(&changes, [&changes](IAttributes*) { ++changes; });
  EXPECT_EQ(MessageOf<EListError>([&] { c.action(*list); }), c.message) << c.what;
  EXPECT_EQ(DumpList(*list), "a=1/,b=two/") << c.what;
  EXPECT_EQ(changes, 0) << c.what;
}

// Position 2 equals Count and is the first one outside. Set treats it in two ways: with a plain
// value it raises, with an attribute it is accepted and does nothing, although -1 raises there
// too. Swapping with an attribute that is not in the list reports -1, the same number IndexOf
// gives for something it cannot find.
const PositionCase kPositionCases[] = {
    {"get", [](TAttributes& l) { l.Get(2); }, "List index out of bounds (2)"},
    {"get negative", [](TAttributes& l) { l.Get(-1); }, "List index out of bounds (-1)"},
    {"value", [](TAttributes& l) { l.Value(2); }, "List index out of bounds (2)"},
    {"set a value", [](TAttributes& l) { l.Set(2, 5); }, "List index out of bounds (2)"},
    {"delete", [](TAttributes& l) { l.Delete(2); }, "List index out of bounds (2)"},
    {"swap", [](TAttributes& l) { l.Swap(0, 2); }, "List index out of bounds (2)"},
    {"swap with an absent attribute",
     [](TAttributes& l) { l.Swap(l.Get(0).get(), New<TAttribute>().get()); },
     "List index out of bounds (-1)"},
    {"set an attribute at Count changes nothing",
     [](TAttributes& l) { l.Set(2, New<TAttribute>("x", 1).get()); }, "no error"},
    {"set an attribute at a negative position",
     [](TAttributes& l) { l.Set(-1, New<TAttribute>("x", 1).get()); },
     "List index out of bounds (-1)"},
    {"absent names and attributes",
     [](TAttributes& l) {
       // Things that are looked up and not found are no error, unlike bad positions: deletions do
       // nothing, and lookups answer with null, an empty value or -1.
       l.Delete("zz");
       l.Delete(New<TAttribute>().get());
       // The cast states which overload is meant, as Delete and IndexOf accept names as well as
       // attributes.
       l.Delete(static_cast<IAttribute*>(nullptr));
       EXPECT_EQ(l.Detach(New<TAttribute>().get()), nullptr);
       EXPECT_EQ(l.Get("zz"), nullptr);
       EXPECT_TRUE(l.Value("zz").IsEmpty());
       EXPECT_EQ(l.IndexOf("zz"), -1);
       EXPECT_EQ(l.IndexOf(static_cast<IAttribute*>(nullptr)), -1);
     },
     "no error"},
};

INSTANTIATE_TEST_SUITE_P(DatadefAttributes, Positions, ::testing::ValuesIn(kPositionCases));

TEST(DatadefAttributes, LookupsByNameIgnoreCase) {
  RefPtr<TAttributes> list = TwoAttributes();
  // "A" joins "a" under a name that counts as equal, so the list holds a=1, b=two, A=3. Name
  // lookups must return the first match in list order, here position 0 with value 1, however the
  // name is spelled.
  list->Add("A", 3);
  EXPECT_EQ(list->IndexOf("B"), 1);
  EXPECT_EQ(list->Value("A").ToInt32(), 1);
  EXPECT_EQ(list->Get("a")->GetValue().ToInt32(), 1);
  // A lookup by attribute goes by identity. Comparing names would stop at position 0 instead of 2,
  // and the Swap below would then exchange position 0 with itself.
  EXPECT_EQ(list->IndexOf(list->Get(2).get()), 2);
  list->Swap(list->Get(0).get(), list->Get(2).get());
  EXPECT_EQ(DumpList(*list), "A=3/,b=two/,a=1/");
}

// ---------------------------------------------------------------------------
// Observer registrations

TEST(DatadefAttributes, AKeyRegisteredTwiceIsRefusedAndTheFirstStays) {
  RefPtr<TAttribute> a = New<TAttribute>("a", 1);
  std::vector<int> heard;
  int key = 0;
  a->OnChange(&key, [&](IAttribute*, std::int32_t, IAttribute*) { heard.push_back(1); });
  // The refusal must leave the first registration working: the next SetValue adds one 1 to heard
  // and no 2.
  EXPECT_EQ(MessageOf<EListError>([&] {
              a->OnChange(&key, [&](IAttribute*, std::int32_t, IAttribute*) { heard.push_back(2); });
            }),
            "Duplicates not allowed");
  a->SetValue(2);
  EXPECT_EQ(heard, std::vector<int>{1});
  // A null callback means removal. The address of heard was never used as a key, so this call has
  // nothing to remove and must not raise.
  a->OnChange(&heard, nullptr);  // an absent key: nothing
  a->OnChange(&key, nullptr);
  // With the key removed the change is reported to nobody, and heard keeps its single entry.
  a->SetValue(3);
  EXPECT_EQ(heard, std::vector<int>{1});

  RefPtr<TAttributes> list = New<TAttributes>();
  list->OnChange(&key, [](IAttributes*) {});
  // Lists keep the same rule for their own observers, even when the callbacks do the same thing.
  EXPECT_THROW(list->OnChange(&key, [](IAttributes*) {}), EListError);
}

// The first change runs the callbacks registered when it began, so first and second both reach 1
// although first leaves midway. The second change then runs second and added, which gives 1, 2 and
// 1.
TEST(DatadefAttributes, AnObserverMayRemoveItselfAndAddOthersWhileItRuns) {
  RefPtr<TAttribute> a = New<TAttribute>("a", 1);
  int first = 0, second = 0, added = 0;
  a->OnChange(&first, [&](IAttribute* self, std::int32_t, IAttribute*) {
    ++first;
    self->OnChange(&first, nullptr);  // the running callback goes
    // The callback still uses its captures here, after it has unregistered itself. The attribute
    // therefore has to keep the running function object alive until it returns.
    self->OnChange(&added, [&](IAttribute*, std::int32_t, IAttribute*) { ++added; });
  });
  a->OnChange(&second, [&](IAttribute*, std::int32_t, IAttribute*) { ++second; });
  a->SetValue(2);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(added, 0);  // registered after the notification began
  a->SetValue(3);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
  EXPECT_EQ(added, 1);

  RefPtr<TAttributes> list = New<TAttributes>();
  int listCalls = 0;
  // The variable listCalls is both counter and key. The observer unregisters during the first Add,
  // so the second Add leaves the count at 1.
  list->OnChange(&listCalls, [&](IAttributes* self) {
    ++listCalls;
    dynamic_cast<TAttributes*>(self)->OnChange(&listCalls, nullptr);
  });
  list->Add("x", 1);
  list->Add("y", 1);
  EXPECT_EQ(listCalls, 1);
}

TEST(DatadefAttributes, AnObserverMayDropTheLastReferences) {
  // The list observer deletes the attribute while the attribute's value
  // change is marking the list modified, and the attribute's observer lets
  // go of the list while it is deleting: each change keeps what it works on
  // alive until it returns.
  RefPtr<TAttributes> list = New<TAttributes>();
  // This pointer holds no reference. Once the chain started by SetValue below has returned, the
  // attribute may be gone and raw must not be used again.
  IAttribute* raw = list->Add("a", 1).get();  // held by the list only
  std::int32_t heard = 0;
  raw->OnChange(&heard, [&](IAttribute*, std::int32_t code, IAttribute*) {
    // Collects the codes as decimal digits, so one number records their order: code 6 makes 0 into
    // 6, then code 4 makes 6 * 10 + 4 = 64.
    heard = heard * 10 + code;
    // Gives up the test's only reference to the list while the list is still inside its own
    // Delete.
    if (code == acDeleted) list = nullptr;
  });
  list->OnChange(&list, [](IAttributes* self) {
    // Deleting notifies list observers again, so this callback is entered a second time. The check
    // on Count keeps that nested call from deleting at position 0 of an emptied list.
    if (self->Count() > 0) self->Delete(std::int32_t{0});
  });
  raw->SetValue(2);
  EXPECT_EQ(heard, 64);  // deleted (6) inside the change, then told of the value (4)
  EXPECT_EQ(list, nullptr);

  // A list observer that changes the list while a replacement reports.
  RefPtr<TAttributes> other = TwoAttributes();
  bool once = false;
  other->OnChange(&once, [&](IAttributes* self) {
    // The first call sets the flag and goes on to clear the list. The calls caused by that Clear,
    // and later ones, find it set and return, which ends the recursion.
    if (std::exchange(once, true)) return;
    self->Clear();
  });
  other->Set(1, New<TAttribute>("x", 1).get());
  // The new attribute must not survive the clearing either, so the replacement has to cope with a
  // list that became empty under it.
  EXPECT_EQ(other->Count(), 0);
}

// ---------------------------------------------------------------------------
// Links between attributes and lists

TEST(DatadefAttributes, AnAttributeOutlivesItsList) {
  RefPtr<TAttribute> kept = New<TAttribute>("kept", 1);
  RefPtr<TAttribute> deleted = New<TAttribute>("deleted", 1);
  RefPtr<TAttribute> detached = New<TAttribute>("detached", 1);
  RefPtr<TAttribute> replaced = New<TAttribute>("replaced", 1);
  RefPtr<TAttribute> cleared = New<TAttribute>("cleared", 1);
  {
    RefPtr<TAttributes> list = New<TAttributes>();
    for (TAttribute* a : {kept.get(), deleted.get(), detached.get(), replaced.get()})
      list->Add(a);
    EXPECT_EQ(kept->GetParent().get(), static_cast<IAttributes*>(list.get()));

    // During its deletion the attribute still names the list.
    IAttributes* parentWhileDeleted = nullptr;
    // The parent is read inside the callback and compared after Delete returns, because by then
    // the link has been cleared.
    deleted->OnChange(&parentWhileDeleted, [&](IAttribute* self, std::int32_t, IAttribute*) {
      parentWhileDeleted = self->GetParent().get();
    });
    list->Delete("deleted");
    EXPECT_EQ(parentWhileDeleted, static_cast<IAttributes*>(list.get()));
    EXPECT_EQ(deleted->GetParent(), nullptr);

    RefPtr<IAttribute> taken = list->Detach(detached.get());
    EXPECT_EQ(taken.get(), static_cast<IAttribute*>(detached.get()));
    EXPECT_EQ(detached->GetParent(), nullptr);

    // With "deleted" and "detached" gone the list holds kept and replaced, so IndexOf gives 1.
    // Putting another attribute at that position must clear the link of the one pushed out.
    list->Set(list->IndexOf(replaced.get()), New<TAttribute>("new", 2).get());
    EXPECT_EQ(replaced->GetParent(), nullptr);

    RefPtr<TAttributes> second = New<TAttributes>();
    second->Add(cleared.get());
    second->Clear();
    EXPECT_EQ(cleared->GetParent(), nullptr);

    // In two lists: the link names the list it was added to last, and
    // destroying the other list leaves it alone.
    second->Add(kept.get());
    // The list already holds kept, so it now holds it twice, and this later Add moves the link
    // back from second.
    list->Add(kept.get());
    // Drops the only reference to second and destroys it while it still contains kept. Its cleanup
    // must clear links that name itself and leave others alone.
    second = nullptr;
    EXPECT_EQ(kept->GetParent().get(), static_cast<IAttributes*>(list.get()));
  }
  // The block has ended and the list with it. For kept, which was still inside, the link is
  // cleared by the list's destruction rather than by a removal.
  for (TAttribute* a : {kept.get(), deleted.get(), detached.get(), replaced.get(), cleared.get()})
    EXPECT_EQ(a->GetParent(), nullptr) << a->GetName();
  kept->SetValue(5);  // no list to mark any more
  EXPECT_EQ(kept->GetValue().ToInt32(), 5);
}

TEST(DatadefAttributes, AnAttributeTwiceInOneListKeepsItsLinkUntilTheLastGoes) {
  RefPtr<TAttributes> list = New<TAttributes>();
  RefPtr<TAttribute> a = New<TAttribute>("a", 1);
  list->Add(a.get());
  list->Add(a.get());
  // Removing by position takes out one occurrence. The link may be cleared only after checking
  // that the attribute is not elsewhere in the list, as it is here at the other position.
  list->Delete(0);
  EXPECT_EQ(a->GetParent().get(), static_cast<IAttributes*>(list.get()));
  list->Delete(0);
  EXPECT_EQ(a->GetParent(), nullptr);
}

// A derived attribute class: copying a list makes copies of the source's
// class through the virtual constructor.
class TCaptionAttribute : public TAttribute {
 public:
  // Without this override the inherited method would make the copy, and the cast to
  // TCaptionAttribute at position 0 of the copied list would give null.
  RefPtr<TAttribute> CreateNew() override { return New<TCaptionAttribute>(); }
};

TEST(DatadefAttributes, AssignCopiesTheAttributesClassesAndFlags) {
  RefPtr<TAttributes> source = New<TAttributes>();
  RefPtr<TAttribute> derived = New<TCaptionAttribute>();
  derived->SetName("c");
  derived->SetLabel("Caption");
  derived->SetValue(1.5);
  derived->SetOldValue(1.0);
  source->Add(derived.get());
  source->Add("plain", 1);
  // With an argument IsModified sets the flag, without one it reads it. Clearing it on the source
  // makes the later check on the copy meaningful: the copy must end up with the source's flag.
  source->IsModified(false);

  RefPtr<TAttributes> copy = New<TAttributes>();
  // Must disappear in the Assign. If it stayed, Count would be 3 instead of 2.
  copy->Add("old", 1);
  copy->Assign(source.get());
  ASSERT_EQ(copy->Count(), 2);
  EXPECT_NE(dynamic_cast<TCaptionAttribute*>(copy->Attribute(0)), nullptr);
  EXPECT_EQ(dynamic_cast<TCaptionAttribute*>(copy->Attribute(1)), nullptr);
  // The copy owns a separate attribute. Sharing the source's object would also move that object's
  // parent link to the copy.
  EXPECT_NE(copy->Attribute(0), derived.get());
  EXPECT_EQ(copy->Attribute(0)->GetLabel(), "Caption");
  EXPECT_EQ(copy->Attribute(0)->GetType(), TDataClassField::dtDouble);
  EXPECT_EQ(copy->Attribute(0)->GetOldValue().ToDouble(), 1.0);
  EXPECT_EQ(copy->Attribute(0)->Parent(), copy.get());
  EXPECT_FALSE(copy->IsModified());
  EXPECT_FALSE(copy->GetReadOnly());

  copy->Assign(copy.get());  // itself: nothing
  EXPECT_EQ(copy->Count(), 2);
  // A null source empties the list and is no error. Attributes treat null the same way further
  // down, going back to an empty name, no value and type dtSpec.
  copy->Assign(nullptr);
  EXPECT_EQ(copy->Count(), 0);

  RefPtr<TAttribute> empty = New<TAttribute>();
  empty->Assign(derived.get());
  EXPECT_EQ(empty->GetName(), "c");
  empty->Assign(nullptr);
  EXPECT_EQ(empty->GetName(), "");
  EXPECT_EQ(empty->GetType(), TDataClassField::dtSpec);
  EXPECT_TRUE(empty->GetValue().IsEmpty());
}

// ---------------------------------------------------------------------------
// JSON forms

std::string Fixture(const std::string& name) {
  // ORV_FIXTURES_DIR has to be a string literal macro set by the build. Binary mode keeps the
  // bytes as they are in the file, without line end conversion.
  std::ifstream file(std::string(ORV_FIXTURES_DIR) + "/datadef_attributes/" + name,
                     std::ios::binary);
  // This check does not stop the test. A missing file is reported by name and the comparison that
  // follows runs against an empty text.
  EXPECT_TRUE(file) << name;
  std::stringstream text;
  text << file.rdbuf();
  std::string s = text.str();
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

RefPtr<TAttributes> EveryValueKind() {
  RefPtr<TAttributes> list = New<TAttributes>();
  list->Add("boolean", true);
  list->Add("integer", std::int32_t{-7});
  // This is 2^53 + 1, which a double cannot hold exactly. Writing or reading it by way of a double
  // would turn it into 9007199254740992.
  list->Add("large", std::int64_t{9007199254740993});
  list->Add("double", 2.5);
  list->Add("whole", 3.0);
  list->Add("currency", Currency::FromScaled(123400));
  list->Add("date", TDateTime{45000.5});
  // Holds a line feed, quotes and a two-byte UTF-8 character, so both escaping and the passing on
  // of non-ASCII text are covered.
  list->Add("text", "line\n\"quoted\" \xC3\xA9");
  list->Add("null", Variant::Null());
  list->Add("bytes", Variant::Bytes(std::string_view("\x01\x02\xFF", 3)));
  list->AddOrUpdate("changed", "new", "old");
  // Both name and value are empty, which covers an attribute with nothing to tell.
  list->Add("", Variant());
  return list;
}

TEST(DatadefAttributes, ListWithEveryValueKindMatchesItsGoldenText) {
  RefPtr<TAttributes> list = EveryValueKind();
  const std::string golden = Fixture("every_value_kind.json");
  EXPECT_EQ(list->ToString(), golden);

  RefPtr<TAttributes> read = New<TAttributes>();
  // Reading replaces the content instead of adding to it. If this entry stayed, the texts and the
  // counts would differ.
  read->Add("dropped", 1);
  read->FromString(golden);
  // Writing what was read must give the same text again. The checks after it look at types and
  // values directly, since equal texts alone would not show, for instance, that "large" is still
  // exact.
  EXPECT_EQ(read->ToString(), golden);
  ASSERT_EQ(read->Count(), list->Count());
  EXPECT_EQ(read->Get("boolean")->GetType(), TDataClassField::dtBoolean);
  EXPECT_EQ(read->Get("integer")->GetValue().ToInt32(), -7);
  EXPECT_EQ(read->Get("large")->GetValue().ToInt64(), 9007199254740993);
  EXPECT_EQ(read->Get("text")->GetValue().ToString(), "line\n\"quoted\" \xC3\xA9");
  EXPECT_EQ(read->Get("changed")->GetOldValue().ToString(), "old");
  EXPECT_TRUE(read->Get("null")->GetValue().IsNull());
  EXPECT_EQ(read->Get("date")->GetType(), TDataClassField::dtDateTime);
  EXPECT_EQ(read->Get("bytes")->GetValue().ArrayCount(), 3);
  EXPECT_TRUE(read->IsModified());  // values were read through the setters
}

TEST(DatadefAttributes, EmptyListIsAnEmptyObject) {
  RefPtr<TAttributes> list = New<TAttributes>();
  EXPECT_EQ(list->ToString(), Fixture("empty_list.json"));
  // An entry is added before each read so that a count of 0 proves the list was cleared. The
  // stored empty form and an empty string both have that effect.
  list->Add("x", 1);
  list->FromString(Fixture("empty_list.json"));
  EXPECT_EQ(list->Count(), 0);
  list->Add("x", 1);
  list->FromString("");
  EXPECT_EQ(list->Count(), 0);
}

// An entry with both identifiers, a label that needs escaping, and two changes. AddOrUpdate takes
// the new value before the old one, so Size went from 10 to 12.
RefPtr<TLogAttributes> LogEntry() {
  RefPtr<TLogAttributes> log = New<TLogAttributes>();
  log->SetMasterLogID("0A1B2C3D");
  log->SetLogID("4E5F6071");
  log->SetLogLabel("Changed \"Size\"");
  log->AddOrUpdate("Size", 12, 10);
  log->AddOrUpdate("Title", "New", "Old");
  return log;
}

TEST(DatadefAttributes, LogEntryMatchesItsGoldenTexts) {
  RefPtr<TLogAttributes> log = LogEntry();
  const std::string object = Fixture("log_entry.json");
  const std::string array = Fixture("log_entry_only_attributes.json");
  EXPECT_EQ(log->ToString(), object);
  EXPECT_EQ(log->ToString(false), object);
  EXPECT_FALSE(log->OnlyAttributes());
  // The argument chooses the array form for this one call. The switch must be off before and after
  // it, or the next plain ToString would leave out the identifiers and the label.
  EXPECT_EQ(log->ToString(true), array);
  EXPECT_FALSE(log->OnlyAttributes());

  RefPtr<TLogAttributes> read = New<TLogAttributes>();
  read->FromString(object, false);
  EXPECT_EQ(read->GetMasterLogID(), "0A1B2C3D");
  EXPECT_EQ(read->GetLogID(), "4E5F6071");
  EXPECT_EQ(read->GetLogLabel(), "Changed \"Size\"");
  EXPECT_EQ(read->ToString(), object);

  RefPtr<TLogAttributes> items = New<TLogAttributes>();
  // The array carries no identifiers or label, so the reader is told through the argument which
  // form to expect.
  items->FromString(array, true);
  EXPECT_FALSE(items->OnlyAttributes());
  EXPECT_EQ(items->ToString(true), array);
  EXPECT_EQ(items->Get("size")->GetOldValue().ToInt32(), 10);

  // Without attributes the short form is "{}" and not an empty array.
  EXPECT_EQ(New<TLogAttributes>()->ToString(true), "{}");
  EXPECT_NE(dynamic_cast<TLogAttributes*>(log->CreateNew().get()), nullptr);
  // Through the interface, as the record operations send it.
  RefPtr<ILogAttributes> intf(log.get());
  EXPECT_EQ(intf->ToString(true), array);
  EXPECT_EQ(intf->ToString(), object);
}

TEST(DatadefAttributes, TheOnlyAttributesSwitchIsOffAgainAfterAFailure) {
  RefPtr<TLogAttributes> log = LogEntry();
  // Makes the writer raise partway through ToString(true), so the switch has to be reset on the
  // way out of an exception as well as on a normal return.
  log->Add("error", Variant::Error(5));  // a value the writer refuses
  EXPECT_THROW(log->ToString(true), Exception);
  EXPECT_FALSE(log->OnlyAttributes());

  RefPtr<TLogAttributes> read = New<TLogAttributes>();
  EXPECT_THROW(read->FromString("[{\"name\":", true), Exception);
  EXPECT_FALSE(read->OnlyAttributes());
  // A refusal by a read-only list is another way out of FromString, different from the parse error
  // above. It comes even for an empty array that would add nothing.
  read->SetReadOnly(true);
  EXPECT_THROW(read->FromString("[]", true), Exception);
  EXPECT_FALSE(read->OnlyAttributes());
}

TEST(DatadefAttributes, AReadingErrorReachesTheCallerWithTheListEmptied) {
  RefPtr<TAttributes> list = TwoAttributes();
  // The text breaks off after the first object. Whether "a" was already added by then is left
  // open, so the count may be 0 or 1.
  EXPECT_THROW(list->FromString("[{\"name\":\"a\"},"), Exception);
  EXPECT_LE(list->Count(), 1);
  // The former content is cleared before parsing and not restored on failure. A read-only refusal,
  // by contrast, leaves the list untouched.
  EXPECT_EQ(list->IndexOf("b"), -1);
}

}  // namespace
}  // namespace orv::test
