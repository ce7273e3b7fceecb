/*
 * Turns viewer registrations into running plug-in viewers. The session opens the registration list
 * on first request and keeps it; GetByFileType picks a record from that list, and the record's
 * CreateViewer loads its library if needed and calls the library's exported function. Each record
 * holds its own library handle and entry point, set together by LoadViewer and cleared together by
 * UnloadLibrary.
 */
#include "client/documents/file_viewer.h"

#include "client/documents/registry_class.h"
#include "client/records/data_class.h"
#include "client/session/session.h"
#include "common/cache.h"
#include "common/environment.h"
#include "common/exceptions.h"
#include "common/safe_path.h"
#include "common/variant_utils.h"
#include "rtl/text.h"
#include "rtl/unicode.h"

namespace orv {

namespace {

constexpr const char* kViewerClassName = "SYS$VIEWER";

// The path with the part after its last dot replaced by AExt (or AExt
// appended when the name has no dot).
std::string ChangeExtension(const std::string& APath, std::string_view AExt) {
  const std::size_t slash = APath.find_last_of('/');
  const std::size_t dot = APath.find_last_of('.');
  // A dot counts only after the last slash: "viewers/pdf.dll" with ".so" gives "viewers/pdf.so",
  // while "app.d/viewers/pdf" keeps its folder's dot and gives "app.d/viewers/pdf.so".
  const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExt ? APath.substr(0, dot) : APath) + std::string(AExt);
}

// The result points into the caller's characters, so that text must outlive it. A text of dots
// alone becomes empty.
std::string_view WithoutLeadingDots(std::string_view AText) {
  while (!AText.empty() && AText.front() == '.') AText.remove_prefix(1);
  return AText;
}

}  // namespace

// ---------------------------------------------------------------------------
// TFileView

TFileView::TFileView(TSessionBase* ASession, IDataClass* ADataClass, TRecords* ARecords)
    : TDataRecord(ASession, ADataClass, ARecords) {}

TFileView::~TFileView() { UnloadLibrary(); }

RefPtr<TRecord> TFileView::CreateRecord() {
  return New<TFileView>(fSession, static_cast<IDataClass*>(DataClass()), Records());
}

std::string TFileView::GetFileType() const { return V2Str(GetValueByName("TYP")); }
void TFileView::SetFileType(const std::string& AValue) { SetValueByName("TYP", Variant(AValue)); }
std::string TFileView::GetLibrary_() const { return V2Str(GetValueByName("LIB")); }
void TFileView::SetLibrary_(const std::string& AValue) { SetValueByName("LIB", Variant(AValue)); }
std::int32_t TFileView::GetSizeLimitForAutoLoad() const {
  return V2Int(GetValueByName("FILELIMIT"), 0);
}
void TFileView::SetSizeLimitForAutoLoad(std::int32_t AValue) {
  SetValueByName("FILELIMIT", Variant(AValue));
}

void TFileView::UnloadLibrary() noexcept {
  // The entry point lies inside the library, so it is dropped with it; LoadViewer then starts
  // over.
  fCreateViewer = nullptr;
  FreeDynamicLibrary(std::exchange(fLibraryHandle, nullptr));
}

void TFileView::LoadViewer() {
  // Once bound, a changed LIB has no effect on this record until its library is unloaded.
  if (Loaded()) return;
  if (!fLibraryHandle) {
    const std::string library = GetLibrary_();
    const std::string path = Environment().ApplicationDir() + "viewers/" + library;
    // LIB names a file of the viewers folder, nothing outside it.
    if (SafePathSegment(library) == library) {
      fLibraryHandle = LoadDynamicLibrary(ChangeExtension(path, ".so"));
      // Built from the unchanged path, not from the first attempt: LIB "pdf.dll" tries "pdf.so",
      // then "pdf.x64.so".
      if (!fLibraryHandle) fLibraryHandle = LoadDynamicLibrary(ChangeExtension(path, ".x64.so"));
    }
    if (!fLibraryHandle)
      throw EClientError("Viewer library %s.so or %s.x64.so) does not exists!", {path, path});
  }
  std::string error;
  void* entry = DynamicLibrarySymbol(fLibraryHandle, "CreateViewer", &error);
  if (!entry) {
    // Leaves no handle without an entry point, so a later call loads afresh.
    UnloadLibrary();
    throw EClientError(error);
  }
  fCreateViewer = reinterpret_cast<TCreateViewer>(entry);
}

RefPtr<IFileViewer> TFileView::CreateViewer(std::uint64_t AParent) {
  LoadViewer();
  // Starts null, so a plug-in that stores nothing yields an empty result.
  IFileViewer* viewer = nullptr;
  const std::u16string fileType = Utf8ToUtf16(GetFileType());
  fCreateViewer(&viewer, fileType.c_str(), AParent);
  // The plug-in's reference passes to the result.
  return RefPtr<IFileViewer>::adopt(viewer);
}

// ---------------------------------------------------------------------------
// TFileViewers

TFileViewers::TFileViewers(TSessionBase* ASession)
    : TDataRecords(ASession, RegistryDataClass(ASession, kViewerClassName, "TFileViewers")) {
  Options()->ForceAllFieldsUpdate = true;
}

RefPtr<TRecords> TFileViewers::CreateRecords() { return New<TFileViewers>(fSession); }

RefPtr<TRecord> TFileViewers::CreateRecord() {
  return New<TFileView>(fSession, static_cast<IDataClass*>(DataClass()), this);
}

TFileView* TFileViewers::GetByFileType(std::string_view AFileType) const {
  const std::string_view wanted = WithoutLeadingDots(AFileType);
  const std::vector<TFileView*> views = ToArray<TFileView>();
  for (TFileView* view : views)
    if (view && SameText(WithoutLeadingDots(view->GetFileType()), wanted)) return view;
  // An empty type can match only a registration whose own type is empty or just dots; it never
  // falls back to "*".
  if (AFileType.empty()) return nullptr;
  // A second pass lets a specific type win over "*" whatever their order: with "*" listed before
  // ".PDF", "pdf" still finds ".PDF".
  for (TFileView* view : views)
    if (view && view->GetFileType() == "*") return view;
  return nullptr;
}

// ---------------------------------------------------------------------------
// The session's list

TFileViewers* TSession::GetFileViewers() {
  if (!fFileViewers) {
    // Checked first because the list's constructor raises without the class. The null is not
    // remembered, so the next call looks again.
    if (!GetDataClasses()->GetByName(kViewerClassName)) return nullptr;
    RefPtr<TFileViewers> made = ::orv::New<TFileViewers>(this);
    made->SetDisableSecurity(true);
    made->Open();
    Cache().Exclude(made->CacheDir());
    // Stored only once opened: if Open throws, the next call builds a new list.
    fFileViewers = made;
  }
  return fFileViewers.get();
}

}  // namespace orv
