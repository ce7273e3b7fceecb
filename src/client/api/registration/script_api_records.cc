// The registration chains of notes, records, record lists, change logs, grantees and rights.
#include "client/api/registration/script_api_chains.h"
#include "client/api/registration/script_api_rights.h"
#include "client/api/registration/script_api_record_documents.h"
#include "client/api/registration/script_api_record_save.h"
#include "client/api/classes/change_log_js.h"
#include "client/api/classes/data_row_js.h"
#include "client/api/classes/grantees_js.h"
#include "client/api/classes/notes_js.h"
#include "client/api/classes/data_class_js.h"
#include "client/records/data_class.h"
#include "client/records/data_record.h"
#include "client/records/grantees.h"
#include "client/records/log_changes.h"
#include "client/records/relations.h"
#include "client/records/remark.h"
#include "client/v8/js_object.h"
#include "common/data/data.h"
#include "common/variant_utils.h"

namespace orv {

namespace {

using Record = RefPtr<TDataRecord>;
using Records = RefPtr<TDataRecords>;
using ClassHandle = RefPtr<TDataClassJS>;

// Shared by the delete method of __grantees and by deleting an element by its index, so both ways
// give the script the same message.
constexpr const char* kCannotDeleteGrantee = "Cannot delete Grantee. Use Grantee Management App.";

// The record a script passed where one is required.
TDataRecord& Required(const Record& record, std::string_view member) {
  // A script's null arrives as an empty reference, and this turns it into an error naming the
  // member, such as "copyFrom needs a record". The returned reference is good only while the
  // caller's argument holds the record.
  if (!record) throw EClientError(std::string(member) + " needs a record");
  return *record;
}

// The records of a detail relation: the generated collections name their
// relation (the depending class and its key field), so that a dependency
// left out of the script class never moves another collection onto a
// foreign relation; a number is the relation's position. None when the
// record has no such relation, or the relation's class is not one the
// session has.
TDataRecords* DetailRecords(TDataRecord& record, const Variant& relation) {
  TDataRecordDetailRelations* details = record.DetailRelations();
  TDataRecordDetailRelation* found = nullptr;
  if (relation.IsString()) {
    // The type of the argument decides, not its content: the text "2" is looked up as a relation's
    // name, while the number 2 is a position.
    found = details->Get(V2Str(relation));
  } else {
    // A value that gives no number takes the default of -1, which the range test rejects. With
    // three relations 0 to 2 are accepted, while 3 and -1 leave found null, so the caller gets no
    // records instead of an access outside the list.
    const std::int32_t index = V2Int(relation, -1);
    if (index >= 0 && index < details->Count()) found = details->Get(index);
  }
  // This covers a name that was not found, a position out of range and a relation without a class.
  // The test stands before Records(), so such a relation is never asked for its records.
  if (!found || !found->DataClass()) return nullptr;
  return found->Records();
}

// The class of a record; a record made natively without one answers an
// error rather than crash.
TDataClass& ClassOf(TDataRecord& record) {
  if (record.DataClass() == nullptr) throw EClientError("The record has no data class");
  return *record.DataClass();
}

// The small helpers below sort most members by where the answer comes from: the record itself, its
// class, or a grantee it refers to. Members that need an argument, a setter or a step beforehand
// are written out. The functions called at the end add the remaining members to the same chain.
void RecordBodies(TScriptChain<TDataRecord>& chain) {
  // A record's state and links (notes, owner, versions...) are no part of
  // a copy of it: {...record} or Object.entries(record) must not read them
  // (some ask the server), and a row that stands for no record copies its
  // values instead (__fixFieldAccessors).
  chain.HideProperties();
  // Takes a plain function pointer, which a lambda without captures converts to. It asks the
  // record directly and does not first read the document state left unread, so a property that
  // depends on that state must not use it.
  auto state = [&chain](std::string_view name, bool (*test)(const TDataRecord&)) {
    chain.Property<bool>(name, [test](Tv8Context&, TDataRecord& record) { return test(record); });
  };
  // The answer comes from the record's class, so it is the same for all records of that class.
  // ClassOf throws for a record without one, and then reading the property throws as well.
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
  // Registers a method without arguments or result. Whatever the native call might return is
  // dropped, and an exception is the only way a failure reaches the script.
  auto command = [&chain](std::string_view name, void (*run)(TDataRecord&)) {
    chain.Method<void>(name, [run](Tv8Context&, TDataRecord& record) { run(record); });
  };

  chain.New<ClassHandle>([](Tv8Context& context, const std::string& className, V8Persistent,
                            const ClassHandle& dataClass) {
    // The name of the script class being constructed is handed on together with the data class, so
    // Create can tell for which class the object is made.
    return TDataRecordJS::Create(context, className, dataClass.get());
  });
  grantee("creator", &TDataRecord::Creator);
  // The only one of the three grantee links that can be assigned; creator and modifier have
  // readers alone. Assigning null passes a null pointer to SetOwner.
  chain.Property<RefPtr<TGrantee>>(
      "owner",
      [](Tv8Context&, TDataRecord& record) { return RefPtr<TGrantee>(record.Owner()); },
      [](Tv8Context&, TDataRecord& record, const RefPtr<TGrantee>& owner) {
        record.SetOwner(owner.get());
      });
  grantee("modifier", &TDataRecord::Modifier);
  chain.Property<RefPtr<TRemarks>>("notes",
                                   [](Tv8Context&, TDataRecord& record) { return TNotesJS::Of(record); });
  chain.Property<std::vector<RefPtr<TLogChange>>>(
      "changes", [](Tv8Context&, TDataRecord& record) { return TLogChangeJS::Changes(record); });
  chain.Property<Record>("masterRecord", [](Tv8Context&, TDataRecord& record) {
    return Record(record.MasterRecord());
  });
  state("isNew", [](const TDataRecord& r) { return r.IsNew(); });
  // isModified can be set by the script, while isChanged below is a separate test with a reader
  // only. Setting the one says nothing here about the other.
  chain.Property<bool>(
      "isModified", [](Tv8Context&, TDataRecord& record) { return record.IsModified(); },
      [](Tv8Context&, TDataRecord& record, const bool& modified) { record.SetModified(modified); });
  state("isChanged", [](const TDataRecord& r) { return r.IsChanged(); });
  state("isDeleted", [](const TDataRecord& r) { return r.IsDeleted(); });
  state("isEditing", [](const TDataRecord& r) { return r.IsEditing(); });
  state("isFilesChangedLocally", [](const TDataRecord& r) { return r.IsFilesChangedLocally(); });
  state("isLocked", [](const TDataRecord& r) { return r.IsExclusivelyLocked(); });
  chain.Property<bool>("isFinalized", [](Tv8Context&, TDataRecord& record) {
    // Has to come before IsFinalized. A record from a select of only some fields may not have read
    // this state yet, and the answer would then be given without it. The state helper leaves this
    // step out, which is why the property is written out.
    record.ReadUnreadDocumentState();
    return record.IsFinalized();
  });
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
                               // A null source is refused by Required before Copy is entered, so
                               // the target record keeps its values.
                               record.Copy(Required(source, "copyFrom"));
                             });
  command("cancel", [](TDataRecord& r) { r.Cancel(); });
  chain.Method<bool, std::string>("checkRight",
                                  [](Tv8Context&, TDataRecord& record, const std::string& right) {
                                    return record.CheckRightSilent(right, false);
                                  });
  // __getV and __getJ read the same field by the same index and differ only in form: ScriptValue
  // gives the value for script code, JsonValue the one for JSON.
  chain.Method<Variant, std::int32_t>(
      "__getV", [](Tv8Context&, TDataRecord& record, const std::int32_t& index) {
        return TDataRecordJS::ScriptValue(record, index);
      });
  chain.Method<Variant, std::int32_t>(
      "__getJ", [](Tv8Context&, TDataRecord& record, const std::int32_t& index) {
        return TDataRecordJS::JsonValue(record, index);
      });
  chain.Method<void, std::int32_t, Variant, std::int32_t>(
      "__setV", [](Tv8Context&, TDataRecord& record, const std::int32_t& index,
                   const Variant& value, const std::int32_t& type) {
        // FieldValue turns the script's value into one for this field, using the index and the
        // type passed along. It finishes before GiveValueByIndex starts, so a value that cannot be
        // converted and throws leaves the field as it was.
        record.GiveValueByIndex(index, TDataRecordJS::FieldValue(record, index, value, type));
      });
  // Converts exactly as __setV does but stores through InternalSetValueByIndex. A change to the
  // conversion belongs in FieldValue, where both setters get it.
  chain.Method<void, std::int32_t, Variant, std::int32_t>(
      "__isetV", [](Tv8Context&, TDataRecord& record, const std::int32_t& index,
                    const Variant& value, const std::int32_t& type) {
        record.InternalSetValueByIndex(index, TDataRecordJS::FieldValue(record, index, value, type),
                                       true);
      });
  // For lookup fields the index leads to the looked-up record and not to the stored value. __setL
  // is the counterpart: its argument first goes through LookupValue, which makes it something
  // SetLookupValue takes.
  chain.Method<Record, std::int32_t>(
      "__getL", [](Tv8Context&, TDataRecord& record, const std::int32_t& index) {
        return Record(record.GetLookupValue(index));
      });
  chain.Method<void, std::int32_t, Variant>(
      "__setL", [](Tv8Context&, TDataRecord& record, const std::int32_t& index,
                   const Variant& looked) {
        record.SetLookupValue(index, TDataRecordJS::LookupValue(record, index, looked));
      });
  chain.Method<Records, Variant>(
      "__getD", [](Tv8Context&, TDataRecord& record, const Variant& relation) {
        // DetailRecords answers null when there is no such relation, and the script then gets an
        // empty reference instead of an error.
        return Records(DetailRecords(record, relation));
      });
  chain.Property<RefPtr<TDocumentFiles>>("files", [](Tv8Context&, TDataRecord& record) {
    return RefPtr<TDocumentFiles>(record.Files());
  });
  // Accepts a position or a name in one Variant and leaves telling them apart to GetField. The
  // result is a __record_field object, whose members RecordFieldBodies registers.
  chain.Method<RefPtr<TDataRecordFieldJS>, Variant>(
      "getField", [](Tv8Context&, TDataRecord& record, const Variant& fieldIndexOrName) {
        return TDataRecordJS::GetField(record, fieldIndexOrName);
      });
  // These three calls extend the chain already begun above. RecordDocumentBodies adds the
  // check-out commands and the version properties, so names used there must not be registered a
  // second time here.
  RecordRightsBodies(chain);
  RecordSaveBodies(chain);
  RecordDocumentBodies(chain);
}

// Such an object joins a field's definition with its value in one record. The texts and flags come
// from the definition and have no setters; only value reads and writes the record's data.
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
  // Negates GetIsMust, which the flag helper cannot do. Field() gives a reference here, so unlike
  // isOptional of __field there is no case of a missing definition that also answers false.
  chain.Property<bool>("isOptional",
                       [](Tv8Context&, Field& field) { return !field.Field().GetIsMust(); });
  chain.Property<Variant>(
      "value", [](Tv8Context&, Field& field) { return field.GetValue(); },
      [](Tv8Context& context, Field& field, const Variant& value) {
        // The setter needs the context for AssignedValueLoss, which is taken from the context
        // running at the assignment and not from the one that made the field object.
        field.SetValue(value, context.AssignedValueLoss());
      });
}

// Most members change the list in place. Those that return the list, such as sort and reverse,
// return the very same object, so a script must not expect a sorted copy while the original keeps
// its order.
void RecordsBodies(TScriptChain<TDataRecords>& chain) {
  auto deleteAt = [](TDataRecords& list, std::int32_t index) {
    // A position outside the list is ignored without an error: with three records 0 to 2 delete
    // one, while 3 and -1 do nothing. The delete method and deletion by index share this routine
    // and so behave alike.
    if (index >= 0 && index < list.Count()) list.Delete(index);
  };
  auto append = [](Tv8Context&, TDataRecords& list, const Record& record) {
    // Gives back what Append returns, which is the record a script should go on with, and not
    // simply its own argument. Since push uses this routine too, a null given to push is reported
    // under the name append.
    return Record(TDataRecordsJS::Append(list, &Required(record, "append")));
  };
  chain.New<ClassHandle>([](Tv8Context& context, const std::string& className, V8Persistent,
                            const ClassHandle& dataClass) {
    return TDataRecordsJS::Create(context, className, dataClass.get());
  });
  chain.Method<Record>("add", [](Tv8Context&, TDataRecords& list) {
    // Add returns a more general type, so the new record is cast back to TDataRecord. If the cast
    // does not fit, the script gets an empty reference.
    return Record(dynamic_cast<TDataRecord*>(list.Add()));
  });
  chain.Method<Record, Record>("append", append);
  chain.Method<Record, Record>("push", append);
  chain.Method<Record, std::int32_t, Record>(
      "insert",
      [](Tv8Context&, TDataRecords& list, const std::int32_t& index, const Record& record) {
        // Required is evaluated before Insert runs, so a null record throws and the list stays as
        // it was. The record returned is the one Insert gives back, cast as in add.
        return Record(dynamic_cast<TDataRecord*>(
            list.Insert(index, &Required(record, "insert"), false, false)));
      });
  chain.Method<void, std::int32_t>(
      "delete", [deleteAt](Tv8Context&, TDataRecords& list, const std::int32_t& index) {
        deleteAt(list, index);
      });
  chain.Method<void, Records>("copyFrom",
                              [](Tv8Context&, TDataRecords& list, const Records& source) {
                                // The test protects the dereference on the next line and also
                                // keeps the target as it was, because Copy is not reached with a
                                // null source.
                                if (!source) throw EClientError("copyFrom needs a record list");
                                list.Copy(*source);
                              });
  chain.Method<void>("clear", [](Tv8Context&, TDataRecords& list) { list.Clear(); });
  // As with a script array, the list itself is reversed and then returned, so calls can be
  // chained. Records(&list) only adds a reference to the existing list.
  chain.Method<Records>("reverse", [](Tv8Context&, TDataRecords& list) {
    list.Reverse();
    return Records(&list);
  });
  chain.Method<Records, RefPtr<Tv8Function>>(
      "sort", [](Tv8Context&, TDataRecords& list, const RefPtr<Tv8Function>& comparer) {
        TDataRecordsJS::Sort(list, comparer);
        return Records(&list);
      });
  // Like sort, it reorders the list itself and returns it, but the function passed supplies
  // dependencies rather than comparing two records. The two callbacks have the same native type,
  // so the compiler would not notice if they were swapped.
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
  chain.Property<Record>("masterRecord", [](Tv8Context&, TDataRecords& list) {
    return Record(list.MasterRecord());
  });
  // The four routines are, in order, read, write, length and delete. Writing is left out with
  // nullptr, so records enter the list through add, append, push or insert and not by assigning to
  // an index.
  chain.Indexed<Record>(
      [](Tv8Context&, TDataRecords& list, std::int32_t index) {
        // The bounds are tested before Get, so reading one past the end gives an empty reference:
        // with three records, index 3 never reaches the list.
        return index >= 0 && index < list.Count() ? Record(list.Get(index)) : Record();
      },
      nullptr, [](Tv8Context&, TDataRecords& list) { return list.Count(); },
      [deleteAt](Tv8Context&, TDataRecords& list, std::int32_t index) { deleteAt(list, index); });
}

// Unlike a record list, this array may hold empty slots. For that reason append and assignment
// take null here without an error and do not go through Required.
void RecordArrayBodies(TScriptChain<TDataRecordsArray>& chain) {
  using Array = TDataRecordsArray;
  // Positions outside the elements touch nothing.
  auto deleteAt = [](Array& array, std::int32_t index) {
    if (index >= 0 && index < array.Count()) array.Delete(index);
  };
  chain.New<std::int32_t>(
      [](Tv8Context&, const std::string&, V8Persistent, const std::int32_t& size) {
        // A negative size is raised to zero, so -5 makes an array of size 0 while 3 stays 3.
        return New<TDataRecordsArray>(std::max(size, 0));
      });
  chain.Method<Record, Record>("append", [](Tv8Context&, Array& array, const Record& record) {
    // Null is allowed and adds an empty slot. The script gets its own argument back, since the
    // array has no record of its own to return.
    array.Append(record.get());
    return record;
  });
  chain.Method<void, std::int32_t>(
      "delete",
      [deleteAt](Tv8Context&, Array& array, const std::int32_t& index) { deleteAt(array, index); });
  // Removes by record, where delete above goes by position. A number cannot be used here, nor a
  // record there.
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
        // With two elements and index 5 the loop appends three empty slots, at 2, 3 and 4, and Set
        // then gets position 5, right behind them. For an index inside the array the loop does
        // nothing and the element is replaced.
        array.Set(index, record.get());
      },
      [](Tv8Context&, Array& array) { return array.Count(); },
      [deleteAt](Tv8Context&, Array& array, std::int32_t index) { deleteAt(array, index); });
}

// A note's creator, text and date can only be read, while save and delete act on the single note.
// New notes are made through add of the list registered below.
void NoteBodies(TScriptChain<TRemark>& chain) {
  chain.Property<RefPtr<TGrantee>>(
      "creator", [](Tv8Context&, TRemark& note) { return RefPtr<TGrantee>(note.Creator()); });
  chain.Property<std::string>("text",
                              [](Tv8Context&, TRemark& note) { return note.RemarkAsText(); });
  chain.Property<TDateTime>("remarkDate",
                            [](Tv8Context&, TRemark& note) { return note.RemarkDate(); });
  chain.Method<void>("save", [](Tv8Context&, TRemark& note) { note.Save(); });
  chain.Method<void>("delete", [](Tv8Context&, TRemark& note) { note.Delete(); });
}

// Every member goes through TNotesJS and hands the index on untested, so rules about positions in
// a note list belong in At and DeleteAt there. Assigning to an index is not offered.
void NotesBodies(TScriptChain<TRemarks>& chain) {
  using Note = RefPtr<TRemark>;
  chain.Method<Note, std::string>("add", [](Tv8Context&, TRemarks& notes, const std::string& text) {
    return TNotesJS::Add(notes, text);
  });
  chain.Indexed<Note>(
      [](Tv8Context&, TRemarks& notes, std::int32_t index) { return TNotesJS::At(notes, index); },
      nullptr, [](Tv8Context&, TRemarks& notes) { return TNotesJS::Count(notes); },
      [](Tv8Context&, TRemarks& notes, std::int32_t index) { TNotesJS::DeleteAt(notes, index); });
}

// The same row can be read and written by position and by name. Names() supplies the names the row
// offers, and the null routine after the length means that an element cannot be deleted by its
// index.
void RecordRowBodies(TScriptChain<TDataRowJS>& chain) {
  chain.Indexed<Variant>(
      [](Tv8Context&, TDataRowJS& row, std::int32_t index) { return row.Get(index); },
      [](Tv8Context&, TDataRowJS& row, std::int32_t index, const Variant& value) {
        row.Set(index, value);
      },
      [](Tv8Context&, TDataRowJS& row) { return row.Length(); }, nullptr);
  chain.Named<Variant>(
      [](Tv8Context&, TDataRowJS& row, const std::string& name) { return row.GetByName(name); },
      [](Tv8Context&, TDataRowJS& row, const std::string& name, const Variant& value) {
        row.SetByName(name, value);
      },
      [](Tv8Context&, TDataRowJS& row) { return row.Names(); });
}

void RecordDataBodies(TScriptChain<TData>& chain) {
  // Outside the table a read gives undefined and makes no row.
  chain.Indexed<Variant>(
      [](Tv8Context&, TData& data, std::int32_t index) {
        // The row object comes from RowOf and is tested before it is wrapped, because the next
        // steps take its address as an interface.
        RefPtr<TDataRowJS> row = TDataRowJS::RowOf(data, index);
        if (!row) return Variant();
        // The cast names the base through which the row becomes an IInterface. The RefPtr counts a
        // reference, so the row stays alive inside the Variant after the local reference is gone.
        return Variant::FromInterface(RefPtr<IInterface>(static_cast<IInvokable*>(row.get())));
      },
      nullptr, [](Tv8Context&, TData& data) { return data.GetRecordsCount(); }, nullptr);
}

// The constructor takes four texts and a free-form Variant for the attributes, in the order Create
// expects. Because the four have the same type, a swap of two of them would compile unnoticed.
void LogBodies(TScriptChain<TLogChange>& chain) {
  chain.New<std::string, std::string, std::string, std::string, Variant>(
      [](Tv8Context& context, const std::string&, V8Persistent, const std::string& action,
         const std::string& label, const std::string& recordClass, const std::string& recordId,
         const Variant& attributes) {
        return TLogChangeJS::Create(context, action, label, recordClass, recordId, attributes);
      });
  // The context is passed on because the attributes are given as script objects, which have to be
  // made in the context that reads them. details gives native entries and does without it.
  chain.Property<std::vector<RefPtr<Tv8JsObject>>>(
      "attributes",
      [](Tv8Context& context, TLogChange& entry) { return TLogChangeJS::Attributes(context, entry); });
  chain.Property<std::vector<RefPtr<TLogChange>>>(
      "details", [](Tv8Context&, TLogChange& entry) { return TLogChangeJS::Details(entry); });
}

void LogsBodies(TScriptChain<TLogChanges>& chain) {
  // The two null routines leave out writing and deleting, so a script can read the log entries by
  // index and count them but cannot alter the list.
  chain.Indexed<RefPtr<TLogChange>>(
      [](Tv8Context&, TLogChanges& list, std::int32_t index) {
        return TLogChangeJS::At(list, index);
      },
      nullptr, [](Tv8Context&, TLogChanges& list) { return list.Count(); }, nullptr);
}

// The members fall into two groups: those that ask one grantee, and the static ones at the end,
// which belong to the script class itself and look up a well-known grantee for the calling
// context.
void GranteeBodies(TScriptChain<TGrantee>& chain) {
  using Grantee = RefPtr<TGrantee>;
  using Grantees = RefPtr<TGrantees>;
  using enum TGranteeJS::TWellKnown;
  chain.Property<bool>("isGroup", [](Tv8Context&, TGrantee& g) { return g.IsGroup(); });
  chain.Property<bool>("isRoot", [](Tv8Context&, TGrantee& g) { return g.IsRoot(); });
  chain.Property<bool>("isAdministrator",
                       [](Tv8Context&, TGrantee& g) { return g.IsAdministrator(); });
  chain.Property<bool>("isDeveloper", [](Tv8Context&, TGrantee& g) { return g.IsDeveloper(); });
  chain.Property<Grantees>(
      "members", [](Tv8Context&, TGrantee& g) { return Grantees(g.GetGranteeMembers()); });
  chain.Property<Grantees>(
      "memberOf", [](Tv8Context&, TGrantee& g) { return Grantees(g.GetGranteeMemberOf()); });
  // The group stays a Variant and is interpreted by TGranteeJS::IsMemberOf alone, so the forms a
  // script may pass are decided there.
  chain.Method<bool, Variant>("isMemberOf", [](Tv8Context&, TGrantee& g, const Variant& group) {
    return TGranteeJS::IsMemberOf(g, group);
  });
  chain.Method<void, std::string>(
      "resetPassword", [](Tv8Context& context, TGrantee& g, const std::string& password) {
        TGranteeJS::ResetPassword(context, g, password);
      });
  // A static property has no grantee to work on, so its reader gets only the context. The script
  // names are shorter than the native ones: dev stands for Developers and admin for
  // Administrators.
  chain.StaticProperty<Grantee>(
      "everyone", [](Tv8Context& context) { return TGranteeJS::WellKnown(context, Everyone); });
  chain.StaticProperty<Grantee>(
      "dev", [](Tv8Context& context) { return TGranteeJS::WellKnown(context, Developers); });
  chain.StaticProperty<Grantee>("admin", [](Tv8Context& context) {
    return TGranteeJS::WellKnown(context, Administrators);
  });
}

}  // namespace

// Ties the native types to their script names. The chain of __grantees is filled by a lambda in
// place, and it replaces the usual deletion from a record list with an error.
void AddRecordChains(TScriptChains& chains) {
  AddChain<TRemark>(chains, "Note", NoteBodies);
  AddChain<TRemarks>(chains, "Notes", NotesBodies);
  AddChain<TDataRecordFieldJS>(chains, "__record_field", RecordFieldBodies);
  AddChain<TDataRowJS>(chains, "__record_row", RecordRowBodies);
  AddChain<TData>(chains, "__record_data", RecordDataBodies);
  AddChain<TDataRecord>(chains, "__record", RecordBodies);
  AddChain<TDataRecords>(chains, "__records", RecordsBodies);
  AddChain<TDataRecordsArray>(chains, "__record_array", RecordArrayBodies);
  AddChain<TLogChange, TDataRecord>(chains, "__log", LogBodies);
  AddChain<TLogChanges, TDataRecords>(chains, "__logs", LogsBodies);
  AddChain<TGrantee, TDataRecord>(chains, "__grantee", GranteeBodies);
  AddChain<TGrantees, TDataRecords>(chains, "__grantees", [](TScriptChain<TGrantees>& chain) {
    chain.Method<RefPtr<TGrantees>>(
        "__clone", [](Tv8Context&, TGrantees& list) { return TGranteesJS::Clone(list); });
    // Takes a Variant, whereas append of a record list accepts only a record. TGranteesJS::Append
    // sorts out what was passed and returns the grantee.
    chain.Method<RefPtr<TGrantee>, Variant>(
        "append", [](Tv8Context&, TGrantees& list, const Variant& grantee) {
          return TGranteesJS::Append(list, grantee);
        });
    chain.Method<RefPtr<TGrantee>, Variant, Variant>(
        "add", [](Tv8Context&, TGrantees& list, const Variant& nameOrGrantee,
                  const Variant& label) { return TGranteesJS::Add(list, nameOrGrantee, label); });
    // Throws whatever the index is, without looking at it. A record list would silently ignore a
    // position outside its range; here even that gives the error.
    chain.Method<void, std::int32_t>("delete", [](Tv8Context&, TGrantees&, const std::int32_t&) {
      throw Tv8Exception(3, kCannotDeleteGrantee);
    });
    // As a record, so that the element gets the script class of its data
    // class (Grantee), as the records of any list do.
    using Grantee = RefPtr<TDataRecord>;
    // Reading has the same bounds rule as a record list: an index outside the list gives an empty
    // reference. Writing is left out, and deleting by index is given a routine only so that it can
    // refuse.
    chain.Indexed<Grantee>(
        [](Tv8Context&, TGrantees& list, std::int32_t index) {
          return index >= 0 && index < list.Count() ? Grantee(list.Get(index)) : Grantee();
        },
        nullptr, [](Tv8Context&, TGrantees& list) { return list.Count(); },
        [](Tv8Context&, TGrantees&, std::int32_t) -> void {
          throw Tv8Exception(3, kCannotDeleteGrantee);
        });
  });
  AddChain<TRightJS>(chains, "Right", RightBodies);
  AddChain<TDataRecordRightJS>(chains, "__recordRight", RecordRightBodies);
}

}  // namespace orv
