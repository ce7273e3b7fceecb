#pragma once
// The bodies of the rights script classes, and the rights and schema
// members that __record and __class carry (script_api_rights.cc).
#include "client/api/registration/script_chain.h"

namespace orv {

class TDataClassJS;
class TDataRecord;
class TDataRecordRightJS;
class TRightJS;

void RightBodies(TScriptChain<TRightJS>& chain);
void RecordRightBodies(TScriptChain<TDataRecordRightJS>& chain);
// rights, availableRights, maximumRight, grantRights and revokeRights of a
// record.
void RecordRightsBodies(TScriptChain<TDataRecord>& chain);
// The same five on the class record, and schema and schemaAsync.
void ClassRightsAndSchemaBodies(TScriptChain<TDataClassJS>& chain);

}  // namespace orv
