#pragma once
// The file manifest of a document or data-class save: every file of the
// record with its identity, hashes, times and the action the server is to
// take. The files whose bytes travel ("insert" and "update") go as
// attachments of the same request, each item naming the position of its
// attachment; the server sends the manifest back, and reloading it brings
// the values the server set to the client's files.
//
// The text form is a bare JSON array of items, written without empty values
// and read with every missing value reset.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/interfaced_object.h"
#include "common/object_lists.h"
#include "common/property_table.h"
#include "common/serializer.h"
#include "common/data/types.h"
#include "rtl/date_time.h"

namespace orv {

// One file of a manifest.
class TFileTransferItem : public TObject, public IPersistentProperties {
 public:
  ORV_PERSISTENT(TFileTransferItem, TObject)

  std::string fFileID;
  std::string fFileName;
  std::string fLinkClass;
  std::string fLinkID;
  std::uint32_t fSize = 0;
  std::string fArchiveID;
  std::int32_t fBuild = 0;
  std::string fHash;
  std::string fSignedHash;
  TDateTime fSignTime;
  TDateTime fLastWriteTime;
  // "insert" and "update" carry bytes.
  std::string fAction;
  TDocumentFileFlags fFlags;
  // Position of the file's attachment in the request; -1 for none.
  std::int32_t fLargeDataIndex = -1;
  std::string fData;
  // The local file whose bytes are sent; not part of the text form.
  std::string fFilePath;
};

class IFileTransfer : public virtual IInterface {
 public:
  virtual std::int32_t Count() const = 0;
  // Position from 0; EListError outside the list.
  virtual TFileTransferItem* Get(std::int32_t index) const = 0;
  // The first item whose file identifier equals fileID exactly, or null.
  virtual TFileTransferItem* GetByFileID(std::string_view fileID) const = 0;
  // Replaces the items with those of the text; a text that does not parse
  // raises and leaves the items as they were.
  virtual void FromString(std::string_view text) = 0;
  virtual std::string ToString() const = 0;
  // Appends a file (no attachment yet) and returns it.
  virtual TFileTransferItem* AddFile(std::string fileID, std::string fileName, std::string hash,
                                     std::string signedHash, TDateTime lastWriteTime,
                                     TDateTime signTime, std::string archiveID, std::uint32_t size,
                                     std::int32_t build, std::string action, std::string filePath,
                                     TDocumentFileFlags flags, std::string linkClass,
                                     std::string linkID) = 0;
  virtual void Clear() = 0;

 protected:
  ~IFileTransfer() = default;
};

class TFileTransfer : public TInterfacedObject, public IFileTransfer, public IListSerialization {
 public:
  std::int32_t Count() const override { return fList.Count(); }
  TFileTransferItem* Get(std::int32_t index) const override { return fList.Get(index); }
  TFileTransferItem* GetByFileID(std::string_view fileID) const override;
  void FromString(std::string_view text) override;
  std::string ToString() const override;
  TFileTransferItem* AddFile(std::string fileID, std::string fileName, std::string hash,
                             std::string signedHash, TDateTime lastWriteTime, TDateTime signTime,
                             std::string archiveID, std::uint32_t size, std::int32_t build,
                             std::string action, std::string filePath, TDocumentFileFlags flags,
                             std::string linkClass, std::string linkID) override;
  void Clear() override { fList.Clear(); }

  // The serializer's list protocol: a bare array of items.
  TObject* _Add() override { return fList.AddSelf(new TFileTransferItem); }
  TObject* _Items(std::int32_t index) override { return fList.Get(index); }
  bool _IsSimpleList() override { return true; }

 private:
  TObjectList<TFileTransferItem> fList;
};

}  // namespace orv
