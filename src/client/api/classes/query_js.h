#pragma once
// The query builder as scripts drive it: the routines behind the members of
// __query and the query-starting members of __class. Each takes the calling
// script's context first (where it needs one), then the query, and the
// arguments as the script passed them: a field is a text or a __field
// object, a value a literal, a record, another field or a QueryParameter.
//
//   Orders.where(Orders.customer.city, WhereOperator.Equal, 'Oslo')
//         .orderBy(Orders.number, 'desc').limit(10)
//
// reaches the query as a where node on "ORDERS_CUSTOMER_CUSTOMERS.CITY" (the
// lookup's joins added on the way), an order entry on "ORDERS.NUMBER" and a
// limit. Column texts are made only from the class definitions behind the
// field objects; values always travel as values, never as query text.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/v8/async.h"
#include "common/data/query.h"
#include "rtl/variant.h"

namespace orv {

class TClassFieldJS;
class TDataClassJS;
class TDataRecords;
class Tv8Context;

class TQueryJS {
 public:
  // A new query over the handle's class, in the session's scope transaction
  // or a transaction of its own, over the class's working storages, with
  // row security unless the logged-in user is an administrator. The query
  // remembers the handle it started from.
  static RefPtr<TQuery> _new(Tv8Context& context, TDataClassJS& dataClass);
  // Every run of a query (select, update, delete, exists) goes through the
  // transaction current then: the open scope's, also for a query made
  // before the scope opened, and none after it ended.
  static void RunInCurrentTransaction(Tv8Context& context, TQuery& query);
  // Every run first refuses a where tree with a bracket left open or one
  // that encloses nothing, or ending in a not, and or or that no condition
  // follows, and a query parameter that holds no value or one its
  // condition cannot compare with.
  static void PrepareToRun(TQuery& query);
  // Refuses changing the query while an asynchronous select of it has not
  // settled: its worker reads the query's conditions when it gets to them,
  // which would run a select other than the one asked for.
  static void CheckNotSelecting(const TQuery& query);
  // Before a negating bind (not, andNot, orNot, named by member): refuses
  // it while a negation is pending that no condition has taken yet, which
  // it would replace; the script meant the two to cancel.
  static void _negate(TQuery& query, std::string_view member);

  // The operator is a WhereOperator member; anything else (undefined for a
  // misspelt member, null, NaN, a fraction) is refused.
  static void _where(Tv8Context& context, TQuery& query, const Variant& field,
                     const Variant& op, const Variant& value, const Variant& caseInsensitive);
  static void _having(Tv8Context& context, TQuery& query, const Variant& field,
                      const Variant& op, const Variant& value, const Variant& caseInsensitive);
  static void _where_exists(Tv8Context& context, TQuery& query, const Variant& subQuery);
  // The order is SortOrder.Asc or SortOrder.Desc, "asc" when left out.
  static void _order(Tv8Context& context, TQuery& query, const Variant& field,
                     const Variant& order);
  static void _group(Tv8Context& context, TQuery& query, const Variant& field);
  static void _limit(Tv8Context& context, TQuery& query, const Variant& limit);
  static void _offset(Tv8Context& context, TQuery& query, const Variant& offset);
  static void _join(Tv8Context& context, TQuery& query, TDataClassJS* dataClass);
  static void _join_left(Tv8Context& context, TQuery& query, TDataClassJS* dataClass);
  static void _join_right(Tv8Context& context, TQuery& query, TDataClassJS* dataClass);
  static void _join_full(Tv8Context& context, TQuery& query, TDataClassJS* dataClass);
  static void _join_on(Tv8Context& context, TQuery& query, const Variant& left,
                       const Variant& right, std::string_view bind);
  // The fields of an update, kept until _values runs it.
  static void _update(Tv8Context& context, TQuery& query, const std::vector<Variant>& fields);
  static void _values(Tv8Context& context, TQuery& query, const std::vector<Variant>& values);
  static void _delete(Tv8Context& context, TQuery& query);
  // Runs the query's select over the fields (none: every field of the
  // class it started from). Fields of the class the query started from,
  // none renamed and the class without alias, give records of that class;
  // renamed fields or an aliased class give records of a temporary class
  // derived from it, named by the alias (else "<NAME>_aliased_<key>"), whose
  // fields carry the new names; fields of two or more classes give
  // read-only records of a temporary class "<NAME>_anonymous_<key>" with one
  // field per returned column. A distinct select, or one of aggregates,
  // gives read-only rows of a temporary class of the returned columns
  // ("<NAME>_distinct_<key>", "<NAME>_aggregate_<key>", or the anonymous
  // one for fields of several classes), typed as the aggregates give them
  // and serialised as their values: such rows stand for no record. Each
  // select runs with its own fields and its
  // own distinct switch, whatever the query ran before; only while an
  // asynchronous select of the query is still reading is another refused.
  static RefPtr<TDataRecords> _select(Tv8Context& context, TQuery& query,
                                      const std::vector<Variant>& fields);
  static RefPtr<TDataRecords> _select_distinct(Tv8Context& context, TQuery& query,
                                               const std::vector<Variant>& fields);
  // The same with the server exchange on a worker of the task pool: the
  // call reads the arguments and prepares the query, under the session
  // current at the call; the work exchanges with the server and has the
  // script thread make the records.
  static TAsyncWork<RefPtr<TDataRecords>> _select_async(Tv8Context& context, TQuery& query,
                                                        const std::vector<Variant>& fields);
  static TAsyncWork<RefPtr<TDataRecords>> _select_distinct_async(
      Tv8Context& context, TQuery& query, const std::vector<Variant>& fields);
  // The query's parameters as values that reach scripts as QueryParameter
  // objects.
  static std::vector<Variant> _parameters(TQuery& query);

  // Whether a field's column must name its class even where the class has
  // no alias: the field's root class is not the query's root class.
  static bool _force_alias(TQuery& query, const TClassFieldJS& field);
  // The column text of a field in the query: "<table alias>.<name>".
  static std::string ColumnText(TQuery& query, const TClassFieldJS& field);

 private:
  static void Join(TQuery& query, TDataClassJS* dataClass, std::string_view joinType);
  static void StartSelect(TQuery& query, bool distinct);
  static std::vector<RefPtr<IData>> ReadSelect(TQuery& query);
  static RefPtr<TDataRecords> RunSelect(Tv8Context& context, TQuery& query,
                                        const std::vector<Variant>& fields, bool distinct);
  static TAsyncWork<RefPtr<TDataRecords>> RunSelectAsync(Tv8Context& context, TQuery& query,
                                                         const std::vector<Variant>& fields,
                                                         bool distinct);
  // What a select settles before it asks the server, and how its result
  // becomes records.
  struct TSelectPlan;
  static TSelectPlan PlanSelect(Tv8Context& context, TQuery& query,
                                const std::vector<Variant>& fields);
  static RefPtr<TDataRecords> SelectResult(Tv8Context& context, const TSelectPlan& plan,
                                           const std::vector<RefPtr<IData>>& blocks);
};

// Adds the joins a field reached through lookup fields needs: those of each
// lookup field along its parent chain, the outermost first.
void EnsureLookupJoins(TQuery& query, const TClassFieldJS& field);

}  // namespace orv
