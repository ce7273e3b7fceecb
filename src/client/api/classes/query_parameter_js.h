#pragma once
// The constructors of the script classes QueryParameter and Parameter.
//
//   new QueryParameter(Orders.number, 'A-1')            // named by the field's label
//   new QueryParameter({ name: 'Number', operator: WhereOperator.Like })
//   new Parameter('limit', 10)
#include <vector>

#include "client/api/classes/condition_values.h"
#include "common/data/parameters.h"
#include "common/data/query.h"
#include "rtl/variant.h"

namespace orv {

class Tv8Context;

// What the parameter's condition compares: its field as the script names it
// ("RegionRow.qty") and its type, or the parameter's name while it is in no
// condition.
TConditionSubject ParameterSubject(IQueryParameter& parameter);

class TQueryParameterJS {
 public:
  // From a field, a text or a dictionary with name, operator, value and
  // values, followed by the value and the values when not a dictionary.
  static RefPtr<TQueryParameter> _new(const std::vector<Variant>& arguments);
  // Assigns the value, refusing one the script side would lose on its way
  // in (a symbol arrives as the empty text, a lone surrogate as U+FFFD, a
  // BigInt beyond 64 bits as its low bits): the query would compare with
  // another value than the one given.
  static void _set_value(Tv8Context& context, TQueryParameter& parameter, const Variant& value);
};

class TParameterJS {
 public:
  // A parameter that belongs to no list.
  static RefPtr<TParameter> _new(const std::string& name, const Variant& value);
};

}  // namespace orv
