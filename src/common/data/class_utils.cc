/*
 * Builds the flat column list of a data class in layers: inherited columns first, then the class's
 * own fields, then system columns. The inherited part comes from the base class's normalized list,
 * so the work recurses up the chain through GetNormalizedFields. Before system columns are added,
 * a marker column is looked up in the list built so far, which keeps a derived class from getting
 * them twice. The small helpers above only fix the arguments that system columns have in common.
 */
#include "common/data/class_utils.h"

#include "common/consts.h"
#include "common/data/class_definition.h"
#include "rtl/exception.h"

namespace orv {

namespace {

using Field = TDataClassField;

// The nearest document class from the class upwards; the class itself when
// none of its chain is one.
RefPtr<IDataClass> BaseDocumentClass(IDataClass* dataClass) {
  // Walks up until a document class is met. If the walk runs off the end of the chain, current is
  // null and the starting class is returned instead.
  RefPtr<IDataClass> current(dataClass);
  while (current && !current->IsDocumentClass()) current = current->GetBaseClass();
  return current ? current : RefPtr<IDataClass>(dataClass);
}

void AddSystemColumn(TClassFields& list, std::string_view name, std::string_view jsName,
                     std::string_view label, Field::Kind kind, Field::DataType type,
                     std::int32_t size, bool must, Field::Visibility visibility,
                     std::string_view source, std::string_view description = {},
                     const Variant& defaultValue = Variant()) {
  list.Add(name, jsName, label, kind, type, defaultValue, size, 0, must, false, -1, visibility,
           description, false, source, false);
}

void AddVersionColumns(TClassFields& list, std::string_view source) {
  const Field::Visibility none;
  const Field::Visibility search{Field::inSearch};
  using K = Field::Kind;
  AddSystemColumn(list, "VER", "", kCaptionVersionId, K::Data, Field::dtFixString, 32, true, none,
                  source);
  AddSystemColumn(list, "VERC", "versionCreator", kCaptionVersionCreatorId, K::Data,
                  Field::dtFixString, 32, false, search, source);
  AddSystemColumn(list, "VERD", "versionDate", kCaptionVersionCreated, K::Data, Field::dtDateTime,
                  0, true, none, source);
  AddSystemColumn(list, "WVER", "", kCaptionWorkingVersionId, K::Data, Field::dtFixString, 32, true,
                  none, source);
  AddSystemColumn(list, "WVERC", "", kCaptionWorkingVersionCreatorId, K::Data, Field::dtFixString,
                  32, false, search, source);
  AddSystemColumn(list, "WVERD", "", kCaptionWorkingVersionCreated, K::Data, Field::dtDateTime, 0,
                  true, none, source);
  AddSystemColumn(list, "MAJOR", "versionMajor", kCaptionVersionMajor, K::Data, Field::dtInteger, 0,
                  true, search, source);
  AddSystemColumn(list, "MINOR", "versionMinor", kCaptionVersionMinor, K::Data, Field::dtInteger, 0,
                  true, search, source);
}

void AddAccessColumns(TClassFields& list, std::string_view source) {
  const Field::Visibility none;
  using K = Field::Kind;
  AddSystemColumn(list, "ACSUSR", "", kCaptionAccessUser, K::Data, Field::dtFixString, 32, false,
                  none, source, kCaptionAccessUser);
  AddSystemColumn(list, "ACSDAT", "", kCaptionAccessTime, K::Data, Field::dtDateTime, 0, false,
                  none, source, kCaptionAccessTime);
  // Unlike its two neighbours this column is calculated, not data, and carries a default of 0.
  AddSystemColumn(list, "ACSSTAT", "", kCaptionAccessStatus, K::Calculated, Field::dtInteger, 0,
                  false, none, source, kCaptionAccessStatus, Variant(std::int32_t(0)));
}

}  // namespace

RefPtr<TClassFields> CreateNormalizedFields(IDataClass* dataClass) {
  if (!dataClass) throw EArgumentException("CreateNormalizedFields needs a data class");
  const std::string name = dataClass->GetName();
  RefPtr<TClassFields> list(new TClassFields(name, true));

  if (RefPtr<IDataClass> base = dataClass->GetBaseClass()) {
    // The base's list is copied, so the columns added below do not end up in the list the base
    // class keeps. The class name is set again afterwards, because the list now stands for this
    // class and not for the base.
    if (TClassFields* baseFields = base->GetNormalizedFields()) list->Assign(*baseFields);
    list->SetDataClass(name);
  }
  if (TClassDefinition* definition = dataClass->GetDefinition())
    TClassFields::NormalizeFields(definition->GetName().empty() ? name : definition->GetName(),
                                  definition->Fields(), *list);

  // VER stands for the whole group of version columns: if the base already brought it in, none of
  // the eight is added again. The source is the nearest document class, which may be an ancestor
  // of this one.
  if (dataClass->IsDocumentClass() && list->IndexOfName("VER") < 0)
    AddVersionColumns(*list, BaseDocumentClass(dataClass)->GetName());
  if (dataClass->IsMonitoredUserAccess() && list->IndexOfName("ACSUSR") < 0) {
    RefPtr<IDataClass> root = dataClass->GetRootClass();
    // Access columns name a source derived from the root class, so a hierarchy shares one: a root
    // called Doc gives Doc$A for its descendants too. Without a root class the class's own name is
    // used.
    AddAccessColumns(*list, (root ? root->GetName() : name) + "$A");
  }
  return list;
}

}  // namespace orv
