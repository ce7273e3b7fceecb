// The registration chains of data classes, class fields, transaction scopes, queries and their
// items.
#include "client/api/pending_classes.h"
#include "client/api/script_api_chains.h"
#include "client/api/wrappers_data.h"
#include "client/api/wrappers_runtime.h"
#include "common/data/filtering.h"
#include "common/data/parameters.h"

namespace orv {

// Gives each native class its script name through one AddChain call on the collection the caller
// passes in. The calls differ only in class and name: none passes a setup function, so no extra
// script members are defined at this point.
void AddQueryChains(TScriptChains& chains) {
  AddChain<TDataClassJS>(chains, "__class");
  AddChain<TClassFieldJS>(chains, "__field");
  AddChain<TTransactionScopeJS>(chains, "TransactionScope");
  AddChain<pending::TQuery>(chains, "__query");
  AddChain<TParameter>(chains, "Parameter");
  AddChain<pending::TQueryParameter>(chains, "QueryParameter");
  AddChain<pending::TSortingItem>(chains, "Sorting");
  AddChain<pending::TGroupingItem>(chains, "Grouping");
  AddChain<pending::TSummaryItem>(chains, "Summary");
  AddChain<TFiltering>(chains, "Filter");
}

}  // namespace orv
