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

#include "client/records/data_record.h"
#include "rtl/dynamic_library.h"
#include "rtl/object.h"
#include "rtl/variant.h"

namespace orv {

// A viewer object of a plug-in. Plug-ins implement it (with a count of their
// own) and deliver it through "CreateViewer"; the vtable order below is the
// plug-in interface, so the base is a plain (non-virtual) IInterface.
// Texts are NUL-terminated UTF-16; a text a viewer returns stays valid until
// the next call on that viewer.
class IFileViewer : public IInterface {
 public:
  // {ED000000-0000-46C7-BFB7-4F732CEA14D6}
  static constexpr std::string_view IID = "{ED000000-0000-46C7-BFB7-4F732CEA14D6}";

  virtual const char16_t* GetSource() = 0;
  virtual void SetSource(const char16_t* ASource) = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual void Focus() = 0;
  virtual void Resize(std::int32_t ALeft, std::int32_t ATop, std::int32_t AWidth,
                      std::int32_t AHeight) = 0;
  // Calls the viewer's method of that name with ACount arguments.
  virtual Variant Call(const char16_t* AMethod, const Variant* AArgs, std::int32_t ACount) = 0;

 protected:
  ~IFileViewer() = default;
};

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
