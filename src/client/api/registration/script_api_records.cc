// The registration chains of notes, records, record lists, change logs, grantees and rights.
#include "client/api/registration/script_api_chains.h"
#include "client/api/registration/script_api_rights.h"
#include "client/api/registration/script_api_record_save.h"
#include "client/api/classes/data_row_js.h"
#include "client/api/classes/data_class_js.h"
#include "client/records/data_class.h"
#include "client/records/data_record.h"
#include "client/records/grantees.h"
#include "client/records/log_changes.h"
#include "client/records/remark.h"
#include "client/v8/js_object.h"
#include "common/data/data.h"

namespace orv {

namespace {

using Record = RefPtr<TDataRecord>;
using Records = RefPtr<TDataRecords>;
using ClassHandle = RefPtr<TDataClassJS>;

// The record a script passed where one is required.
TDataRecord& Required(const Record& record, std::string_view member) {
  if (!record) throw EClientError(std::string(member) + " needs a record");
  return *record;
}

// The class of a record; a record made natively without one answers an
// error rather than crash.
TDataClass& ClassOf(TDataRecord& record) {
  if (record.DataClass() == nullptr) throw EClientError("The record has no data class");
  return *record.DataClass();
}

void RecordBodies(TScriptChain<TDataRecord>& chain) {
  auto state = [&chain](std::string_view name, bool (*test)(const TDataRecord&)) {
    chain.Property<bool>(name, [test](Tv8Context&, TDataRecord& record) { return test(record); });
  };
  auto classFlag = [&chain](std::string_view name, bool (TDataClass::*test)()) {
    chain.Property<bool>(name, [test](Tv8Context&, TDataRecord& record) {
      return (ClassOf(record).*test)();
    });
  };
  auto grantee = [&chain](std::string_view name, TGrantee* (TDataRecord::*read)()) {
    chain.Property<RefPtr<TGrantee>>(name, [read](Tv8Context&, TDataRecord& record) {
      return RefPtr<TGrantee>((record.*read)());
    });
  };
  auto command = [&chain](std::string_view name, void (*run)(TDataRecord&)) {
    chain.Method<void>(name, [run](Tv8Context&, TDataRecord& record) { run(record); });
  };

  chain.New<ClassHandle>([](Tv8Context& context, const std::string& className, V8Persistent,
                            const ClassHandle& dataClass) {
    return TDataRecordJS::Create(context, className, dataClass.get());
  });
  grantee("creator", &TDataRecord::Creator);
  chain.Property<RefPtr<TGrantee>>(
      "owner",
      [](Tv8Context&, TDataRecord& record) { return RefPtr<TGrantee>(record.Owner()); },
      [](Tv8Context&, TDataRecord& record, const RefPtr<TGrantee>& owner) {
        record.SetOwner(owner.get());
      });
  grantee("modifier", &TDataRecord::Modifier);
  // Records have no master record until the detail relations exist.
  chain.Property<Record>("masterRecord", [](Tv8Context&, TDataRecord&) { return Record(); });
  state("isNew", [](const TDataRecord& r) { return r.IsNew(); });
  chain.Property<bool>(
      "isModified", [](Tv8Context&, TDataRecord& record) { return record.IsModified(); },
      [](Tv8Context&, TDataRecord& record, const bool& modified) { record.SetModified(modified); });
  state("isChanged", [](const TDataRecord& r) { return r.IsChanged(); });
  state("isDeleted", [](const TDataRecord& r) { return r.IsDeleted(); });
  state("isEditing", [](const TDataRecord& r) { return r.IsEditing(); });
  state("isFilesChangedLocally", [](const TDataRecord& r) { return r.IsFilesChangedLocally(); });
  state("isLocked", [](const TDataRecord& r) { return r.IsExclusivelyLocked(); });
  state("isFinalized", [](const TDataRecord& r) { return r.IsFinalized(); });
  classFlag("isDocument", &TDataClass::IsDocumentClass);
  classFlag("isCustomClass", &TDataClass::IsCustomClass);
  classFlag("isMemoryClass", &TDataClass::IsMemoryClass);
  classFlag("hasSecurity", &TDataClass::HasSecurity);
  classFlag("hasDetails", &TDataClass::HasDetails);
  classFlag("hasRecordIntegrity", &TDataClass::HasRecordIntegrity);
  classFlag("hasFileIntegrity", &TDataClass::HasFileIntegrity);
  chain.Method<bool>("checkIntegrity",
                     [](Tv8Context&, TDataRecord& record) { return record.CheckIntegrity(); });
  classFlag("logsChanges", &TDataClass::IsLoggingChanges);
  command("detach", [](TDataRecord& r) { r.Detach(); });
  chain.Method<void, Record>("copyFrom",
                             [](Tv8Context&, TDataRecord& record, const Record& source) {
                               record.Copy(Required(source, "copyFrom"));
                             });
  command("cancel", [](TDataRecord& r) { r.Cancel(); });
  chain.Method<bool, std::string>("checkRight",
                                  [](Tv8Context&, TDataRecord& record, const std::string& right) {
                                    return record.CheckRightSilent(right, false);
                                  });
  chain.Method<Variant, std::int32_t>(
      "__getV", [](Tv8Context&, TDataRecord& record, const std::int32_t& index) {
        return record.GetValueByIndex(index);
      });
  chain.Method<void, std::int32_t, Variant, std::int32_t>(
      "__setV", [](Tv8Context&, TDataRecord& record, const std::int32_t& index,
                   const Variant& value, const std::int32_t& type) {
        record.SetValueByIndex(index, TDataRecordJS::FieldValue(value, type));
      });
  chain.Method<void, std::int32_t, Variant, std::int32_t>(
      "__isetV", [](Tv8Context&, TDataRecord& record, const std::int32_t& index,
                    const Variant& value, const std::int32_t& type) {
        record.InternalSetValueByIndex(index, TDataRecordJS::FieldValue(value, type), true);
      });
  chain.Property<RefPtr<TDocumentFiles>>("files", [](Tv8Context&, TDataRecord& record) {
    return RefPtr<TDocumentFiles>(record.Files());
  });
  chain.Method<RefPtr<TDataRecordFieldJS>, Variant>(
      "getField", [](Tv8Context&, TDataRecord& record, const Variant& fieldIndexOrName) {
        return TDataRecordJS::GetField(record, fieldIndexOrName);
      });
  RecordRightsBodies(chain);
  RecordSaveBodies(chain);
}

void RecordFieldBodies(TScriptChain<TDataRecordFieldJS>& chain) {
  using Field = TDataRecordFieldJS;
  auto text = [&chain](std::string_view name, const std::string& (TClassField::*read)() const) {
    chain.Property<std::string>(name,
                                [read](Tv8Context&, Field& field) { return (field.Field().*read)(); });
  };
  auto flag = [&chain](std::string_view name, bool (TClassField::*test)() const) {
    chain.Property<bool>(name,
                         [test](Tv8Context&, Field& field) { return (field.Field().*test)(); });
  };
  // Reading or writing a lookup record waits for the lookup model.
  auto refuseLookup = [](Field& field) {
    if (field.Field().IsLookup())
      throw EClientError(NotImplementedMessage("__record_field.value of a lookup field"));
  };
  text("name", &TClassField::GetJsName);
  text("dbName", &TClassField::GetName);
  text("label", &TClassField::GetLabel);
  text("description", &TClassField::GetDescription);
  chain.Property<std::int32_t>("index",
                               [](Tv8Context&, Field& field) { return field.FieldIndex(); });
  flag("isLookup", &TClassField::IsLookup);
  flag("isStaticLookup", &TClassField::IsStaticLookup);
  flag("isCalculated", &TClassField::IsCalculated);
  flag("isOverridden", &TClassField::GetIsOverridden);
  flag("isAutoGenerated", &TClassField::IsAutoGenerated);
  chain.Property<bool>("isOptional",
                       [](Tv8Context&, Field& field) { return !field.Field().GetIsMust(); });
  chain.Property<Variant>(
      "value",
      [refuseLookup](Tv8Context&, Field& field) {
        refuseLookup(field);
        return field.GetValue();
      },
      [refuseLookup](Tv8Context&, Field& field, const Variant& value) {
        // A key value (or null) is stored as the lookup field's raw value.
        if (TRecord::FromVariant(value) != nullptr) refuseLookup(field);
        field.SetValue(value);
      });
}

void RecordsBodies(TScriptChain<TDataRecords>& chain) {
  auto deleteAt = [](TDataRecords& list, std::int32_t index) {
    if (index >= 0 && index < list.Count()) list.Delete(index);
  };
  auto append = [](Tv8Context&, TDataRecords& list, const Record& record) {
    return Record(TDataRecordsJS::Append(list, &Required(record, "append")));
  };
  chain.New<ClassHandle>([](Tv8Context& context, const std::string& className, V8Persistent,
                            const ClassHandle& dataClass) {
    return TDataRecordsJS::Create(context, className, dataClass.get());
  });
  chain.Method<Record>("add", [](Tv8Context&, TDataRecords& list) {
    return Record(dynamic_cast<TDataRecord*>(list.Add()));
  });
  chain.Method<Record, Record>("append", append);
  chain.Method<Record, Record>("push", append);
  chain.Method<Record, std::int32_t, Record>(
      "insert",
      [](Tv8Context&, TDataRecords& list, const std::int32_t& index, const Record& record) {
        return Record(dynamic_cast<TDataRecord*>(
            list.Insert(index, &Required(record, "insert"), false, false)));
      });
  chain.Method<void, std::int32_t>(
      "delete", [deleteAt](Tv8Context&, TDataRecords& list, const std::int32_t& index) {
        deleteAt(list, index);
      });
  chain.Method<void, Records>("copyFrom",
                              [](Tv8Context&, TDataRecords& list, const Records& source) {
                                if (!source) throw EClientError("copyFrom needs a record list");
                                list.Copy(*source);
                              });
  chain.Method<void>("clear", [](Tv8Context&, TDataRecords& list) { list.Clear(); });
  chain.Method<Records>("reverse", [](Tv8Context&, TDataRecords& list) {
    list.Reverse();
    return Records(&list);
  });
  chain.Method<Records, RefPtr<Tv8Function>>(
      "sort", [](Tv8Context&, TDataRecords& list, const RefPtr<Tv8Function>& comparer) {
        TDataRecordsJS::Sort(list, comparer);
        return Records(&list);
      });
  chain.Method<Records, RefPtr<Tv8Function>>(
      "topologicalSort",
      [](Tv8Context&, TDataRecords& list, const RefPtr<Tv8Function>& dependencies) {
        TDataRecordsJS::TopologicalSort(list, dependencies);
        return Records(&list);
      });
  chain.Method<bool, std::string>("checkRight",
                                  [](Tv8Context&, TDataRecords& list, const std::string& right) {
                                    return list.CheckRightSilent(right, false);
                                  });
  // Lists have no master record until the detail relations exist.
  chain.Property<Record>("masterRecord", [](Tv8Context&, TDataRecords&) { return Record(); });
  chain.Indexed<Record>(
      [](Tv8Context&, TDataRecords& list, std::int32_t index) {
        return index >= 0 && index < list.Count() ? Record(list.Get(index)) : Record();
      },
      nullptr, [](Tv8Context&, TDataRecords& list) { return list.Count(); },
      [deleteAt](Tv8Context&, TDataRecords& list, std::int32_t index) { deleteAt(list, index); });
}

void RecordArrayBodies(TScriptChain<TDataRecordsArray>& chain) {
  using Array = TDataRecordsArray;
  // Positions outside the elements touch nothing.
  auto deleteAt = [](Array& array, std::int32_t index) {
    if (index >= 0 && index < array.Count()) array.Delete(index);
  };
  chain.New<std::int32_t>(
      [](Tv8Context&, const std::string&, V8Persistent, const std::int32_t& size) {
        return New<TDataRecordsArray>(std::max(size, 0));
      });
  chain.Method<Record, Record>("append", [](Tv8Context&, Array& array, const Record& record) {
    array.Append(record.get());
    return record;
  });
  chain.Method<void, std::int32_t>(
      "delete",
      [deleteAt](Tv8Context&, Array& array, const std::int32_t& index) { deleteAt(array, index); });
  chain.Method<void, Record>("remove", [](Tv8Context&, Array& array, const Record& record) {
    array.Remove(record.get());
  });
  chain.Method<void>("clear", [](Tv8Context&, Array& array) { array.Clear(); });
  chain.Indexed<Record>(
      [](Tv8Context&, Array& array, std::int32_t index) { return Record(array.Get(index)); },
      // Past the length the array grows by empty slots first, as a script
      // array does; a negative position stores nothing.
      [](Tv8Context&, Array& array, std::int32_t index, const Record& record) {
        if (index < 0) return;
        while (array.Count() < index) array.Append(nullptr);
        array.Set(index, record.get());
      },
      [](Tv8Context&, Array& array) { return array.Count(); },
      [deleteAt](Tv8Context&, Array& array, std::int32_t index) { deleteAt(array, index); });
}

}  // namespace

void AddRecordChains(TScriptChains& chains) {
  AddChain<TRemark>(chains, "Note");
  AddChain<TRemarks>(chains, "Notes");
  AddChain<TDataRecordFieldJS>(chains, "__record_field", RecordFieldBodies);
  AddChain<TDataRowJS>(chains, "__record_row");
  AddChain<TData>(chains, "__record_data");
  AddChain<TDataRecord>(chains, "__record", RecordBodies);
  AddChain<TDataRecords>(chains, "__records", RecordsBodies);
  AddChain<TDataRecordsArray>(chains, "__record_array", RecordArrayBodies);
  AddChain<TLogChange, TDataRecord>(chains, "__log");
  AddChain<TLogChanges, TDataRecords>(chains, "__logs");
  AddChain<TGrantee, TDataRecord>(chains, "__grantee");
  AddChain<TGrantees, TDataRecords>(chains, "__grantees", [](TScriptChain<TGrantees>& chain) {
    // As a record, so that the element gets the script class of its data
    // class (Grantee), as the records of any list do.
    using Grantee = RefPtr<TDataRecord>;
    chain.Indexed<Grantee>(
        [](Tv8Context&, TGrantees& list, std::int32_t index) {
          return index >= 0 && index < list.Count() ? Grantee(list.Get(index)) : Grantee();
        },
        nullptr, [](Tv8Context&, TGrantees& list) { return list.Count(); },
        [](Tv8Context&, TGrantees&, std::int32_t) -> void {
          throw EClientError("Cannot delete Grantee. Use Grantee Management App.");
        });
  });
  AddChain<TRightJS>(chains, "Right", RightBodies);
  AddChain<TDataRecordRightJS>(chains, "__recordRight", RecordRightBodies);
}

}  // namespace orv
