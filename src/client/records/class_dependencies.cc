// The dependency lists of data classes and the saving of one dependency.
#include "client/records/class_dependencies.h"

#include "client/records/data_class.h"
#include "client/session/session.h"
#include "common/environment.h"
#include "common/exceptions.h"
#include "common/variant_utils.h"
#include "rtl/format.h"
#include "rtl/text.h"

namespace orv {

namespace {

using TRelation = TDataClassTypes::DependencyRelation;

}  // namespace

// The static reference keeps the layout alive for the process, so callers get a plain pointer they
// must not release. Dependency lists are built on this one object, and a change made to it reaches
// them all.
TClassFields* DependencyFields() {
  // Made once, also when workers open the first lists at the same time; a
  // file that cannot be read raises here and is read again next time.
  static const RefPtr<TClassFields> shared = [] {
    RefPtr<TClassFields> fields(new TClassFields("SYS$DEPENDENCY", true));
    // The path is joined without a separator, so ApplicationDir() has to end in one.
    fields->LoadFromFile(Environment().ApplicationDir() + "dependencys.fields");
    return fields;
  }();
  return shared.get();
}

// ---------------------------------------------------------------------------
// TDataClassDependency

TDataClassDependency::TDataClassDependency(TSessionBase* ASession, TClassFields* AFields,
                                           TRelation ARelation, TRecords* ARecords)
    : TRecord(ASession, AFields, ARecords), fRelation(ARelation) {}

// The new record shares the layout, relation and owning list of this one, but nothing here adds it
// to that list.
RefPtr<TRecord> TDataClassDependency::CreateRecord() {
  return New<TDataClassDependency>(fSession, fFields.get(), fRelation, fRecords);
}

// A column the layout lacks reads as empty text here, whereas Write raises for it.
std::string TDataClassDependency::Text(std::string_view AColumn) const {
  const std::int32_t index = IndexOfField(AColumn);
  return index < 0 ? std::string() : V2Str(GetValueByIndex(index));
}

// Goes through SetValueByIndex, so a read-only record ignores the value and an equal value marks
// no change.
void TDataClassDependency::Write(std::string_view AColumn, const Variant& AValue) {
  SetValueByIndex(CheckedIndex(AColumn), AValue);
}

// Null when the record has no session or one that is not a TSession; callers must test for it.
TSession* TDataClassDependency::ClientSession() const {
  return dynamic_cast<TSession*>(fSession);
}

// An empty value falls back to 0, but a missing REF_TYPE column raises, unlike POS in GetPosition.
// The number is cast without a range check.
TDataClassTypes::DependencyType TDataClassDependency::GetType() {
  return static_cast<TDataClassTypes::DependencyType>(V2Int(GetValueByName("REF_TYPE"), 0));
}

void TDataClassDependency::SetType(TDataClassTypes::DependencyType AValue) {
  Write("REF_TYPE", Variant(static_cast<std::int32_t>(AValue)));
}

std::int32_t TDataClassDependency::GetPosition() const {
  const std::int32_t index = IndexOfField("POS");
  return index < 0 || IsValueEmpty(index) ? 0 : V2Int(GetValueByIndex(index), 0);
}

// A reference to class "Orders" by field "ID" is named "Orders-ID"; with both columns empty the
// name is just "-". TDataClassDependencys::GetByName searches by this text.
std::string TDataClassDependency::GetName() const {
  return Text("REF_CLASS_NAME") + "-" + Text("REF_FIELD_NAME");
}

TDataClass* TDataClassDependency::GetRefDataClassObject() {
  const std::string name = Text("REF_CLASS_NAME");
  // The cached class is compared by its current name, so a change to REF_CLASS_NAME or to the
  // class's own name leads to a new lookup. A lookup that found nothing is repeated on the next
  // call.
  if (fDataClass && SameText(fDataClass->GetName(), name)) return fDataClass;
  TSession* session = ClientSession();
  TDataClasses* classes = session ? session->GetDataClasses() : nullptr;
  fDataClass = classes ? classes->GetByName(name) : nullptr;
  return fDataClass;
}

// Relies on fRecords, so a record that was detached from its list has no source class and
// BeforeSave refuses to store its changes.
TDataClass* TDataClassDependency::GetSrcDataClassObject() const {
  auto* list = dynamic_cast<TDataClassDependencys*>(fRecords);
  return list ? list->DataClass() : nullptr;
}

void TDataClassDependency::Save() {
  // The edit started here raises the edit lock by one, and TRecord::SaveEnd lowers it again.
  if (!IsEditing()) Edit();
  TRecord::Save();
}

// Called from TRecord::SaveBegin while the change flags still stand. An error raised here keeps
// SaveEnd from running, so the flags survive and the save can be repeated.
void TDataClassDependency::BeforeSave(bool& allow) {
  (void)allow;
  bool changed = false;
  // The field flags are tested and not the status, because SaveBegin has already marked even an
  // unchanged record as modified.
  for (std::int32_t i = 0; i < FieldCount() && !changed; ++i)
    changed = GetValueIsChangedByIndex(i);
  // Leaving allow untouched lets the save finish locally: SaveEnd still runs and its events are
  // sent.
  if (!changed) return;
  // The request names both classes: a dependency outside a list, or whose
  // other class the session does not know, cannot be stored.
  TDataClass* source = GetSrcDataClassObject();
  TDataClass* other = GetRefDataClassObject();
  // The error names the class that is missing: the other one when the source is known, otherwise
  // the list's own. With both missing, it names the source.
  if (!source || !other)
    throw EClientError(ClassName(), "Save", -1, TErrorSeverity::esError,
                       Format("Cannot save dependency %s: data class %s does not exist",
                              {GetName(), source ? GetRefDataClass() : GetSrcDataClass()}));
  TSession* session = ClientSession();
  Assert(session != nullptr, "A dependency without a session cannot be saved");
  // The request carries the whole dependency, not just the columns that changed.
  session->DataClassDependencyEdit(GetLabel(), GetJSName(), source, GetSrcField(), other,
                                   GetRefField(), GetType(), fRelation, GetPosition());
}

// ---------------------------------------------------------------------------
// TDataClassDependencys

TDataClassDependencys::TDataClassDependencys(TSessionBase* ASession, TDataClass* ADataClass,
                                             TRelation ARelation)
    : TRecords(ASession, DependencyFields()), fDataClass(ADataClass), fRelation(ARelation) {}

// Gives a list for the same class and relation, without this list's rows.
RefPtr<TRecords> TDataClassDependencys::CreateRecords() {
  return New<TDataClassDependencys>(fSession, fDataClass, fRelation);
}

RefPtr<TRecord> TDataClassDependencys::CreateRecord() {
  // Passing this list as the owner is what lets the record find its source class later.
  return New<TDataClassDependency>(fSession, fFields.get(), fRelation, this);
}

void TDataClassDependencys::Open() {
  if (IsOpened()) return;
  // A list without a class opens empty too, as there is nothing to ask the server for.
  if (fDataClass && !fDataClass->IsNew()) {
    auto* session = dynamic_cast<TSession*>(fSession);
    Assert(session != nullptr, "A dependency list without a session cannot open");
    RefPtr<IData> table =
        session->DataClassDependencysRead(static_cast<IDataClass*>(fDataClass), fRelation);
    // The rows go in before the base class opens the list. If the read raises, TRecords::Open is
    // not reached.
    if (table) Load(table.get());
  }
  TRecords::Open();
}

// Takes over the relation and rows but keeps fDataClass, so the copied rows are then seen from
// this list's class. A list of another kind is refused before anything changes.
void TDataClassDependencys::Assign(TRecords& Source) {
  auto* source = dynamic_cast<TDataClassDependencys*>(&Source);
  if (!source)
    throw Exception(Source.ClassName() + " cannot be assigned to TDataClassDependencys");
  fRelation = source->fRelation;
  TRecords::Assign(Source);
}

RefPtr<IDataClassDependency> TDataClassDependencys::Get(std::int32_t index) {
  return RefPtr<IDataClassDependency>(
      static_cast<IDataClassDependency*>(TRecords::Get<TDataClassDependency>(index)));
}

// Walks the list in order and gives null when nothing matches. Rows with the same class and field
// share a name, so later ones can be reached by index alone.
TDataClassDependency* TDataClassDependencys::GetByName(std::string_view AName) const {
  for (std::int32_t i = 0; i < TRecords::Count(); ++i) {
    TDataClassDependency* dependency = GetObject(i);
    if (SameText(dependency->GetName(), AName)) return dependency;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// TDataClass

namespace {

TDataClassDependencys* OpenedOnFirstUse(RefPtr<TDataClassDependencys>& AList,
                                        TSessionBase* ASession, TDataClass* AClass,
                                        TRelation ARelation) {
  if (!AList) {
    RefPtr<TDataClassDependencys> list = New<TDataClassDependencys>(ASession, AClass, ARelation);
    list->Open();
    // The list is stored once Open has succeeded. After a failed read the field stays empty, and
    // the next use tries again instead of showing an empty list.
    AList = std::move(list);
  }
  return AList.get();
}

}  // namespace

TDataClassDependencys* TDataClass::IDependOnClasses() {
  return OpenedOnFirstUse(fIDependOnClasses, fSession, this, TRelation::IDependOnClasses);
}

TDataClassDependencys* TDataClass::ClassesDependOnMe() {
  return OpenedOnFirstUse(fClassesDependOnMe, fSession, this, TRelation::ClassesDependOnMe);
}

RefPtr<IDataClassDependencies> TDataClass::GetIDependOnClasses() {
  return RefPtr<IDataClassDependencies>(static_cast<IDataClassDependencies*>(IDependOnClasses()));
}

RefPtr<IDataClassDependencies> TDataClass::GetClassesDependOnMe() {
  return RefPtr<IDataClassDependencies>(
      static_cast<IDataClassDependencies*>(ClassesDependOnMe()));
}

void TDataClass::AssignDependencies(TDataClass& ASource) {
  // The pairs hold pointers to the list fields, so the reset and the assignment below act on the
  // members themselves.
  for (auto [own, theirs] : {std::pair{&fIDependOnClasses, &ASource.fIDependOnClasses},
                             std::pair{&fClassesDependOnMe, &ASource.fClassesDependOnMe}}) {
    // A list the source has not read is dropped here as well; OpenedOnFirstUse reads it from the
    // server when it is needed.
    if (!*theirs) {
      own->reset();
      continue;
    }
    // A list made here has not been opened. It is marked as opened after the copy, so that a later
    // Open does not load server rows on top of the copied ones.
    if (!*own) *own = New<TDataClassDependencys>(fSession, this, (*theirs)->Relation());
    (*own)->Assign(**theirs);
    (*own)->SetOpened(true);
  }
}

}  // namespace orv
