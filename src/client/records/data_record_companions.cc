// TDataRecord: its notes and its change log, made on first use, and the
// companions an assign copies.
#include "client/records/data_class.h"
#include "client/records/data_record.h"
#include "client/records/generator_infos.h"
#include "client/records/grantees.h"
#include "client/records/log_changes.h"
#include "client/records/remark.h"
#include "client/records/versions.h"

namespace orv {

// Null for a memory class that has no notes yet, so callers must check the result.
TRemarks* TDataRecord::Remarks() {
  if (!fRemarks && !fDataClass->IsMemoryClass()) fRemarks = New<TRemarks>(fSession, this);
  return fRemarks.get();
}

TLogChanges* TDataRecord::LogChanges() {
  if (!fLogChanges && fDataClass->IsLoggingChanges() && fDataClass->GetLogClass()) {
    RefPtr<TLogChanges> log = New<TLogChanges>(fSession, this);
    // Opened before it is stored: if Open throws, fLogChanges stays empty and the next call starts
    // afresh.
    log->Open();
    fLogChanges = std::move(log);
  }
  return fLogChanges.get();
}

void TDataRecord::ResetLogChanges() {
  if (!fLogChanges) return;
  // Someone else may still hold a reference to the log, so its link to this record is cut before
  // the record lets go of it.
  fLogChanges->ForgetOwner();
  fLogChanges = nullptr;
}

void TDataRecord::AssignCompanions(TDataRecord& ASource) {
  // A list dropped here is made again on first use, from the class or the
  // server, rather than left empty.
  if (ASource.fGeneratorInfos)
    GeneratorInfos()->Assign(*ASource.fGeneratorInfos);
  else
    fGeneratorInfos.reset();
  // Remarks() makes the target's list if needed and may return null, which is why it is part of
  // the condition.
  if (ASource.fRemarks && Remarks())
    fRemarks->Assign(*ASource.fRemarks);
  else if (fRemarks)
    fRemarks->Close();
  if (ASource.fLogChanges) {
    // Made directly rather than through LogChanges(), which would open the log first only for
    // Assign to replace its contents.
    if (!fLogChanges) fLogChanges = New<TLogChanges>(fSession, this);
    fLogChanges->Assign(*ASource.fLogChanges);
  } else {
    ResetLogChanges();
  }
  // What follows exists for documents only.
  if (!fDataClass->IsDocumentClass()) return;
  fVersionCreator = ASource.fVersionCreator;
  fCheckOutUser = ASource.fCheckOutUser;
  if (ASource.fFiles) {
    if (TDocumentFiles* files = Files()) files->Assign(*ASource.fFiles);
  } else if (fFiles) {
    fFiles->Clear();
  }
  if (ASource.fVersions) {
    if (!fVersions) fVersions = New<TDataRecordVersions>(fSession, this);
    fVersions->Assign(*ASource.fVersions);
  } else if (fVersions) {
    // As with the log, the link back is cut before the reference is dropped.
    fVersions->ForgetDocument();
    fVersions.reset();
  }
}

// Does nothing unless both records are documents and both have a file list.
void TDataRecord::CopyFiles(TDataRecord& ASource) {
  if (!fDataClass->IsDocumentClass() || !ASource.fDataClass->IsDocumentClass()) return;
  TDocumentFiles* theirs = ASource.Files();
  TDocumentFiles* mine = Files();
  if (theirs && mine) mine->Copy(*theirs);
}

}  // namespace orv
