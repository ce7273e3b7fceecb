#include "common/lock_infos.h"

#include "rtl/text.h"

namespace orv {

namespace {

// Lists write without empty values and read with every missing value reset.
std::string ListToString(const TObject& list) {
  // Writing only reads the list; the serializer's entry point is not const.
  return ObjectToString(const_cast<TObject&>(list), kWriteOptions);
}

// Reads the text into a new list first, so that a text that does not parse
// raises and leaves the entries as they were. An empty text is an empty
// list. Then the new entries replace the old ones.
template <class List, class Entry>
void ReadEntries(std::string_view text, TObjectList<Entry>& entries,
                 TObjectList<Entry> List::*listField) {
  RefPtr<List> parsed = New<List>();
  if (!Trim(text).empty()) StringToObject(text, *parsed, kReadOptions);
  TObjectList<Entry>& source = (*parsed).*listField;
  entries.Clear();
  while (source.Count() > 0) {
    Entry* entry = source.Get(0);
    source.Detach(entry);
    entries.Add(entry);
  }
}

}  // namespace

// --- Record locks ------------------------------------------------------------

void TRecordLockInfo::DeclareProperties(TPropertyTableBuilder<TRecordLockInfo>& p) {
  // The session identifier stays out of the text form.
  p.Property("cls", &TRecordLockInfo::fCls);
  p.Property("id", &TRecordLockInfo::fID);
  p.Property("user", &TRecordLockInfo::fUser);
  p.Property("comp", &TRecordLockInfo::fComp);
  p.Property("ipAddress", &TRecordLockInfo::fIPAddress);
  p.Property("lockDate", &TRecordLockInfo::fLockDate);
  p.Property("status", &TRecordLockInfo::fStatus);
}

void TRecordLockInfo::Assign(const IRecordLockInfo* source) {
  if (source == nullptr) {
    fSessionID = 0;
    fUser.clear();
    fCls.clear();
    fID.clear();
    fStatus.clear();
    fLockDate = TDateTime(0);
    fComp.clear();
    fIPAddress.clear();
    return;
  }
  fSessionID = source->GetSessionID();
  fUser = source->GetUser();
  fCls = source->GetCls();
  fID = source->GetID();
  fStatus = source->GetStatus();
  fLockDate = source->GetLockDate();
  fComp = source->GetComp();
  fIPAddress = source->GetIPAddress();
}

IRecordLockInfo* TRecordLockInfos::Add() { return fList.AddSelf(Create<TRecordLockInfo>()); }

IRecordLockInfo* TRecordLockInfos::Get(std::string_view id) const {
  for (TRecordLockInfo* entry : fList) {
    if (entry->fID == id) return entry;
  }
  return nullptr;
}

void TRecordLockInfos::Delete(std::string_view id) {
  fList.Delete([id](TRecordLockInfo* entry) { return entry->fID == id; });
}

void TRecordLockInfos::Assign(const IRecordLockInfos* source) {
  if (source == this) return;  // copying onto itself would first empty the source
  Clear();
  if (source == nullptr) return;
  for (int i = 0, count = source->Count(); i < count; ++i) Add()->Assign(source->Get(i));
}

void TRecordLockInfos::FromString(std::string_view text) {
  ReadEntries(text, fList, &TRecordLockInfos::fList);
}

std::string TRecordLockInfos::ToString() const { return ListToString(*this); }

// --- Logged users ------------------------------------------------------------

void TLoggedUser::DeclareProperties(TPropertyTableBuilder<TLoggedUser>& p) {
  p.Property("sid", &TLoggedUser::fSessionID);
  p.Property("id", &TLoggedUser::fID);
  p.Property("userName", &TLoggedUser::fUserName);
  p.Property("label", &TLoggedUser::fLabel);
  p.Property("computer", &TLoggedUser::fComputer);
  p.Property("ipAddress", &TLoggedUser::fIPAddress);
  p.Property("lastLoginAt", &TLoggedUser::fLastLoginAt);
  p.Property("lastRequestAt", &TLoggedUser::fLastRequestAt);
  p.Property("bytesSent", &TLoggedUser::fBytesSent);
  p.Property("bytesReceived", &TLoggedUser::fBytesReceived);
  p.Property("applicationType", &TLoggedUser::fApplicationType);
}

void TLoggedUser::Assign(const ILoggedUserStatistics* source) {
  if (source == nullptr) {
    fSessionID = -1;
    fID.clear();
    fLastLoginAt = TDateTime(0);
    fLabel.clear();
    fComputer.clear();
    fIPAddress.clear();
    fUserName.clear();
    fBytesReceived = 0;
    fBytesSent = 0;
    fLastRequestAt = TDateTime(0);
    fApplicationType.clear();
    return;
  }
  fSessionID = source->GetSID();
  fID = source->GetID();
  fLastLoginAt = source->GetLastLoginAt();
  fLabel = source->GetLabel();
  fComputer = source->GetComputer();
  fIPAddress = source->GetIPAddress();
  fUserName = source->GetUserName();
  fBytesReceived = source->GetBytesReceived();
  fBytesSent = source->GetBytesSent();
  fLastRequestAt = source->GetLastRequestAt();
  fApplicationType = source->GetApplicationType();
}

ILoggedUserStatistics* TLoggedUsers::Add() { return fList.AddSelf(Create<TLoggedUser>()); }

void TLoggedUsers::FromString(std::string_view text) {
  ReadEntries(text, fList, &TLoggedUsers::fList);
}

std::string TLoggedUsers::ToString() const { return ListToString(*this); }

}  // namespace orv
