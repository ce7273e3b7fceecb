#pragma once
// The notifications of records, record lists, data records and the client
// facade, as interfaces a subscriber implements. A subscriber is any counted
// object; for each notification the dispatcher asks it (dynamic_cast) for the
// notification's interface and, when it has it, calls its one method. IID is
// the identity of each notification.
//
// Also here: the marker interfaces by which lists hold records and the
// interface through which a dispatcher asks its owner whether notifications
// are suppressed.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/interfaced_object.h"

namespace orv {

class TRecord;
class TRecords;
class IParameters;

// Marker of a record: lists hold their records through it.
class IvuxRecord : public virtual IBaseInterface {
 public:
  static constexpr std::string_view IID = "{1787FC5F-FE87-44C3-B515-9C143C8136BB}";

 protected:
  ~IvuxRecord() = default;
};

// Marker of a record list.
class IvuxRecords : public virtual IBaseInterface {
 public:
  static constexpr std::string_view IID = "{1787FC5F-FE87-44C3-B515-9C143C8136CC}";

 protected:
  ~IvuxRecords() = default;
};

// The object whose notifications a dispatcher sends.
class IEventDispatcherOwner : public virtual IInterface {
 public:
  static constexpr std::string_view IID = "{8F742990-5A6A-4070-9475-358D928CC504}";

  // True while the owner wants its notifications suppressed.
  virtual bool GetLockEvents() = 0;

 protected:
  ~IEventDispatcherOwner() = default;
};

// Declares a notification interface with one method.
#define ORV_NOTIFICATION(Interface, Guid, Method, ...) \
  class Interface : public virtual IInterface {        \
   public:                                             \
    static constexpr std::string_view IID = Guid;      \
    virtual void Method(__VA_ARGS__) = 0;              \
                                                       \
   protected:                                          \
    ~Interface() = default;                            \
  };

// ---------------------------------------------------------------------------
// Records and record lists

ORV_NOTIFICATION(IOnBeforeEdit, "{FFA29516-A8A6-464F-BCD3-3B18382AD4AF}", OnBeforeEdit,
                 TRecord* Sender)
ORV_NOTIFICATION(IOnAfterEdit, "{FFA29516-A8A6-464F-BCD3-3B18382AD4AE}", OnAfterEdit,
                 TRecord* Sender)
ORV_NOTIFICATION(IOnBeforeSave, "{5D43EAC0-2C05-41BC-AC4E-8669575ECF4E}", OnBeforeSave,
                 TRecord* Sender)
ORV_NOTIFICATION(IOnAfterSave, "{73B5922E-8C91-41B2-A9AD-648643FF7509}", OnAfterSave,
                 TRecord* Sender)
ORV_NOTIFICATION(IOnBeforeCancel, "{1235922E-8C91-C1B2-AD0D-120043FF7509}", OnBeforeCancel,
                 TRecord* Sender)
ORV_NOTIFICATION(IOnAfterCancel, "{1235922E-8C91-C1B2-AD0D-121143FF7509}", OnAfterCancel,
                 TRecord* Sender)
ORV_NOTIFICATION(IOnBeforeDelete, "{73B5922E-8C91-C1B2-AADD-000043FF7509}", OnBeforeDelete,
                 TRecord* Sender)
ORV_NOTIFICATION(IOnAfterDelete, "{73B59223-8C91-C1B2-AADD-000043FF7509}", OnAfterDelete,
                 TRecord* Sender)
ORV_NOTIFICATION(IOnBeforeChange, "{DACC88EF-772A-4177-A78B-8F8121D811D4}", OnBeforeChange,
                 TRecord* Sender, std::int32_t AFieldIdx, const std::string& AFieldName)
ORV_NOTIFICATION(IOnAfterChange, "{73B5922E-8C91-C1B2-AD0D-000043FF7509}", OnAfterChange,
                 TRecord* Sender, std::int32_t AFieldIdx, const std::string& AFieldName)
ORV_NOTIFICATION(IOnUpdateStatusChanged, "{73B5922E-8C91-C1B2-AD0D-008543FF7509}",
                 OnUpdateStatusChanged, TRecord* Sender, std::int32_t APrevStatus,
                 std::int32_t AStatus)
ORV_NOTIFICATION(IOnCalcFields, "{9EBBEA70-6941-48C9-8170-3DC7EB365D39}", OnCalcFields,
                 TRecord* Sender)
ORV_NOTIFICATION(IOnBeforeInsert, "{73B5922E-8C91-1234-AD0D-120043FF7509}", OnBeforeInsert,
                 TRecords* Sender)
ORV_NOTIFICATION(IOnAfterInsert, "{73B5922E-8C91-C1B2-AD0D-120043FF7509}", OnAfterInsert,
                 TRecords* Sender, TRecord* NewRecord)
ORV_NOTIFICATION(IOnOpen, "{73B5922E-8C91-C1B2-AADD-000043FF7519}", OnOpen, TRecords* Sender)
ORV_NOTIFICATION(IOnClear, "{1231232E-8C91-C1B2-AADD-000043FF7520}", OnClear, TRecords* Sender)
ORV_NOTIFICATION(IOnClose, "{1231232E-8C91-C1B2-AADD-000043FF7519}", OnClose, TRecords* Sender)
ORV_NOTIFICATION(IOnRecordDestroy, "{73B5922E-8C91-C1B2-ADDD-000043FF4859}", OnDestroy,
                 TRecord* Sender)
ORV_NOTIFICATION(IOnRecordsDestroy, "{73B5922E-8C91-C1B2-ADDD-000043FF7509}", OnDestroy,
                 TRecords* Sender)

// Before and after a list changes its order.
class IOnSort : public virtual IInterface {
 public:
  static constexpr std::string_view IID = "{A74F8032-B3E8-4480-B211-023C1E90E29C}";
  virtual void OnBeforeSort(TRecords* Sender) = 0;
  virtual void OnAfterSort(TRecords* Sender) = 0;

 protected:
  ~IOnSort() = default;
};

// ---------------------------------------------------------------------------
// Data records: the sender is a data record; file notifications name the
// record's file list and file.

ORV_NOTIFICATION(IOnBeforePermanentAdd, "{ED000000-D0C1-0000-0000-000000000002}",
                 OnBeforePermanentAdd, TRecord* Sender)
ORV_NOTIFICATION(IOnAfterPermanentAdd, "{FD919FA0-7E94-4C14-AF9E-CE29BCD700C4}",
                 OnAfterPermanentAdd, TRecord* Sender)
ORV_NOTIFICATION(IOnBeforePermanentChange, "{ED000000-D0C1-0000-0000-000000000001}",
                 OnBeforePermanentChange, TRecord* Sender)
ORV_NOTIFICATION(IOnAfterPermanentChange, "{ABA4D479-B9E3-4565-BA94-0123FFABE0DF}",
                 OnAfterPermanentChange, TRecord* Sender)
ORV_NOTIFICATION(IOnBeforePermanentDelete, "{ED000000-D0C1-0000-0000-000000000003}",
                 OnBeforePermanentDelete, TRecord* Sender)
ORV_NOTIFICATION(IOnAfterPermanentDelete, "{D9FA7C68-11A1-4A41-AE68-DFE8BF62B495}",
                 OnAfterPermanentDelete, TRecord* Sender)
ORV_NOTIFICATION(IOnBeforeCheckOut, "{ED000000-D0C1-0000-0000-000000000020}", OnBeforeCheckOut,
                 TRecord* Sender, std::uint16_t AOperation)
ORV_NOTIFICATION(IOnAfterCheckOut, "{043EC3F8-34BB-4364-B81E-058A2277EBCB}", OnAfterCheckOut,
                 TRecord* Sender, std::uint16_t AOperation)
ORV_NOTIFICATION(IOnFilesAdd, "{ED000000-D0C1-0000-F11E-000000000010}", OnFilesAdd,
                 TRecord* Sender, TRecords* AFiles, TRecord* AFile)
ORV_NOTIFICATION(IOnFilesDelete, "{ED000000-D0C1-0000-F11E-000000000012}", OnFilesDelete,
                 TRecord* Sender, TRecords* AFiles, TRecord* AFile)
ORV_NOTIFICATION(IOnFilesOpen, "{ED000000-D0C1-0000-F11E-000000000014}", OnFilesOpen,
                 TRecord* Sender, TRecords* AFiles)
ORV_NOTIFICATION(IOnFilesClear, "{ED000000-D0C1-0000-F11E-000000000013}", OnFilesClear,
                 TRecord* Sender, TRecords* AFiles)
ORV_NOTIFICATION(IOnUserAccessChanged, "{ED000000-D0C1-0000-0000-000000000014}",
                 OnUserAccessChanged, TRecord* Sender, std::uint16_t APrevStatus,
                 std::uint16_t AStatus)

// ---------------------------------------------------------------------------
// The client facade: the server ended the session, or sent a notification.

ORV_NOTIFICATION(IOnClientConnectionTerminated, "{ED000000-D0C1-0000-0000-000000000021}",
                 OnClientConnectionTerminated, IBaseInterface* AClient,
                 const std::string& ADescription)
ORV_NOTIFICATION(IOnServerMessageNotification, "{273AEB4A-5736-42FB-9614-8A951DA98086}",
                 OnServerMessageNotification, IBaseInterface* AClient,
                 const std::string& AMessage, IParameters* AParams)

#undef ORV_NOTIFICATION

}  // namespace orv
