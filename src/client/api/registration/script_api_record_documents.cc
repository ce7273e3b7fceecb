// __record: checkOut, undoCheckOut, checkIn, finalize, revertoToThis,
// export, import and the check-out state, version properties and versions.
#include "client/api/registration/script_api_record_documents.h"

#include <charconv>

#include "client/records/grantees.h"
#include "client/records/versions.h"
#include "common/exceptions.h"
#include "common/variant_utils.h"
#include "rtl/string_list.h"

namespace orv {

namespace {

// A version number a script passed: a missing, null or unconvertible value
// takes the proposed number (-1).
std::int32_t VersionNumber(const Variant& value) {
  if (value.IsString()) {
    const std::string text = V2Str(value);
    std::int32_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc() && end == text.data() + text.size() && !text.empty() ? number : -1;
  }
  if (!VarTypeIsNumeric(value.VarType())) return -1;
  try {
    return V2Int(value);
  } catch (const std::exception&) {
    return -1;
  }
}

}  // namespace

void RecordDocumentBodies(TScriptChain<TDataRecord>& chain) {
  chain.Method<void>("checkOut", [](Tv8Context&, TDataRecord& record) { record.CheckOut(); });
  chain.Method<void>("undoCheckOut",
                     [](Tv8Context&, TDataRecord& record) { record.UndoCheckOut(); });
  chain.Method<void, Variant, Variant, Variant>(
      "checkIn", [](Tv8Context&, TDataRecord& record, const Variant& comment,
                    const Variant& major, const Variant& minor) {
        const std::string text = comment.IsEmpty() || comment.IsNull() ? "" : V2Str(comment);
        record.CheckIn(VersionNumber(major), VersionNumber(minor), text);
      });
  chain.Method<void>("finalize", [](Tv8Context&, TDataRecord& record) { record.Finalize(); });
  chain.Method<void>("revertoToThis", [](Tv8Context&, TDataRecord& record) {
    auto* version = dynamic_cast<TDataRecordVersion*>(&record);
    if (version == nullptr)
      throw EClientError("Pethod revertoToThis() exists only on RecordVersion object.");
    version->RevertToThisVersion();
  });
  chain.Method<void, std::string>(
      "export", [](Tv8Context&, TDataRecord& record, const std::string& path) {
        record.ExportData(path, dreoExportFiles | dreoExportDetails);
      });
  chain.Method<void, std::string>(
      "import", [](Tv8Context&, TDataRecord& record, const std::string& path) {
        record.ImportData(path, record.IsNew(), true);
      });
  // Every property of the check-out state and the version shown reads
  // first what a select of some fields left unread of them.
  auto state = [&chain](std::string_view name, bool (TDataRecord::*test)()) {
    chain.Property<bool>(name, [test](Tv8Context&, TDataRecord& record) {
      record.ReadUnreadDocumentState();
      return (record.*test)();
    });
  };
  auto constState = [&chain](std::string_view name, bool (TDataRecord::*test)() const) {
    chain.Property<bool>(name, [test](Tv8Context&, TDataRecord& record) {
      record.ReadUnreadDocumentState();
      return (record.*test)();
    });
  };
  // A check-out an import took whose check-in waits for the record's save
  // is held on the server until then: the script is told so, also through
  // another record of the document.
  chain.Property<bool>("isCheckedOut", [](Tv8Context&, TDataRecord& record) {
    record.ReadUnreadDocumentState();
    return record.IsCheckedOut() || record.ImportCheckOutHeld();
  });
  chain.Property<bool>("isCheckedOutByMe", [](Tv8Context&, TDataRecord& record) {
    record.ReadUnreadDocumentState();
    return record.IsCheckedOutByMe() || record.ImportCheckOutHeld();
  });
  constState("isCheckedOutNOTByMe", &TDataRecord::IsCheckedOutNOTByMe);
  chain.Property<RefPtr<TGrantee>>("checkedOutBy", [](Tv8Context&, TDataRecord& record) {
    record.ReadUnreadDocumentState();
    return RefPtr<TGrantee>(record.CheckoutUser());
  });
  state("canCheckOut", &TDataRecord::CanCheckOut);
  state("canCheckUndoOut", &TDataRecord::CanCheckUndoOut);
  state("canCheckIn", &TDataRecord::CanCheckIn);
  chain.Property<RefPtr<TGrantee>>("versionCreator", [](Tv8Context&, TDataRecord& record) {
    record.ReadUnreadDocumentState();
    return RefPtr<TGrantee>(record.VersionCreator());
  });
  chain.Property<TDateTime>("versionDate", [](Tv8Context&, TDataRecord& record) {
    record.ReadUnreadDocumentState();
    return record.VersionDate();
  });
  chain.Property<std::int32_t>("versionMajor", [](Tv8Context&, TDataRecord& record) {
    record.ReadUnreadDocumentState();
    return record.VersionMajor();
  });
  chain.Property<std::int32_t>("versionMinor", [](Tv8Context&, TDataRecord& record) {
    record.ReadUnreadDocumentState();
    return record.VersionMinor();
  });
  chain.Property<RefPtr<TDataRecords>>("versions", [](Tv8Context&, TDataRecord& record) {
    return RefPtr<TDataRecords>(record.Versions());
  });
}

}  // namespace orv
