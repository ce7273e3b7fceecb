#include "client/api/classes/notes_js.h"

#include "client/api/classes/temporary_data_class.h"
#include "client/records/data_record.h"

namespace orv {

// Copying a row ({...row}, Object.assign, Object.entries) reads every one
// of its own members, this one too, though it is not enumerable: the engine
// asks a native member for its value to tell its descriptor. So the list is
// handed out unread, and read when the script first uses it; otherwise each
// copy of a stored record would ask the server for its notes.
RefPtr<TRemarks> TNotesJS::Of(TDataRecord& record) {
  // A row of distinct values, of aggregates, of columns of several classes or
  // of free SQL stands for no stored record: it has no notes, and the server,
  // asked for them, knows no class of its name.
  if (const auto* result = dynamic_cast<const TTemporaryDataClass*>(record.DataClass()))
    if (result->IsValueRows() || result->IsJoinedRows() || !result->SqlRows().empty()) return {};
  return RefPtr<TRemarks>(record.Remarks());
}

std::int32_t TNotesJS::Count(TRemarks& notes) {
  notes.Open();
  return notes.Count();
}

RefPtr<TRemark> TNotesJS::Add(TRemarks& notes, const std::string& text) {
  // The new note joins the notes the record has: they are read first.
  notes.Open();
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
  if (index < 0 || index >= Count(notes)) return {};
  return RefPtr<TRemark>(notes.Get(index));
}

void TNotesJS::DeleteAt(TRemarks& notes, std::int32_t index) {
  if (index < 0 || index >= Count(notes)) return;
  notes.Get(index)->Delete();
}

}  // namespace orv
