/*
 * Builds the query for link destination records and gives the session one cached list of all of
 * them. BeforeOpen adds the filter and the order, and the record getters read their columns by
 * name on each call. The two lookups walk the list's records in order and return the first match,
 * so the sort order decides between several candidates.
 */
#include "client/documents/link_destination.h"

#include "client/documents/registry_class.h"
#include "client/records/data_class.h"
#include "client/session/session.h"
#include "common/data/condition.h"
#include "common/data/sorting.h"
#include "common/variant_utils.h"

namespace orv {

namespace {
constexpr const char* kLinkDestinationClassName = "SYS$LINKDEST";
}  // namespace

// ---------------------------------------------------------------------------
// TLinkDestination

TLinkDestination::TLinkDestination(TSessionBase* ASession, IDataClass* ADataClass,
                                   TRecords* ARecords)
    : TDataRecord(ASession, ADataClass, ARecords) {}

RefPtr<TRecord> TLinkDestination::CreateRecord() {
  return New<TLinkDestination>(fSession, static_cast<IDataClass*>(DataClass()), Records());
}

std::string TLinkDestination::Name() const { return V2Str(GetValueByName("NAME")); }
std::string TLinkDestination::SourceClassName() const { return V2Str(GetValueByName("SCLS")); }
std::string TLinkDestination::DestinationClassName() const {
  return V2Str(GetValueByName("TCLS"));
}
std::string TLinkDestination::DestinationDetailClassName() const {
  return V2Str(GetValueByName("TDCLS"));
}
std::string TLinkDestination::DestinationFieldName() const {
  return V2Str(GetValueByName("TFIELD"));
}
std::string TLinkDestination::DestinationSearch() const { return V2Str(GetValueByName("TSRC")); }

// ---------------------------------------------------------------------------
// TLinkDestinations

TLinkDestinations::TLinkDestinations(TSessionBase* ASession, IDataClass* AOfDataClass)
    : TDataRecords(ASession,
                   RegistryDataClass(ASession, kLinkDestinationClassName, "TLinkDestinations")),
      fDataClass(AOfDataClass) {}

// The new list gets the same source class, so its BeforeOpen adds the same filter; a null class
// carries over as no filter.
RefPtr<TRecords> TLinkDestinations::CreateRecords() {
  return New<TLinkDestinations>(fSession, fDataClass.get());
}

RefPtr<TRecord> TLinkDestinations::CreateRecord() {
  return New<TLinkDestination>(fSession, static_cast<IDataClass*>(DataClass()), this);
}

void TLinkDestinations::BeforeOpen(ICondition* ACondition, ISorting* ASorting) {
  TDataRecords::BeforeOpen(ACondition, ASorting);
  if (fDataClass) {
    // The base call or the caller may already have put conditions here. And() joins the SCLS test
    // to them and is left out when the count is 0, as there is nothing to join.
    if (ACondition->Count() > 0) ACondition->And();
    ACondition->Where("SCLS", coEqual, Variant(fDataClass->GetName()));
  }
  ASorting->Add("NAME", "asc");
}

TLinkDestination* TLinkDestinations::GetByName(std::string_view AName) const {
  for (TLinkDestination* destination : ToArray<TLinkDestination>())
    if (destination && destination->Name() == AName) return destination;
  return nullptr;
}

TLinkDestination* TLinkDestinations::GetBySourceClassName(std::string_view AClassName) const {
  for (TLinkDestination* destination : ToArray<TLinkDestination>()) {
    if (!destination) continue;
    // An empty text stands for no source class: a Null SCLS (or an empty one,
    // which names no class either).
    if (destination->SourceClassName() == AClassName) return destination;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// The session's list

TLinkDestinations* TSession::GetLinkDestinations() {
  // A filled list is returned without reading again. The session's field keeps the reference, and
  // callers get a plain pointer.
  if (!fLinkDestinations) {
    TDataClass* destinationClass = GetDataClasses()->GetByName(kLinkDestinationClassName);
    // Tested first because the list's constructor raises an error when the class is missing;
    // callers get null instead, and the next call looks again.
    if (!destinationClass) return nullptr;
    RefPtr<TLinkDestinations> made = ::orv::New<TLinkDestinations>(this, nullptr);
    made->Open();
    // Stored only after Open returns, so an exception there leaves the field empty and a later
    // call starts afresh.
    fLinkDestinations = made;
  }
  return fLinkDestinations.get();
}

}  // namespace orv
