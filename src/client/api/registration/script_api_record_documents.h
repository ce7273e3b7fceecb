#pragma once
// The members of __record that work on a document: the check-out workflow,
// its state, the version shown, finalize, export and import.
#include "client/api/registration/script_chain.h"
#include "client/records/data_record.h"

namespace orv {

void RecordDocumentBodies(TScriptChain<TDataRecord>& chain);

}  // namespace orv
