// TDataRecord: the grantees behind the creator, owner and modifier columns.
#include "client/records/data_record.h"
#include "client/records/grantees.h"
#include "client/session/session.h"

namespace orv {

namespace {

// The grantee of the ID in the list; none without a list or a match.
TGrantee* GranteeOf(TGrantees* list, const std::string& id) {
  return list != nullptr ? list->GetByID(id) : nullptr;
}

}  // namespace

TGrantee* TDataRecord::Creator() {
  if (!fCreator && ColumnCreatorID() >= 0) {
    if (TSession* session = ClientSession())
      fCreator = RefPtr<TGrantee>(GranteeOf(session->GetUsers(), CreatorID()));
  }
  return fCreator.get();
}

TGrantee* TDataRecord::Modifier() {
  if (!fModifier && ColumnModifierID() >= 0) {
    if (TSession* session = ClientSession())
      fModifier = RefPtr<TGrantee>(GranteeOf(session->GetUsers(), ModifierID()));
  }
  return fModifier.get();
}

TGrantee* TDataRecord::Owner() {
  if (!fOwner && ColumnOwnerID() >= 0) {
    if (TSession* session = ClientSession()) {
      const std::string id = OwnerID();
      TGrantee* owner = GranteeOf(session->GetUsers(), id);
      if (owner == nullptr) owner = GranteeOf(session->GetGroups(), id);
      fOwner = RefPtr<TGrantee>(owner);
    }
  }
  return fOwner.get();
}

void TDataRecord::SetOwner(TGrantee* AOwner) {
  if (AOwner != nullptr && ColumnOwnerID() >= 0)
    GiveValueByIndex(ColumnOwnerID(), Variant(AOwner->GetID()));
  fOwner = RefPtr<TGrantee>(AOwner);
}

}  // namespace orv
