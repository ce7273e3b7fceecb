// Temporary result classes against the stand-in, on the seed of the query
// tests with its sql.json: free SQL and stored procedures (executeSQL,
// executeSQLProcedure), selects over an aliased class, renamed fields or
// joined classes, the asynchronous selects, and the clean-up of result
// classes that scripts no longer use.
//
// The first test relies on running first in its process: it watches the
// first result class of the process take the first key.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "client/api/classes/data_class_js.h"
#include "client/api/classes/temporary_data_class.h"
#include "client/api/script_query_fixture.h"
#include "client/v8/engine.h"

namespace orv::api_test {
namespace {

// The script class a records list of a result class, or one of its records,
// surfaces as: the class the result class's module registered.
TClassTemplate* ResultClassTemplate(Tv8Context& context, Tv8Object& object) {
  if (auto* record = dynamic_cast<TDataRecord*>(&object)) {
    if (dynamic_cast<TTemporaryDataClass*>(record->DataClass()))
      return context.engine().GetClass(record->DataClass()->GetJSName());
  } else if (auto* list = dynamic_cast<TDataRecords*>(&object)) {
    if (dynamic_cast<TTemporaryDataClass*>(list->DataClass()))
      return context.engine().GetClass(list->DataClass()->GetJSName() + "s");
  }
  return nullptr;
}

constexpr const char* kCities = "'select CITY, count(*) from CUSTOMERS group by CITY order by CITY'";
constexpr const char* kOslo =
    "'select ID, NAME, SINCE, VIP, TOTAL, NOTE from CUSTOMERS where CITY = :CITY'";

class ScriptSelectResultsTest : public ScriptQueryTest {
 protected:
  ScriptSelectResultsTest() {
    resolver_ = &ResultClassTemplate;
    LogIn("analyst");
    Define();
  }
  void LogInAs(const char* user) {
    LogIn(user);
    Define();
  }
  // Also Oa, the handle of ORDERS under the alias "o", with its fields
  // OA.id, OA.number, OA.qty and OA.customer, and O.customerName, NAME
  // reached through the lookup ORDERS.CUSTOMER.
  void Define() {
    h().Eval<void>("globalThis.numbers = (list) => Array.from({ length: list.length }, "
                   "(_, i) => list[i].getField('NUMBER').value).join(',');"
                   "globalThis.Oa = new __Class('ORDERS', 'Orders', 'o'); globalThis.OA = {};" +
                   Fields("OA", "Oa", "ORDERS", {"ID", "NUMBER", "QTY", "CUSTOMER"}) +
                   "O.customerName = new __Field(new __Class('CUSTOMERS', 'Customers', '', "
                   "Orders), " + Index("CUSTOMERS", "NAME") +
                   ", 'CUSTOMERS', 'NAME', 'name', O.customer);");
  }
  // OA.city and OA.customerName: CITY and NAME reached through the lookup
  // CUSTOMER of Orders under the alias "o".
  void DefineLookupColumnsOfOa() {
    const struct {
      const char* member;
      const char* column;
      const char* jsName;
    } lookups[] = {{"city", "CITY", "city"}, {"customerName", "NAME", "name"}};
    for (const auto& l : lookups)
      h().Eval<void>(std::string("OA.") + l.member +
                     " = new __Field(new __Class('CUSTOMERS', 'Customers', '', Oa), " +
                     Index("CUSTOMERS", l.column) + ", 'CUSTOMERS', '" + l.column + "', '" +
                     l.jsName + "', OA.customer);");
  }
  // The result class of the list the expression gives.
  TTemporaryDataClass* ResultClass(const std::string& expression) {
    held_ = h().Eval<Variant>(expression);
    auto* list = TTypeHelper::VariantAsObject<TDataRecords>(held_);
    return list ? dynamic_cast<TTemporaryDataClass*>(list->DataClass()) : nullptr;
  }
  // "NAME/jsName" of each field of the class.
  static std::string FieldNames(TDataClass& dataClass) {
    std::string text;
    TClassFields& fields = *dataClass.GetNormalizedFields();
    for (std::int32_t i = 0; i < fields.Count(); ++i)
      text += (i ? "," : "") + fields.Get(i)->GetName() + "/" + fields.Get(i)->GetJsName();
    return text;
  }
  // The script class name of the record the expression gives (its
  // constructor's name may be a field handle of the class).
  std::string RecordClassName(const std::string& expression) {
    const Variant held = h().Eval<Variant>(expression);
    auto* record = TTypeHelper::VariantAsObject<TDataRecord>(held);
    return record ? record->DataClass()->GetJSName() : std::string();
  }
  // The type of the error the code throws, or "none".
  std::string ErrorType(const std::string& code) {
    return h().Eval<std::string>("(() => { try { " + code +
                                 "; return 'none'; } catch (e) { return e.constructor.name; } })()");
  }
  std::int32_t Requests() { return static_cast<std::int32_t>(Server().Requests().size()); }
};

TEST_F(ScriptSelectResultsTest, TheFirstResultClassCollectsFirstAndItsKeyComesBackWhenItGoes) {
  TTemporaryDataClass::SetCreatedCount(0);
  const std::int32_t collections = TTemporaryDataClass::CollectionCount();
  h().Eval<void>(std::string("globalThis.first = executeSQL(null, ") + kCities + ")");
  EXPECT_EQ(TTemporaryDataClass::CollectionCount(), collections + 1) << "the first creation";
  TTemporaryDataClass* made = TTemporaryDataClass::Get("__anonymous_10000");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->Index(), TTemporaryDataClass::kFirstKey);
  EXPECT_EQ(TTemporaryDataClass::Get(TTemporaryDataClass::kFirstKey), made);
  EXPECT_EQ(TTemporaryDataClass::Get("__Anonymous_10000"), nullptr) << "names are case-sensitive";
  EXPECT_EQ(h().Eval<std::string>("first.constructor.name"), "__anonymous_10000s");

  // Its list goes: the next clean-up lets the class go, and the next result
  // class takes its key and so its names.
  h().Eval<void>("first = null; gc()");
  TTemporaryDataClass::SetCreatedCount(TTemporaryDataClass::kCollectionInterval);
  EXPECT_EQ(h().Eval<std::string>(std::string("executeSQL(null, ") + kCities +
                                  ").constructor.name"),
            "__anonymous_10000s");
  EXPECT_EQ(TTemporaryDataClass::CollectionCount(), collections + 2);
}

// A record serialises as its field values by script name, read from what
// it holds: JSON.stringify asks the server nothing, for a row of free SQL as
// for a record of a class, and the text reads back as the same values.
TEST_F(ScriptSelectResultsTest, RecordsAndRowsSerialiseAsTheirValuesAskingNothing) {
  h().Eval<void>(std::string("globalThis.oslo = executeSQL(null, ") + kOslo +
                 ", new Parameter('CITY', 'Oslo')); globalThis.orders = Orders.select()");
  const std::int32_t requests = Requests();
  EXPECT_EQ(h().Eval<std::string>(
                "JSON.stringify([oslo[0], oslo[1]].map(r => Object.keys(r.toJSON())))"),
            R"([["iD","nAME","sINCE","vIP","tOTAL","nOTE"],["iD","nAME","sINCE","vIP","tOTAL","nOTE"]])");
  EXPECT_EQ(h().Eval<std::string>(
                "const back = JSON.parse(JSON.stringify([oslo[0], oslo[1]])); JSON.stringify(back.map((r, i) => "
                "['iD', 'nAME', 'sINCE', 'vIP', 'tOTAL', 'nOTE'].map(f => "
                "JSON.stringify(r[f]) === JSON.stringify(oslo[i][f]))))"),
            "[[true,true,true,true,true,true],[true,true,true,true,true,true]]");
  EXPECT_EQ(h().Eval<std::string>(
                "const o = JSON.parse(JSON.stringify(orders[0])); JSON.stringify([orders.length > 0, "
                "Object.values(o)[0] === orders[0].getField('ID').value, "
                "o.number === orders[0].getField('NUMBER').value, 'isNew' in o])"),
            "[true,true,true,false]");
  EXPECT_EQ(Requests(), requests) << "serialising asks the server nothing";
}

TEST_F(ScriptSelectResultsTest, CleanUpsRunEveryFiftiethCreation) {
  TTemporaryDataClass::SetCreatedCount(0);
  const std::int32_t collections = TTemporaryDataClass::CollectionCount();
  h().Eval<void>(std::string("globalThis.kept = [executeSQL(null, ") + kCities + ")]");
  EXPECT_EQ(TTemporaryDataClass::CollectionCount(), collections + 1);
  h().Eval<void>(std::string("for (let i = 0; i < 49; ++i) kept.push(executeSQL(null, ") +
                 kCities + "))");
  EXPECT_EQ(TTemporaryDataClass::CollectionCount(), collections + 1) << "49 more";
  h().Eval<void>(std::string("kept.push(executeSQL(null, ") + kCities + "))");
  EXPECT_EQ(TTemporaryDataClass::CollectionCount(), collections + 2) << "50 more";
  EXPECT_EQ(h().Eval<std::string>("JSON.stringify(kept.map(l => l[1].count___).slice(0, 3))"),
            "[2,2,2]")
      << "classes in use keep working across clean-ups";
}

TEST_F(ScriptSelectResultsTest, SqlResultsAreReadOnlyRecordsWithTypedFields) {
  h().Eval<void>(std::string("globalThis.cities = executeSQL(null, ") + kCities + ")");
  EXPECT_EQ(Server().Last().path, "/record/query/runsql");
  TTemporaryDataClass* cities = ResultClass("cities");
  ASSERT_NE(cities, nullptr);
  EXPECT_EQ(cities->GetName(), "__anonymous_" + std::to_string(cities->Index()));
  EXPECT_EQ(FieldNames(*cities), "CITY/cITY,count(*)/count___");
  EXPECT_EQ(h().Eval<std::string>("JSON.stringify([cities.length, cities[0].cITY, "
                                  "cities[1].count___, cities[1].getField('count(*)').value])"),
            R"([2,"Bergen",2,2])");
  EXPECT_TRUE(TTypeHelper::VariantAsObject<TDataRecords>(held_)->ReadOnly());

  h().Eval<void>(std::string("globalThis.oslo = executeSQL(null, ") + kOslo +
                 ", new Parameter('CITY', 'Oslo'))");
  TTemporaryDataClass* oslo = ResultClass("oslo");
  ASSERT_NE(oslo, nullptr);
  std::string types;
  for (const char* name : {"ID", "NAME", "SINCE", "VIP", "TOTAL", "NOTE"})
    types += oslo->GetNormalizedFields()->ByName(name)->GetTypeName() + ",";
  EXPECT_EQ(types, "VarString,VarString,DateTime,Bool,Double,VarString,")
      << "the first value that is not empty decides; none: text";
  EXPECT_EQ(h().Eval<std::string>("JSON.stringify([oslo[0].nAME, oslo[0].vIP, oslo[1].vIP, "
                                  "oslo[1].tOTAL, oslo[0].sINCE instanceof Date, oslo[1].nOTE])"),
            R"(["Alma",true,false,7,true,null])");
  // getField reads a Boolean column's value as its property does.
  EXPECT_EQ(h().Eval<std::string>("JSON.stringify([oslo[0].getField('VIP').value, "
                                  "oslo[1].getField('vIP').value, oslo[0].getField('VIP').value "
                                  "=== oslo[0].vIP])"),
            "[true,false,true]");

  // Names that cannot stand as they are.
  TTemporaryDataClass* odd =
      ResultClass("executeSQL(null, 'select 1 as \"1st\", 2 as \"first\", 3 as \"First\"')");
  ASSERT_NE(odd, nullptr);
  EXPECT_EQ(FieldNames(*odd), "1st/_1st,first/first,First/first_2");
  // Columns whose names differ in case only each keep their own value, read
  // under the script name and through getField by either name.
  EXPECT_EQ(h().Eval<std::string>(
                "(r => JSON.stringify([r._1st, r.first, r.first_2, r.getField('1st').value, "
                "r.getField('first').value, r.getField('First').value, "
                "r.getField('first_2').value, r]))(executeSQL(null, 'select 1 as \"1st\", "
                "2 as \"first\", 3 as \"First\"')[0])"),
            R"([1,2,3,1,2,3,3,{"_1st":1,"first":2,"first_2":3}])");
  // Columns whose names repeat exactly each keep their own value too, in
  // every row, read by script name, through getField and in the JSON text;
  // getField reads the column of the script name it is given first, as the
  // property of that name does, even where another column's own name is
  // that name.
  const struct {
    const char* call;
    const char* read;
    const char* values;
  } rows[] = {
      {"executeSQL(null, 'select 1 as x, 2 as x, 3 as x')",
       "[r.x, r.x_2, r.x_3, r.getField('x').value, r.getField('x_2').value, "
       "r.getField('x_3').value, r]",
       R"([[1,2,3,1,2,3,{"x":1,"x_2":2,"x_3":3}]])"},
      {"executeSQL(null, 'select o.ID, c.ID, c.NAME from ORDERS o join CUSTOMERS c on c.ID = "
       "o.CUSTOMER order by o.NUMBER')",
       "[r.iD.slice(-2), r.iD_2.slice(-2), r.getField('iD_2').value.slice(-2), r.nAME]",
       R"([["D1","C1","C1","Alma"],["D2","C2","C2","Berit"]])"},
      {"executeSQLProcedure(null, 'SPLIT_TOTALS')",
       "[r.v, r.v_2, r.v_3, r.getField('v_2').value, r.getField('V').value, r]",
       R"([[7,8,9,8,9,{"v":7,"v_2":8,"v_3":9}]])"},
      {"executeSQL(null, 'select 1 as \"first\", 2 as \"First\", 3 as \"first_2\", 4 as "
       "\"FIRST\"')",
       "[r.first_2, r.getField('first_2').value, r.first_2_2, r.getField('first_2_2').value, "
       "r.fIRST, r.getField('fIRST').value, r.getField('First').value, "
       "r.getField('FIRST').value, r]",
       R"([[2,2,3,3,4,4,2,4,{"first":1,"first_2":2,"first_2_2":3,"fIRST":4}]])"},
      // Columns named like members of every record read under names of
      // their own and leave the members as they are; "id" keeps its name.
      {"executeSQL(null, 'select 1 as owner, 2 as notes, 3 as isNew, 4 as save, 5 as getField, "
       "6 as files, 7 as toJSON, 8 as id')",
       "[r.owner_2, r.notes_2, r.isNew_2, r.save_2, r.getField_2, r.files_2, r.toJSON_2, r.id, "
       "typeof r.save, r.getField('owner').value, r.getField('owner_2').value, r]",
       R"([[1,2,3,4,5,6,7,8,"function",1,1,{"owner_2":1,"notes_2":2,"isNew_2":3,"save_2":4,)"
       R"("getField_2":5,"files_2":6,"toJSON_2":7,"id":8}]])"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.call);
    EXPECT_EQ(h().Eval<std::string>("(l => JSON.stringify(Array.from({ length: l.length }, "
                                    "(_, i) => (r => " + std::string(row.read) + ")(l[i]))))(" +
                                    row.call + ")"),
              row.values);
  }
}

TEST_F(ScriptSelectResultsTest, SqlNeedsItsRightAndSendsWhatItIsGiven) {
  const std::int32_t created = TTemporaryDataClass::CreatedCount();
  EXPECT_EQ(h().Eval<bool>("executeSQL(null, 'update NOTES set TEXT = TEXT') === null"), true)
      << "no table";
  EXPECT_EQ(TTemporaryDataClass::CreatedCount(), created) << "no class for no table";

  EXPECT_EQ(h().Eval<double>("executeSQLProcedure(null, 'CITY_TOTALS', "
                             "new Parameter('CITY', 'Oslo'))[0].tOTAL"),
            19.5);
  EXPECT_EQ(Server().Last().path, "/record/query/runproc");
  EXPECT_EQ(Server().Last().outcome, "ok") << "the name and the parameter as listed";
  EXPECT_EQ(h().Eval<bool>("executeSQLProcedure([Orders.workingStorages[0], 5], "
                           "'REFRESH_TOTALS') === null"),
            true);
  EXPECT_EQ(Server().Last().outcome, "ok");
  EXPECT_EQ(h().Thrown("executeSQL(null, 'drop table CUSTOMERS')"),
            "The stand-in runs no SQL that its seed does not list")
      << "the server's error, unchanged";
  EXPECT_EQ(h().Thrown(std::string("executeSQL(null, ") + kOslo + ", 'Oslo')"),
            "executeSQL(storages, sql, ...parameters): parameter 1 is no Parameter");

  // Inside a scope the statement runs in the scope's transaction.
  h().Eval<void>("globalThis.scope = new TransactionScope()");
  h().Eval<void>(std::string("executeSQL(null, ") + kCities + ")");
  ASSERT_NE(session_->ScopeTransaction(), nullptr);
  EXPECT_EQ(Server().Last().tid, session_->ScopeTransaction()->ID());
  EXPECT_NE(Server().Last().tid, 0);
  h().Eval<void>("scope.rollback()");

  // Without the right nothing is sent.
  LogInAs("demo");
  const std::int32_t before = Requests();
  EXPECT_EQ(h().Thrown(std::string("executeSQL(null, ") + kCities + ")"),
            "You do not have 'Execute SQL/DDL' right granted on Grantee: demo");
  EXPECT_EQ(h().Thrown("executeSQLProcedure(null, 'REFRESH_TOTALS')"),
            "You do not have 'Execute SQL/DDL' right granted on Grantee: demo");
  EXPECT_EQ(Requests(), before);
}

// Rows of free SQL and of a stored procedure stand for no record of any
// class: a value given to one is refused naming the row's class and field
// (in strict and sloppy code and through getField alike), the row keeps
// what it read, and a save or delete is refused saying why, with nothing
// sent.
TEST_F(ScriptSelectResultsTest, RowsOfSqlRefuseValuesSavesAndDeletes) {
  h().Eval<void>(std::string("globalThis.oslo = executeSQL(null, ") + kOslo +
                 ", new Parameter('CITY', 'Oslo')); globalThis.row = oslo[0];"
                 "globalThis.totals = executeSQLProcedure(null, 'CITY_TOTALS', "
                 "new Parameter('CITY', 'Oslo'))");
  const std::string rowClass = RecordClassName("row");
  const std::string totalsClass = RecordClassName("totals[0]");
  ASSERT_EQ(rowClass.rfind("__anonymous_", 0), 0u) << rowClass;
  const std::int32_t before = Requests();
  const std::string lost = " takes no value: a row of executeSQL stands for no stored record, so "
                           "a value given to it would be lost";
  for (const char* assignment : {"row.nAME = 'Zed'", "row.getField('NAME').value = 'Zed'",
                                 "new Function('r', \"r.nAME = 'Zed';\")(row)",
                                 "row.vIP = false", "row.tOTAL = 1"}) {
    SCOPED_TRACE(assignment);
    const std::string thrown = h().Thrown(assignment);
    EXPECT_EQ(thrown.rfind(rowClass + ".", 0), 0u) << thrown;
    EXPECT_NE(thrown.find(lost), std::string::npos) << thrown;
  }
  EXPECT_EQ(ErrorType("Object.defineProperty(row, 'nAME', { value: 'Zed' })"), "TypeError");
  EXPECT_EQ(ErrorType("Object.defineProperty(totals[0], 'tOTAL', { value: 1 })"), "TypeError");
  EXPECT_EQ(h().Thrown("totals[0].tOTAL = 1"),
            totalsClass + ".tOTAL takes no value: a row of executeSQLProcedure stands for no "
                          "stored record, so a value given to it would be lost");
  EXPECT_EQ(h().Eval<std::string>("JSON.stringify([row.nAME, row.vIP, row.tOTAL, totals[0].tOTAL])"),
            R"(["Alma",true,12.5,19.5])");
  const std::string refused = "A row of " + rowClass + " is a row of executeSQL, not a record of "
                              "any class: it cannot be ";
  EXPECT_EQ(h().Thrown("row.save()"), refused + "saved");
  EXPECT_EQ(h().Thrown("row.delete()"), refused + "deleted");
  EXPECT_EQ(h().Await("row.saveAsync()"), "error: " + refused + "saved");
  EXPECT_EQ(h().Thrown("totals[0].save()"),
            "A row of " + totalsClass +
                " is a row of executeSQLProcedure, not a record of any class: it cannot be saved");
  EXPECT_EQ(Requests(), before) << "nothing is sent";
  EXPECT_EQ(h().Eval<std::int32_t>("oslo.length"), 2) << "the deleted row stays";
  auto* list = TTypeHelper::VariantAsObject<TDataRecords>(h().Eval<Variant>("oslo"));
  ASSERT_NE(list, nullptr);
  for (std::int32_t i = 0; i < list->Count(); ++i) EXPECT_TRUE(list->Get(i)->ReadOnly()) << i;
}

TEST_F(ScriptSelectResultsTest, AnAliasedClassGivesRecordsOfAClassNamedByTheAlias) {
  ASSERT_EQ(h().Await("import('class:Orders').then(() => 'in')"), "ok: in");
  TTemporaryDataClass* aliased =
      ResultClass("Oa.orderBy(OA.number).select()");
  ASSERT_NE(aliased, nullptr);
  EXPECT_EQ(aliased->GetName(), "o");
  EXPECT_EQ(aliased->GetJSName(), "o");
  EXPECT_EQ(aliased->GetBaseClass().get(), static_cast<IDataClass*>(&Class("ORDERS")));
  EXPECT_EQ(h().Eval<std::string>("(l => [l.constructor.name, numbers(l), l[0].number].join())(" +
                                  std::string("Oa.orderBy(OA.number).select())")),
            "os,A-1,A-2,B-1,B-2,A-1");
}

TEST_F(ScriptSelectResultsTest, ARenamedFieldGivesADerivedClassWithTheFieldRenamed) {
  ASSERT_EQ(h().Await("import('class:Orders').then(() => 'in')"), "ok: in");
  // Scripts cannot rename a field yet; the handle is made natively.
  RefPtr<TClassFieldJS> number(TTypeHelper::VariantAsObject<TClassFieldJS>(h().Eval<Variant>("O.number")));
  ASSERT_TRUE(number);
  RefPtr<TClassFieldJS> renamed = number->Aggregated("");
  renamed->_alias = "num";
  h().Give("num", renamed);
  TTemporaryDataClass* result = ResultClass("Orders.orderBy(O.number).select(num)");
  ASSERT_NE(result, nullptr);
  const std::string key = std::to_string(result->Index());
  EXPECT_EQ(result->GetName(), "ORDERS_aliased_" + key);
  EXPECT_EQ(result->GetJSName(), "Orders_aliased_" + key);
  TClassField* field = result->GetNormalizedFields()->ByJsName("num");
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->GetName(), "num");
  EXPECT_EQ(field->GetSource(), result->GetName());
  EXPECT_EQ(h().Eval<std::string>("(l => [l.length, l[0].num, l[3].num].join())(Orders.orderBy("
                                  "O.number).select(num))"),
            "4,A-1,B-2");
}

TEST_F(ScriptSelectResultsTest, FieldsOfJoinedClassesGiveReadOnlyRecordsOfAnAnonymousClass) {
  const std::string joined =
      "Orders.__join(Customers).on(O.customer, C.id).orderBy(O.number)";
  TTemporaryDataClass* result = ResultClass(joined + ".select(O.id, O.number, C.name)");
  ASSERT_NE(result, nullptr);
  const std::string key = std::to_string(result->Index());
  EXPECT_EQ(result->GetName(), "ORDERS_anonymous_" + key);
  EXPECT_EQ(result->GetJSName(), "Orders_anonymous_" + key);
  // Each field reads under its script name, as in a record of its class
  // (the ID of these classes has none).
  EXPECT_EQ(FieldNames(*result), "ID/,NUMBER/number,NAME/name");
  EXPECT_TRUE(result->GetNormalizedFields()->ByName("ID")->GetIsMust()) << "ID is required";
  EXPECT_TRUE(TTypeHelper::VariantAsObject<TDataRecords>(held_)->ReadOnly());
  EXPECT_EQ(h().Eval<std::string>("(l => l.map(r => r.number + ':' + r.name).join())(Array.from(" +
                                  joined + ".select(O.id, O.number, C.name)))"),
            "A-1:Alma,A-2:Berit,B-1:Carl,B-2:Alma");
  // The rows stand for no stored record: a value given to one is refused, not dropped.
  h().Eval<void>("globalThis.row = " + joined + ".select(O.id, O.number, C.name)[0]");
  const std::string rowClass = RecordClassName("row");
  EXPECT_EQ(rowClass.rfind("Orders_anonymous_", 0), 0u) << rowClass;
  for (const char* assignment : {"row.name = 'Zed'", "row.getField('NAME').value = 'Zed'",
                                 "(function () { row.name = 'Zed'; })()"})
    EXPECT_EQ(h().Thrown(assignment),
              rowClass + ".name takes no value: a row of a select of distinct values, of "
                         "aggregates or of several classes stands for no stored record, so a "
                         "value given to it would be lost")
        << assignment;
  // Nor can a value of its own take a field's place.
  for (const char* definition : {"Object.defineProperty(row, 'name', { value: 'Zed' })",
                                 "Object.defineProperty(row, 'name', { get: () => 'Zed' })",
                                 "Object.defineProperties(row, { number: { value: 'Z-9' } })",
                                 "Reflect.defineProperty(row, 'name', { value: 'Zed' }) || "
                                 "(() => { throw new TypeError('refused'); })()"})
    EXPECT_EQ(ErrorType(definition), "TypeError") << definition;
  EXPECT_EQ(h().Eval<std::string>("row.number + ':' + Object.keys(row).join()"),
            "A-1:ID,number,name")
      << "the fields stay the class's, and those of its JSON text are enumerable on the row";
  EXPECT_TRUE(h().Eval<bool>("JSON.stringify({...row}) === JSON.stringify(row)"))
      << "a copy holds the values the JSON text holds";
  EXPECT_EQ(h().Eval<std::string>("row.name + ':' + JSON.stringify(row)"),
            R"(Alma:{"ID":"000000000000000000000000000000D1","number":"A-1","name":"Alma"})");

  // A second select of the query runs again and reads the same records.
  h().Eval<void>("globalThis.q = " + joined);
  EXPECT_EQ(h().Eval<std::string>("[q.select(O.number, C.name), q.select(O.number, C.name)]"
                                  ".map(l => Array.from(l, r => r.number + r.name).join()).join('|')"),
            "A-1Alma,A-2Berit,B-1Carl,B-2Alma|A-1Alma,A-2Berit,B-1Carl,B-2Alma");
}

// Columns of one name from several classes each come back: the first under
// its name, each later one under its class's script name (or the alias the
// class has in the query), "_" and its own; an alias that one of those
// names takes is refused naming it.
TEST_F(ScriptSelectResultsTest, ColumnsOfOneNameFromSeveralClassesEachReadUnderANameOfTheirOwn) {
  const std::string joined = "Orders.__join(Customers).on(O.customer, C.id).orderBy(O.number)";
  TTemporaryDataClass* result = ResultClass(joined + ".select(O.id, O.customer, C.id, C.name)");
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(FieldNames(*result), "ID/,CUSTOMER/customer,Customers_ID/Customers_ID,NAME/name");
  EXPECT_EQ(h().Eval<std::string>(
                "Array.from(" + joined + ".select(O.id, O.customer, C.id, C.name), r => "
                "[r.getField('ID').value !== r.Customers_ID, r.customer === r.Customers_ID, "
                "r.name].join('/')).join()"),
            "true/true/Alma,true/true/Berit,true/true/Carl,true/true/Alma");
  result = ResultClass(joined + ".selectDistinct(O.id, C.id)");
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(FieldNames(*result), "ID/,Customers_ID/Customers_ID");

  // A class joined with itself: Alma's order A-1 beside each of her orders
  // (A-1 of 3 and B-2 of 2), two sums of one field among them.
  const std::string self = "Orders.__join(Oa).on(O.customer, OA.customer)"
                           ".where(O.number, WhereOperator.Equal, 'A-1')";
  EXPECT_EQ(h().Eval<std::string>("JSON.stringify(Array.from(" + self +
                                  ".orderBy(OA.number).select(O.number, OA.number)))"),
            R"([{"number":"A-1","o_number":"A-1"},{"number":"A-1","o_number":"B-2"}])");
  EXPECT_EQ(h().Eval<std::string>("Array.from(" + self + ".select(O.qty.SUM, OA.qty.SUM), "
                                  "r => r.qty_sum + '/' + r.o_qty_sum).join()"),
            "6/5");
  const std::string thrown = h().Thrown(joined + ".select(O.id, C.id, O.number.as('customers_id'))");
  EXPECT_NE(thrown.find("'customers_id' cannot be the alias of"), std::string::npos) << thrown;
  EXPECT_NE(thrown.find("another column of the select has that name"), std::string::npos) << thrown;
}

// A column a lookup displays reads in the rows of a join, of distinct values
// or of aggregates under the script name a record of its class gives it
// (the lookup's and the column's: customerCity), whether the handle of all
// fields brought it or a field reached through the lookup asked for it.
TEST_F(ScriptSelectResultsTest, ColumnsALookupDisplaysReadUnderTheNamesRecordsOfTheClassGive) {
  const std::string joined = "Orders.__join(Customers).on(O.customer, C.id).orderBy(O.number)";
  EXPECT_EQ(h().Eval<std::string>("Object.keys(Orders.select(O.id, O.city)[0].toJSON()).join()"),
            "ID,customerCity")
      << "a select of the class's records";
  TTemporaryDataClass* result = ResultClass(joined + ".select(Orders.all, C.name)");
  ASSERT_NE(result, nullptr);
  const std::string names = FieldNames(*result);
  EXPECT_NE(names.find("CUSTOMER/customer,CUSTOMER_NAME/customerName,CUSTOMER_CITY/customerCity,"
                       "NAME/name"),
            std::string::npos)
      << names;
  EXPECT_EQ(h().Eval<std::string>("Array.from(" + joined + ".select(Orders.all, C.name), r => "
                                  "[r.number, r.customerName, r.customerCity, r.name].join('/'))"
                                  ".join()"),
            "A-1/Alma/Oslo/Alma,A-2/Berit/Bergen/Berit,B-1/Carl/Oslo/Carl,B-2/Alma/Oslo/Alma");
  result = ResultClass(joined + ".select(O.id, O.city, C.name)");
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(FieldNames(*result), "ID/,CUSTOMER_CITY/customerCity,NAME/name");
  EXPECT_EQ(h().Eval<std::string>("JSON.stringify(" + joined + ".select(O.id, O.city, C.name)[1])"),
            R"({"ID":"000000000000000000000000000000D2","customerCity":"Bergen","name":"Berit"})");
  // Beside a column of the same name from the joined class it is named
  // apart, as any column is.
  result = ResultClass(joined + ".select(O.id, C.city, O.city.as('CITY_OF'), O.city)");
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(FieldNames(*result),
            "ID/,CITY/city,CITY_OF/CITY_OF,CUSTOMER_CITY/customerCity");
  // Distinct values and aggregates, named after their function beside
  // another aggregate of the column.
  result = ResultClass("Orders.query().orderBy(O.city).selectDistinct(O.city)");
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(FieldNames(*result), "CUSTOMER_CITY/customerCity");
  EXPECT_EQ(h().Eval<std::string>(
                "JSON.stringify(Array.from(Orders.query().orderBy(O.city).selectDistinct(O.city)))"),
            R"([{"customerCity":"Bergen"},{"customerCity":"Oslo"}])");
  EXPECT_EQ(h().Eval<std::string>("(r => [r.customerCity_min, r.customerCity_max].join())(" +
                                  joined + ".select(O.city.MIN, O.city.MAX)[0])"),
            "Bergen,Oslo");
  EXPECT_EQ(h().Eval<std::string>("Orders.query().select(O.city.MAX)[0].customerCity"), "Oslo");
}

TEST_F(ScriptSelectResultsTest, DistinctAndAccessListsReachTheQuery) {
  ASSERT_EQ(h().Await("import('class:Secrets').then(() => 'in')"), "ok: in");
  EXPECT_NE(Document("(() => { const q = Orders.__join(Customers).on(O.customer, C.id); "
                     "q.selectDistinct(C.city, O.customer); return q; })()")
                .find(R"("distinct":true)"),
            std::string::npos);
  EXPECT_NE(Document("(() => { const q = new __Class('SECRETS', 'Secrets', 's').query(); "
                     "q.select(); return q; })()")
                .find(R"({"name":"ACL"})"),
            std::string::npos);
}

TEST_F(ScriptSelectResultsTest, InDeveloperModeAFieldOfAClassNotJoinedIsRefused) {
  session_->SetDeveloperMode(true);
  const std::string thrown = h().Thrown("Orders.select(O.number, C.name)");
  EXPECT_FALSE(thrown.empty());
  EXPECT_NE(thrown.find("CUSTOMERS"), std::string::npos) << thrown;
  session_->SetDeveloperMode(false);
}

// Two aggregates of one field would share its name: each column goes by
// the field's and the function's names, so the records read both, and a
// single aggregate keeps the field's name.
TEST_F(ScriptSelectResultsTest, TwoAggregatesOfOneFieldAreAnsweredNotDropped) {
  // The quantities are 3, 1, 5 and 2: Alma's 3 and 2, Berit's 1, Carl's 5.
  h().Eval<void>(
      "globalThis.sums = (l) => Array.from(l, r => [r.getField('QTY_SUM').value, "
      "r.getField('QTY_MAX').value, r.qty_sum, r.qty_max].join('/')).join()");
  EXPECT_EQ(h().Eval<std::string>("sums(Orders.query().select(O.qty.SUM, O.qty.MAX))"),
            "11/5/11/5");
  EXPECT_EQ(Server().Last().outcome, "ok");
  EXPECT_EQ(h().Eval<std::string>("sums(Orders.query().groupBy(O.customer).orderBy(O.customer)"
                                  ".select(O.customer, O.qty.SUM, O.qty.MAX))"),
            "5/3/5/3,1/1/1/1,5/5/5/5");
  EXPECT_EQ(Server().Last().outcome, "ok");
  EXPECT_EQ(h().Eval<std::string>("Array.from(Orders.query().select(O.qty.SUM), r => r.qty)"
                                  ".join()"),
            "11");
  // An aggregate under an alias keeps it beside other aggregates of its
  // field (an alias that is the field's own name reads as the field does);
  // two aggregates under one alias are refused, naming it.
  const struct {
    const char* fields;
    const char* read;
  } aliased[] = {
      {"O.qty.as('qty').SUM, O.qty.MAX", R"({"qty":11,"qty_max":5})"},
      {"O.qty.MAX, O.qty.SUM.as('Total'), O.qty.MIN", R"({"qty_max":5,"Total":11,"qty_min":1})"},
      {"O.number.as('Qty').MAX, O.qty.SUM", R"({"Qty":"B-2","qty_sum":11})"},
      {"O.qty.as('T').SUM, O.qty.as('T').MAX",
       "'T' cannot be the alias of Orders.qty.SUM in this select: another column of the select "
       "has that name"},
  };
  for (const auto& c : aliased) {
    const std::string select = "Orders.query().select(" + std::string(c.fields) + ")";
    const std::string thrown = h().Thrown("globalThis.row = " + select + "[0]");
    EXPECT_EQ(thrown.empty() ? h().Eval<std::string>("JSON.stringify(row)") : thrown, c.read)
        << select;
  }
}

// A column under an alias the script gave reads under the alias as written
// in rows of every kind, as in the records of a select of the class's
// fields: of aggregates (grouped or not), of distinct values and of joins.
TEST_F(ScriptSelectResultsTest, AnAliasReadsAsWrittenInEveryKindOfRow) {
  ASSERT_EQ(h().Await("import('class:Orders').then(() => 'in')"), "ok: in");
  DefineLookupColumnsOfOa();
  const std::string joined = "Orders.__join(Customers).on(O.customer, C.id).orderBy(O.number)";
  const struct {
    std::string row;
    const char* read;
  } cases[] = {
      {"Orders.query().select(O.qty.SUM.as('Total'))[0]", R"({"Total":11})"},
      {"Orders.query().select(O.qty.as('Total').SUM)[0]", R"({"Total":11})"},
      {"Orders.query().select(Orders.all.as('N').COUNT)[0]", R"({"N":4})"},
      {"Orders.query().groupBy(O.customer).orderBy(O.customer)"
       ".select(O.customer, O.qty.SUM.as('Total'))[0]",
       R"({"customer":"000000000000000000000000000000C1","Total":5})"},
      {"Orders.query().orderBy(O.customer).selectDistinct(O.customer.as('Who'))[0]",
       R"({"Who":"000000000000000000000000000000C1"})"},
      {"Orders.query().orderBy(O.number).select(O.city.as('Town'))[1]",
       R"({"Town":"Bergen"})"},
      {"Orders.query().orderBy(O.number).select(O.city, O.customerName.as('Who'))[0]",
       R"({"customerCity":"Oslo","Who":"Alma"})"},
      // The columns of one class of a join, or of a class joined with
      // itself, all displayed by its lookup, one under an alias.
      {joined + ".select(O.city.as('Town'))[1]", R"({"Town":"Bergen"})"},
      {joined + ".select(O.city.as('Town'), C.name)[1]", R"({"Town":"Bergen","name":"Berit"})"},
      {joined + ".select(C.name, O.customerName.as('Who'), O.city)[2]",
       R"({"name":"Carl","Who":"Carl","customerCity":"Oslo"})"},
      {joined + ".select(O.city, O.city.as('Town'))[1]",
       R"({"customerCity":"Bergen","Town":"Bergen"})"},
      {"Orders.__join(Oa).on(O.number, OA.number).orderBy(O.number)"
       ".select(O.city.as('Town'), OA.city)[1]",
       R"({"Town":"Bergen","customerCity":"Bergen"})"},
      {"Orders.__join(Oa).on(O.number, OA.number).orderBy(O.number)"
       ".select(OA.city.as('Town'), OA.customerName)[1]",
       R"({"Town":"Bergen","customerName":"Berit"})"},
      {"Orders.__join(Oa).on(O.number, OA.number).orderBy(O.number)"
       ".select(O.city, OA.city)[1]",
       R"({"customerCity":"Bergen","o_customerCity":"Bergen"})"},
      {joined + ".select(O.qty.as('Amount'), C.name)[0]", R"({"Amount":3,"name":"Alma"})"},
      {joined + ".select(O.qty.SUM.as('Total'), C.name.MAX)[0]", R"({"Total":11,"name":"Carl"})"},
      {"Orders.__join(Oa).on(O.number, OA.number).orderBy(O.number)"
       ".select(O.qty, OA.qty, O.number.as('Oa_qty2'))[0]",
       R"({"qty":3,"o_qty":3,"Oa_qty2":"A-1"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    h().Eval<void>("globalThis.row = " + c.row);
    EXPECT_EQ(h().Eval<std::string>("JSON.stringify(row)"), c.read);
    // Each reads through the row's own member of that name.
    EXPECT_EQ(h().Eval<std::string>("JSON.stringify(Object.fromEntries(Object.keys(row.toJSON())"
                                    ".map(k => [k, row[k]])))"),
              c.read);
  }
}

// Rows of distinct values, of aggregates, of columns of several classes (a
// class joined with itself under an alias among them) or of a joined class
// alone stand for no record of the query's class, even with an ID: saving
// or deleting one is refused, naming why, and nothing is sent.
TEST_F(ScriptSelectResultsTest, RowsOfDistinctValuesOrAggregatesRefuseToBeSaved) {
  const char* rows[] = {
      "Orders.selectDistinct(O.customer)[0]",
      "Orders.query().select(O.qty.SUM)[0]",
      "Orders.query().groupBy(O.customer).select(O.customer, O.qty.SUM)[0]",
      "Orders.__join(Customers).on(O.customer, C.id).select(O.id, O.qty, C.name)[0]",
      "Orders.__join(Oa).on(O.number, OA.number).select(O.id, O.qty, OA.number)[0]",
      // Columns of the joined class only, its ID among them (the class
      // joined under an alias is the query's own, and its ID names an order).
      "Orders.__join(Customers).on(O.customer, C.id).select(C.id, C.name)[0]",
      "Orders.__join(Oa).on(O.number, OA.number).select(OA.id, OA.qty)[0]"};
  const char* calls[] = {".save()", ".delete()"};
  for (const char* row : rows) {
    for (const char* call : calls) {
      SCOPED_TRACE(std::string(row) + call);
      h().Eval<void>(std::string("globalThis.row = ") + row);
      const std::int32_t before = Requests();
      const std::string thrown = h().Thrown(std::string("row") + call);
      EXPECT_NE(thrown.find("not a record of its class"), std::string::npos) << thrown;
      EXPECT_EQ(Requests(), before);
    }
    SCOPED_TRACE(row);
    EXPECT_NE(h().Await(std::string(row) + ".saveAsync()").find("not a record of its class"),
              std::string::npos);
    // Nor does the row take a value.
    h().Eval<void>(std::string("globalThis.row = ") + row);
    EXPECT_NE(h().Thrown("row.getField(0).value = 7").find("takes no value"), std::string::npos);
    EXPECT_EQ(RecordClassName("row").rfind("Orders_", 0), 0u);
  }
  // The rows of a join say which kind of row they are.
  h().Eval<void>(std::string("globalThis.row = ") + rows[4]);
  EXPECT_NE(h().Thrown("row.delete()").find("is a row of columns of several classes, not a "
                                            "record of its class: it cannot be deleted"),
            std::string::npos);
  h().Eval<void>(std::string("globalThis.row = ") + rows[6]);
  EXPECT_NE(h().Thrown("row.qty = 9; row.save()").find("takes no value"), std::string::npos);
  EXPECT_NE(h().Thrown("row.save()").find("is a row of columns of a class joined to its query's "
                                          "class, not a record of its class: it cannot be saved"),
            std::string::npos);
  // Every order is still stored as it was.
  EXPECT_EQ(h().Eval<std::string>("Array.from(Orders.query().orderBy(O.number).select(), "
                                  "r => r.getField('QTY').value).join()"),
            "3,1,5,2");
}

// A save or delete of a row that cannot be written back says why, before
// anything is sent: a row read without its ID names no record, and a row of
// a select under aliases (of fields, or of the class) is of a class the
// server does not know. An empty alias is refused as any other unusable one.
TEST_F(ScriptSelectResultsTest, RowsThatCannotBeWrittenBackSayWhy) {
  ASSERT_EQ(h().Await("import('class:Orders').then(() => 'in')"), "ok: in");
  const std::string noId = "has no ID: it was read by a select of some of its fields";
  const std::string aliased = "is a row of a select under aliases, not a record of its class: it "
                              "cannot be ";
  const struct {
    const char* row;
    const char* work;
    std::string said;
  } cases[] = {
      {"Orders.select(O.number)[0]", "row.save()", noId},
      {"Orders.select(O.number)[0]", "row.number = 'Z-1'; row.save()", noId},
      {"Orders.select(O.id.as('key'), O.number)[0]", "row.number = 'Z-1'; row.save()",
       aliased + "saved"},
      {"Orders.select(O.id, O.number, O.number.as('n2'))[0]", "row.number = 'Z-1'; row.save()",
       aliased + "saved"},
      {"Orders.select(O.id, O.number, O.number.as('n2'))[0]", "row.delete()", aliased + "deleted"},
      {"Oa.orderBy(OA.number).select()[0]", "row.save()", aliased + "saved"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.row) + ": " + c.work);
    h().Eval<void>(std::string("globalThis.row = ") + c.row);
    const std::int32_t before = Requests();
    const std::string thrown = h().Thrown(c.work);
    EXPECT_NE(thrown.find(c.said), std::string::npos) << thrown;
    EXPECT_EQ(Requests(), before);
  }
  EXPECT_EQ(h().Eval<std::string>("Array.from(Orders.query().orderBy(O.number).select(), "
                                  "r => r.getField('NUMBER').value).join()"),
            "A-1,A-2,B-1,B-2");
  // The empty alias of a class too, through the class or its handle.
  ASSERT_EQ(h().Await("import('class:Orders').then(m => { globalThis.OrdersClass = m.Orders; "
                      "return OrdersClass.as('o').classAlias; })"),
            "ok: o");
  const struct {
    const char* alias;
    const char* of;
  } empties[] = {{"O.qty.as('')", "Orders.qty"},
                 {"O.qty.SUM.as('')", "Orders.qty"},
                 {"OA.qty.as('')", "o.qty"},
                 {"O.city.as('')", "Orders.customer.city"},
                 {"OrdersClass.as('')", "Orders"},
                 {"OrdersClass.dataClass.as('')", "Orders"},
                 {"OrdersClass.as('o').as('')", "Orders"}};
  for (const auto& c : empties)
    EXPECT_EQ(h().Thrown(c.alias), "'' cannot be the alias of " + std::string(c.of) +
                                       ": an alias begins with a letter or _ and holds only "
                                       "letters, digits, _ and $")
        << c.alias;
}

// A row of a select of some fields of its class is saved with what it read
// and what it was given: a stored field it never read (its owner among
// them) keeps its value, as a second session reads.
TEST_F(ScriptSelectResultsTest, ARowOfSomeFieldsSavesOnlyWhatItReadOrWasGiven) {
  LogInAs("demo");  // who may change notes
  const std::string id = h().Eval<std::string>(
      "(() => { const n = new __record(Notes); n.getField('TEXT').value = 'whole'; n.save(); "
      "return n.getField('ID').value; })()");
  h().Eval<void>("globalThis.part = Notes.where(N.id, WhereOperator.Equal, '" + id +
                 "').select(N.id, N.text)[0]");
  EXPECT_EQ(h().Thrown("part.getField('TEXT').value = 'part'; part.save()"), "");
  std::unique_ptr<TSession> second = test::LogInFacade(Server(), "analyst", "analyst");
  RefPtr<TDataRecords> notes =
      second->NewRecords<TDataRecords>(second->GetDataClasses()->GetByName("NOTES"));
  notes->Open();
  TDataRecord* stored = nullptr;
  for (std::int32_t i = 0; i < notes->Count(); ++i)
    if (notes->Get(i)->GetID() == id) stored = notes->Get(i);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(V2Str(stored->GetValueByName("TEXT")), "part");
  EXPECT_EQ(V2Str(stored->GetValueByName("OUSR")), test::kDemo.id);
  EXPECT_EQ(V2Str(stored->GetValueByName("CUSR")), test::kDemo.id);
  EXPECT_FALSE(V2Str(stored->GetValueByName("CDAT")).empty());
}

TEST_F(ScriptSelectResultsTest, EachAsynchronousSelectSettlesAsItsTwinReturns) {
  ASSERT_EQ(h().Await("import('class:Orders').then(() => 'in')"), "ok: in");
  h().Eval<void>("globalThis.rows = (l) => [l.constructor === __records ? '__records' : "
                 "l.constructor.name.replace(/_\\d+s$/, ''), Array.from(l, r => "
                 "r.getField('NUMBER').value).join()].join(':')");
  const std::string joined = "Orders.__join(Customers).on(O.customer, C.id).orderBy(O.number)";
  const struct {
    std::string query, fields;
  } cases[] = {
      {"Orders.where(O.number, WhereOperator.LessThan, 'Z').orderBy(O.number)", ""},
      {"Orders.orderBy(O.number, SortOrder.Desc)", "O.number, O.qty"},
      {"Oa.orderBy(OA.number)", ""},
      {joined, "O.id, O.number, C.name"},
  };
  for (const auto& c : cases) {
    const std::string sync = h().Eval<std::string>("rows(" + c.query + ".select(" + c.fields + "))");
    EXPECT_EQ(h().Await(c.query + ".selectAsync(" + c.fields + ").then(rows)"), "ok: " + sync)
        << c.query;
    EXPECT_EQ(h().Await(c.query + ".selectDistinctAsync(" + c.fields + ").then(rows)"),
              "ok: " + h().Eval<std::string>("rows(" + c.query + ".selectDistinct(" + c.fields +
                                             "))"))
        << c.query;
  }
  // Columns a lookup displays alone, one under an alias, read as the twin's.
  DefineLookupColumnsOfOa();
  for (const std::string& twin : std::vector<std::string>{
           "Orders.query().orderBy(O.number).select%s(O.city.as('Town'))",
           joined + ".select%s(O.customerName.as('Who'), O.city)",
           "Orders.__join(Oa).on(O.number, OA.number).orderBy(O.number)"
           ".select%s(O.city.as('Town'), OA.city)"}) {
    std::string sync = twin;
    std::string async = twin;
    sync.replace(sync.find("%s"), 2, "");
    async.replace(async.find("%s"), 2, "Async");
    const std::string read = h().Eval<std::string>("JSON.stringify(Array.from(" + sync + "))");
    EXPECT_EQ(read.find("{}"), std::string::npos) << read;
    EXPECT_EQ(h().Await(async + ".then(l => JSON.stringify(Array.from(l)))"), "ok: " + read)
        << async;
  }
  EXPECT_EQ(h().Await("Orders.selectAsync(O.number).then(l => l.length)"), "ok: 4")
      << "the member of the class";
  EXPECT_EQ(h().Await("Orders.selectDistinctAsync(O.customer).then(l => l.length)"), "ok: 3");

  h().Eval<void>("globalThis.d = " + joined + "; globalThis.settled = d.selectDistinctAsync(O.number, C.name)");
  EXPECT_EQ(h().Await("settled.then(l => l.length)"), "ok: 4");
  EXPECT_NE(Document("d").find(R"("distinct":true)"), std::string::npos);
  EXPECT_EQ(h().Await("d.selectAsync(O.number, C.name).then(rows)"),
            "ok: " + h().Eval<std::string>("rows(d.select(O.number, C.name))"))
      << "a select after a distinct one runs with its own fields, not distinct";

  // A select refused before it is sent raises the Error its twin's promise
  // is rejected with: the same type and text.
  const std::string joinedSelf = "Orders.__join(Oa).on(O.number, OA.number)";
  for (const std::string& call : std::vector<std::string>{
           "Orders.select('NUMBER')", "Orders.query().select(1)",
           "Orders.query().select(O.qty.as('T').SUM, O.qty.as('T').MAX)",
           joinedSelf + ".select(O.qty, OA.qty.as('qty'))",
           "Orders.query().selectDistinct(O.number, 'x')"}) {
    std::string async(call);
    const std::size_t at = async.find("select");
    const std::size_t open = async.find('(', at);
    async.insert(open, "Async");
    const std::string sync = h().Eval<std::string>(
        "(() => { try { " + call + "; return 'no refusal'; } "
        "catch (e) { return e.constructor.name + ': ' + e.message; } })()");
    EXPECT_EQ(sync.rfind("Error: ", 0), 0u) << sync;
    EXPECT_EQ(h().Await(async + ".then(() => 'no refusal', e => e.constructor.name + ': ' + "
                                "e.message)"),
              "ok: " + sync)
        << async;
  }
}

// A field handle serialises as the name the script reaches it by, at any
// depth of lookups and under aggregates, aliases of its class or its own:
// its aggregates are members that make a new handle at each read, which a
// walk of its members would follow without end.
TEST_F(ScriptSelectResultsTest, AFieldHandleSerialisesAsItsName) {
  ASSERT_EQ(h().Await("import('class:Orders').then(m => { globalThis.OrdersClass = m.Orders; "
                      "return 'in'; })"),
            "ok: in");
  const struct {
    const char* value;
    const char* json;
  } cases[] = {
      {"O.qty", R"("Orders.qty")"},
      {"O.customer", R"("Orders.customer")"},
      {"O.city", R"("Orders.customer.city")"},
      {"O.qty.SUM", R"("Orders.qty.SUM")"},
      {"O.qty.as('n')", R"("Orders.qty")"},
      {"O.qty.as('n').MAX", R"("Orders.qty.MAX")"},
      {"OA.qty", R"("o.qty")"},
      {"Orders.all", R"("Orders.all")"},
      {"{ f: O.city, l: [O.customer.COUNT] }", R"({"f":"Orders.customer.city","l":["Orders.customer.COUNT"]})"},
      {"OrdersClass.number", R"("Orders.number")"},
      {"OrdersClass.customer.city", R"("Orders.customer.city")"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(h().Eval<std::string>("JSON.stringify(" + std::string(c.value) + ")"), c.json)
        << c.value;
  // A field of the class of a select's rows, by the name of that class.
  EXPECT_EQ(h().Eval<std::string>("(l => String(JSON.stringify(l[0].constructor.number) === "
                                  "'\"' + l[0].constructor.name + '.number\"'))(Orders.query()"
                                  ".orderBy(O.number).select(O.number.as('n')))"),
            "true");
}

// Printing a row, a record, a row of free SQL, a list of rows, a field, a
// class under an alias or a query shows what it serialises as, and asks the
// server nothing. Printing or serialising a query leaves it as it was: its
// not, orNot and openBracket are members that change the query they are
// read on, so a walk of its members would negate the next condition.
TEST_F(ScriptSelectResultsTest, PrintingOrSerialisingAnObjectLeavesItAsItWas) {
  ASSERT_EQ(h().Await("import('node:util').then(m => { globalThis.inspect = m.inspect; "
                      "return 'in'; })"),
            "ok: in");
  h().Eval<void>(
      "globalThis.rows = Orders.orderBy(O.number).select(O.number, O.qty);"
      "globalThis.records = Orders.orderBy(O.number).select();"
      "globalThis.sqlRows = executeSQL(null, " + std::string(kCities) + ");");
  const struct {
    const char* value;
    const char* shown;  // how the text begins
    const char* holds;  // and a part of it
  } cases[] = {
      {"rows[0]", "Row {", "number: 'A-1'"},
      {"records[0]", "Row {", "customerCity: 'Oslo'"},
      {"sqlRows[0]", "Row {", "'Bergen'"},
      {"rows", "[\n  Row {", "number: 'B-2'"},
      {"O.qty", "[Field: Orders.qty]", ""},
      {"O.qty.as('x').SUM", "[Field: Orders.qty.SUM]", ""},
      {"OA.customer", "[Field: o.customer]", ""},
      {"Oa", "[Class: o]", ""},
      {"Orders", "[Class: Orders]", ""},
      {"Orders.orderBy(O.number)", "[Query: Orders]", ""},
      {"Oa.query()", "[Query: o]", ""},
  };
  const std::int32_t requests = Requests();
  for (const auto& c : cases) {
    const std::string shown = h().Eval<std::string>(
        "(() => { try { return inspect(" + std::string(c.value) +
        "); } catch (e) { return 'refused: ' + e.message; } })()");
    EXPECT_EQ(shown.substr(0, std::string_view(c.shown).size()), c.shown)
        << c.value << " shows " << shown;
    EXPECT_NE(shown.find(c.holds), std::string::npos) << c.value << " shows " << shown;
  }
  EXPECT_EQ(Requests(), requests) << "printing asks the server nothing";

  EXPECT_EQ(h().Eval<std::string>(
                "(q => { const json = JSON.stringify([q, Oa, Orders]); inspect(q); "
                "inspect({ q }, { showHidden: true }); inspect(Oa, { showHidden: true });"
                "return JSON.stringify([json, q.where(O.qty, WhereOperator.GreaterThan, 1)"
                ".select(O.number).map(r => r.getField('NUMBER').value)]); })(Orders.orderBy(O.number))"),
            R"(["[{\"query\":\"Orders\"},\"o\",\"Orders\"]",["A-1","B-1","B-2"]])");
}

// The script names of the columns of free SQL: thousands of one name are
// named x, x_2, x_3, ... in time that grows with their count alone, and a
// name taken by a reserved member or an earlier column gets the lowest free
// suffix.
TEST(ResultColumnNames, NameEachColumnOnceWithTheLowestFreeSuffix) {
  TResultColumnNames names({"owner", "save"});
  const struct {
    const char* column;
    const char* name;
  } columns[] = {
      {"x", "x"},     {"x", "x_2"},   {"X", "x_3"},       {"x_2", "x_2_2"}, {"owner", "owner_2"},
      {"x_4", "x_4"}, {"x", "x_5"},   {"Save", "save_2"}, {"1st", "_1st"},  {"a b", "a_b"},
      {"a-b", "a_b_2"}, {"", "_"},    {"", "__2"},
  };
  for (const auto& c : columns) EXPECT_EQ(names.Take(c.column), c.name) << c.column;

  // 20,000 columns of one name: quadratic naming would take minutes here.
  TResultColumnNames many({});
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(many.Take("x"), "x");
  for (int i = 2; i <= 20000; ++i) ASSERT_EQ(many.Take("x"), "x_" + std::to_string(i));
  EXPECT_EQ(many.Take("x_20000"), "x_20000_2");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

}  // namespace
}  // namespace orv::api_test
