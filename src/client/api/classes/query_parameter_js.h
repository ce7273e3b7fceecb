#pragma once
// The constructors of the script classes QueryParameter and Parameter.
//
//   new QueryParameter(Orders.number, 'A-1')            // named by the field's label
//   new QueryParameter({ name: 'Number', operator: WhereOperator.Like })
//   new Parameter('limit', 10)
#include <vector>

#include "common/data/parameters.h"
#include "common/data/query.h"
#include "rtl/variant.h"

namespace orv {

class TQueryParameterJS {
 public:
  // From a field, a text or a dictionary with name, operator, value and
  // values, followed by the value and the values when not a dictionary.
  static RefPtr<TQueryParameter> _new(const std::vector<Variant>& arguments);
};

class TParameterJS {
 public:
  // A parameter that belongs to no list.
  static RefPtr<TParameter> _new(const std::string& name, const Variant& value);
};

}  // namespace orv
