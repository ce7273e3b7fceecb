#pragma once
// Record locks held on the server and users logged in to it: two small lists
// of plain entries that travel as JSON text inside replies (and, for locks,
// inside the lock and unlock requests).
//
// A list is counted and owns its entries. An entry is not counted: handing
// it out through its interface adds no reference, so an entry interface is
// valid only while its list still holds the entry.
//
// The text form of a list is a JSON array of its entries (nothing else),
// written without empty values and read back with every missing value reset.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/interfaced_object.h"
#include "common/object_lists.h"
#include "common/property_table.h"
#include "common/serializer.h"
#include "rtl/date_time.h"

namespace orv {

// --- Record locks ------------------------------------------------------------

class IRecordLockInfo : public virtual IInterface {
 public:
  virtual std::int64_t GetSessionID() const = 0;
  virtual std::string GetCls() const = 0;
  virtual std::string GetID() const = 0;
  virtual std::string GetComp() const = 0;
  virtual std::string GetIPAddress() const = 0;
  virtual TDateTime GetLockDate() const = 0;
  virtual std::string GetUser() const = 0;
  virtual std::string GetStatus() const = 0;
  virtual void SetSessionID(std::int64_t value) = 0;
  virtual void SetCls(const std::string& value) = 0;
  virtual void SetID(const std::string& value) = 0;
  virtual void SetComp(const std::string& value) = 0;
  virtual void SetIPAddress(const std::string& value) = 0;
  virtual void SetLockDate(TDateTime value) = 0;
  virtual void SetUser(const std::string& value) = 0;
  virtual void SetStatus(const std::string& value) = 0;
  // Copies all values, the session included; null clears the entry.
  virtual void Assign(const IRecordLockInfo* source) = 0;

 protected:
  ~IRecordLockInfo() = default;
};

// One lock: who (user, computer, address, server session) holds which record
// (data class and identifier) since when. A status of "locked" marks a lock
// held by someone else.
class TRecordLockInfo : public TObjectImplements,
                        public IRecordLockInfo,
                        public IPersistentProperties {
 public:
  ORV_PERSISTENT(TRecordLockInfo, TObjectImplements)

  std::int64_t GetSessionID() const override { return fSessionID; }
  std::string GetCls() const override { return fCls; }
  std::string GetID() const override { return fID; }
  std::string GetComp() const override { return fComp; }
  std::string GetIPAddress() const override { return fIPAddress; }
  TDateTime GetLockDate() const override { return fLockDate; }
  std::string GetUser() const override { return fUser; }
  std::string GetStatus() const override { return fStatus; }
  void SetSessionID(std::int64_t value) override { fSessionID = value; }
  void SetCls(const std::string& value) override { fCls = value; }
  void SetID(const std::string& value) override { fID = value; }
  void SetComp(const std::string& value) override { fComp = value; }
  void SetIPAddress(const std::string& value) override { fIPAddress = value; }
  void SetLockDate(TDateTime value) override { fLockDate = value; }
  void SetUser(const std::string& value) override { fUser = value; }
  void SetStatus(const std::string& value) override { fStatus = value; }
  void Assign(const IRecordLockInfo* source) override;

  // The session is not part of the text form.
  std::int64_t fSessionID = 0;
  std::string fUser;
  std::string fCls;
  std::string fID;
  std::string fStatus;
  TDateTime fLockDate;
  std::string fComp;
  std::string fIPAddress;
};

class IRecordLockInfos : public virtual IInterface {
 public:
  // A new empty entry, appended.
  virtual IRecordLockInfo* Add() = 0;
  // Index from 0 to Count() - 1 (EListError otherwise).
  virtual IRecordLockInfo* Get(int index) const = 0;
  // The first entry whose identifier equals id exactly; null when none does.
  virtual IRecordLockInfo* Get(std::string_view id) const = 0;
  virtual void Delete(int index) = 0;
  // Removes every entry whose identifier equals id exactly.
  virtual void Delete(std::string_view id) = 0;
  virtual int Count() const = 0;
  virtual void Clear() = 0;
  // Copies of the source's entries replace the list's; null empties it.
  virtual void Assign(const IRecordLockInfos* source) = 0;
  virtual void FromString(std::string_view text) = 0;
  virtual std::string ToString() const = 0;

 protected:
  ~IRecordLockInfos() = default;
};

class TRecordLockInfos : public TInterfacedObject,
                         public IListSerialization,
                         public IRecordLockInfos {
 public:
  IRecordLockInfo* Add() override;
  IRecordLockInfo* Get(int index) const override { return fList.Get(index); }
  IRecordLockInfo* Get(std::string_view id) const override;
  void Delete(int index) override { fList.Delete(index); }
  void Delete(std::string_view id) override;
  int Count() const override { return fList.Count(); }
  void Clear() override { fList.Clear(); }
  void Assign(const IRecordLockInfos* source) override;
  void FromString(std::string_view text) override;
  std::string ToString() const override;

  TObject* _Add() override { return fList.AddSelf(Create<TRecordLockInfo>()); }
  TObject* _Items(std::int32_t index) override { return fList.Get(index); }
  bool _IsSimpleList() override { return true; }

 private:
  TObjectList<TRecordLockInfo> fList;
};

// --- Logged users ------------------------------------------------------------

class ILoggedUserStatistics : public virtual IInterface {
 public:
  virtual std::int64_t GetSID() const = 0;
  virtual std::string GetApplicationType() const = 0;
  virtual std::uint32_t GetBytesReceived() const = 0;
  virtual std::uint32_t GetBytesSent() const = 0;
  virtual std::string GetComputer() const = 0;
  virtual std::string GetLabel() const = 0;
  virtual std::string GetID() const = 0;
  virtual TDateTime GetLastLoginAt() const = 0;
  virtual TDateTime GetLastRequestAt() const = 0;
  virtual std::string GetUserName() const = 0;
  virtual std::string GetIPAddress() const = 0;
  virtual void SetSID(std::int64_t value) = 0;
  virtual void SetApplicationType(const std::string& value) = 0;
  virtual void SetBytesReceived(std::uint32_t value) = 0;
  virtual void SetBytesSent(std::uint32_t value) = 0;
  virtual void SetComputer(const std::string& value) = 0;
  virtual void SetLabel(const std::string& value) = 0;
  virtual void SetID(const std::string& value) = 0;
  virtual void SetLastLoginAt(TDateTime value) = 0;
  virtual void SetLastRequestAt(TDateTime value) = 0;
  virtual void SetUserName(const std::string& value) = 0;
  virtual void SetIPAddress(const std::string& value) = 0;
  // Copies all values; null resets the entry (session -1).
  virtual void Assign(const ILoggedUserStatistics* source) = 0;

 protected:
  ~ILoggedUserStatistics() = default;
};

// One user logged in to the server, with the traffic of the session.
class TLoggedUser : public TObjectImplements,
                    public ILoggedUserStatistics,
                    public IPersistentProperties {
 public:
  ORV_PERSISTENT(TLoggedUser, TObjectImplements)

  std::int64_t GetSID() const override { return fSessionID; }
  std::string GetApplicationType() const override { return fApplicationType; }
  std::uint32_t GetBytesReceived() const override { return fBytesReceived; }
  std::uint32_t GetBytesSent() const override { return fBytesSent; }
  std::string GetComputer() const override { return fComputer; }
  std::string GetLabel() const override { return fLabel; }
  std::string GetID() const override { return fID; }
  TDateTime GetLastLoginAt() const override { return fLastLoginAt; }
  TDateTime GetLastRequestAt() const override { return fLastRequestAt; }
  std::string GetUserName() const override { return fUserName; }
  std::string GetIPAddress() const override { return fIPAddress; }
  void SetSID(std::int64_t value) override { fSessionID = value; }
  void SetApplicationType(const std::string& value) override { fApplicationType = value; }
  void SetBytesReceived(std::uint32_t value) override { fBytesReceived = value; }
  void SetBytesSent(std::uint32_t value) override { fBytesSent = value; }
  void SetComputer(const std::string& value) override { fComputer = value; }
  void SetLabel(const std::string& value) override { fLabel = value; }
  void SetID(const std::string& value) override { fID = value; }
  void SetLastLoginAt(TDateTime value) override { fLastLoginAt = value; }
  void SetLastRequestAt(TDateTime value) override { fLastRequestAt = value; }
  void SetUserName(const std::string& value) override { fUserName = value; }
  void SetIPAddress(const std::string& value) override { fIPAddress = value; }
  void Assign(const ILoggedUserStatistics* source) override;

  std::int64_t fSessionID = 0;
  std::string fID;
  TDateTime fLastLoginAt;
  std::string fLabel;
  std::string fComputer;
  std::string fIPAddress;
  std::string fUserName;
  std::uint32_t fBytesReceived = 0;
  std::uint32_t fBytesSent = 0;
  TDateTime fLastRequestAt;
  std::string fApplicationType;
};

class ILoggedUsers : public virtual IInterface {
 public:
  virtual ILoggedUserStatistics* Add() = 0;
  // Index from 0 to Count() - 1 (EListError otherwise).
  virtual ILoggedUserStatistics* Get(int index) const = 0;
  virtual int Count() const = 0;
  virtual void Clear() = 0;
  virtual void FromString(std::string_view text) = 0;
  virtual std::string ToString() const = 0;

 protected:
  ~ILoggedUsers() = default;
};

class TLoggedUsers : public TInterfacedObject, public IListSerialization, public ILoggedUsers {
 public:
  ILoggedUserStatistics* Add() override;
  ILoggedUserStatistics* Get(int index) const override { return fList.Get(index); }
  int Count() const override { return fList.Count(); }
  void Clear() override { fList.Clear(); }
  void FromString(std::string_view text) override;
  std::string ToString() const override;

  TObject* _Add() override { return fList.AddSelf(Create<TLoggedUser>()); }
  TObject* _Items(std::int32_t index) override { return fList.Get(index); }
  bool _IsSimpleList() override { return true; }

 private:
  TObjectList<TLoggedUser> fList;
};

}  // namespace orv
