/*
 * Provides a small layout with a record and a list class over it, whose decisions a test steers
 * through one THooks struct. The list passes its hooks pointer to the records it creates, and they
 * read the struct at the time of the call, so a test can change its mind between two steps.
 * Nothing here owns the struct: it is either null or must outlive the list and its records. The
 * subscriber turns notifications into lines of a log owned by the test, and the helpers at the end
 * turn logs and exceptions into strings that can be compared.
 */
#pragma once
// A record and a list over a layout built here, with hooks the tests steer,
// and a subscriber that implements every notification and logs each call.
#include <functional>
#include <string>
#include <vector>

#include "client/records/data.h"
#include "client/records/data_record_event_dispatcher.h"
#include "common/data/class_fields.h"
#include "common/variant_utils.h"
#include "rtl/exception.h"

namespace orv::test {

using DT = TDataClassField::DataType;

// ID, NAME, LABEL, QTY, AMOUNT, CDAT (system), NOTE (no script name).
inline RefPtr<TClassFields> MakeLayout() {
  // The layout's name is the text that ObjectType() returns in both classes below.
  RefPtr<TClassFields> fields(new TClassFields("TEST", true));
  struct Def {
    const char* name;
    const char* js;
    DT type;
    TClassFieldAttributes attributes;
  };
  // The order fixes the indexes, 0 for ID to 6 for NOTE, and tests use them as plain numbers.
  // NOTE's empty script name is what keeps it out of the script form.
  for (const Def& d : std::vector<Def>{{"ID", "id", TDataClassField::dtFixString, {faSystem}},
                                       {"NAME", "name", TDataClassField::dtVarString, {faValue}},
                                       {"LABEL", "label", TDataClassField::dtVarString, {faValue}},
                                       {"QTY", "qty", TDataClassField::dtInteger, {faValue}},
                                       {"AMOUNT", "amount", TDataClassField::dtDouble, {faValue}},
                                       {"CDAT", "cdat", TDataClassField::dtDateTime, {faSystem}},
                                       {"NOTE", "", TDataClassField::dtVarString, {faValue}}}) {
    TClassField* field = fields->Add(d.name, d.js, d.name, TDataClassField::Kind::Data, d.type,
                                     Variant(), 0, 0, false, false, -1, {}, "", false, "", false);
    // The attributes are what the stream filters select by; ID and CDAT are the system fields.
    field->SetAttributesFlags(d.attributes);
  }
  return fields;
}

// What the tests let the hooks do.
struct THooks {
  // The defaults let saves and deletes through and do not keep deleted records, so assigning
  // THooks() brings back neutral behaviour.
  bool allowSave = true;
  bool allowDelete = true;
  bool keepDeleted = false;
  std::function<void(TRecord&)> calcFields;
  std::vector<std::string>* log = nullptr;  // hook calls, when set

  void Log(const std::string& line) const {
    if (log) log->push_back(line);
  }
};

// With null hooks the overrides do nothing, and the record acts on the defaults of its base class.
class TTestRecord : public TRecord {
 public:
  TTestRecord(TSessionBase* session, TClassFields* fields, TRecords* records, THooks* hooks)
      : TRecord(session, fields, records), hooks_(hooks) {}

  RefPtr<TRecord> CreateRecord() override {
    // The new record shares this one's session, layout, list pointer and hooks, but none of its
    // values.
    return New<TTestRecord>(fSession, fFields.get(), fRecords, hooks_);
  }
  std::string ObjectType() const override { return "TEST"; }
  std::string KeyField() const override { return "ID"; }

  void CalcFields() override {
    // Calling an empty std::function throws, so the function is tested as well as the pointer.
    if (hooks_ && hooks_->calcFields) hooks_->calcFields(*this);
  }
  void BeforeSave(bool& allow) override {
    // Returning here leaves `allow` as the caller set it.
    if (!hooks_) return;
    hooks_->Log("[BeforeSave]");
    allow = hooks_->allowSave;
  }
  void AfterSave(TRecordStatus previous) override {
    // The previous status is logged as its number, not its name.
    if (hooks_) hooks_->Log("[AfterSave(" + std::to_string(previous) + ")]");
  }
  void BeforeDelete(bool& allow, bool& keep) override {
    if (!hooks_) return;
    hooks_->Log("[BeforeDelete]");
    allow = hooks_->allowDelete;
    // Written even when the delete is refused; what it then means is up to the caller.
    keep = hooks_->keepDeleted;
  }

 private:
  THooks* hooks_;
};

class TTestRecords : public TRecords {
 public:
  TTestRecords(TClassFields* fields, THooks* hooks = nullptr)
      : TRecords(nullptr, fields), hooks_(hooks) {}

  RefPtr<TRecords> CreateRecords() override { return New<TTestRecords>(fFields.get(), hooks_); }
  RefPtr<TRecord> CreateRecord() override {
    // Passing `this` gives the record its way back to the list, and the shared hooks let one
    // struct steer them all.
    return New<TTestRecord>(fSession, fFields.get(), this, hooks_);
  }
  std::string ObjectType() const override { return "TEST"; }
  std::string KeyField() const override { return "ID"; }

  // A record with these values, loaded as unmodified.
  TRecord* AddLoaded(const std::vector<std::pair<std::string, Variant>>& values) {
    // Add leaves the record new with an open edit. The values go in directly, and the Save at the
    // end closes the edit and makes the record unmodified. The list owns the record, so a caller
    // that needs it longer takes its own reference.
    TRecord* record = Add();
    for (const auto& [name, value] : values)
      record->InternalSetValueByIndex(record->IndexOfField(name), value, false);
    // Runs the save hook like any other Save, so with allowSave off the record would not become
    // unmodified.
    record->Save();
    return record;
  }

  // The NAME values in list order, joined by ",".
  std::string Names() const {
    std::string text;
    for (std::int32_t i = 0; i < Count(); ++i) {
      // Goes by the index and not by the text, so an empty first name keeps its comma: "" and "b"
      // give ",b".
      if (i > 0) text += ',';
      text += V2Str(Get(i)->GetValueByName("NAME"));
    }
    return text;
  }

 private:
  THooks* hooks_;
};

// Logs every notification as "<tag>:<Method>(<arguments>)"; the tag is left
// out when empty.
class TRecorder : public TInterfacedObject,
                  public IOnBeforeEdit,
                  public IOnAfterEdit,
                  public IOnBeforeSave,
                  public IOnAfterSave,
                  public IOnBeforeCancel,
                  public IOnAfterCancel,
                  public IOnBeforeDelete,
                  public IOnAfterDelete,
                  public IOnBeforeChange,
                  public IOnAfterChange,
                  public IOnUpdateStatusChanged,
                  public IOnCalcFields,
                  public IOnBeforeInsert,
                  public IOnAfterInsert,
                  public IOnOpen,
                  public IOnClear,
                  public IOnClose,
                  public IOnSort,
                  public IOnRecordDestroy,
                  public IOnRecordsDestroy,
                  public IOnBeforePermanentAdd,
                  public IOnAfterCheckOut,
                  public IOnClientConnectionTerminated {
 public:
  // The log is held by reference and must outlive the subscriber. Several subscribers can share
  // one log, which then shows the order between them, with the tags telling them apart.
  TRecorder(std::vector<std::string>& log, std::string tag) : log_(log), tag_(std::move(tag)) {}

  // Runs once, inside the next notification this subscriber gets.
  std::function<void()> onNext;

  void OnBeforeEdit(TRecord*) override { Log("BeforeEdit"); }
  void OnAfterEdit(TRecord*) override { Log("AfterEdit"); }
  void OnBeforeSave(TRecord*) override { Log("BeforeSave"); }
  void OnAfterSave(TRecord*) override { Log("AfterSave"); }
  void OnBeforeCancel(TRecord*) override { Log("BeforeCancel"); }
  void OnAfterCancel(TRecord*) override { Log("AfterCancel"); }
  void OnBeforeDelete(TRecord*) override { Log("BeforeDelete"); }
  void OnAfterDelete(TRecord*) override { Log("AfterDelete"); }
  void OnBeforeChange(TRecord*, std::int32_t index, const std::string& name) override {
    // A change of NAME is logged as "BeforeChange(1,NAME)", with the layout index first.
    Log("BeforeChange(" + std::to_string(index) + "," + name + ")");
  }
  void OnAfterChange(TRecord*, std::int32_t index, const std::string& name) override {
    Log("AfterChange(" + std::to_string(index) + "," + name + ")");
  }
  void OnUpdateStatusChanged(TRecord*, std::int32_t previous, std::int32_t status) override {
    Log("Status(" + std::to_string(previous) + "," + std::to_string(status) + ")");
  }
  void OnCalcFields(TRecord*) override { Log("CalcFields"); }
  void OnBeforeInsert(TRecords*) override { Log("BeforeInsert"); }
  void OnAfterInsert(TRecords*, TRecord*) override { Log("AfterInsert"); }
  void OnOpen(TRecords*) override { Log("Open"); }
  void OnClear(TRecords*) override { Log("Clear"); }
  void OnClose(TRecords*) override { Log("Close"); }
  void OnBeforeSort(TRecords*) override { Log("BeforeSort"); }
  void OnAfterSort(TRecords*) override { Log("AfterSort"); }
  void OnDestroy(TRecord*) override { Log("Destroy"); }
  // The two OnDestroy overloads differ only in their argument type, so the list's one logs another
  // word.
  void OnDestroy(TRecords*) override { Log("DestroyList"); }
  void OnBeforePermanentAdd(TRecord*) override { Log("BeforePermanentAdd"); }
  void OnAfterCheckOut(TRecord*, std::uint16_t operation) override {
    Log("AfterCheckOut(" + std::to_string(operation) + ")");
  }
  void OnClientConnectionTerminated(IBaseInterface*, const std::string& text) override {
    Log("Terminated(" + text + ")");
  }

 private:
  void Log(const std::string& what) {
    // The line is logged before onNext runs, so whatever the callback sets off appears after it.
    log_.push_back(tag_.empty() ? what : tag_ + ":" + what);
    // onNext is cleared before the call. Notifications raised inside the callback therefore do not
    // run it again, and the callback may set a new one.
    if (onNext) std::exchange(onNext, nullptr)();
  }

  std::vector<std::string>& log_;
  std::string tag_;
};

inline std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    // The blank goes in only once there is text, so the result has none at the front.
    if (!text.empty()) text += ' ';
    text += line;
  }
  return text;
}

// The message of the exception the action raises.
inline std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  // A text that no expected message uses, so an action that raises nothing fails the comparison.
  return "(no exception)";
}

}  // namespace orv::test
