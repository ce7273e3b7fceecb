#pragma once
// The native helpers of the script classes Note and Notes (the notes of a
// data record, client/records/remark.h).
#include <cstdint>
#include <string>

#include "client/records/remark.h"

namespace orv {

class TDataRecord;

class TNotesJS {
 public:
  // The record's notes, not read yet: each of the helpers below reads them
  // from the server on first use.
  static RefPtr<TRemarks> Of(TDataRecord& record);
  // How many notes the record has (none while it is not stored).
  static std::int32_t Count(TRemarks& notes);
  // A new note with the text, saved at once; a note whose save failed
  // leaves the list again. A record not stored yet takes no notes.
  static RefPtr<TRemark> Add(TRemarks& notes, const std::string& text);
  // The note at the index; none outside the list.
  static RefPtr<TRemark> At(TRemarks& notes, std::int32_t index);
  // Deletes the note at the index; an index outside the list does nothing.
  static void DeleteAt(TRemarks& notes, std::int32_t index);
};

}  // namespace orv
