// The registration chains of notes, records, record lists, change logs, grantees and rights.
#include "client/api/pending_classes.h"
#include "client/api/script_api_chains.h"
#include "client/api/wrappers_data.h"
#include "common/data/data.h"

namespace orv {

// Ties each native class to its script name with one AddChain call on the caller's collection.
// Four calls name a second class as well: the single change log and grantee pair with TDataRecord,
// their lists with TDataRecords. Both of those are registered under names of their own earlier in
// the function.
void AddRecordChains(TScriptChains& chains) {
  AddChain<pending::TRemark>(chains, "Note");
  AddChain<pending::TRemarks>(chains, "Notes");
  AddChain<TDataRecordFieldJS>(chains, "__record_field");
  AddChain<TDataRowJS>(chains, "__record_row");
  AddChain<TData>(chains, "__record_data");
  AddChain<pending::TDataRecord>(chains, "__record");
  AddChain<pending::TDataRecords>(chains, "__records");
  AddChain<pending::TDataRecordsArray>(chains, "__record_array");
  AddChain<pending::TLogChange, pending::TDataRecord>(chains, "__log");
  AddChain<pending::TLogChanges, pending::TDataRecords>(chains, "__logs");
  AddChain<pending::TGrantee, pending::TDataRecord>(chains, "__grantee");
  AddChain<pending::TGrantees, pending::TDataRecords>(chains, "__grantees");
  AddChain<TRightJS>(chains, "Right");
  AddChain<TDataRecordRightJS>(chains, "__recordRight");
}

}  // namespace orv
