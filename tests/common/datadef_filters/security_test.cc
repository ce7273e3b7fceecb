// Rights values, access-list parsing, the rights catalogue of a data class
// and the evaluation of effective rights through parents, groups and
// denials.
#include "common/data/security.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "rtl/exception.h"

namespace orv::test {
namespace {

// The separator is "|" because rights texts contain commas themselves. Empty items stay visible
// between two bars, as in "a||b| c", but an empty list and a list of one empty string both give
// "".
std::string Join(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "|" : "") + items[i];
  return out;
}

// ---------------------------------------------------------------------------
// TRights

struct TRightsCase {
  const char* what;
  std::function<std::string()> run;
  const char* expected;
};

class RightsValue : public ::testing::TestWithParam<TRightsCase> {};

TEST_P(RightsValue, GivesTheExpectedText) {
  EXPECT_EQ(GetParam().run(), GetParam().expected) << GetParam().what;
}

std::string B(bool b) { return b ? "true" : "false"; }

// Codes are compared whole, between commas: "fw" does not hold "w", and "ca,c,w" minus "c" leaves
// "ca,w". Adding appends only codes not yet held and keeps the existing order, while equality
// ignores order. ToArray on ",a,,b, c," drops the outer commas, keeps the inner gap as an empty
// item and does not trim the blank before "c". FromArray skips empty and repeated codes.
INSTANTIATE_TEST_SUITE_P(
    Table, RightsValue,
    ::testing::Values(
        TRightsCase{"a whole code only", [] { return B(TRights("fw").Have("w")); }, "false"},
        TRightsCase{"not a suffix", [] { return B(TRights("c,spl").Check("pl")); }, "false"},
        TRightsCase{"held", [] { return B(TRights("c,spl").Check("spl")); }, "true"},
        TRightsCase{"empty code", [] { return B(TRights("c,").Have("")); }, "false"},
        TRightsCase{"any", [] { return B(TRights("fw,d").CheckAny({"w", "d"})); }, "true"},
        TRightsCase{"none of them", [] { return B(TRights("fw").CheckAny({"w", "f"})); }, "false"},
        TRightsCase{"plus a code held only as suffix",
                    [] { return (TRights("fw") + TRights("w")).ToString(); }, "fw,w"},
        TRightsCase{"plus rights", [] { return (TRights("c,w") + TRights("d")).ToString(); },
                    "c,w,d"},
        TRightsCase{"plus after a trailing comma",
                    [] { return (TRights("c,w,") + TRights("d")).ToString(); }, "c,w,d"},
        TRightsCase{"empty plus a code", [] { return (TRights() + "d").ToString(); }, "d"},
        TRightsCase{"plus an empty code", [] { return (TRights("c") + "").ToString(); }, "c"},
        TRightsCase{"plus a held code", [] { return (TRights("c,w") + "c").ToString(); }, "c,w"},
        TRightsCase{"minus rights", [] { return (TRights("c,w,d") - TRights("w")).ToString(); },
                    "c,d"},
        TRightsCase{"minus a longer code", [] { return (TRights("c,w") - TRights("fw")).ToString(); },
                    "c,w"},
        TRightsCase{"minus a code", [] { return (TRights("c,w,d") - "w").ToString(); }, "c,d"},
        TRightsCase{"minus the first code", [] { return (TRights("c,w,d") - "c").ToString(); },
                    "w,d"},
        TRightsCase{"minus leaves longer codes", [] { return (TRights("ca,c,w") - "c").ToString(); },
                    "ca,w"},
        TRightsCase{"minus a code not held", [] { return (TRights("c,w") - "a").ToString(); },
                    "c,w"},
        TRightsCase{"equal in any order", [] { return B(TRights("c,w") == TRights("w,c")); },
                    "true"},
        TRightsCase{"unequal", [] { return B(TRights("c,w") == TRights("c,d")); }, "false"},
        TRightsCase{"unequal lengths", [] { return B(TRights("c,w") == TRights("c,ww")); },
                    "false"},
        TRightsCase{"intersect exact", [] { return TRights("fw,c,spl").Intersect("w,c,pl").ToString(); },
                    "c"},
        TRightsCase{"ToArray", [] { return Join(TRights(",a,,b, c,").ToArray()); }, "a||b| c"},
        TRightsCase{"ToArray of nothing", [] { return Join(TRights("").ToArray()); }, ""},
        TRightsCase{"FromArray", [] { return TRights::FromArray({"c,w", "d", "c", ""}).ToString(); },
                    "c,w,d"},
        TRightsCase{"FromArray of nothing", [] { return TRights::FromArray({}).ToString(); }, ""},
        TRightsCase{"groups", [] {
                      // Group names are case-sensitive, and the empty name is no group. The three
                      // answers are joined without a separator.
                      return B(TRights::IsRightsGroup("Full")) + B(TRights::IsRightsGroup("full")) +
                             B(TRights::IsRightsGroup(""));
                    },
                    "truefalsefalse"},
        TRightsCase{"constants",
                    [] { return TRights::All.ToString() + "/" + TRights::None.ToString(); },
                    "Full/"}));

// ---------------------------------------------------------------------------
// Catalogue

std::string CodesOf(const TRightInfos& infos) {
  // Codes are collected in list order, so a comparison with this text checks the sequence as well
  // as the content.
  std::vector<std::string> codes;
  for (std::int32_t i = 0; i < infos.Count(); ++i) codes.push_back(infos.Get(i)->GetRight());
  return Join(codes);
}

// "Edit" is a group that expands to "c,w". "Approve" has an empty expansion, so its code "z"
// stands for itself.
RefPtr<TRightInfos> OwnRights() {
  RefPtr<TRightInfos> own = New<TRightInfos>();
  own->Add("Edit orders", "Edit", "c,w");
  own->Add("Approve", "z", {});
  return own;
}

// The codes column joins every entry of the catalogue with "|", groups included. The full column
// is what the leading "Full" entry expands to, so it contains plain codes only. In the ORDERS row
// "Edit" adds nothing to it because "c" and "w" are already there, while "z" is appended.
struct TCatalogueCase {
  const char* className;
  bool document;
  bool withOwn;
  const char* codes;
  const char* full;
};

class Catalogue : public ::testing::TestWithParam<TCatalogueCase> {};

TEST_P(Catalogue, ListsTheRightsInOrder) {
  const TCatalogueCase& c = GetParam();
  RefPtr<TRightInfos> infos = New<TRightInfos>();
  // The class's own rights are held in a local so that the raw pointer given to Init stays valid
  // during the call.
  RefPtr<TRightInfos> own = OwnRights();
  infos->Init(c.className, "Order", c.document, c.withOwn ? own.get() : nullptr);
  EXPECT_EQ(CodesOf(*infos), c.codes) << c.className;
  EXPECT_EQ(infos->MaximumRights().ToString(), c.full) << c.className;
  // The full-rights entry must come first, since MaximumRights relies on that position and raises
  // when it finds something else there.
  EXPECT_EQ(infos->Get(0)->GetLabel(), "Full rights");
}

INSTANTIATE_TEST_SUITE_P(
    Table, Catalogue,
    ::testing::Values(
        TCatalogueCase{"DOCS", true, false, "Full|c|w|d|f|m|o|fw|fa|fc|fd|fe|fi|fp",
                       "c,w,d,f,m,o,fw,fa,fc,fd,fe,fi,fp"},
        TCatalogueCase{"SYS$APP", true, false, "Full|c|w|d|x|m|o", "c,w,d,x,m,o"},
        TCatalogueCase{"SYS$GRANTEE", false, false, "Full|c|w|d|sql|spl|m|o|s|p",
                       "c,w,d,sql,spl,m,o,s,p"},
        TCatalogueCase{"ORDERS", false, true, "Full|c|w|d|f|m|o|Edit|z", "c,w,d,f,m,o,z"}));

TEST(CatalogueEntries, LabelsTextFormAndMaximumFailures) {
  RefPtr<TRightInfos> infos = New<TRightInfos>();
  infos->Init("SYS$GRANTEE", "User", false, nullptr);
  // The second argument of Init goes into the labels, here giving "Create User".
  EXPECT_EQ(infos->Get(1)->GetLabel(), "Create User");
  EXPECT_EQ(infos->GetByRight("p")->GetLabel(), "Manage paswords");
  // Lookup by code is case-sensitive and returns null when nothing matches, so callers have to
  // test the result.
  EXPECT_EQ(infos->GetByRight("P"), nullptr);

  // Comparing the first 80 characters pins the key order and the complete first entry. The cut
  // falls just inside the second entry's first key.
  const std::string text = ObjectToString(*infos, kWriteOptions);
  EXPECT_EQ(text.substr(0, 80),
            R"([{"Label":"Full rights","Right":"Full","Effective":"c,w,d,sql,spl,m,o,s,p"},{"La)");
  RefPtr<TRightInfos> read = New<TRightInfos>();
  StringToObject(text, *read, kReadOptions);
  // Writing what was read must reproduce the text exactly, which covers the rest of the entries
  // that the prefix check leaves out.
  EXPECT_EQ(ObjectToString(*read, kWriteOptions), text);

  RefPtr<TRightInfos> copy = New<TRightInfos>();
  copy->Assign(infos.get());
  EXPECT_EQ(CodesOf(*copy), CodesOf(*infos));

  RefPtr<TRightInfos> empty = New<TRightInfos>();
  // An empty catalogue and one that starts with the wrong entry fail differently: the first raises
  // the list error, the second an assertion.
  EXPECT_THROW(empty->MaximumRights(), EListError);
  RefPtr<TRightInfos> wrong = OwnRights();
  try {
    wrong->MaximumRights();
    // Reached only when nothing was raised, so a missing assertion cannot pass unnoticed.
    ADD_FAILURE();
  } catch (const EAssertionFailed& e) {
    EXPECT_NE(std::string(e.what()).find("Full right group must be first in AvailableRights list."),
              std::string::npos);
  }
}

TEST(CatalogueEntries, GroupsExpandRecursivelyAndStopAtCycles) {
  RefPtr<TRightInfos> infos = New<TRightInfos>();
  infos->Add("Read", "Read", "fa,fe");
  infos->Add("Work", "Work", "Read,w");
  infos->Add("Loop", "Loop", "Work,Loop,x");
  infos->Add("Self", "Self", {});  // stands for itself
  // "c" is a plain code and stays. "Work" becomes "Read,w", and "Read" in turn becomes "fa,fe",
  // which gives "c,fa,fe,w" in the order of expansion.
  EXPECT_EQ(infos->GetEffectiveRight("c,Work").ToString(), "c,fa,fe,w");
  // While "Loop" is being expanded it meets its own name, which is kept as a plain code instead of
  // being expanded again. Without that stop the recursion would not end.
  EXPECT_EQ(infos->GetEffectiveRight("Loop").ToString(), "fa,fe,w,Loop,x");
  // A group with an empty expansion and a code not in the catalogue both stand for themselves. The
  // empty code between the two commas is dropped.
  EXPECT_EQ(infos->GetEffectiveRight("Self,Unknown,,d").ToString(), "Self,Unknown,d");
  EXPECT_EQ(infos->GetEffectiveRight("").ToString(), "");
}

// ---------------------------------------------------------------------------
// Access lists and evaluation

class TFakeGrantee : public TInterfacedObject, public IGrantee {
 public:
  TFakeGrantee(std::string name, std::set<std::string> groups, bool admin = false)
      : name_(std::move(name)), groups_(std::move(groups)), admin_(admin) {}

  std::string GetID() override { return name_; }
  std::string GetName() override { return name_; }
  void SetName(std::string name) override { name_ = std::move(name); }
  std::string GetLabel() override { return name_; }
  void SetLabel(std::string) override {}
  std::string GetDistinguishedName() override { return {}; }
  void SetDistinguishedName(std::string) override {}
  bool GetEnabled() override { return true; }
  void SetEnabled(bool) override {}
  std::string GetDescription() override { return {}; }
  void SetDescription(std::string) override {}
  std::int32_t GetGranteeType() override { return 1; }
  void SetGranteeType(std::int32_t) override {}
  std::string GetEmail() override { return {}; }
  void SetEmail(std::string) override {}
  // The set is keyed by std::string with the default ordering, so the view is converted for the
  // lookup. Group names must match exactly.
  bool IsMemberOf(std::string_view group) override { return groups_.count(std::string(group)); }
  bool IsAdministrator() override { return admin_; }
  bool IsDeveloper() override { return false; }
  bool IsAnonymous() override { return false; }

 private:
  std::string name_;
  std::set<std::string> groups_;
  bool admin_;
};

// A security whose access list is a fixed text and whose group membership is answered by the
// grantee itself.
class TTextSecurity : public TSecurity {
 public:
  TTextSecurity(TSecurity* parent, TRightInfos* rights, IGrantee* grantee, std::string acl)
      : TSecurity(parent, rights, grantee), acl_(std::move(acl)) {
    // Load needs Acl(), which is virtual and returns acl_. It is called in this constructor's body
    // because only then is acl_ initialized and the override in effect; a call from the base
    // constructor would not reach it.
    Load();
  }
  bool IsMemberOf(IGrantee* grantee, std::string_view name) override {
    // Some tests pass no grantee, and a null one belongs to no group.
    return grantee && grantee->IsMemberOf(name);
  }
  std::string Acl() override { return acl_; }

 private:
  std::string acl_;
};

// Each entry shows the rights as written and, in parentheses, after groups are expanded. "b:Full"
// under SYS$APP gives "+Full (c,w,d,x,m,o)", and an empty side prints as "- ()".
std::string Entries(const TSecurity& security) {
  std::string out;
  for (const TAce& ace : security.Entries()) {
    if (!out.empty()) out += "; ";
    out += "[" + ace.Grantee + "] +" + ace.Allow.ToString() + " (" + ace.AllowEffective.ToString() +
           ") -" + ace.Deny.ToString() + " (" + ace.DenyEffective.ToString() + ")";
  }
  return out;
}

struct TLoadCase {
  const char* acl;
  const char* entries;
};

class AclLoad : public ::testing::TestWithParam<TLoadCase> {};

TEST_P(AclLoad, ParsesEntries) {
  RefPtr<TRightInfos> infos = New<TRightInfos>();
  infos->Init("SYS$APP", "App", false, nullptr);
  TTextSecurity security(nullptr, infos.get(), nullptr, GetParam().acl);
  EXPECT_EQ(Entries(security), GetParam().entries) << GetParam().acl;
}

// Entries are split at ";", and the name ends at ":". A leading "-" denies, anything else allows,
// and plus and minus signs are stripped from both ends, so "--d-" denies "d" and "++x+" allows
// "x". Blanks are kept. The names "root" and "admin" get "Full" whatever their entry lists. A
// trailing ";", an entry without a colon and an empty text each yield an entry with no name and no
// rights.
INSTANTIATE_TEST_SUITE_P(
    Table, AclLoad,
    ::testing::Values(
        TLoadCase{"a:c,w,-d;b:Full", "[a] +c,w (c,w) -d (d); [b] +Full (c,w,d,x,m,o) - ()"},
        TLoadCase{"root:c;admin:", "[root] +Full (c,w,d,x,m,o) - (); [admin] +Full (c,w,d,x,m,o) - ()"},
        TLoadCase{"a:+c,,w,", "[a] +c,w (c,w) - ()"},
        TLoadCase{"a: c", "[a] + c ( c) - ()"},
        TLoadCase{"a:--d-,++x+,Unknown", "[a] +x,Unknown (x,Unknown) -d (d)"},
        TLoadCase{"a:c;", "[a] +c (c) - (); [] + () - ()"},
        TLoadCase{"nocolon;b:w", "[] + () - (); [b] +w (w) - ()"},
        TLoadCase{"", "[] + () - ()"}));

TEST(AclLoadNames, GranteesInTheirOrder) {
  // Neither a catalogue nor a grantee is needed to read the names and plain codes.
  TTextSecurity security(nullptr, nullptr, nullptr, "a:c;b:w;");
  // The trailing ";" adds a third, empty name, which is why the joined text ends in a bar.
  EXPECT_EQ(Join(security.GranteesInACL()), "a|b|");
  EXPECT_EQ(security.ACE("b").Allow.ToString(), "w");
  // Names are matched case-sensitively. A miss yields an entry with an empty grantee, unlike
  // AceFind, which returns null.
  EXPECT_EQ(security.ACE("B").Grantee, "");
  TAcl acl = security.Entries();
  EXPECT_EQ(TAclUtils::AceFind(acl, "c"), nullptr);
  // AceAdd returns the new entry, so its rights can be filled in directly. The lookup that follows
  // confirms that the change reached the list.
  TAclUtils::AceAdd(acl, "c")->Allow = "d";
  EXPECT_EQ(TAclUtils::AceFind(acl, "c")->Allow.ToString(), "d");
}

class EffectiveRightsTest : public ::testing::Test {
 protected:
  EffectiveRightsTest() {
    // The member initializers below run before this body, so infos_ already exists. The temporary
    // from OwnRights() lives until the end of this statement, long enough for Init.
    infos_->Init("ORDERS", "Order", true, OwnRights().get());
  }

  RefPtr<TRightInfos> infos_ = New<TRightInfos>();
  RefPtr<TFakeGrantee> bob_ = New<TFakeGrantee>("bob", std::set<std::string>{"staff"});
  RefPtr<TFakeGrantee> ann_ = New<TFakeGrantee>("ann", std::set<std::string>{"sales"});
  // The only administrator here. She is in no group and in neither list, so whatever rights she
  // gets come from that status alone.
  RefPtr<TFakeGrantee> carol_ = New<TFakeGrantee>("carol", std::set<std::string>{}, true);
  // The class's list, then one record's.
  static constexpr const char* kClassAcl = "staff:c,fa;bob:-fa";
  static constexpr const char* kRecordAcl = "staff:w;bob:d,-c;sales:Edit,-fa";
};

TEST_F(EffectiveRightsTest, ParentGroupsAndDenials) {
  TTextSecurity parent(nullptr, infos_.get(), bob_.get(), kClassAcl);
  // The record refers to its parent by pointer, so the parent is declared first and is destroyed
  // last.
  TTextSecurity record(&parent, infos_.get(), bob_.get(), kRecordAcl);

  // For bob the parent list gives "c,fa" through "staff", then the record gives "w" through
  // "staff" and "d" by name. Parent rights come first in the result.
  EXPECT_EQ(record.EffectiveAllowedRights(bob_.get()).ToString(), "c,fa,w,d");
  EXPECT_EQ(record.EffectiveDeniedRights(bob_.get()).ToString(), "fa,c");
  // Denials win wherever they stand: "c,fa,w,d" minus the denied "fa,c" leaves "w,d". The parent's
  // denial of "fa" still counts in the record, and the record's denial of "c" cancels what the
  // parent allowed.
  EXPECT_EQ(record.EffectiveRights(bob_.get()).ToString(), "w,d");
  // ann is in "sales", whose "Edit" expands to "c,w". The parent list has nothing for her.
  EXPECT_EQ(record.EffectiveRights(ann_.get()).ToString(), "c,w");
  // AllowedRights and DeniedRights look only at the entry carrying the grantee's own name in this
  // list.
  EXPECT_EQ(record.AllowedRights(bob_.get()).ToString(), "d");
  EXPECT_EQ(record.DeniedRights(bob_.get()).ToString(), "c");
  // Inherited here means through groups of the same list. The parent's "c,fa" for "staff" is not
  // included.
  EXPECT_EQ(record.InheritedAllowedRights(bob_.get()).ToString(), "w");
  EXPECT_EQ(record.InheritedDeniedRights(ann_.get()).ToString(), "fa");

  // The checks without a grantee argument use the one given to the constructor, here bob, whose
  // effective rights are "w,d". CheckAnyRight needs one match, so "d" is enough beside "x", while
  // the denied "c" is not.
  EXPECT_TRUE(record.CheckRight("w"));
  EXPECT_FALSE(record.CheckRight("c"));
  EXPECT_FALSE(record.CheckRight("fw"));
  EXPECT_TRUE(record.CheckAnyRight({"x", "d"}));
  EXPECT_FALSE(record.CheckAnyRight({"x", "c"}));
  EXPECT_EQ(record.MaximumRights().ToString(), infos_->MaximumRights().ToString());
}

TEST_F(EffectiveRightsTest, AdministratorsAreJudgedByThemselves) {
  // An administrator asked about through a user's security sees everything.
  TTextSecurity forBob(nullptr, infos_.get(), bob_.get(), kRecordAcl);
  // carol has no entry in the list, yet as an administrator she gets the maximum rights and no
  // denials, although the security was built for bob.
  EXPECT_EQ(forBob.EffectiveRights(carol_.get()).ToString(), infos_->MaximumRights().ToString());
  EXPECT_EQ(forBob.EffectiveDeniedRights(carol_.get()).ToString(), "");

  // A user asked about through an administrator's security keeps the
  // user's rights.
  TTextSecurity forCarol(nullptr, infos_.get(), carol_.get(), kRecordAcl);
  // With no parent, bob gets "w" through "staff" and "d" by name. The administrator status of the
  // security's own grantee must not leak into an answer about someone else.
  EXPECT_EQ(forCarol.EffectiveRights(bob_.get()).ToString(), "w,d");
  EXPECT_TRUE(forCarol.CheckRight("c"));
  // For an administrator the check passes even for a code that is not in the catalogue, so a true
  // result does not prove that the right exists.
  EXPECT_TRUE(forCarol.CheckRight("no such right"));
  EXPECT_TRUE(forCarol.CheckAnyRight({"nothing"}));
}

TEST_F(EffectiveRightsTest, OwnRightsAreKeptOnceKnown) {
  std::string acl = "bob:w";
  // Keeps a reference to the test's string, so assigning to that string changes what the next Load
  // reads. No group ever matches, which leaves the entry for "bob" as the only source of rights.
  struct TMutable : TSecurity {
    TMutable(TRightInfos* rights, IGrantee* grantee, std::string& acl)
        : TSecurity(nullptr, rights, grantee), acl_(acl) {}
    bool IsMemberOf(IGrantee*, std::string_view) override { return false; }
    std::string Acl() override { return acl_; }
    std::string& acl_;
  } security(infos_.get(), bob_.get(), acl);
  security.Load();
  // This first call without an argument computes the grantee's rights and stores them.
  EXPECT_EQ(security.EffectiveRights().ToString(), "w");
  acl = "bob:d";
  security.Load();
  EXPECT_EQ(security.EffectiveRights().ToString(), "w");  // the cache stays
  // Naming the grantee bypasses the stored value, even for the same person, and so sees the
  // reloaded list.
  EXPECT_EQ(security.EffectiveRights(bob_.get()).ToString(), "d");
}

struct TCondenseCase {
  const char* rights;
  const char* condensed;
};

class Condense : public ::testing::TestWithParam<TCondenseCase> {};

// A code is dropped only if a group containing it was written earlier. In "d,Edit,w,c,x" the group
// "Edit" covers "c,w", so both go, while "d" and "x" stay. In "c,Full" the "c" comes first and is
// kept, and "ca" survives after "Full" because it is not one of its members. Empty codes
// disappear, unknown ones remain.
TEST_P(Condense, DropsMembersWrittenAfterTheirGroup) {
  RefPtr<TRightInfos> infos = New<TRightInfos>();
  infos->Init("ORDERS", "Order", false, OwnRights().get());
  // Condensing depends on the catalogue alone, so an empty access list and no grantee are enough.
  TTextSecurity security(nullptr, infos.get(), nullptr, "");
  EXPECT_EQ(security.CondenseRights(GetParam().rights).ToString(), GetParam().condensed)
      << GetParam().rights;
}

INSTANTIATE_TEST_SUITE_P(Table, Condense,
                         ::testing::Values(TCondenseCase{"Full,c,w", "Full"},
                                           TCondenseCase{"c,Full", "c,Full"},
                                           TCondenseCase{"Full,ca", "Full,ca"},
                                           TCondenseCase{"d,Edit,w,c,x", "d,Edit,x"},
                                           TCondenseCase{",Edit,Unknown,", "Edit,Unknown"},
                                           TCondenseCase{"", ""}));

}  // namespace
}  // namespace orv::test
