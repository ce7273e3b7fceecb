// Observable attributes: what observers hear and in which order, names,
// labels and types, read-only lists, positions, lifetimes and the JSON forms.
#include "common/data/attributes.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "rtl/exception.h"

namespace orv::test {
namespace {

using Log = std::vector<std::string>;

// "name#code" or "name#code(related)" for attribute observers, "[list]" for
// list observers; names as they are at the time of the call.
std::string Entry(IAttribute* attribute, std::int32_t code, IAttribute* related) {
  // The related attribute is left out when null. An attribute that has no name yet shows up as
  // "#5", or as "P#7()" when it is the related one.
  std::string entry = attribute->GetName();
  entry.append("#").append(std::to_string(code));
  if (related) entry.append("(").append(related->GetName()).append(")");
  return entry;
}

// The log's address is the registration key, so an attribute can be recorded once per log; a
// second Record with the same log would raise the duplicate error. The log must outlive any change
// made to the attribute.
void Record(IAttribute* attribute, Log& log) {
  attribute->OnChange(&log, [&log](IAttribute* a, std::int32_t code, IAttribute* related) {
    log.push_back(Entry(a, code, related));
  });
}

// A list that records for every attribute it makes itself, so that the
// notifications of attributes made while reading are heard too.
class TRecordingAttributes : public TAttributes {
 public:
  explicit TRecordingAttributes(Log& log) : log_(log) {
    // Taking the address of the reference member gives the address of the caller's log. Attributes
    // use the same key, which does not clash because each object keeps its own registrations.
    OnChange(&log_, [this](IAttributes*) { log_.push_back("[list]"); });
  }

 protected:
  RefPtr<TAttribute> NewAttribute() override {
    // Registering before the attribute is handed back means that its very first notification is
    // heard, while it has neither name nor value.
    RefPtr<TAttribute> attribute = TAttributes::NewAttribute();
    Record(attribute.get(), log_);
    return attribute;
  }

 private:
  // A reference, so the log has to exist before the list and stay until after it. Tree ensures
  // this by its member order.
  Log& log_;
};

// "name=value" of every attribute in order, then " ro" and " mod" for the
// flags.
std::string Dump(TAttributes& list) {
  std::string out;
  for (std::int32_t i = 0; i < list.Count(); ++i) {
    if (i) out += ",";
    RefPtr<IAttribute> a = list.Get(i);
    out += a->GetName() + "=" + VarToStr(a->GetValue());
  }
  // The flags go at the end, so "a=1 ro mod" is a read-only, modified list with one attribute.
  if (list.GetReadOnly()) out += " ro";
  if (list.IsModified()) out += " mod";
  return out;
}

std::string Text(const Log& log) {
  std::string out;
  for (const std::string& entry : log) out += (out.empty() ? "" : " ") + entry;
  return out;
}

// A parent attribute P with the recording list below it.
struct Tree {
  // Declared first because list is constructed with it and the callbacks write to it. Members are
  // destroyed in reverse order, so the log goes last.
  Log log;
  RefPtr<TAttribute> parent = New<TAttribute>("P", Variant());
  RefPtr<TRecordingAttributes> list = New<TRecordingAttributes>(log);

  Tree() {
    Record(parent.get(), log);
    list->SetParent(parent.get());
  }
  // Takes the list off its parent before the members are destroyed.
  ~Tree() { list->SetParent(nullptr); }
};

struct SequenceCase {
  const char* what;
  // May be null for rows that start with an empty list. The test checks this, since calling an
  // empty std::function throws.
  std::function<void(Tree&)> setup;  // runs before recording starts
  std::function<void(Tree&)> action;
  const char* calls;  // the recorded calls in order
  const char* after;  // Dump of the list afterwards
};

void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.what; }

class AttributeSequences : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(AttributeSequences, ObserversHearTheChangesInOrder) {
  const SequenceCase& c = GetParam();
  Tree tree;
  if (c.setup) c.setup(tree);
  // Forgets what the setup caused, so the expected calls begin with the action.
  tree.log.clear();
  c.action(tree);
  EXPECT_EQ(Text(tree.log), c.calls) << c.what;
  EXPECT_EQ(Dump(*tree.list), c.after) << c.what;
}

// Two names that differ only in case show which one a lookup by name picks, and "other" has no
// value, which matters for emptying. The modified flag is reset at the end, so a "mod" in the
// result comes from the action.
void AddThree(Tree& t) {
  t.list->Add("size", 1);
  t.list->Add("Size", 2);
  t.list->Add("other", Variant());
  t.list->IsModified(false);
}

// The list speaks first, then the attribute, then the parent P: adding gives 5 and 7, deleting
// gives 6 and 8. A changed value marks the list modified before the attribute reports 4. While
// reading, the attribute is added first and filled afterwards, hence "#5 P#7()", then a#1 for the
// name and "[list] a#4" for the value.
const SequenceCase kSequences[] = {
    {"add below a parent: list observers, then code 5, then code 7", nullptr,
     [](Tree& t) {
       RefPtr<TAttribute> x = New<TAttribute>("x", 1);
       Record(x.get(), t.log);
       t.list->Add(x.get());
     },
     "[list] x#5 P#7(x)", "x=1"},
    {"delete by name removes the first match only", AddThree,
     [](Tree& t) { t.list->Delete("SIZE"); }, "[list] size#6 P#8(size)", "Size=2,other="},
    {"delete by position", AddThree, [](Tree& t) { t.list->Delete(2); },
     "[list] other#6 P#8(other)", "size=1,Size=2"},
    {"delete of every occurrence of an attribute notifies once", AddThree,
     [](Tree& t) {
       RefPtr<IAttribute> a = t.list->Get(0);
       // The same attribute now stands at positions 0 and 3. Delete by attribute removes both,
       // giving two list calls but one code 6 and one code 8.
       t.list->Add(a.get());
       t.log.clear();
       t.list->Delete(a.get());
     },
     "[list] [list] size#6 P#8(size)", "Size=2,other="},
    {"detach tells only the list", AddThree,
     [](Tree& t) { EXPECT_NE(t.list->Detach(t.list->Get(1).get()), nullptr); }, "[list]",
     "size=1,other="},
    {"clear tells the list once per attribute", AddThree, [](Tree& t) { t.list->Clear(); },
     "[list] [list] [list]", ""},
    {"empty: code 4 only where there was a value", AddThree, [](Tree& t) { t.list->Empty(); },
     "[list] size#4 [list] Size#4", "size=,Size=,other= mod"},
    {"the same value twice: one change", AddThree,
     [](Tree& t) {
       t.list->Set("other", "v");
       // Finds "other" despite the spelling, and since the value is equal nothing is reported.
       t.list->Set("OTHER", "v");
     },
     "[list] other#4", "size=1,Size=2,other=v mod"},
    {"set by a missing name adds", nullptr, [](Tree& t) { t.list->Set("n", 7); },
     "[list] n#5 P#7(n)", "n=7"},
    {"set with a position and an attribute: removal and addition, no attribute told", AddThree,
     [](Tree& t) {
       RefPtr<TAttribute> x = New<TAttribute>("x", 9);
       // Recording x makes its silence visible: Add would have produced x#5 and P#7(x), while this
       // replacement of "Size" gives just the two list calls.
       Record(x.get(), t.log);
       t.list->Set(1, x.get());
     },
     "[list] [list]", "size=1,x=9,other="},
    {"assign of a read-only source copies, then takes the flags over", AddThree,
     [](Tree& t) {
       RefPtr<TAttributes> source = New<TAttributes>();
       source->Add("a", 1);
       source->Add("b", "two");
       source->IsModified(true);
       // The flag must be taken over after the copying, or the target would refuse its own
       // additions. Three of the list calls are the removals of the old attributes; each of the
       // two copies then gives one list call and one P#7(), its name still being empty when it is
       // added.
       source->SetReadOnly(true);
       t.list->Assign(source.get());
     },
     "[list] [list] [list] [list] P#7() [list] P#7()", "a=1,b=two ro mod"},
    {"reading a list: codes 5 and 7 carry the still empty attribute", nullptr,
     [](Tree& t) { t.list->FromString(R"([{"name":"a","value":1}])"); },
     "[list] #5 P#7() a#1 [list] a#4", "a=1 mod"},
    {"swap tells nobody", AddThree, [](Tree& t) { t.list->Swap(0, 2); }, "",
     "other=,Size=2,size=1"},
};

INSTANTIATE_TEST_SUITE_P(DatadefAttributes, AttributeSequences, ::testing::ValuesIn(kSequences));

// ---------------------------------------------------------------------------
// One attribute

TEST(DatadefAttributes, NameComparesWithoutCaseLabelWithCase) {
  Log log;
  RefPtr<TAttribute> a = New<TAttribute>("Size", Variant());
  a->SetLabel("Size");
  Record(a.get(), log);
  // Equal apart from case, so the name is not replaced. The next entry still reads "Size#2", which
  // shows the old spelling was kept.
  a->SetName("SIZE");
  a->SetLabel("SIZE");
  // Repeating the label exactly is silent, so the two SetLabel calls give a single code 2.
  a->SetLabel("SIZE");
  a->SetName("Width");
  EXPECT_EQ(Text(log), "Size#2 Width#1");
  EXPECT_EQ(a->GetName(), "Width");
  EXPECT_EQ(a->GetLabel(), "SIZE");
}

TEST(DatadefAttributes, TypeComesFromTheFirstValueAndStays) {
  Log log;
  RefPtr<TAttribute> a = New<TAttribute>();
  Record(a.get(), log);
  EXPECT_EQ(a->GetType(), TDataClassField::dtSpec);
  a->SetValue(Variant());  // the same as unassigned: nothing
  a->SetValue(std::int32_t{5});
  EXPECT_EQ(a->GetType(), TDataClassField::dtInteger);
  // The value changes and is reported, but the type stays dtInteger as set by the first value.
  a->SetValue("text");
  EXPECT_EQ(a->GetType(), TDataClassField::dtInteger);
  a->SetType(TDataClassField::dtMemo);
  // The second call repeats the type, so code 3 appears once.
  a->SetType(TDataClassField::dtMemo);
  a->SetOldValue(1);  // stored without a word
  EXPECT_EQ(Text(log), "#4 #4 #3");
  EXPECT_EQ(a->GetOldValue().ToInt32(), 1);

  // A type passed to the constructor takes precedence over the one 1.5 would give, dtDouble.
  RefPtr<TAttribute> typed = New<TAttribute>("t", 1.5, TDataClassField::dtCurrency);
  EXPECT_EQ(typed->GetType(), TDataClassField::dtCurrency);
}

TEST(DatadefAttributes, TypeOfEveryValueKind) {
  RefPtr<TAttribute> object = New<TAttribute>();
  // Unsigned 32-bit values map to dtLargeint because their upper half does not fit a signed 32-bit
  // integer; narrower integers all map to dtInteger. Values without a matching field type end at
  // dtSpec.
  const std::pair<Variant, TDataClassField::DataType> cases[] = {
      {Variant(true), TDataClassField::dtBoolean},
      {Variant(std::int16_t{1}), TDataClassField::dtInteger},
      {Variant(std::int8_t{1}), TDataClassField::dtInteger},
      {Variant(std::uint8_t{1}), TDataClassField::dtInteger},
      {Variant(std::uint16_t{1}), TDataClassField::dtInteger},
      {Variant(std::int32_t{1}), TDataClassField::dtInteger},
      {Variant(std::uint32_t{1}), TDataClassField::dtLargeint},
      {Variant(std::int64_t{1}), TDataClassField::dtLargeint},
      {Variant(std::uint64_t{1}), TDataClassField::dtLargeint},
      {Variant(1.5f), TDataClassField::dtFloat},
      {Variant(1.5), TDataClassField::dtDouble},
      {Variant(Currency::FromScaled(15000)), TDataClassField::dtCurrency},
      {Variant(TDateTime{45000.5}), TDataClassField::dtDateTime},
      {Variant("s"), TDataClassField::dtVarString},
      {Variant::AnsiString("s"), TDataClassField::dtVarString},
      {Variant::OleStr("s"), TDataClassField::dtVarString},
      {object->AsVariant(), TDataClassField::dtObject},
      {Variant(), TDataClassField::dtSpec},
      {Variant::Null(), TDataClassField::dtSpec},
      {Variant::Bytes(std::string_view("ab")), TDataClassField::dtSpec},
      {Variant::Error(1), TDataClassField::dtSpec},
  };
  for (const auto& [value, type] : cases) {
    EXPECT_EQ(AttributeTypeOf(value), type) << value.VarType();
    // The constructor has to agree with AttributeTypeOf when no type is given.
    EXPECT_EQ(New<TAttribute>("a", value)->GetType(), type) << value.VarType();
  }
}

TEST(DatadefAttributes, SameValueTest) {
  Log log;
  RefPtr<TAttribute> a = New<TAttribute>("a", Variant::Bytes(std::string_view("abc")));
  Record(a.get(), log);
  // Byte arrays are compared by content, not by identity, so this new array with equal bytes is
  // silent. Of the seven SetValue calls, this one and the repeated Null report nothing, which
  // leaves five entries.
  a->SetValue(Variant::Bytes(std::string_view("abc")));  // same bytes
  a->SetValue(Variant::Bytes(std::string_view("abd")));
  a->SetValue(Variant::Bytes(std::string_view("ab")));
  a->SetValue(Variant::Null());
  a->SetValue(Variant::Null());
  a->SetValue("x");
  a->SetValue(1.5);  // "x" and 1.5 do not compare: different
  EXPECT_EQ(Text(log), "a#4 a#4 a#4 a#4 a#4");
}

}  // namespace
}  // namespace orv::test
