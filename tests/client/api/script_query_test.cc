// The query builder as scripts use it, over a session logged in to the
// stand-in as "demo" with the prelude evaluated. The seed holds
//   CUSTOMERS  Alma (Oslo), Berit (Bergen), Carl (Oslo)
//   ORDERS     A-1 qty 3 price 1.5 Alma, A-2 qty 1 price 1.2 Berit,
//              B-1 qty 5 price 4.75 Carl, B-2 qty 2 price 2 Alma
//   NOTES      empty
//   SECRETS    shared (its access list names demo), hidden (names root only);
//              the class keeps access lists on its records
// ORDERS.CUSTOMER is a lookup of CUSTOMERS by reference. "demo" may change
// and delete ORDERS and NOTES, and only create CUSTOMERS. Tests that change
// data work on records they add themselves, so the seed's stay as listed.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "client/api/script_query_fixture.h"

namespace orv::api_test {
namespace {

TEST_F(ScriptQueryTest, ConditionsOrdersAndLimitsTravelAsTheQueryDocument) {
  h().Eval<void>(
      "globalThis.q = Orders.where(O.qty, WhereOperator.GreaterThan, 1);"
      "globalThis.same = q.and.openBracket.where(O.number, WhereOperator.StartsWith, 'B')"
      "  .or.where('NUMBER', WhereOperator.Equal, \"A-1' OR 1=1 --\").closeBracket"
      "  .orderBy(O.number, SortOrder.Desc).orderBy('QTY').limit(2).offset(1) === q;");
  EXPECT_TRUE(h().Eval<bool>("same")) << "every member returns the query it was called on";
  EXPECT_EQ(Document("q"),
            R"({"limit":2,"offset":1,"from":[{"table":"ORDERS"}],"where":[)"
            R"({"table":"ORDERS","field":"QTY","condition":"greater than","value":1},)"
            R"({"items":[{"table":"ORDERS","field":"NUMBER","condition":"starts with","value":"B"},)"
            R"({"bind":"or","field":"NUMBER","value":"A-1' OR 1=1 --"}],"bind":"and"}],)"
            R"("order":[{"field":"ORDERS.NUMBER","sort":"desc"},{"field":"QTY","sort":"asc"}],)"
            R"("security":true})")
      << "a text field passes unchanged; the quote stays inside the value";
  EXPECT_TRUE(h().Eval<bool>("q.exists()"));
  const test::LoggedRequest request = Server().Last();
  EXPECT_EQ(request.path, "/record/query/exists");
  EXPECT_EQ(request.outcome, "ok");
  EXPECT_EQ(request.params, (std::vector<std::string>{"select", "storage", "selectMany"}));

  // The answers follow the conditions.
  EXPECT_FALSE(Exists("Orders.where(O.qty, WhereOperator.GreaterThan, 5)"));
  EXPECT_TRUE(Exists("Orders.where(O.qty, WhereOperator.GreaterThanOrEqual, 5)"));
  EXPECT_FALSE(Exists("Orders.where('NUMBER', WhereOperator.Equal, \"A-1' OR 1=1 --\")"));
  EXPECT_TRUE(Exists("Orders.where(O.number, WhereOperator.Equal, 'a-1', true)"))
      << "case-insensitive";
  EXPECT_TRUE(Exists("Orders.not.where(O.qty, WhereOperator.Equal, 3)"));
  EXPECT_FALSE(Exists("Orders.not.where(O.qty, WhereOperator.LessThan, 10)"));
  EXPECT_FALSE(Exists("Orders.openBracket.where(O.qty, WhereOperator.Equal, 3).and"
                      ".where(O.price, WhereOperator.Equal, 2).closeBracket"));
  EXPECT_TRUE(Exists("Orders.offset(3)"));
  EXPECT_FALSE(Exists("Orders.offset(4)"));

  // Each query-starting member makes a query of its own.
  EXPECT_TRUE(h().Eval<bool>("Orders.where(O.qty, WhereOperator.Equal, 1) !== "
                             "Orders.where(O.qty, WhereOperator.Equal, 1)"));
  EXPECT_TRUE(h().Eval<bool>("Orders.query() instanceof __query"));
}

TEST_F(ScriptQueryTest, TheSecurityFlagIsOffOnlyForAnAdministrator) {
  EXPECT_TRUE(Query("Orders.query()").Security());
  LogIn("root");
  EXPECT_FALSE(Query("Orders.query()").Security());
  EXPECT_TRUE(Exists("Orders.where(O.qty, WhereOperator.Equal, 5)"));
}

TEST_F(ScriptQueryTest, AFieldReachedThroughALookupBringsItsJoins) {
  EXPECT_EQ(Document("Orders.where(O.city, WhereOperator.Equal, 'Bergen').orderBy(O.city)"),
            R"({"from":[{"table":"ORDERS"},{"table":"CUSTOMERS","alias":"ORDERS_CUSTOMER_CUSTOMERS",)"
            R"("joinType":"left outer join","joinOn":[{"left":"ORDERS.CUSTOMER",)"
            R"("right":"ORDERS_CUSTOMER_CUSTOMERS.ID"}]}],"where":[{"table":)"
            R"("ORDERS_CUSTOMER_CUSTOMERS","field":"CITY","value":"Bergen"}],"order":[{"field":)"
            R"("ORDERS_CUSTOMER_CUSTOMERS.CITY","sort":"asc"}],"security":true})")
      << "the join is added once";
  // Berit, in Bergen, has one order of 1.
  EXPECT_FALSE(Exists("Orders.where(O.city, WhereOperator.Equal, 'Bergen').and"
                      ".where(O.qty, WhereOperator.GreaterThan, 1)"));
  EXPECT_TRUE(Exists("Orders.where(O.city, WhereOperator.Equal, 'Bergen').and"
                     ".where(O.qty, WhereOperator.Equal, 1)"));
  EXPECT_TRUE(Exists("Orders.groupBy(O.city)"));
}

TEST_F(ScriptQueryTest, JoinsAndTheirPredicates) {
  EXPECT_EQ(Document("Orders.__join(Customers).on(O.customer, C.id).andOn('ID', C.id)"
                     ".andNotOn(O.qty, C.id).orOn(O.qty, C.id).orNotOn(O.qty, C.id)"
                     ".notOn(O.qty, C.id)"),
            R"({"from":[{"table":"ORDERS"},{"table":"CUSTOMERS","alias":"CUSTOMERS_CUSTOMERS",)"
            R"("joinType":"inner join","joinOn":[{"left":"ORDERS.CUSTOMER","right":)"
            R"("CUSTOMERS_CUSTOMERS.ID"},{"bind":"and","left":".ID","right":)"
            R"("CUSTOMERS_CUSTOMERS.ID"},{"bind":"and not","left":"ORDERS.QTY","right":)"
            R"("CUSTOMERS_CUSTOMERS.ID"},{"bind":"or","left":"ORDERS.QTY","right":)"
            R"("CUSTOMERS_CUSTOMERS.ID"},{"bind":"or not","left":"ORDERS.QTY","right":)"
            R"("CUSTOMERS_CUSTOMERS.ID"},{"bind":"not","left":"ORDERS.QTY","right":)"
            R"("CUSTOMERS_CUSTOMERS.ID"}]}],"security":true})")
      << "a joined class without alias is named by its database name; a text side has no table";
  const std::string bergen =
      ".on(O.customer, C.id).where(C.city, WhereOperator.Equal, 'Bergen').and"
      ".where(O.qty, WhereOperator.";
  EXPECT_FALSE(Exists("Orders.__join(Customers)" + bergen + "GreaterThan, 1)"));
  EXPECT_TRUE(Exists("Orders.__join(Customers)" + bergen + "Equal, 1)"));
  // The prelude's wrappers, and the other join kinds.
  const struct {
    const char* member;
    const char* joinType;
  } kinds[] = {{"join", "inner join"},
               {"joinLeft", "left outer join"},
               {"joinRight", "right outer join"},
               {"joinFull", "full join"}};
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.member);
    const std::string query = std::string("Orders.") + kind.member + "(Customers)" + bergen;
    EXPECT_NE(Document(query + "Equal, 1)").find(std::string("\"joinType\":\"") + kind.joinType),
              std::string::npos);
    EXPECT_TRUE(Exists(query + "Equal, 1)"));
    EXPECT_FALSE(Exists(query + "Equal, 2)"));
  }
  // The same class twice needs an alias.
  EXPECT_EQ(h().Thrown("Orders.__join(new __Class('ORDERS', 'Orders', ''))"),
            "Invalid join parameter! When joining the same data class multiple times you must use "
            "alias!\r\nFor example: MyClass.join( MyClass.as('MyAlias') ).on( MyClass.field1, "
            "MyClass.as('MyAlias').field2 )");
  EXPECT_EQ(h().Thrown("Orders.query().__join(Orders)"),
            h().Thrown("Orders.__join(Orders)"));
  EXPECT_NE(Document("Orders.__join(new __Class('ORDERS', 'Orders', 'o2'))")
                .find(R"({"table":"ORDERS","alias":"o2_ORDERS","joinType":"inner join"})"),
            std::string::npos);
  EXPECT_EQ(h().Thrown("Orders.__join(null)"),
            "Invalid join parameter! Query.join( dataClass ) must be called with a data class "
            "object.");
}

TEST_F(ScriptQueryTest, ValuesThatAreRecordsFieldsOrOtherObjects) {
  GiveBerit();
  EXPECT_NE(Document("Orders.where(O.customer, WhereOperator.Equal, berit)")
                .find(std::string(R"("value":")") + kBerit + "\""),
            std::string::npos)
      << "a record compares by the lookup's key field";
  EXPECT_TRUE(Exists("Orders.where(O.customer, WhereOperator.Equal, berit).and"
                     ".where(O.number, WhereOperator.Equal, 'A-2')"));
  EXPECT_FALSE(Exists("Orders.where(O.customer, WhereOperator.Equal, berit).and"
                      ".where(O.number, WhereOperator.Equal, 'A-1')"));
  EXPECT_EQ(h().Thrown("Orders.where(O.number, WhereOperator.Equal, berit)"),
            "Data record is valid as Value parameter only for lookup field! Query.where( field, "
            "operator, value, caseInsensitive = false ) can be called with value parameter as "
            "text or record!");

  EXPECT_NE(Document("Orders.where(O.qty, WhereOperator.GreaterThan, O.price)")
                .find(R"("field":"QTY","condition":"greater than","value":"ORDERS.PRICE",)"
                      R"("flags":"[Field]")"),
            std::string::npos)
      << "another field compares as a column";
  // Only B-2 has qty = price.
  EXPECT_TRUE(Exists("Orders.where(O.qty, WhereOperator.Equal, O.price)"));
  EXPECT_FALSE(Exists("Orders.where(O.qty, WhereOperator.Equal, O.price).and"
                      ".where(O.number, WhereOperator.NotEqual, 'B-2')"));

  EXPECT_EQ(h().Thrown("Orders.where(O.qty, WhereOperator.Equal, Customers)"),
            "Query.where() invalid lookup field value! Passed object is not a record, data class "
            "field or query parameter.");
}

TEST_F(ScriptQueryTest, AQueryParameterBindsTheConditionToItsValue) {
  h().Eval<void>(
      "globalThis.p = new QueryParameter(O.number, 'A-2');"
      "globalThis.q = Orders.where(O.number, WhereOperator.Equal, p)");
  EXPECT_EQ(h().Eval<std::string>("JSON.stringify([q.parameters.length, q.parameters[0] === p, "
                                  "p.name, p.operator, p.value])"),
            R"([1,true,"Number",0,"A-2"])");
  EXPECT_TRUE(h().Eval<bool>("q.exists()"));
  h().Eval<void>("p.value = 'Z-0'");
  EXPECT_FALSE(h().Eval<bool>("q.exists()")) << "the condition follows the parameter's value";
  h().Eval<void>("p.value = 'B-1'");
  EXPECT_TRUE(h().Eval<bool>("q.exists()"));
  // The condition's operator becomes the parameter's.
  h().Eval<void>("globalThis.r = Orders.where(O.number, WhereOperator.Like, p)");
  EXPECT_EQ(h().Eval<std::int32_t>("p.operator"), 11);
  TQueryParameter* native = TTypeHelper::VariantAsObject<TQueryParameter>(h().Eval<Variant>("p"));
  ASSERT_NE(native, nullptr);
  EXPECT_EQ(native->Field()->GetName(), "NUMBER");
  EXPECT_EQ(native->DataClass()->GetName(), "ORDERS");

  EXPECT_EQ(h().Thrown("Orders.where('NUMBER', WhereOperator.Equal, p)"),
            "QueryParameter is valid as Value parameter cannot be used with textual field! "
            "Select.Where( field, operator, value, caseInsensitive = false  ) can be called with "
            "value parameter as text or record!");
  EXPECT_EQ(h().Thrown("Orders.having('SUM(QTY)', WhereOperator.GreaterThan, p)"),
            "QueryParameter is valid as Value parameter cannot be used with textual field! "
            "Select.having(field, operator, value, caseInsensitive) can be called with value "
            "parameter as text or record!");
  EXPECT_EQ(h().Eval<std::int32_t>("p.operator"), 2) << "set before the refusal";
  EXPECT_EQ(h().Eval<std::int32_t>("Orders.query().parameters.length"), 0);
}

TEST_F(ScriptQueryTest, QueryParameterAndParameterConstructors) {
  const struct {
    const char* arguments;
    const char* expected;  // JSON of [name, operator, value]
  } cases[] = {
      {"{ name: O.number, operator: WhereOperator.Like }", R"(["Number",11,null])"},
      {"{ name: 'n', value: 4, values: [1, 2] }", R"(["n",0,4])"},
      {"'a', 'b'", R"(["a",0,"b"])"},
      {"O.city, 'Oslo'", R"(["Customer/City",0,"Oslo"])"},
      {"Orders, 1", R"(["",0,1])"},
      {"", R"(["",0,null])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(h().Eval<std::string>(std::string("(() => { const p = new QueryParameter(") +
                                    c.arguments +
                                    "); return JSON.stringify([p.name, p.operator, "
                                    "p.value ?? null]); })()"),
              c.expected);
  }
  // Writing the value tells the observers each time, changed or not.
  h().Eval<void>("globalThis.p = new QueryParameter('a', 1)");
  TQueryParameter* native = TTypeHelper::VariantAsObject<TQueryParameter>(h().Eval<Variant>("p"));
  ASSERT_NE(native, nullptr);
  std::vector<std::int32_t> codes;
  native->OnChange(this, [&codes](IQueryParameter*, std::int32_t code) { codes.push_back(code); });
  h().Eval<void>("p.value = 1; p.value = 1");
  native->OnChange(this, nullptr);
  EXPECT_EQ(codes, (std::vector<std::int32_t>{2, 2}));
  h().Eval<void>("p.name = 'b'");
  EXPECT_EQ(h().Eval<std::string>("p.name"), "a") << "read-only";

  EXPECT_EQ(h().Eval<std::string>("(() => { const p = new Parameter('limit', 10); "
                                  "const before = [p.name, p.value]; p.name = 'top'; "
                                  "p.value = 'x'; return JSON.stringify([before, p.name, "
                                  "p.value]); })()"),
            R"([["limit",10],"top","x"])");
}

TEST_F(ScriptQueryTest, GroupsHavingAndExistenceSubQueries) {
  // Alma's orders add up to 5.
  EXPECT_TRUE(Exists("Orders.groupBy(O.customer).having('SUM(QTY)', WhereOperator.GreaterThan, 4)"));
  EXPECT_FALSE(
      Exists("Orders.groupBy(O.customer).having('SUM(QTY)', WhereOperator.GreaterThan, 5)"));
  EXPECT_NE(Document("Orders.groupBy(O.customer).groupBy('QTY')")
                .find(R"("group":[{"field":"ORDERS.CUSTOMER"},{"field":"QTY"}])"),
            std::string::npos);

  EXPECT_TRUE(Exists("Customers.whereExists(Orders.where(O.qty, WhereOperator.GreaterThan, 4))"));
  EXPECT_FALSE(Exists("Customers.whereExists(Orders.where(O.qty, WhereOperator.GreaterThan, 9))"));
  // Correlated: the outer class needs its alias for the inner query to name it.
  h().Eval<void>(
      "globalThis.c = new __Class('CUSTOMERS', 'Customers', 'c');"
      "globalThis.cID = new __Field(c, " + Index("CUSTOMERS", "ID") + ", 'CUSTOMERS', 'ID', 'id', null);"
      "globalThis.cCity = new __Field(c, " + Index("CUSTOMERS", "CITY") +
      ", 'CUSTOMERS', 'CITY', 'city', null);");
  const std::string bergen =
      "c.where(cCity, WhereOperator.Equal, 'Bergen').and.whereExists(Orders.where(O.customer, "
      "WhereOperator.Equal, cID).and.where(O.qty, WhereOperator.";
  EXPECT_FALSE(Exists(bergen + "GreaterThan, 1))"));
  EXPECT_TRUE(Exists(bergen + "Equal, 1))"));
}

TEST_F(ScriptQueryTest, UpdateRunsWithTheValuesAndTheRights) {
  GiveBerit();
  Add("ORDERS", "0000000000000000000000000000E001",
      {{"NUMBER", Variant("Z-1")}, {"QTY", Variant(1)}, {"PRICE", Variant(1.0)},
       {"CUSTOMER", Variant("000000000000000000000000000000C1")}});
  h().Eval<void>(
      "globalThis.u = Orders.where(O.number, WhereOperator.Equal, 'Z-1');"
      "globalThis.same = u.update(O.qty, 'PRICE', O.customer) === u;"
      "u.values(7, 9.5, berit)");
  EXPECT_TRUE(h().Eval<bool>("same"));
  EXPECT_EQ(Server().Last().path, "/record/query/update");
  EXPECT_EQ(Server().Last().outcome, "ok");
  EXPECT_NE(Document("u").find(std::string(R"("tables":[{"table":"ORDERS","values":[)") +
                               R"({"name":"QTY","value":7},{"name":"PRICE","value":"9.5"},)" +
                               R"({"name":"CUSTOMER","value":")" + kBerit + R"("}]}])"),
            std::string::npos)
      << Document("u");
  EXPECT_TRUE(Exists("Orders.where(O.number, WhereOperator.Equal, 'Z-1').and.where(O.qty, "
                     "WhereOperator.Equal, 7).and.where(O.price, WhereOperator.Equal, 9.5).and"
                     ".where(O.customer, WhereOperator.Equal, berit)"));
  EXPECT_FALSE(Exists("Orders.where(O.number, WhereOperator.Equal, 'A-1').and.where(O.qty, "
                      "WhereOperator.Equal, 7)"))
      << "the others are left as they were";

  EXPECT_EQ(h().Thrown("u.values(1, 2, berit)"),
            "Values(...) method can be called only afeter Insert(...) or Update(...)!")
      << "an update runs once";
  const std::string pending = "Orders.where(O.number, WhereOperator.Equal, 'Z-1')";
  EXPECT_EQ(h().Thrown(pending + ".values(1)"),
            "Values(...) method can be called only afeter Insert(...) or Update(...)!");
  EXPECT_EQ(h().Thrown(pending + ".update(O.qty).values(1, 2)"),
            "Number of passed parameters in Values(...) must correspond to the number of fields "
            "passed in Update(...)");
  EXPECT_EQ(h().Thrown(pending + ".update(O.qty).values(berit)"),
            "Record can be used as parameter in Values(...) only for lookup fields!");
  // The key is no value an update changes, and a field takes one value:
  // both are refused naming the field as given, before anything is sent.
  const struct {
    const char* code;
    const char* message;
  } refused[] = {
      {".update('ID').values('0000000000000000000000000000E002')",
       "Query.update() cannot write \"ID\": it is the key of each record, which an update does "
       "not change"},
      {".update(O.qty, O.id).values(2, '0000000000000000000000000000E002')",
       "Query.update() cannot write Orders.id: it is the key of each record, which an update "
       "does not change"},
      {".update(O.qty, O.qty).values(2, 3)",
       "Query.update() is given the field Orders.qty twice: give each field once, with its one "
       "value"},
      {".update('qty', O.qty).values(2, 3)",
       "Query.update() is given the field Orders.qty twice (also as \"qty\"): give each field "
       "once, with its one value"},
      {".update(O.qty, 'Qty').values(2, 3)",
       "Query.update() is given the field \"Qty\" twice (also as Orders.qty): give each field "
       "once, with its one value"},
      // A field of the class under an alias is named by the alias.
      {".__join(O2).on(O.number, O2a.number).update(O2a.qty).values(2)",
       "Query.update() cannot write o2.qty: it is a field of Orders under the alias 'o2', and "
       "the query updates Orders without an alias"},
  };
  h().Eval<void>("globalThis.O2 = new __Class('ORDERS', 'Orders', 'o2'); globalThis.O2a = {};" +
                 Fields("O2a", "O2", "ORDERS", {"NUMBER", "QTY"}));
  const std::size_t sent = Server().Requests().size();
  for (const auto& c : refused) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(h().Thrown(pending + c.code), c.message);
  }
  EXPECT_EQ(Server().Requests().size(), sent) << "nothing reaches the server";
  EXPECT_TRUE(Exists(pending + ".and.where(O.qty, WhereOperator.Equal, 7).and.where('ID', "
                     "WhereOperator.Equal, '0000000000000000000000000000E001')"))
      << "the record keeps its key and value";
  // The rows of a class are those of the classes derived from it too: an
  // update through a class one of which keeps hashes of its records is
  // refused as an update of that class is, and the record keeps its value.
  Add("SEALEDPARTS", "0000000000000000000000000000E101", {{"NAME", Variant("bolt")}});
  h().Eval<void>("globalThis.Parts = new __Class('PARTS', 'Parts', '');"
                 "globalThis.Sealed = new __Class('SEALEDPARTS', 'SealedParts', '');");
  const std::string bolt = "Parts.where('NAME', WhereOperator.Equal, 'bolt')";
  const std::string sealed =
      "Query.update() cannot change records of Parts: the records of SealedParts, a class "
      "derived from it, are among them, and SealedParts keeps a hash of all its fields, which "
      "an update of the stored rows would leave wrong. Read each record whole, change it and "
      "save it.";
  const std::size_t beforeParts = Server().Requests().size();
  EXPECT_EQ(h().Thrown(bolt + ".update('NAME').values('nut')"), sealed);
  EXPECT_EQ(h().Thrown(bolt + ".update('name')"), sealed);
  EXPECT_EQ(h().Thrown("Sealed.where('NAME', WhereOperator.Equal, 'bolt').update('NAME')"),
            "Query.update() cannot change records of SealedParts: its class keeps a hash of all "
            "its fields, which an update of the stored rows would leave wrong. Read each record "
            "whole, change it and save it.");
  EXPECT_EQ(Server().Requests().size(), beforeParts) << "nothing reaches the server";
  EXPECT_TRUE(Exists(bolt)) << "the derived record keeps its value";
  EXPECT_EQ(h().Thrown(pending + ".update(O.qty, 5)"),
            "Invalid field1 parameter! Update( <table or data class>, ...field1 ) can be called "
            "with ...fields as open list of strings/data class field objects!");
  // A field reached through a lookup is a field of the looked-up class,
  // which the update would write into a column of the query's class.
  EXPECT_EQ(h().Thrown(pending + ".update(O.qty, O.city).values(2, 'Rome')"),
            "Query.update() cannot write Orders.customer.city: it is a field of the class the "
            "lookup Orders.customer reaches, not a field of Orders, the class the query updates");
  EXPECT_TRUE(Exists(pending + ".and.where(O.qty, WhereOperator.Equal, 7)"));
  // demo holds no "w" on the class record of CUSTOMERS: the update is
  // refused before it is sent, naming the script class and the right as
  // its records name it.
  EXPECT_EQ(h().Thrown(
                "Customers.where(C.name, WhereOperator.Equal, 'Alma').update(C.city).values('Rome')"),
            "You do not have 'Change Customers' right granted on Customers");
  EXPECT_TRUE(Exists("Customers.where(C.city, WhereOperator.Equal, 'Oslo').and"
                     ".where(C.name, WhereOperator.Equal, 'Alma')"));
}

TEST_F(ScriptQueryTest, DeleteNeedsAConditionOrALimitAndNoJoins) {
  Add("ORDERS", "0000000000000000000000000000E002",
      {{"NUMBER", Variant("Z-2")}, {"QTY", Variant(1)}, {"PRICE", Variant(1.0)}});
  const std::int32_t orders = Count("ORDERS");
  h().Eval<void>("Orders.where(O.number, WhereOperator.Equal, 'Z-2').delete()");
  EXPECT_EQ(Server().Last().path, "/record/query/delete");
  EXPECT_EQ(Count("ORDERS"), orders - 1);
  EXPECT_FALSE(Exists("Orders.where(O.number, WhereOperator.Equal, 'Z-2')"));

  EXPECT_EQ(h().Thrown("Orders.query().delete()"),
            "Delete() is not allowed on queries without condition or limit!");
  EXPECT_EQ(h().Thrown("Orders.__join(Customers).on(O.customer, C.id).where(O.number, "
                       "WhereOperator.Equal, 'Z-9').delete()"),
            "Cannot call Delete() on query with data classes joins.");
  EXPECT_EQ(h().Thrown("Customers.where(C.name, WhereOperator.Equal, 'Alma').delete()"),
            "You do not have 'Delete Customers' right granted on Customers");
  // Grouped, a delete or an update would reach one row of each group.
  EXPECT_EQ(h().Thrown("Orders.where(O.number, WhereOperator.Equal, 'Z-2').groupBy(O.customer)"
                       ".delete()"),
            "Cannot call Delete() on a query with groupBy: it changes every row its condition "
            "matches, not groups.");
  EXPECT_EQ(h().Thrown("Orders.where(O.number, WhereOperator.Equal, 'Z-2').groupBy(O.customer)"
                       ".update(O.qty).values(7)"),
            "Cannot call Update() on a query with groupBy: it changes every row its condition "
            "matches, not groups.");
  EXPECT_TRUE(Exists("Customers.where(C.name, WhereOperator.Equal, 'Alma')"));
  EXPECT_EQ(Count("ORDERS"), orders - 1);

  // A limit alone is enough.
  Add("NOTES", "0000000000000000000000000000F001", {{"TEXT", Variant("one")}});
  Add("NOTES", "0000000000000000000000000000F002", {{"TEXT", Variant("two")}});
  const std::int32_t notes = Count("NOTES");
  h().Eval<void>("Notes.limit(1).delete()");
  EXPECT_EQ(Count("NOTES"), notes - 1);
}

TEST_F(ScriptQueryTest, SelectGivesTheRecordsOfTheClass) {
  const std::string seeded = "Orders.where(O.number, WhereOperator.LessThan, 'Z')";
  h().Eval<void>("globalThis.numbers = (list) => Array.from({ length: list.length }, "
                 "(_, i) => list[i].getField('NUMBER').value).join(',')");
  h().Eval<void>("globalThis.all = " + seeded + ".orderBy(O.number).select()");
  EXPECT_TRUE(h().Eval<bool>("all instanceof __records && all[0] instanceof __record"));
  EXPECT_EQ(h().Eval<std::string>("numbers(all)"), "A-1,A-2,B-1,B-2");
  EXPECT_EQ(h().Eval<std::string>("JSON.stringify([all[2].getField('QTY').value, "
                                  "all[2].getField('PRICE').value, "
                                  "all[2].__getV(" + Index("ORDERS", "CUSTOMER") + ")])"),
            R"([5,4.75,"000000000000000000000000000000C3"])");
  EXPECT_EQ(Server().Last().path, "/record/query/select");

  h().Eval<void>("globalThis.q = Orders.where(O.qty, WhereOperator.GreaterThan, 1).and"
                 ".where(O.city, WhereOperator.Equal, 'Oslo').orderBy(O.number, SortOrder.Desc)");
  EXPECT_EQ(h().Eval<std::string>("numbers(q.select(O.number, O.qty))"), "B-2,B-1,A-1")
      << "selected fields of the class";
  EXPECT_EQ(h().Eval<std::string>("numbers(q.select())"), "B-2,B-1,A-1")
      << "a second select runs again with all fields, its condition and order kept";
  EXPECT_TRUE(h().Eval<bool>("(n => ['A-1', 'A-2', 'B-1', 'B-2'].every(x => n.includes(x)))"
                             "(numbers(Orders.select(O.number)).split(','))"))
      << "the class selects at once";

  EXPECT_EQ(h().Eval<std::int32_t>(seeded + ".selectDistinct(O.customer).length"), 3);
  EXPECT_NE(Document("(() => { const d = " + seeded + "; d.selectDistinct(O.customer); "
                     "return d; })()")
                .find(R"("distinct":true)"),
            std::string::npos);

  // Fields of two classes give records of a result class.
  EXPECT_EQ(h().Eval<std::string>("(l => [l.length >= 4, l[0] instanceof __record].join())("
                                  "Orders.orderBy(O.number).select(O.number, O.city))"),
            "true,true");
  EXPECT_EQ(h().Thrown("Orders.select('NUMBER')"),
            "Invalid ...fields parameter! Select( ...fields ) can be called with ...fields as "
            "open list of data class field objects!");
}

TEST_F(ScriptQueryTest, ASelectOfAClassWithRowSecurityReadsTheAccessLists) {
  const char* select = "Secrets.query().orderBy('TEXT').select()";
  const auto read = [&] {
    TDataRecords* list = TTypeHelper::VariantAsObject<TDataRecords>(h().Eval<Variant>(select));
    std::string text;
    for (std::int32_t i = 0; list && i < list->Count(); ++i) {
      TDataRecord* record = list->Get(i);
      text += V2Str(record->GetValueByName("TEXT")) + ":";
      if (TSecurity* security = record->Security())
        for (const std::string& grantee : security->GranteesInACL()) text += grantee + ";";
    }
    return text;
  };
  EXPECT_EQ(read(), "shared:demo;");
  EXPECT_NE(Document("(() => { const q = Secrets.query(); q.select(); return q; })()")
                .find(R"({"name":"ACL"})"),
            std::string::npos);
  LogIn("root");
  EXPECT_EQ(read(), "hidden:root;shared:demo;");
}

// Two records of one text under different access lists, and one that only
// root sees: a distinct select of the text gives each text once, of the
// records the user may read, synchronously and asynchronously.
TEST_F(ScriptQueryTest, ADistinctSelectOfAClassWithRowSecurityGivesEachRowOnce) {
  LogIn("root");
  const char* ids[] = {"0000000000000000000000000000D151", "0000000000000000000000000000D152",
                       "0000000000000000000000000000D153"};
  Add("SECRETS", ids[0], {{"TEXT", Variant("twin")}});
  Add("SECRETS", ids[1], {{"TEXT", Variant("twin")}});
  Add("SECRETS", ids[2], {{"TEXT", Variant("twin of root")}});
  for (const char* user : {"demo", "analyst"})
    h().Give(user, RefPtr<Tv8Object>(session_->GetUsers()->GetByName(user)));
  h().Eval<void>(
      "const twins = Secrets.where('TEXT', WhereOperator.Equal, 'twin').select();"
      "twins[0].grantRights(demo, ['w'], []);"
      "twins[1].grantRights(demo, ['w'], []); twins[1].grantRights(analyst, ['w'], []);");
  const std::string distinct =
      "Secrets.where('TEXT', WhereOperator.StartsWith, 'twin').orderBy('TEXT')";
  const std::string texts =
      "(l => Array.from({ length: l.length }, (_, i) => l[i].getField('TEXT').value).join())";
  for (const char* user : {"root", "demo"}) {
    SCOPED_TRACE(user);
    LogIn(user);
    const std::string expected = std::string(user) == "root" ? "twin,twin of root" : "twin";
    EXPECT_EQ(h().Eval<std::string>(texts + "(" + distinct + ".selectDistinct(new __Field(" +
                                    "Secrets, " + Index("SECRETS", "TEXT") +
                                    ", 'SECRETS', 'TEXT', 'text', null)))"),
              expected);
    EXPECT_EQ(h().Await(distinct + ".selectDistinctAsync(new __Field(Secrets, " +
                        Index("SECRETS", "TEXT") + ", 'SECRETS', 'TEXT', 'text', null)).then(" +
                        texts + ")"),
              "ok: " + expected);
    // A plain select still reads each record with its access list.
    EXPECT_EQ(h().Eval<std::int32_t>(
                  "Secrets.where('TEXT', WhereOperator.Equal, 'twin').select().length"),
              2);
  }
}

TEST_F(ScriptQueryTest, WrongArgumentsAreRefusedWithTheirMessages) {
  const struct {
    const char* code;
    const char* message;
  } cases[] = {
      {"Orders.where(12, WhereOperator.Equal, 1)",
       "Invalid field parameter! Select.Where( field, operator, value, caseInsensitive = false  ) "
       "can be called with the field parameter as data class field object!"},
      {"Orders.having(O, WhereOperator.Equal, 1)",
       "Invalid field parameter! Select.Having( field, operator, value, caseInsensitive = false  "
       ") can be called with the field parameter as data class field object!"},
      {"Orders.orderBy(12)",
       "Invalid field parameter! Select.OrderBy( field, order = Asc ) can be called with the "
       "field parameter as data class field object!"},
      {"Orders.groupBy(Customers)",
       "Invalid field parameter! Select.GroupBy( field ) can be called with the field parameter "
       "as data class field object!"},
      {"Orders.__join(Customers).on(1, C.id)",
       "Invalid leftField parameter! Query.on( leftField, rightField ) can be called with the "
       "leftField  parameter as data class field object!"},
      {"Orders.__join(Customers).on(O.customer, null)",
       "Invalid rightField parameter! Query.on( leftField, rightField ) can be called with the "
       "rightField  parameter as data class field object!"},
      {"Orders.whereExists(Customers)",
       "Invalid WhereExists() parameter! Select.WhereExists( sub-query ) must be called with "
       "another query as parameter. NOTE: sub-query does not have Select, Delete or update "
       "clause!"},
      // An operator that is no WhereOperator member names the member and the
      // argument, as a value of the wrong type does.
      {"Orders.where(O.qty, 99, 1)", "99 is not a WhereOperator (argument 2 of where)"},
      {"Orders.where(O.qty, '=', 1)", "'=' is not a WhereOperator (argument 2 of where)"},
      // A symbol is named as the script wrote it, not as the empty text it
      // would arrive as.
      {"Orders.where(O.qty, Symbol('x'), 1)",
       "Symbol(x) is not a WhereOperator (argument 2 of where)"},
      {"Orders.query().where(O.qty, Object(Symbol()), 1)",
       "Symbol() is not a WhereOperator (argument 2 of where)"},
      {"Orders.query().having(O.qty, Symbol('x'), 1)",
       "Symbol(x) is not a WhereOperator (argument 2 of having)"},
      {"Orders.orderBy(O.qty, Symbol('down'))",
       "Symbol(down) is not a SortOrder (argument 2 of orderBy)"},
      {"Orders.query().orderBy(O.qty, Symbol.iterator)",
       "Symbol(Symbol.iterator) is not a SortOrder (argument 2 of orderBy)"},
      {"Orders.limit('ten')", "'ten' is not a whole number from 0 to 2147483647 (argument 1 of limit)"},
      {"Orders.where(O.qty, WhereOperator.Equal, 1).where(O.qty, WhereOperator.Equal, 2)",
       "Query.where() is missing a bind and/or/andNot/orNot"},
      {"Orders.query().closeBracket",
       "To Query.closeBracket in QueryWhere, you must call openBracket first"},
      {"new __query()",
       "Cannot create Query object on its own. Use SomeClass.query() or SomeClass.select() "
       "method instead."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(h().Thrown(c.code), c.message);
  }
  // A misspelt order member (undefined) is refused as every other order
  // that is no member: as a SyntaxError.
  for (const char* code : {"Orders.orderBy(O.number, undefined)",
                           "Orders.query().orderBy(O.number, 4.7)"}) {
    EXPECT_EQ(h().Eval<std::string>(std::string("(() => { try { ") + code +
                                    "; return 'no error'; } catch (e) { return e.constructor.name; } "
                                    "})()"),
              "SyntaxError")
        << code;
  }
}

// A limit or offset the query cannot take as it is given is refused, not cut
// to another count; a whole number from 0 to 2147483647 runs as given.
// The members that step a query (not, and, or, the brackets) are not
// enumerable: copying a query reads none of them, so the copy changes
// neither the query nor what its next condition asks.
TEST_F(ScriptQueryTest, CopyingAQueryLeavesWhatItRunsUnchanged) {
  h().Eval<void>("globalThis.numbers = (list) => Array.from({ length: list.length }, "
                 "(_, i) => list[i].getField('NUMBER').value).join(',')");
  for (const char* copy : {"({...q})", "Object.assign({}, q)", "Object.entries(q)",
                           "Object.keys(q)", "(() => { for (const k in q) q[k]; })()",
                           "({...Orders.dataClass})"}) {
    SCOPED_TRACE(copy);
    h().Eval<void>(std::string("globalThis.q = Orders.query(); ") + copy);
    EXPECT_EQ(h().Eval<std::string>("numbers(q.where(O.number, WhereOperator.LessThan, 'Z').and"
                                    ".where(O.qty, WhereOperator.GreaterThan, 1)"
                                    ".orderBy(O.number).select())"),
              "A-1,B-1,B-2")
        << "no condition is negated";
    EXPECT_EQ(h().Eval<std::string>("numbers(q.select())"), "A-1,B-1,B-2") << "nor bracketed";
  }
  EXPECT_EQ(h().Eval<std::string>("Object.keys(Orders.query()).join()"), "parameters");
  // Named, they still step.
  EXPECT_EQ(h().Eval<std::string>("numbers(Orders.query().not.where(O.number, "
                                  "WhereOperator.GreaterThanOrEqual, 'Z').and.not.where(O.qty, "
                                  "WhereOperator.GreaterThan, 1).select())"),
            "A-2");
  EXPECT_EQ(h().Eval<std::string>("numbers(Orders.not.where(O.number, "
                                  "WhereOperator.GreaterThanOrEqual, 'Z').and.where(O.qty, "
                                  "WhereOperator.Equal, 1).select())"),
            "A-2");
}

TEST_F(ScriptQueryTest, ALimitOrOffsetThatIsNoCountOfRowsIsRefused) {
  const struct {
    const char* code;
    const char* message;
  } cases[] = {
      {"Orders.limit(2.5)", "2.5 is not a whole number from 0 to 2147483647 (argument 1 of limit)"},
      {"Orders.query().offset(NaN)",
       "NaN is not a whole number from 0 to 2147483647 (argument 1 of offset)"},
      {"Orders.limit(-1)", "-1 is not a whole number from 0 to 2147483647 (argument 1 of limit)"},
      {"Orders.query().limit(Infinity)",
       "Infinity is not a whole number from 0 to 2147483647 (argument 1 of limit)"},
      {"Orders.offset(2 ** 31)",
       "2147483648 is not a whole number from 0 to 2147483647 (argument 1 of offset)"},
      {"Orders.query().offset(2 ** 40)",
       "1099511627776 is not a whole number from 0 to 2147483647 (argument 1 of offset)"},
      {"Orders.limit(2 ** 31)",
       "2147483648 is not a whole number from 0 to 2147483647 (argument 1 of limit)"},
      {"Orders.offset(null)", "null is not a whole number from 0 to 2147483647 (argument 1 of offset)"},
      {"Orders.query().limit(null)",
       "null is not a whole number from 0 to 2147483647 (argument 1 of limit)"},
      {"Orders.limit(true)", "true is not a whole number from 0 to 2147483647 (argument 1 of limit)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(h().Thrown(c.code), c.message);
  }
  const std::string seeded =
      "Orders.where(O.number, WhereOperator.LessThan, 'Z').orderBy(O.number)";
  EXPECT_EQ(h().Eval<std::int32_t>(seeded + ".limit(2.0).offset(1).select().length"), 2);
  EXPECT_EQ(h().Eval<std::int32_t>(seeded + ".limit(0).offset(0).select().length"),
            h().Eval<std::int32_t>(seeded + ".select().length"))
      << "a limit of 0 sets none";
  EXPECT_EQ(
      h().Eval<std::int32_t>(seeded + ".limit(2 ** 31 - 1).offset(2 ** 31 - 1).select().length"), 0)
      << "the largest count runs as given";
}

// A condition with no value asks whether the field holds one; a list where
// one value is compared is refused naming the field, not cut to its first
// item. The rows come from the stand-in.
TEST_F(ScriptQueryTest, ConditionsWithNoValueOrAListAnswerWhatTheyAsk) {
  h().Eval<void>(
      "globalThis.ids = (q) => { const l = q.orderBy(O.id).select(); "
      "return Array.from({ length: l.length }, (_, i) => l[i].id).join(); }");
  const struct {
    const char* where;
    const char* same;
  } cases[] = {
      {"O.qty, WhereOperator.NotEqual, null", "O.qty, WhereOperator.IsNotNull"},
      {"O.qty, WhereOperator.Equal, null", "O.qty, WhereOperator.IsNull"},
      {"O.customer, WhereOperator.NotEqual, null", "O.customer, WhereOperator.IsNotNull"},
      {"O.number, WhereOperator.NotEqual, undefined", "O.number, WhereOperator.IsNotNull"},
      {"O.qty, WhereOperator.In, [2, 1]", "O.qty, WhereOperator.Between, [1, 2]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    const std::string rows =
        h().Eval<std::string>(std::string("ids(Orders.where(") + c.where + "))");
    EXPECT_EQ(rows, h().Eval<std::string>(std::string("ids(Orders.where(") + c.same + "))"));
  }
  // The seed's four orders each hold a quantity, a customer and a number.
  EXPECT_GE(h().Eval<std::int32_t>("Orders.where(O.qty, WhereOperator.NotEqual, null)"
                                   ".select().length"),
            4);
  for (const char* op : {"Equal", "NotEqual", "GreaterThan", "StartsWith"}) {
    SCOPED_TRACE(op);
    EXPECT_NE(
        h().Thrown(std::string("Orders.where(O.qty, WhereOperator.") + op + ", [2, 1]).select()")
            .find("on Orders.qty takes one value, not a list"),
        std::string::npos);
  }
  // Any other condition given no value is refused, and so is Equal given a
  // parameter never filled: a pattern of nothing would match every text.
  const struct {
    const char* where;
    const char* refusal;
  } refused[] = {
      {"O.number, WhereOperator.Containing, null", "'containing' on Orders.number takes a value"},
      {"O.number, WhereOperator.StartsWith", "'starts with' on Orders.number takes a value"},
      {"O.number, WhereOperator.Like, undefined", "'like' on Orders.number takes a value"},
      {"O.qty, WhereOperator.LessThanOrEqual, null",
       "'less than or equal' on Orders.qty takes a value"},
      {"O.qty, WhereOperator.In, []", "'in' on Orders.qty takes a value or a list of values, "
                                      "not an empty list"},
      {"O.qty, WhereOperator.Equal, new QueryParameter('p')",
       "'equal' on Orders.qty is given the QueryParameter 'p', which holds no value"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.where);
    for (const char* run : {".select()", ".exists()", ".delete()"})
      EXPECT_NE(h().Thrown(std::string("Orders.where(") + c.where + ")" + run).find(c.refusal),
                std::string::npos)
          << run;
  }
  EXPECT_GE(h().Eval<std::int32_t>("Orders.select().length"), 4) << "nothing was deleted";
}

// A condition value the server would cut, drop or compare into no answer is
// refused before anything is sent, naming the condition and the field as the
// script names it: a between with other than two values, NaN, an infinity
// where the field holds none, an Invalid Date or a date outside the years 1
// to 9999 (the server would read no date, and an update or delete under it
// reach every row without one), a whole number beyond 64 bits, an object, a
// list inside a list or where one value is compared; an aggregate in a where
// condition, which would compare the field's value instead.
TEST_F(ScriptQueryTest, ConditionValuesThatCompareWithNothingAreRefusedNamingTheField) {
  const struct {
    const char* code;
    const char* message;
  } cases[] = {
      {"Orders.where(O.qty, WhereOperator.Between, [1, 2, 3])",
       "The condition 'between' on Orders.qty takes two values, not 3"},
      {"Orders.where(O.price, WhereOperator.Between, [1])",
       "The condition 'between' on Orders.price takes two values, not 1"},
      {"Orders.where(O.qty, WhereOperator.Between, 2)",
       "The condition 'between' on Orders.qty takes two values, the low and the high one in an "
       "array, not one"},
      {"Orders.where('QTY', WhereOperator.Between)",
       "The condition 'between' on QTY takes two values, the low and the high one in an array, "
       "not none"},
      {"Orders.groupBy(O.customer).having(O.qty.SUM, WhereOperator.Between, [1, 2, 3])",
       "The condition 'between' on Orders.qty.SUM takes two values, not 3"},
      {"Orders.where(O.price, WhereOperator.Equal, NaN)",
       "The condition 'equal' on Orders.price is given NaN, which compares with no value"},
      {"Orders.where(O.price, WhereOperator.In, [1.5, 0 / 0])",
       "The condition 'in' on Orders.price is given NaN, which compares with no value"},
      {"Orders.where('PRICE', WhereOperator.NotEqual, NaN)",
       "The condition 'not equal' on PRICE is given NaN, which compares with no value"},
      {"Orders.groupBy(O.customer).having(O.price.AVG, WhereOperator.LessThan, NaN)",
       "The condition 'less than' on Orders.price.AVG is given NaN, which compares with no value"},
      {"Orders.where(O.qty, WhereOperator.GreaterThan, -Infinity)",
       "The condition 'greater than' on Orders.qty is given -Infinity, which only a "
       "floating-point field holds"},
      {"Orders.where('QTY', WhereOperator.Between, [0, Infinity])",
       "The condition 'between' on QTY is given Infinity, which only a floating-point field "
       "holds"},
      {"Orders.groupBy(O.customer).having(O.qty.COUNT, WhereOperator.LessThan, Infinity)",
       "The condition 'less than' on Orders.qty.COUNT is given Infinity, which only a "
       "floating-point field holds"},
      {"Orders.where(O.city, WhereOperator.Equal, new Date(NaN))",
       "The condition 'equal' on Orders.customer.city is given an Invalid Date"},
      {"Orders.where(O.city, WhereOperator.GreaterThan, new Date('+010000-01-01T00:00:00Z'))",
       "The condition 'greater than' on Orders.customer.city is given a date outside the years "
       "1 to 9999"},
      {"Orders.not.where(O.qty, WhereOperator.In, [new Date('0000-06-01T00:00:00Z')])",
       "The condition 'in' on Orders.qty is given a date outside the years 1 to 9999"},
      {"Orders.where(O.qty, WhereOperator.LessThan, 2 ** 63)",
       "The condition 'less than' on Orders.qty is given 9.22337203685478E18, beyond the whole "
       "numbers a field holds"},
      {"Orders.where(O.qty.SUM, WhereOperator.GreaterThan, 3)",
       "The condition 'greater than' on Orders.qty.SUM compares an aggregate, which only having "
       "can: group the rows and compare it there"},
      {"Orders.where(O.qty, WhereOperator.Equal, { qty: 1 })",
       "The condition 'equal' on Orders.qty is given an object, which it cannot compare with"},
      {"Orders.where(O.number, WhereOperator.In, ['A-1', () => 'A-2'])",
       "The condition 'in' on Orders.number is given an object, which it cannot compare with"},
      {"Orders.groupBy(O.customer).having(O.qty.MAX, WhereOperator.Equal, new Map())",
       "The condition 'equal' on Orders.qty.MAX is given an object, which it cannot compare "
       "with"},
      {"Orders.where(O.number, WhereOperator.In, ['A-1', ['A-2']])",
       "The condition 'in' on Orders.number is given a list inside its list"},
      {"Orders.where(O.qty, WhereOperator.Between, [[1, 2], [3, 4]])",
       "The condition 'between' on Orders.qty is given a list inside its list"},
      {"Orders.where(O.number, WhereOperator.Like, ['A%'])",
       "The condition 'like' on Orders.number takes one value, not a list"},
      // SQL compares null with no value: a bound of null holds for no row, and a null in an
      // In list never holds (negated, the list holds for no row).
      {"Orders.where(O.qty, WhereOperator.Between, [null, 5])",
       "The condition 'between' on Orders.qty is given null in its list, which compares with no "
       "value"},
      {"Orders.not.where(O.qty, WhereOperator.In, [1, undefined])",
       "The condition 'in' on Orders.qty is given null in its list, which compares with no "
       "value"},
      {"Orders.where(O.qty, WhereOperator.In, null)",
       "The condition 'in' on Orders.qty takes a value or a list of values, not none"},
  };
  const std::size_t sent = Server().Requests().size();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(h().Thrown(std::string(c.code) + ".exists()"), c.message);
  }
  EXPECT_EQ(Server().Requests().size(), sent) << "nothing reaches the server";

  // A floating-point field holds infinities: the server compares with them.
  EXPECT_NE(Document("Orders.where(O.price, WhereOperator.GreaterThan, -Infinity)")
                .find(R"("value":"-INF")"),
            std::string::npos);
  EXPECT_TRUE(Exists("Orders.where(O.price, WhereOperator.GreaterThan, -Infinity)"));
  EXPECT_TRUE(Exists("Orders.where(O.price, WhereOperator.Between, [-Infinity, 1.2])"));
  EXPECT_FALSE(Exists("Orders.where(O.price, WhereOperator.GreaterThanOrEqual, Infinity)"));
  // Between takes its two bounds; In a single value as a list of one.
  EXPECT_TRUE(Exists("Orders.where(O.qty, WhereOperator.Between, [5, 5])"));
  EXPECT_TRUE(Exists("Orders.where(O.qty, WhereOperator.In, 5)"));
  EXPECT_FALSE(Exists("Orders.where(O.qty, WhereOperator.In, 4)"));
}

// as(alias) gives a copy of a field under the alias, the field itself
// unchanged: the result's column and the records' field take the alias,
// alone, beside fields of another class and under an aggregate. An alias
// that is no plain name, or that another column or field of the records has,
// is refused naming it.
TEST_F(ScriptQueryTest, AFieldSelectedUnderAnAliasReadsUnderIt) {
  EXPECT_EQ(h().Eval<std::string>("(f => JSON.stringify([f.fieldAlias, f instanceof __Field, "
                                  "O.qty.fieldAlias, f.fieldDatabaseName, f.fieldIndex === "
                                  "O.qty.fieldIndex, f.as('n').fieldAlias]))(O.qty.as('amount'))"),
            R"(["amount",true,"","QTY",true,"n"])");
  // (Records of the class itself under an alias derive from its generated
  // class, which this session has not loaded: the runner's tests read them.)
  const std::string b1 = "Orders.where(O.number, WhereOperator.Equal, 'B-1')";
  EXPECT_NE(Document("(() => { const q = " + b1 + "; q.select(O.qty.as('amount').MAX); "
                     "return q; })()")
                .find(R"("fields":[{"table":"ORDERS","name":"QTY","alias":"amount",)"
                      R"("aggr":"MAX"}])"),
            std::string::npos)
      << "the alias names the column";
  // Beside a field of another class, and under an aggregate of groups (the
  // records here are plain records: read by their fields).
  const std::string read = "(l, ...names) => JSON.stringify(Array.from({ length: l.length }, "
                           "(_, i) => names.map(n => l[i].getField(n)?.value ?? 'missing')))";
  EXPECT_EQ(h().Eval<std::string>("(" + read + ")(" + b1 +
                                  ".select(O.number, O.city.as('town')), 'NUMBER', 'town')"),
            R"([["B-1","Oslo"]])");
  EXPECT_EQ(h().Eval<std::string>(
                "(" + read + ")(Orders.where(O.number, WhereOperator.LessThan, 'Z')"
                ".groupBy(O.customer).orderBy(O.customer).select(O.customer.as('buyer'), "
                "O.qty.as('total').SUM), 'buyer', 'total').replace(/\"0+/g, '\"')"),
            R"([["C1",5],["C2",1],["C3",5]])");

  const struct {
    const char* code;
    const char* message;
  } refused[] = {
      {"Orders.select(O.qty.as('a b'))",
       "'a b' cannot be the alias of Orders.qty: an alias begins with a letter or _ and holds "
       "only letters, digits, _ and $"},
      {"Orders.select(O.city.as('1st'))",
       "'1st' cannot be the alias of Orders.customer.city: an alias begins with a letter or _ "
       "and holds only letters, digits, _ and $"},
      {"Orders.select(O.qty.as(5))", "The alias of a field is a text"},
      {"Orders.select(O.qty.as('price'))",
       "'price' cannot be the alias of Orders.qty in this select: its records keep a field of "
       "that name"},
      {"Orders.select(O.qty.as('ID'))",
       "'ID' cannot be the alias of Orders.qty in this select: its records keep a field of that "
       "name"},
      {"Orders.select(O.qty.as('n'), O.price.as('N'))",
       "'n' cannot be the alias of Orders.qty in this select: another column of the select has "
       "that name"},
      {"Orders.select(O.number.as('QTY'), O.qty)",
       "'QTY' cannot be the alias of Orders.number in this select: another column of the select "
       "has that name"},
      // A field reached through a lookup goes by the lookup's name and its own.
      {"Orders.select(O.number.as('customer_city'), O.city)",
       "'customer_city' cannot be the alias of Orders.number in this select: another column of "
       "the select has that name"},
      // A column a lookup displays reads under the name the records of its
      // class give it, beside a field of the class or of a joined one alike.
      {"Orders.select(O.qty.as('customerCity'))",
       "'customerCity' cannot be the alias of Orders.qty in this select: its records keep a "
       "field of that name"},
      {"Orders.select(O.qty.as('customerCity'), O.city)",
       "'customerCity' cannot be the alias of Orders.qty in this select: another column of the "
       "select has that name"},
      {"Orders.__join(Customers).on(O.customer, C.id).select(O.city, C.city.as('customerCity'))",
       "'customerCity' cannot be the alias of Customers.city in this select: another column of "
       "the select has that name"},
      // It goes by that name under an aggregate too, with its function's
      // name beside another aggregate of it, and with its class's alias in
      // a join of a class with itself: an alias of the name it finally
      // reads under is refused in either order, and nothing is renamed for it.
      {"Orders.select(O.city.MIN, O.number.MAX.as('customerCity'))",
       "'customerCity' cannot be the alias of Orders.number.MAX in this select: another column "
       "of the select has that name"},
      {"Orders.select(O.number.MAX.as('customerCity'), O.city.MIN)",
       "'customerCity' cannot be the alias of Orders.number.MAX in this select: another column "
       "of the select has that name"},
      {"Orders.select(O.city.MIN, O.city.MAX, O.number.MAX.as('customerCity_min'))",
       "'customerCity_min' cannot be the alias of Orders.number.MAX in this select: another "
       "column of the select has that name"},
      {"Orders.groupBy(O.customer).select(O.city.MAX, O.qty.SUM.as('customerCity'))",
       "'customerCity' cannot be the alias of Orders.qty.SUM in this select: another column of "
       "the select has that name"},
      {"Orders.groupBy(O.customer).select(O.qty.SUM.as('customerCity'), O.city.MAX)",
       "'customerCity' cannot be the alias of Orders.qty.SUM in this select: another column of "
       "the select has that name"},
      {"Orders.__join(Customers).on(O.customer, C.id).select(O.city.MIN, "
       "C.name.MAX.as('customerCity'))",
       "'customerCity' cannot be the alias of Customers.name.MAX in this select: another column "
       "of the select has that name"},
      {"Orders.__join(O2).on(O.number, O2a.number).select(O.city, O2a.city, "
       "O.price.as('o2_customerCity'))",
       "'o2_customerCity' cannot be the alias of Orders.price in this select: another column of "
       "the select has that name"},
      {"Orders.__join(O2).on(O.number, O2a.number).select(O.price.as('o2_customerCity'), "
       "O.city, O2a.city)",
       "'o2_customerCity' cannot be the alias of Orders.price in this select: another column of "
       "the select has that name"},
      // A field of a class under an alias is named by the alias, which
      // tells the handles of a class joined with itself apart.
      {"Orders.__join(O2).on(O.number, O2a.number).select(O.number, O2a.number.as('number'))",
       "'number' cannot be the alias of o2.number in this select: another column of the select "
       "has that name"},
      {"Orders.__join(O2).on(O.number, O2a.number).select(O.city, O2a.city.as('customerCity'))",
       "'customerCity' cannot be the alias of o2.customer.city in this select: another column "
       "of the select has that name"},
      {"Orders.__join(O2).on(O.number, O2a.number).select(O2a.number.as('a b'))",
       "'a b' cannot be the alias of o2.number: an alias begins with a letter or _ and holds "
       "only letters, digits, _ and $"},
      {"Orders.__join(O2).on(O.number, O2a.number).select(O.qty.SUM, O2a.number)",
       "The field o2.number is neither grouped nor aggregated in a select of aggregates: group "
       "by it or select an aggregate of it"},
      // The name the sum goes by beside another column of its field's name.
      {"Orders.groupBy(O.qty).select(O.qty.as('qty_sum'), O.qty.SUM)",
       "'qty_sum' cannot be the alias of Orders.qty in this select: another column of the select "
       "has that name"},
      // Beside aggregates without groups, a field would read any row's value.
      {"Orders.select(O.qty.as('amount'), O.qty.SUM)",
       "The field Orders.qty is neither grouped nor aggregated in a select of aggregates: group "
       "by it or select an aggregate of it"},
      {"Orders.select(O.qty.as('constructor').SUM)",
       "'constructor' cannot be the alias of Orders.qty.SUM in this select: the records of a "
       "class have a member of that name"},
  };
  // Orders under the alias o2, with the city its lookup displays.
  h().Eval<void>("globalThis.O2 = new __Class('ORDERS', 'Orders', 'o2'); globalThis.O2a = {};" +
                 Fields("O2a", "O2", "ORDERS", {"NUMBER", "CUSTOMER"}) +
                 "O2a.city = new __Field(new __Class('CUSTOMERS', 'Customers', '', O2), " +
                 Index("CUSTOMERS", "CITY") + ", 'CUSTOMERS', 'CITY', 'city', O2a.customer);");
  const std::size_t sent = Server().Requests().size();
  for (const auto& c : refused) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(h().Thrown(c.code), c.message);
  }
  EXPECT_EQ(h().Await("Promise.resolve().then(() => Orders.selectAsync(O.city.MIN, "
                      "O.number.MAX.as('customerCity')))"),
            "error: 'customerCity' cannot be the alias of Orders.number.MAX in this select: "
            "another column of the select has that name")
      << "an asynchronous select is refused as a select is";
  EXPECT_EQ(Server().Requests().size(), sent) << "nothing reaches the server";
  // Beside them, an alias of a name of its own reads its column, and the
  // column the lookup displays reads under its name.
  EXPECT_EQ(h().Eval<std::string>("JSON.stringify(Orders.where(O.number, WhereOperator.LessThan, "
                                  "'Z').select(O.city.MIN, O.number.MAX.as('lastNumber')))"),
            R"([{"customerCity":"Bergen","lastNumber":"B-2"}])");
  EXPECT_EQ(h().Eval<std::string>(
                "JSON.stringify(Orders.__join(O2).on(O.number, O2a.number).orderBy(O.number)"
                ".select(O.city, O2a.city, O.price.as('cost'))[1])"),
            R"({"customerCity":"Bergen","o2_customerCity":"Bergen","cost":1.2})");
}

// Once a transaction scope has ended (committed or rolled back), the
// session's scope transaction keeps its ID, which the server knows no more:
// later selects, saves and SQL run in transactions of their own, and no
// request carries the ended ID. What was saved is there for a second
// session. (A scope let go while open does not end: work after it joins its
// transaction until the run ends.)
TEST_F(ScriptQueryTest, WorkAfterAnEndedScopeRunsOutsideItsTransaction) {
  LogIn("analyst");
  struct Case {
    const char* name;
    const char* end;
  };
  const Case cases[] = {
      {"commit", "new TransactionScope().commit()"},
      {"rollback", "new TransactionScope().rollback()"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    h().Eval<void>(c.end);
    ITransaction* ended = session_->ScopeTransaction();
    ASSERT_NE(ended, nullptr);
    const std::size_t mark = Server().Requests().size();
    EXPECT_EQ(h().Thrown("Orders.select()"), "");
    EXPECT_EQ(h().Thrown(std::string("const n = new __record(Notes); "
                                     "n.getField('TEXT').value = 'after a ") +
                         c.name + "'; n.save()"),
              "");
    EXPECT_EQ(h().Thrown("executeSQL(null, "
                         "'select CITY, count(*) from CUSTOMERS group by CITY order by CITY')"),
              "");
    EXPECT_EQ(h().Await("Orders.selectAsync().then(list => list.length > 0)"), "ok: true");
    EXPECT_FALSE(ended->InTransaction());
    const std::int64_t endedID = ended->ID();
    EXPECT_NE(endedID, 0);
    const auto requests = Server().Requests();
    ASSERT_GE(requests.size(), mark + 4);
    for (std::size_t i = mark; i < requests.size(); ++i) {
      EXPECT_NE(requests[i].tid, endedID) << requests[i].path;
      EXPECT_EQ(requests[i].outcome, "ok") << requests[i].path;
    }
  }

  std::unique_ptr<TSession> second = test::LogInFacade(Server(), "analyst", "analyst");
  RefPtr<TDataRecords> notes =
      second->NewRecords<TDataRecords>(second->GetDataClasses()->GetByName("NOTES"));
  notes->Open();
  std::vector<std::string> saved;
  for (std::int32_t i = 0; i < notes->Count(); ++i) {
    const std::string text = V2Str(notes->Get(i)->GetValueByName("TEXT"));
    if (text.starts_with("after a ")) saved.push_back(text);
  }
  std::sort(saved.begin(), saved.end());
  EXPECT_EQ(saved, (std::vector<std::string>{"after a commit", "after a rollback"}));
}

}  // namespace
}  // namespace orv::api_test
