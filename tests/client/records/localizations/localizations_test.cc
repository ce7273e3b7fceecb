// Localized texts over the fake server session: how the session picks the
// language, the per-object dictionaries, and localized class labels.
#include "client/records/localizations.h"

#include "client/records/data_records_support.h"
#include "common/json.h"

namespace orv::test {
namespace {

// The columns stand in the same order as the cells that Text puts into a row; a change to one list
// has to be made in the other too.
RefPtr<IData> Texts(std::initializer_list<std::vector<Variant>> rows) {
  return Table({"ID", "LANG", "TEXTOBJ", "VALID", "TEXTID", "TEXT"}, rows);
}

std::vector<Variant> Text(const std::string& lang, const std::string& object, const std::string& id,
                          const std::string& text) {
  // The counter is static, so the IDs L1, L2 and so on stay distinct across the rows of the whole
  // test process, not just within one table.
  static int next = 0;
  return {"L" + std::to_string(++next), lang, object, std::string("T"), id, text};
}

// The LANG item of each read's condition: operator and value.
std::vector<std::pair<TConditionOperator, std::string>> LanguageReads(const FakeSession& fake) {
  // Works on the log of the fake server: each line is a JSON document, lines of other operations
  // are skipped, and the condition is rebuilt from its JSON text. The language item is taken by
  // position, as the first item of the first sub-condition, so a query that builds its condition
  // in another order breaks this helper.
  std::vector<std::pair<TConditionOperator, std::string>> reads;
  for (const std::string& line : fake.Log()) {
    TJSONDocument doc;
    doc.Parse(line);
    if (doc.Root()->Find("op")->Text() != "RecordsRead") continue;
    RefPtr<TCondition> condition = New<TCondition>();
    condition->FromString(JSONText(*doc.Root()->Find("condition")));
    RefPtr<IConditionItem> item = condition->Get(0)->GetSubCondition()->Get(0);
    reads.emplace_back(item->GetOperator(), V2Str(item->Value()));
  }
  return reads;
}

class LocalizationsTest : public DataRecordsTest {
 protected:
  LocalizationsTest() {
    LogIn("alice");
    session_.SetLanguage("en-US");
  }
};

TEST_F(LocalizationsTest, LangsTable) {
  using Reads = std::vector<std::pair<TConditionOperator, std::string>>;
  // One row gives the user's language, the server's answers and what must follow from them: the
  // reads in order and the language the session ends up with.
  struct Case {
    const char* name;
    std::string userLanguage;
    std::vector<bool> answers;  // whether each read finds rows
    Reads reads;
    std::string language;
  };
  // In the second row LANGS is ",de,fr-CA". The leading empty entry causes no read, "de" becomes
  // the pattern de-% and finds nothing, and fr-CA is then matched exactly and finds rows, so the
  // session's language turns from en-US into fr-CA. When nothing matches, the session's own en-US
  // is read last and stays.
  const Case cases[] = {
      {"a bare language with rows", "", {true}, {{coLike, "de-%"}}, "de"},
      {"then the full tag", "", {false, true}, {{coLike, "de-%"}, {coEqual, "fr-CA"}}, "fr-CA"},
      {"no rows at all",
       "",
       {false, false, false},
       {{coLike, "de-%"}, {coEqual, "fr-CA"}, {coEqual, "en-US"}},
       "en-US"},
      {"the user has a language", "it", {true}, {{coEqual, "en-US"}}, "en-US"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The list is made once per session, so each case needs a session of its own.
    TSession session(RefPtr<ISession>(fake_.get()));
    RefPtr<FakeUser> user = New<FakeUser>("alice", "0000000000000000000000000000AB01");
    // With "it" set for the user, LANGS is not consulted: the single read asks for the session's
    // en-US, not for "it".
    user->ChangeLanguage(c.userLanguage);
    session.SetLoggedUser(RefPtr<IUser>(user.get()));
    session.SetLanguage("en-US");
    session.SetSwitch("LANGS", ",de,fr-CA");
    // Drops whatever the setup sent, so that the reads compared below, and the first log line,
    // come from GetLocalizations alone.
    fake_->ClearLog();
    // The answers are used up in the order they are queued, one for each expected read.
    for (bool rows : c.answers)
      fake_->Answer("RecordsRead", rows ? Texts({Text("x", "O", "id", "text")}) : Texts({}));
    TLocalizations* list = session.GetLocalizations();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(LanguageReads(*fake_), c.reads);
    EXPECT_EQ(session.Language(), c.language);
    EXPECT_EQ(session.GetLocalizations(), list) << "made once";
    EXPECT_NE(fake_->Log()[0].find("TEXTOBJ"), std::string::npos) << "sorted by text object";
  }
}

TEST_F(LocalizationsTest, NoLanguageNoList) {
  // With an empty language there is nothing to ask for: the caller gets null and no request goes
  // out, so callers have to check the result.
  session_.SetLanguage("");
  EXPECT_EQ(session_.GetLocalizations(), nullptr);
  EXPECT_TRUE(fake_->Log().empty());
}

TEST_F(LocalizationsTest, Dictionaries) {
  // The third row spells its object in lower case and still joins the ORDERS group. Its title
  // comes after "Bestellungen" and is dropped, and the label in the fourth row lands in the same
  // dictionary.
  fake_->Answer("RecordsRead", Texts({Text("de-DE", "INVOICES", "title", "Rechnungen"),
                                      Text("de-DE", "ORDERS", "title", "Bestellungen"),
                                      Text("de-AT", "orders", "title", "second"),
                                      Text("de-DE", "ORDERS", "label", "Auftrag")}));
  TLocalizations* list = session_.GetLocalizations();
  TObjectLocalization* orders = list->ForObject("ORDERS");
  EXPECT_EQ(orders->Get("title"), "Bestellungen") << "the first text wins";
  EXPECT_EQ(orders->Get("label"), "Auftrag") << "grouped without regard to case";
  EXPECT_EQ(orders->Get("missing"), "missing");
  EXPECT_FALSE(orders->Exists("missing"));
  // Grouping ignores letter case but the lookup does not, so "orders" gets a separate, empty
  // dictionary whose Get falls back to the identifier.
  TObjectLocalization* lower = list->ForObject("orders");
  EXPECT_EQ(lower->Count(), 0u) << "ForObject matches exactly";
  EXPECT_EQ(lower->Get("title"), "title");
  EXPECT_EQ(list->ForObject("orders"), lower) << "kept once made";
  EXPECT_EQ(list->Get("ORDERS", "label")->GetText(), "Auftrag");
  // The list's Get returns the record, hence null for an unknown text, where the dictionary's Get
  // returns the identifier itself.
  EXPECT_EQ(list->Get("ORDERS", "nothing"), nullptr);

  // A reload starts the dictionaries afresh.
  fake_->Answer("RecordsRead", Texts({Text("de-DE", "ORDERS", "title", "Neu")}));
  // Dictionaries are fetched again after the reload instead of using the earlier pointers. Only
  // the title was delivered this time, so the label falls back to its identifier.
  list->Refresh(false);
  EXPECT_EQ(list->ForObject("ORDERS")->Get("title"), "Neu");
  EXPECT_EQ(list->ForObject("ORDERS")->Get("label"), "label");
  EXPECT_EQ(list->ForObject("INVOICES")->Get("title"), "title");
}

TEST_F(LocalizationsTest, NewTextsStartInvalidWithTheirModifier) {
  fake_->Answer("RecordsRead", Texts({}));
  TLocalizations* list = session_.GetLocalizations();
  auto* text = static_cast<TLocalization*>(list->Add());
  EXPECT_FALSE(text->GetTextIsValid());
  // VALID is false and yet flagged as changed, because Add sets it explicitly.
  EXPECT_TRUE(text->GetValueIsChangedByName("VALID"));
  EXPECT_EQ(text->GetTextModifierID(), user_->GetID());
  EXPECT_GT(text->GetTextModificationDate().fValue, 0);
  text->SetTextObject("ORDERS");
  text->SetTextId("title");
  text->SetText("Bestellungen");
  EXPECT_EQ(text->Localizations(), list);
  // The new text is found by object and identifier at once, without a save or a reload.
  EXPECT_EQ(list->Get("ORDERS", "title"), text);
}

TEST_F(LocalizationsTest, ClassLabelsAreLocalized) {
  fake_->Answer("RecordsRead", Table({"ID", "NAME", "JSNAME", "LABEL", "FLAGS"},
                                     {{std::string("7"), std::string("ORDERS"),
                                       std::string("Orders"), std::string("Orders"), 0}}));
  TDataClasses* all = session_.GetDataClasses();
  // Queued only after the class list has taken its own answer, since both use the same operation.
  // The text's identifier is the label "Orders" itself, which is what the lookup below passes.
  fake_->Answer("RecordsRead", Texts({Text("de-DE", "ORDERS", "Orders", "Bestellungen")}));
  TDataClass* orders = all->GetByName("ORDERS");
  ASSERT_NE(orders->Localization(), nullptr);
  EXPECT_EQ(orders->Localization()->Get(orders->GetLabel()), "Bestellungen");
  EXPECT_EQ(orders->GetLabel(), "Orders") << "the session's list keeps the label";

  // A grantee's class list shows the localized label.
  RefPtr<TDataClasses> granted = New<TDataClasses>(&session_, false, true);
  fake_->Answer("RecordsRead", Table({"ID", "NAME", "LABEL", "ACL"},
                                     {{std::string("7"), std::string("ORDERS"),
                                       std::string("Orders"), std::string("alice:x")}}));
  granted->Open();
  EXPECT_EQ(granted->GetByName("ORDERS")->GetLabel(), "Bestellungen");
  // A class record is a document: asking for changes reads its file list.
  fake_->Answer("FilesRead", Table({"ID"}, {}));
  // Putting the localized label in place of the loaded one must not make the record count as
  // changed.
  EXPECT_FALSE(granted->GetByName("ORDERS")->IsChanged());
}

}  // namespace
}  // namespace orv::test
