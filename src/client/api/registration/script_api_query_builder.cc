// The query builder's script members. Every member of __query that builds
// returns the query it was called on, so calls chain; a query-starting
// member of __class makes a new query and then does what the member of the
// same name does on it.
#include "client/api/registration/script_api_query_builder.h"

#include "client/api/classes/query_js.h"
#include "client/api/classes/query_parameter_js.h"
#include "client/api/classes/data_class_js.h"
#include "client/records/data_record.h"
#include "common/data/parameters.h"
#include "common/data/query.h"

namespace orv {

namespace {

using Query = RefPtr<TQuery>;
using Records = RefPtr<TDataRecords>;
using SelectRoutine = Records (*)(Tv8Context&, TQuery&, const std::vector<Variant>&);
using AsyncSelectRoutine = TAsyncWork<Records> (*)(Tv8Context&, TQuery&,
                                                   const std::vector<Variant>&);
using ClassHandle = RefPtr<TDataClassJS>;
using JoinRoutine = void (*)(Tv8Context&, TQuery&, TDataClassJS*);

// QueryBodies and ClassQueryBodies both loop over this table, so one row gives the join to __query
// and to __class alike. The names are views of string literals and can be captured by the
// registered routines without copying the text.
constexpr std::pair<std::string_view, JoinRoutine> kJoins[] = {
    {"__join", &TQueryJS::_join},
    {"__joinLeft", &TQueryJS::_join_left},
    {"__joinRight", &TQueryJS::_join_right},
    {"__joinFull", &TQueryJS::_join_full},
};

// The members that take one argument and only set a part of the query.
using StepRoutine = void (*)(Tv8Context&, TQuery&, const Variant&);
// A member fits here only if it takes exactly one Variant and gives nothing back. orderBy, with
// its two arguments, is therefore written out by hand in both functions that use the table.
constexpr std::pair<std::string_view, StepRoutine> kSteps[] = {
    {"groupBy", &TQueryJS::_group},
    {"limit", &TQueryJS::_limit},
    {"offset", &TQueryJS::_offset},
};

// These give records back instead of the query, which is why they have a table and a signature of
// their own. They end a chain of calls.
constexpr std::pair<std::string_view, SelectRoutine> kSelects[] = {
    {"select", &TQueryJS::_select},
    {"selectDistinct", &TQueryJS::_select_distinct},
};
// Prepared in the call; the server exchange runs on a worker of the task
// pool.
constexpr std::pair<std::string_view, AsyncSelectRoutine> kAsyncSelects[] = {
    {"selectAsync", &TQueryJS::_select_async},
    {"selectDistinctAsync", &TQueryJS::_select_distinct_async},
};

// Makes a further counted reference to the query the member was called on, without copying it. So
// q.where(a) followed by q.where(b) puts both conditions on the same q, even if the script drops
// the results. The query must be one that is owned by counted references.
Query Same(TQuery& query) { return Query(&query); }

}  // namespace

// The routines here are thin: they hand the arguments to TQueryJS and return Same(query). The
// chain goes on as long as a member returns Query; select, its asynchronous forms, values, delete
// and exists return something else or nothing, so they come last.
void QueryBodies(TScriptChain<TQuery>& chain) {
  // The four arguments are passed on unconverted, and _where alone interprets them. The class
  // member where passes the same four, so a change to this list has to be made in ClassQueryBodies
  // too.
  chain.Method<Query, Variant, Variant, Variant, Variant>(
      "where", [](Tv8Context& context, TQuery& query, const Variant& field, const Variant& op,
                  const Variant& value, const Variant& caseInsensitive) {
        TQueryJS::_where(context, query, field, op, value, caseInsensitive);
        return Same(query);
      });
  chain.Method<Query, Variant>(
      "whereExists", [](Tv8Context& context, TQuery& query, const Variant& subQuery) {
        TQueryJS::_where_exists(context, query, subQuery);
        return Same(query);
      });
  using Step = RefPtr<IQuery> (TQuery::*)();
  // These seven take no arguments, so they are properties that act when read: q.not.where(...)
  // first runs Not() and then adds the condition. The first entry spells out its pair type so that
  // the others can be written as plain braces.
  for (const auto& [name, step] :
       {std::pair<std::string_view, Step>{"openBracket", &TQuery::OpenBracket},
        {"closeBracket", &TQuery::CloseBracket},
        {"not", &TQuery::Not},
        {"and", &TQuery::And},
        {"andNot", &TQuery::AndNot},
        {"or", &TQuery::Or},
        {"orNot", &TQuery::OrNot}}) {
    // Worked out once at registration and copied into the reader. It is true for the three names
    // that contain a negation and false for and, or and the two brackets.
    const bool negates = name == "not" || name == "andNot" || name == "orNot";
    // Not enumerable: copying a query ({...q}) must not arm a negation or
    // open a bracket that the script's next condition would then take.
    chain.SteppingProperty<Query>(name, [step = step, name = name,
                                         negates](Tv8Context&, TQuery& query) {
      // The check stands before anything that changes the query, so if it throws, no negation and
      // no bracket has been added. The name and the step were copied into the lambda because the
      // list they come from is gone when the loop ends.
      TQueryJS::CheckNotSelecting(query);
      // Runs before the step itself. Reading andNot calls _negate with "andNot" and then AndNot();
      // reading and calls And() alone.
      if (negates) TQueryJS::_negate(query, name);
      (query.*step)();
      // The step's own result is typed as IQuery and is dropped. Same gives the reference as
      // TQuery, the type this property is declared with.
      return Same(query);
    });
  }
  // Takes the same four arguments as where but hands them to _having. The two are kept apart up to
  // TQueryJS, so a condition never moves from one to the other here.
  chain.Method<Query, Variant, Variant, Variant, Variant>(
      "having", [](Tv8Context& context, TQuery& query, const Variant& field, const Variant& op,
                   const Variant& value, const Variant& caseInsensitive) {
        TQueryJS::_having(context, query, field, op, value, caseInsensitive);
        return Same(query);
      });
  chain.Method<Query, Variant, Variant>(
      "orderBy",
      [](Tv8Context& context, TQuery& query, const Variant& field, const Variant& order) {
        TQueryJS::_order(context, query, field, order);
        return Same(query);
      });
  for (const auto& [name, step] : kSteps) {
    // The routine pointer is copied out of the table entry by the init capture. The arguments
    // count is fixed at one: limit(10) reaches _limit as a single Variant holding 10.
    chain.Method<Query, Variant>(
        name, [step = step](Tv8Context& context, TQuery& query, const Variant& argument) {
          step(context, query, argument);
          return Same(query);
        });
  }
  // An open array collects however many fields the script passes into one vector, so select()
  // without arguments arrives as an empty vector and select(a, b) as one of two elements.
  for (const auto& [name, select] : kSelects) {
    chain.MethodOpenArray<Records, Variant>(
        name, [select = select](Tv8Context& context, TQuery& query,
                                const std::vector<Variant>& fields) {
          return select(context, query, fields);
        });
  }
  for (const auto& [name, select] : kAsyncSelects) {
    chain.MethodOpenArray<TAsyncWork<Records>, Variant>(
        name, [select = select](Tv8Context& context, TQuery& query,
                                const std::vector<Variant>& fields) {
          return select(context, query, fields);
        });
  }
  // update returns the query while values returns nothing. A script can therefore add conditions
  // between the two, but values has to be the last call of the chain.
  chain.MethodOpenArray<Query, Variant>(
      "update", [](Tv8Context& context, TQuery& query, const std::vector<Variant>& fields) {
        TQueryJS::_update(context, query, fields);
        return Same(query);
      });
  chain.MethodOpenArray<void, Variant>(
      "values", [](Tv8Context& context, TQuery& query, const std::vector<Variant>& values) {
        TQueryJS::_values(context, query, values);
      });
  // Nothing is returned, so conditions have to be on the query before this call; none can be
  // chained after it.
  chain.Method<void>("delete",
                     [](Tv8Context& context, TQuery& query) { TQueryJS::_delete(context, query); });
  chain.Method<bool>("exists", [](Tv8Context& context, TQuery& query) {
    // The order of the three steps matters. Exists() gets no context, so the query has to be
    // prepared and tied to the context's current transaction before it is asked.
    TQueryJS::PrepareToRun(query);
    TQueryJS::RunInCurrentTransaction(context, query);
    return query.Exists();
  });
  for (const auto& [name, join] : kJoins) {
    chain.Method<Query, ClassHandle>(
        name, [join = join](Tv8Context& context, TQuery& query, const ClassHandle& dataClass) {
          // The class handle is passed as a plain pointer, which is null if the script gave null.
          // The argument holds its reference for the length of this call only.
          join(context, query, dataClass.get());
          return Same(query);
        });
  }
  // Each name stands for the connective that _join_on puts before the comparison: andNotOn(a, b)
  // becomes _join_on(..., a, b, "and not"). The connective is kept as a view of a literal, so the
  // registered routine can hold it.
  for (const auto& [name, bind] : {std::pair<std::string_view, std::string_view>{"on", ""},
                                   {"notOn", "not"},
                                   {"andOn", "and"},
                                   {"andNotOn", "and not"},
                                   {"orOn", "or"},
                                   {"orNotOn", "or not"}}) {
    chain.Method<Query, Variant, Variant>(
        name, [bind = bind](Tv8Context& context, TQuery& query, const Variant& left,
                            const Variant& right) {
          TQueryJS::_join_on(context, query, left, right, bind);
          return Same(query);
        });
  }
  // The class handle the query was made from: what the query serialises and
  // prints as.
  chain.Property<ClassHandle>("__dataClass", [](Tv8Context&, TQuery& query) {
    // The query keeps its class handle under a more general type. If that object is not a
    // TDataClassJS, or there is none, the cast gives null and the script gets an empty reference.
    return ClassHandle(dynamic_cast<TDataClassJS*>(query._jsDataClass.get()));
  });
  chain.Property<std::vector<Variant>>(
      "parameters", [](Tv8Context&, TQuery& query) { return TQueryJS::_parameters(query); });
}

void QueryParameterBodies(TScriptChain<TQueryParameter>& chain) {
  // The arguments arrive as one vector of any length, and _new works out which form of the
  // constructor was used.
  chain.NewOpenArray<Variant>([](Tv8Context&, const std::string&, V8Persistent,
                                 const std::vector<Variant>& arguments) {
    return TQueryParameterJS::_new(arguments);
  });
  chain.Property<std::string>("name",
                              [](Tv8Context&, TQueryParameter& parameter) { return parameter.Name(); });
  chain.Property<std::int32_t>("operator", [](Tv8Context&, TQueryParameter& parameter) {
    return static_cast<std::int32_t>(parameter.Operator());
  });
  // Only the value can be assigned; name and operator have readers alone. The assignment goes
  // through _set_value with the calling context instead of setting the parameter directly.
  chain.Property<Variant>(
      "value", [](Tv8Context&, TQueryParameter& parameter) { return parameter.Value(); },
      [](Tv8Context& context, TQueryParameter& parameter, const Variant& value) {
        TQueryParameterJS::_set_value(context, parameter, value);
      });
}

// Unlike a QueryParameter, a Parameter lets the script change both its name and its value, and the
// setters write straight to the object without a context.
void ParameterBodies(TScriptChain<TParameter>& chain) {
  chain.New<std::string, Variant>([](Tv8Context&, const std::string&, V8Persistent,
                                     const std::string& name, const Variant& value) {
    return TParameterJS::_new(name, value);
  });
  chain.Property<std::string>(
      "name", [](Tv8Context&, TParameter& parameter) { return parameter.GetName(); },
      [](Tv8Context&, TParameter& parameter, const std::string& name) {
        parameter.SetName(name);
      });
  chain.Property<Variant>(
      "value", [](Tv8Context&, TParameter& parameter) { return parameter.GetValue(); },
      [](Tv8Context&, TParameter& parameter, const Variant& value) { parameter.SetValue(value); });
}

// Each member makes a fresh query from the class handle, applies one step and returns that query.
// Two calls on the same class therefore never add to each other's conditions. From the result on,
// the script works with the members of __query.
void ClassQueryBodies(TScriptChain<TDataClassJS>& chain) {
  using Handle = TDataClassJS;
  chain.Method<Query>("query", [](Tv8Context& context, Handle& handle) {
    return TQueryJS::_new(context, handle);
  });
  chain.Method<Query, Variant, Variant, Variant, Variant>(
      "where", [](Tv8Context& context, Handle& handle, const Variant& field, const Variant& op,
                  const Variant& value, const Variant& caseInsensitive) {
        // The local reference keeps the new query alive while the step runs. If _where throws,
        // that reference is released and the script receives no half-built query.
        Query query = TQueryJS::_new(context, handle);
        TQueryJS::_where(context, *query, field, op, value, caseInsensitive);
        return query;
      });
  chain.Method<Query, Variant>(
      "whereExists", [](Tv8Context& context, Handle& handle, const Variant& subQuery) {
        Query query = TQueryJS::_new(context, handle);
        TQueryJS::_where_exists(context, *query, subQuery);
        return query;
      });
  chain.Method<Query, Variant, Variant, Variant, Variant>(
      "having", [](Tv8Context& context, Handle& handle, const Variant& field, const Variant& op,
                   const Variant& value, const Variant& caseInsensitive) {
        Query query = TQueryJS::_new(context, handle);
        TQueryJS::_having(context, *query, field, op, value, caseInsensitive);
        return query;
      });
  chain.Method<Query, Variant, Variant>(
      "orderBy",
      [](Tv8Context& context, Handle& handle, const Variant& field, const Variant& order) {
        Query query = TQueryJS::_new(context, handle);
        TQueryJS::_order(context, *query, field, order);
        return query;
      });
  // Uses the same table as __query, so the class and the query offer the same one-argument steps.
  // Calling limit(10) on a class makes a query and then runs _limit on it with 10.
  for (const auto& [name, step] : kSteps) {
    chain.Method<Query, Variant>(
        name, [step = step](Tv8Context& context, Handle& handle, const Variant& argument) {
          Query query = TQueryJS::_new(context, handle);
          step(context, *query, argument);
          return query;
        });
  }
  // Each read makes a query: copying a class handle passes them by.
  chain.SteppingProperty<Query>("openBracket", [](Tv8Context& context, Handle& handle) {
    // Of the seven condition words of __query only openBracket and not are offered here. The
    // others join or close something already in the query, and a new query has nothing in it yet.
    Query query = TQueryJS::_new(context, handle);
    query->OpenBracket();
    return query;
  });
  chain.SteppingProperty<Query>("not", [](Tv8Context& context, Handle& handle) {
    Query query = TQueryJS::_new(context, handle);
    query->Not();
    return query;
  });
  // A select called on the class is a whole query in one call: it has no conditions, and the
  // script gets the records without ever seeing the query made for them.
  for (const auto& [name, select] : kSelects) {
    chain.MethodOpenArray<Records, Variant>(
        name,
        [select = select](Tv8Context& context, Handle& handle, const std::vector<Variant>& fields) {
          Query query = TQueryJS::_new(context, handle);
          return select(context, *query, fields);
        });
  }
  for (const auto& [name, select] : kAsyncSelects) {
    chain.MethodOpenArray<TAsyncWork<Records>, Variant>(
        name,
        [select = select](Tv8Context& context, Handle& handle, const std::vector<Variant>& fields) {
          Query query = TQueryJS::_new(context, handle);
          return select(context, *query, fields);
        });
  }
  // The class the member is called on supplies the new query, and the argument is the class joined
  // to it. Since the query is returned, on or one of its variants can follow directly.
  for (const auto& [name, join] : kJoins) {
    chain.Method<Query, ClassHandle>(
        name, [join = join](Tv8Context& context, Handle& handle, const ClassHandle& dataClass) {
          Query query = TQueryJS::_new(context, handle);
          join(context, *query, dataClass.get());
          return query;
        });
  }
}

}  // namespace orv
