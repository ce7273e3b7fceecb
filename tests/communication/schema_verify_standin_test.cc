// Schemas of data classes against the stand-in over TLS: verifying through
// a transaction's schema agrees with the server's own class-storage
// verification; the difference, its statement text and its write bring the
// table in line with every value kept; a write inside a rolled-back
// transaction leaves the table; plain users and hostile schemas are refused.
#include <functional>

#include "common/schema_model/schema_classes.h"
#include "communication/session_exchange.h"
#include "communication/session_records_support.h"
#include "rtl/stream.h"

namespace orv {
namespace {

using namespace test;
using testing::ElementsAre;
using testing::HasSubstr;
using DT = TDataClassField::DataType;

// "kind name: description" of each finding.
std::vector<std::string> Texts(ISchemaVerifies* findings) {
  // A null list becomes one marker entry, so a comparison fails with readable output instead of a
  // crash, and stays distinct from an empty list, which gives no texts.
  std::vector<std::string> texts;
  if (!findings) return {"<no list>"};
  for (std::int32_t i = 0; i < findings->Count(); ++i) {
    RefPtr<ISchemaVerify> f = findings->ByIndex(i);
    texts.push_back(std::string(EnumTypeInfo<TSchemaVerifyError>().NameOf(f->Kind())) + " " +
                    f->Name() + ": " + f->Description());
  }
  return texts;
}

// Each test starts with a class definition that is ahead of its table, which is what gives Verify
// its findings. The tests reach the table through Schema(), check the data with Rows() and the
// traffic with Since().
class SchemaStandIn : public RecordsTest {
 protected:
  // A class added with a title and a quantity held as text, with two
  // records; then its definition gains a column, a lookup to NOTES and an
  // index and its quantity becomes a whole number, the table untouched.
  void SetUp() override {
    // The counter is static because gtest builds a new fixture for each test. The first test of a
    // process gets SHIP1, the next SHIP2, so no test meets the table of another.
    static int count = 0;
    const std::string name = "SHIP" + std::to_string(++count);
    // The number is padded to two digits, 7 to "07" and 12 to "12", so the ID keeps its length for
    // counts up to 99.
    id_ = "000000000000000000000000000002" + std::string(count < 10 ? "0" : "") +
          std::to_string(count);
    cls_ = New<SchemaTestClass>(name);
    cls_->SetID(id_);
    cls_->AddTyped("TITLE", DT::dtVarString, 40);
    qty_ = cls_->AddTyped("QTY", DT::dtVarString, 10);
    // The definition is turned into text here, while the class has only TITLE and a text QTY. This
    // is the shape the table is created with; the changes to cls_ further down are not in it.
    TMemoryStream definition(cls_->Definition().ToString());
    root_->DataClassAdd(nullptr, id_, Fields({{"NAME", name}, {"LABEL", name}}).get(),
                        &definition, nullptr, nullptr, nullptr, nullptr);
    AddRecord("A1", "first", "12");
    AddRecord("A2", "second", "7");

    cls_->AddTyped("PLACE", DT::dtVarString, 20, 0, true);
    cls_->AddLookupByName("CUSTOMER", "NOTES", "ID");
    cls_->AddIndex("IX_TITLE", false, "TITLE");
    // Both quantities stored so far, "12" and "7", are digits, so the later change of the column
    // to a whole number can keep them.
    qty_->SetDataType(DT::dtInteger);
    qty_->SetSize(0);
    root_->DataClassSetMetadata(nullptr, cls_.get(), cls_->Definition().ToString(), "", "");
    // Taken last, so that the requests of this set-up do not show up in a test's first Since().
    seen_ = RecordsStandIn().Requests().size();
  }

  void AddRecord(const std::string& suffix, const std::string& title, const std::string& qty) {
    // The record ID is 30 zeros and the suffix. Rows() cuts off the same 30 characters, so a
    // record added as A1 is listed as "A1"; the two lengths must stay equal.
    root_->RecordAdd(nullptr, cls_.get(), std::string(30, '0') + suffix,
                     Fields({{"TITLE", title}, {"QTY", qty}}).get(), nullptr);
  }

  // The requests logged since the last call.
  std::vector<LoggedRequest> Since() {
    std::vector<LoggedRequest> all = RecordsStandIn().Requests();
    // seen_ is a position in the whole log, so this relies on the log only growing between two
    // calls.
    std::vector<LoggedRequest> fresh(all.begin() + static_cast<std::ptrdiff_t>(seen_), all.end());
    seen_ = all.size();
    return fresh;
  }

  // Without a transaction from the caller, one is acquired but not started, and its requests then
  // carry the transaction ID 0. Pass a started transaction to have the schema work inside it.
  RefPtr<ISchema> Schema(TClientSession& session, ITransaction* transaction = nullptr) {
    RefPtr<ITransaction> own = transaction ? RefPtr<ITransaction>(transaction)
                                           : session.AcquireTransaction();
    return own->Schema(main_.get(), cls_.get());
  }

  // "ID TITLE QTY" of each record, in ID order.
  std::vector<std::string> Rows() {
    IDataArray tables =
        root_->RecordsRead(nullptr, cls_.get(), main_.get(), false, nullptr, nullptr, 0, true);
    std::vector<std::string> rows;
    if (tables.empty()) return rows;
    IData* table = tables[0].get();
    for (int i = 0; i < table->GetRecordsCount(); ++i)
      rows.push_back(V2Str(table->GetValueByName(i, "ID")).substr(30) + " " +
                     V2Str(table->GetValueByName(i, "TITLE")) + " " +
                     V2Str(table->GetValueByName(i, "QTY")));
    // Each row begins with the end of its ID, so sorting the texts gives ID order whatever order
    // the server returned them in.
    return Sorted(rows);
  }

  // A write of this schema text as it comes.
  void RawWrite(const std::string& text) {
    // Sends the same three parameters as ISchema::Write, but with text that no ISchema has built
    // or checked, so the server's own checks are what answers.
    TSessionExchange exchange(root_->Connection(), 361);
    exchange.Add("SCHSTORAGE", Variant(std::string("MAIN")));
    exchange.Add("SCHCLS", Variant(cls_->GetName()));
    exchange.Add("SCHDATA", Variant(text));
    exchange.Post();
  }

  // The order counts, since the tests compare element by element: the changed type first, then the
  // missing fields, the index and the key. TITLE is absent because its column still matches. The
  // names are built from the class name, which differs per test; for SHIP1 the key is
  // FK_SHIP1_CUSTOMER.
  std::vector<std::string> Expected() const {
    const std::string t = "Table " + cls_->GetName();
    return {
        "mdvMismatchedFieldType QTY: " + t +
            " expected field QTY type is Whole number, \r\nbut the actual type is Variable "
            "length text",
        "mdvMissingField PLACE: " + t + " expected field PLACE (20) is missing",
        "mdvMissingField CUSTOMER: " + t + " expected field CUSTOMER (32) is missing",
        "mdvMissingIndex IX_TITLE: " + t + " is missing index IX_TITLE on field(s) TITLE",
        "mdvMissingConstraint FK_" + cls_->GetName() + "_CUSTOMER: " + t +
            " is missing expected CONSTRAINT FK_" + cls_->GetName() +
            "_CUSTOMER FOREIGN KEY (CUSTOMER) REFERENCES NOTES (ID).",
    };
  }

  // Logged in while the fixture is constructed, which is before SetUp runs and needs the session.
  RefPtr<TClientSession> root_ = RecordsLogin(kRoot);
  RefPtr<SchemaTestClass> cls_;
  TClassField* qty_ = nullptr;
  std::string id_;
  // Position in the request log of the first entry that Since() has not returned yet.
  std::size_t seen_ = 0;
};

TEST_F(SchemaStandIn, VerifyingThroughATransactionAgreesWithTheServersVerification) {
  RefPtr<ISchemaVerifies> findings = Schema(*root_)->Verify();
  EXPECT_THAT(Texts(findings.get()), testing::ElementsAreArray(Expected()));
  EXPECT_FALSE(findings->IsOperational());

  // Collected before DataClassStorageVerify is called below, so the single request counted here
  // belongs to Verify alone.
  std::vector<LoggedRequest> requests = Since();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/dataclass/schema/read");
  EXPECT_THAT(requests[0].params, ElementsAre("SCHSTORAGE", "SCHCLS"));
  EXPECT_THAT(requests[0].kinds, ElementsAre("string", "string"));
  EXPECT_EQ(requests[0].tid, 0);
  EXPECT_EQ(requests[0].outcome, "ok");

  EXPECT_EQ(Texts(root_->DataClassStorageVerify(cls_.get(), main_.get()).get()),
            Texts(findings.get()));
}

TEST_F(SchemaStandIn, DifferenceAndWriteBringTheTableInLineKeepingEveryValue) {
  RefPtr<ISchema> schema = Schema(*root_);
  // Difference turns the findings into changes held by the schema; nothing reaches the table until
  // Write. DDL only returns the statements as text.
  schema->Difference(schema->Verify().get(), kAllSchemaKinds, false);
  const std::string table = "\"class_" + cls_->GetName() + "\"";
  const std::string ddl = schema->DDL();
  EXPECT_THAT(ddl, HasSubstr("ALTER TABLE " + table + " ADD COLUMN \"PLACE\" TEXT\r\n"));
  // The new column is added in place, but the change of QTY's type goes through a second table
  // into which the rows are copied. This copy is where values could be lost, hence the check of
  // Rows() at the end.
  EXPECT_THAT(ddl, HasSubstr("INSERT INTO \"class_" + cls_->GetName() + "$rebuild\""));
  EXPECT_THAT(ddl, HasSubstr("CREATE INDEX \"class_" + cls_->GetName() + "$IX_TITLE\" ON " +
                             table + " (\"TITLE\")"));
  schema->Write();

  std::vector<LoggedRequest> requests = Since();
  // The three are the read of Verify, the DDL and the write; Difference sends none of its own.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].path, "/dataclass/schema/ddl");
  EXPECT_EQ(requests[2].path, "/dataclass/schema/write");
  EXPECT_THAT(requests[2].params, ElementsAre("SCHSTORAGE", "SCHCLS", "SCHDATA"));
  EXPECT_EQ(requests[2].outcome, "ok");

  RefPtr<ISchemaVerifies> after = Schema(*root_)->Verify();
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->IsValid()) << after->Description();
  EXPECT_TRUE(root_->DataClassStorageVerify(cls_.get(), main_.get())->IsValid());
  EXPECT_THAT(Rows(), ElementsAre("A1 first 12", "A2 second 7"));
}

TEST_F(SchemaStandIn, AMismatchedIndexAndKeyUnderOtherNamesAreRepairedInOneWrite) {
  // The table is first brought fully in line, so that the two differences made by hand below are
  // the only ones Verify can find.
  RefPtr<ISchema> schema = Schema(*root_);
  schema->Difference(schema->Verify().get(), kAllSchemaKinds, false);
  schema->Write();
  // The table's index on TITLE is made unique and its key on CUSTOMER sets
  // null on delete, both under other names; the class now wants a cascade.
  const std::string fk = "FK_" + cls_->GetName() + "_CUSTOMER";
  RefPtr<ISchema> renamed = Schema(*root_);
  // Here the drop entry lists the index and the key to remove from the table. The table itself
  // stays, as the rows checked at the end show.
  RefPtr<ISchemaTable> drop = renamed->AddDropTable(cls_->GetName());
  drop->AddIndex("IX_TITLE", false, std::vector<std::string>{"TITLE"});
  drop->AddConstraint(fk, cls_->GetName(), "CUSTOMER", false, true, false, "NOTES", "ID",
                      scrUpdateNoAction, scrDeleteNoAction);
  RefPtr<ISchemaTable> alter = renamed->AddAlterTable(cls_->GetName());
  alter->AddIndex("IX_UNIQUE_TITLE", true, std::vector<std::string>{"TITLE"});
  alter->AddConstraint("FK_CUSTOMER_OLD", cls_->GetName(), "CUSTOMER", false, true, false, "NOTES",
                       "ID", scrUpdateNoAction, scrDeleteSetNull);
  renamed->Write();
  cls_->AddDependency(TDataClassTypes::DependencyType::MasterDetailDependency, "CUSTOMER", "NOTES",
                      "ID");

  RefPtr<ISchemaVerifies> findings = Schema(*root_)->Verify();
  // Stops the test on another count, since the lines below index into the list.
  ASSERT_EQ(findings->Count(), 2) << findings->Description();
  EXPECT_EQ(findings->ByIndex(0)->Kind(), mdvMismatchedIndex);
  EXPECT_EQ(findings->ByIndex(0)->Name(), "IX_UNIQUE_TITLE") << "the actual index, to drop";
  EXPECT_EQ(findings->ByIndex(1)->Kind(), mdvMismatchedConstraint);
  EXPECT_EQ(findings->ByIndex(1)->Name(), "FK_CUSTOMER_OLD") << "the actual key, to drop";

  RefPtr<ISchema> repair = Schema(*root_);
  // The findings come from another schema object; Difference takes them as they are, so repair
  // needs no Verify of its own.
  repair->Difference(findings.get(), kAllSchemaKinds, false);
  // The result is dropped on purpose: the call only moves the mark, so that the next Since() holds
  // nothing but the requests of this Write.
  Since();
  repair->Write();
  const std::vector<LoggedRequest> requests = Since();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().path, "/dataclass/schema/write");
  EXPECT_EQ(requests.back().outcome, "ok");
  RefPtr<ISchemaVerifies> after = Schema(*root_)->Verify();
  EXPECT_TRUE(after->IsValid()) << after->Description();
  EXPECT_THAT(Rows(), ElementsAre("A1 first 12", "A2 second 7"));
}

TEST_F(SchemaStandIn, AWriteInATransactionRolledBackLeavesTheTableAsItWas) {
  RefPtr<ITransaction> transaction = root_->AcquireTransaction();
  // Started before the schema is made, so the read and the write both belong to the transaction.
  transaction->Start();
  RefPtr<ISchema> schema = Schema(*root_, transaction.get());
  schema->Difference(schema->Verify().get(), kAllSchemaKinds, false);
  schema->Write();
  // Read inside the same transaction, the table already matches the class. This proves that the
  // write took effect and that the rollback below has something to undo.
  EXPECT_TRUE(Schema(*root_, transaction.get())->Verify()->IsValid());
  transaction->Rollback();

  std::vector<LoggedRequest> requests = Since();
  ASSERT_GE(requests.size(), 3u);
  // Two requests come before the write: the start of the transaction and the read of Verify.
  EXPECT_EQ(requests[2].path, "/dataclass/schema/write");
  // The ID is asked for after the rollback, so the transaction object must still report it then.
  EXPECT_EQ(requests[2].tid, transaction->ID());
  EXPECT_THAT(Texts(Schema(*root_)->Verify().get()), testing::ElementsAreArray(Expected()));
  EXPECT_THAT(Rows(), ElementsAre("A1 first 12", "A2 second 7"));
}

TEST_F(SchemaStandIn, APlainUserIsRefused) {
  RefPtr<TClientSession> demo = RecordsLogin(kDemo);
  EXPECT_THAT(ErrorOf([&] { Schema(*demo)->Verify(); }),
              HasSubstr("Only an administrator may use /dataclass/schema/read"));
  // The change is put together by hand because this user cannot get findings from Verify. Building
  // it raises no error; the refusal comes with Write and DDL.
  RefPtr<ISchema> schema = Schema(*demo);
  schema->AddAlterTable(cls_->GetName())
      ->AddField("X", DT::dtInteger, 0, 0, false, Variant());
  EXPECT_THAT(ErrorOf([&] { schema->Write(); }), HasSubstr("Only an administrator"));
  EXPECT_THAT(ErrorOf([&] { schema->DDL(); }), HasSubstr("Only an administrator"));
  demo->GranteeLogOut();
}

TEST_F(SchemaStandIn, HostileSchemasAreRefusedAndTheTableStays) {
  const std::vector<std::string> before = Texts(Schema(*root_)->Verify().get());
  // Builds a new schema for each case, so a refused change is not carried into the next one, and
  // returns the error text of its Write.
  const auto refused = [&](const std::function<void(ISchema&)>& build) {
    RefPtr<ISchema> schema = Schema(*root_);
    build(*schema);
    return ErrorOf([&] { schema->Write(); });
  };
  EXPECT_THAT(refused([&](ISchema& s) {
                // The quote in the field name would end the quoted column name and let the rest
                // run as a statement of its own, so the name must be refused as a whole.
                s.AddAlterTable(cls_->GetName())
                    ->AddField("X\" TEXT); DROP TABLE \"grantees\"; --", DT::dtInteger, 0, 0,
                               false, Variant());
              }),
              HasSubstr("is not a plain name"));
  EXPECT_THAT(refused([](ISchema& s) {
                s.AddAlterTable("NOTES")->AddField("X", DT::dtInteger, 0, 0, false, Variant());
              }),
              HasSubstr("'NOTES' is not a table of the class"));
  EXPECT_THAT(refused([&](ISchema& s) {
                s.AddAlterTable(cls_->GetName())
                    ->AddField("X", DT::dtVarString, 100000, 0, false, Variant());
              }),
              HasSubstr("is not between 0 and 65535"));
  // AddField takes a DataType value, so a type name that does not exist can only be sent as raw
  // text. This is the front part, up to the "__fields" key; the case below adds the field list and
  // the closing brackets.
  const std::string alter =
      R"({"__supported":true,"__alter":[{"__table":")" + cls_->GetName() + R"(","__fields":)";
  EXPECT_THAT(ErrorOf([&] {
                RawWrite(alter + R"([{"__dataType":"dtInteger');--","__name":"X"}]}]})");
              }),
              HasSubstr("which no table column can have"));
  // A quantity that is no number: changing the column in place fails as a
  // whole.
  AddRecord("A3", "third", "lots");
  RefPtr<ISchema> schema = Schema(*root_);
  // The difference also holds the new columns, the index and the key, not just the change of QTY
  // that cannot be done.
  schema->Difference(schema->Verify().get(), kAllSchemaKinds, false);
  EXPECT_THAT(ErrorOf([&] { schema->Write(); }), HasSubstr("'lots' of QTY in record"));

  // The same findings as at the start show that none of the refused writes left a part behind, not
  // even the columns that could have been added in the last one.
  EXPECT_EQ(Texts(Schema(*root_)->Verify().get()), before);
  EXPECT_THAT(Rows(), ElementsAre("A1 first 12", "A2 second 7", "A3 third lots"));
}

}  // namespace
}  // namespace orv
