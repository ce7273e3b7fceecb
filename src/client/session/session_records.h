/*
 * Builds typed records and lists for a session and fills records from what is read. Both Get forms
 * read first and return null when no row came back; otherwise they go through New, which creates
 * the object, attaches the transaction and sets the defaults before Load is given row 0. That
 * order matters, since defaults set after Load could overwrite loaded values. A specific T is
 * constructed directly, so the caller must name one that fits the data class.
 */
#pragma once
// The generic record functions of TSession (included by session.h).
#include <type_traits>

#include "client/records/data_class.h"
#include "client/records/data_record.h"
#include "client/session/session.h"
#include "common/exceptions.h"
#include "common/variant_utils.h"
#include "rtl/exception.h"

namespace orv {

template <class T>
RefPtr<T> TSession::NewRecords(IDataClass* ADataClass, bool ASearchArchive,
                               ITransaction* ATransaction) {
  if (ADataClass == nullptr)
    throw EClientError("TSession", "CreateRecords", -1, TErrorSeverity::esError,
                       "Cannot create TDataRecords with unknown Data Class!");
  RefPtr<T> list;
  // The test is for the exact type: NewRecords<TDataRecords> on "SYS$APP" yields a TApplications
  // behind the generic pointer, while another T skips the class-name switch.
  if constexpr (std::is_same_v<T, TDataRecords>)
    list = NewRecordsOfClass(ADataClass, ASearchArchive);
  else
    list = ::orv::New<T>(this, ADataClass, ASearchArchive);
  list->SetTransaction(ATransaction);
  return list;
}

template <class T>
RefPtr<T> TSession::New(IDataClass* ADataClass, ITransaction* ATransaction) {
  Assert(ADataClass != nullptr, "Cannot create TDataRecord with no Data Class specitied!");
  RefPtr<T> record;
  if constexpr (std::is_same_v<T, TDataRecord>)
    record = NewRecordOfClass(ADataClass);
  else
    record = ::orv::New<T>(this, ADataClass, static_cast<TRecords*>(nullptr));
  record->SetTransaction(ATransaction);
  record->InitDefaultValues();
  return record;
}

template <class T>
RefPtr<T> TSession::New(std::string_view ADataClassName, ITransaction* ATransaction) {
  TDataClass* dataClass = GetDataClasses()->GetByName(ADataClassName);
  return New<T>(static_cast<IDataClass*>(dataClass), ATransaction);
}

template <class T>
RefPtr<T> TSession::Get(IStorage* AStorage, const std::string& AID, ITransaction* ATransaction) {
  RefPtr<IData> data = RecordRead(ATransaction, AStorage, AID);
  if (!data || data->GetRecordsCount() < 1) return {};
  // A storage and an ID do not tell the class, so it is taken from the row's own CLS value.
  RefPtr<T> record = New<T>(V2Str(data->GetValueByName(0, "CLS")), ATransaction);
  record->Load(data.get(), 0);
  return record;
}

template <class T>
RefPtr<T> TSession::Get(IDataClass* ADataClass, bool ASearchArchive, const std::string& AID,
                        ITransaction* ATransaction) {
  Assert(ADataClass != nullptr, "Cannot call GetDataRecord with no Data Class specitied!");
  RefPtr<IData> data = RecordRead(ATransaction, ADataClass, ASearchArchive, AID);
  if (!data || data->GetRecordsCount() < 1) return {};
  RefPtr<T> record = New<T>(ADataClass, ATransaction);
  record->Load(data.get(), 0);
  return record;
}

template <class TList, class TItem>
RefPtr<TList> TSession::FromArray(const std::vector<RefPtr<TItem>>& AItems) {
  RefPtr<TList> list;
  for (const RefPtr<TItem>& item : AItems) {
    // The first item supplies the list's data class, so an empty vector returns a null pointer,
    // not an empty list.
    if (!list) {
      list = ::orv::New<TList>(this, static_cast<IDataClass*>(item->DataClass()), false);
      list->ClearCache(false);
    }
    list->Append(item.get(), false, false, true);
  }
  return list;
}

}  // namespace orv
