#pragma once
// File viewers: records of the system data class "SYS$VIEWER" that name, for
// one file type (TYP: an extension with or without its leading dot, or "*"
// for any type), a viewer plug-in (LIB): a native library in the install
// folder's "viewers" folder that shows files of that type inside a window of
// a user-interface host. Nothing in this program asks for a viewer; the
// operations serve such hosts.
//
// A plug-in exports the C function "CreateViewer" (TFileView::TCreateViewer)
// and hands out IFileViewer objects. Libraries attached to a registration
// record are never fetched or loaded: code that arrives with server data
// does not run.
#include <cstdint>
#include <string>
#include <string_view>

#include "client/documents/file_viewer_plugin.h"
#include "client/records/data_record.h"
#include "rtl/dynamic_library.h"

namespace orv {

class TFileView : public TDataRecord {
 public:
  // "CreateViewer": stores a new viewer holding one reference into the slot
  // (or leaves it empty) for the file type and the parent window.
  using TCreateViewer = void (*)(IFileViewer** AResult, const char16_t* AFileType,
                                 std::uint64_t AParent);

  TFileView(TSessionBase* ASession, IDataClass* ADataClass, TRecords* ARecords);
  // Forgets the entry point and unloads the library: the viewers it made
  // must be released before.
  ~TFileView() override;

  RefPtr<TRecord> CreateRecord() override;

  std::string GetFileType() const;
  void SetFileType(const std::string& AValue);
  // The library's base name in the install folder's "viewers" folder.
  std::string GetLibrary_() const;
  void SetLibrary_(const std::string& AValue);
  // The size up to which a host may load a file into the viewer on its own;
  // 0 when empty.
  std::int32_t GetSizeLimitForAutoLoad() const;
  void SetSizeLimitForAutoLoad(std::int32_t AValue);

  // Loads the library once and binds "CreateViewer". The path is
  // ApplicationDir() + "viewers/" + LIB with its extension (the part after
  // the last dot) changed to ".so", then to ".x64.so". Raises
  // "Viewer library %s.so or %s.x64.so) does not exists!" (the path before
  // the change, twice) when neither loads, or, without loading anything,
  // when LIB is no plain file name; a library without "CreateViewer" is
  // unloaded and the loader's text raised.
  void LoadViewer();
  // A new viewer for the registration's file type and the parent window;
  // none when the library delivers none. LoadViewer's errors pass through.
  RefPtr<IFileViewer> CreateViewer(std::uint64_t AParent);
  // A library is loaded and its entry point bound.
  bool Loaded() const { return fLibraryHandle != nullptr && fCreateViewer != nullptr; }
  bool IsValid() const { return fCreateViewer != nullptr; }

 private:
  void UnloadLibrary() noexcept;

  TLibraryHandle fLibraryHandle = nullptr;
  TCreateViewer fCreateViewer = nullptr;
};

class TFileViewers : public TDataRecords {
 public:
  // The records of "SYS$VIEWER" from the session's class list (EClientError
  // "Data class SYS$VIEWER does not exist" without it), every field sent on
  // each update.
  explicit TFileViewers(TSessionBase* ASession);

  RefPtr<TRecords> CreateRecords() override;
  RefPtr<TRecord> CreateRecord() override;

  // The first registration whose TYP equals AFileType, leading dots removed
  // from both and letter case ignored; else, for a non-empty AFileType, the
  // first registration of the type "*"; else none.
  TFileView* GetByFileType(std::string_view AFileType) const;
  TFileView* Get(std::int32_t AIndex) const { return TRecords::Get<TFileView>(AIndex); }
};

}  // namespace orv
