#include "client/api/classes/notes_js.h"

#include "client/api/classes/temporary_data_class.h"
#include "client/records/data_record.h"

namespace orv {

RefPtr<TRemarks> TNotesJS::Of(TDataRecord& record) {
  // A row of distinct values, of aggregates, of columns of several classes or
  // of free SQL stands for no stored record: it has no notes, and the server,
  // asked for them, knows no class of its name. Copying such a row
  // ({...row}, Object.assign) reads every member, this one too.
  if (const auto* result = dynamic_cast<const TTemporaryDataClass*>(record.DataClass()))
    if (result->IsValueRows() || result->IsJoinedRows() || !result->SqlRows().empty()) return {};
  TRemarks* notes = record.Remarks();
  if (notes == nullptr) return {};
  notes->Open();
  return RefPtr<TRemarks>(notes);
}

RefPtr<TRemark> TNotesJS::Add(TRemarks& notes, const std::string& text) {
  RefPtr<TRemark> note(notes.Add());
  try {
    note->SetRemarkAsText(text);
    note->Save();
  } catch (...) {
    // The script gets no note: none is left behind half-made.
    if (note->IsNew()) note->Cancel();
    throw;
  }
  return note;
}

RefPtr<TRemark> TNotesJS::At(TRemarks& notes, std::int32_t index) {
  if (index < 0 || index >= notes.Count()) return {};
  return RefPtr<TRemark>(notes.Get(index));
}

void TNotesJS::DeleteAt(TRemarks& notes, std::int32_t index) {
  if (index < 0 || index >= notes.Count()) return;
  notes.Get(index)->Delete();
}

}  // namespace orv
