#pragma once
// The members of the query builder's script classes: __query,
// QueryParameter, Parameter, and the members of __class that start a query.
#include "client/api/registration/script_chain.h"

namespace orv {

class TDataClassJS;
class TParameter;
class TQuery;
class TQueryParameter;

void QueryBodies(TScriptChain<TQuery>& chain);
void QueryParameterBodies(TScriptChain<TQueryParameter>& chain);
void ParameterBodies(TScriptChain<TParameter>& chain);
void ClassQueryBodies(TScriptChain<TDataClassJS>& chain);

}  // namespace orv
