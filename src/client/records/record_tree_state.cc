#include "client/records/record_tree_state.h"

#include <exception>

#include "client/records/data_record.h"
#include "client/records/relations.h"

namespace orv {

TRecordTreeState::TRecordTreeState(TDataRecord& ARoot) { Take(ARoot); }

void TRecordTreeState::Take(TDataRecord& ARecord) {
  records_.push_back({RefPtr<TRecord>(&ARecord), ARecord.TakeState()});
  if (!ARecord.DetailRelationsCreated()) return;
  TDataRecordDetailRelations* relations = ARecord.DetailRelations();
  for (std::int32_t i = 0; i < relations->Count(); ++i) {
    TDataRecordDetailRelation* relation = relations->Get(i);
    // Only lists that exist are saved; reading one here would send a request.
    if (!relation->IsMasterDependent() || !relation->RecordsCreated()) continue;
    TDataRecords* list = relation->TDataRecordRelation::Records();
    lists_.push_back({RefPtr<TDataRecords>(list), list->DeletedRecords()});
    for (std::int32_t j = 0; j < list->Count(); ++j) Take(*list->Get(j));
  }
}

void TRecordTreeState::Restore() {
  for (ListEntry& entry : lists_) entry.list->RestoreDeleted(std::move(entry.deleted));
  // A subscriber that fails on a status notification keeps no other record
  // from being restored; its error rises at the end.
  std::exception_ptr error;
  for (RecordEntry& entry : records_) {
    try {
      entry.record->RestoreState(entry.state);
    } catch (...) {
      if (!error) error = std::current_exception();
    }
  }
  lists_.clear();
  records_.clear();
  if (error) std::rethrow_exception(error);
}

}  // namespace orv
