// The routines of the static script class UI: icons, the file dialog and
// the toast notification.
#include "client/api/classes/ui_js.h"

#include <array>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "client/api/classes/path_js.h"
#include "client/apps/icons.h"
#include "client/session/session.h"
#include "client/ui/ui_manager.h"
#include "client/v8/context.h"
#include "client/v8/js_object.h"
#include "client/v8/type_helper.h"
#include "common/environment.h"
#include "common/exceptions.h"
#include "common/file_utils.h"
#include "common/safe_path.h"
#include "common/variant_utils.h"
#include "rtl/beneath_folder.h"
#include "rtl/stream.h"
#include "rtl/text.h"

namespace orv {

// ---- TBrowseOptions -------------------------------------------------------------------------

void TBrowseOptions::Assign(const Variant& options) {
  if (options.VarType() != varJsObject) return;
  auto* dictionary = TTypeHelper::VariantAsObject<Tv8JsObject>(options);
  if (dictionary == nullptr) return;
  // The field's present value is handed over as the fallback, so a default such as IsOpen = true
  // survives a dictionary without "open".
  const auto flag = [dictionary](std::string_view key, bool& field) {
    field = V2Bool(dictionary->Get<Variant>(key), field);
  };
  // Texts have no fallback: the field is overwritten even when the key is absent, so an object
  // assigned a second time keeps none of its earlier texts.
  const auto text = [dictionary](std::string_view key, std::string& field) {
    field = V2Str(dictionary->Get<Variant>(key));
  };
  // The flags are read independently: { save: true } alone sets IsSave and leaves IsOpen at its
  // default of true.
  flag("open", IsOpen);
  flag("save", IsSave);
  flag("multiSelect", IsMultiselect);
  flag("promptOverwrite", PromptOverwrite);
  flag("pickFolders", PickFolders);
  flag("disableDirectoryChange", NoChangeDir);
  flag("pathMustExist", PathMustExist);
  flag("fileMustExist", FileMustExist);
  flag("showHidden", ShowHidden);
  flag("hideReadOnly", HideReadOnly);
  flag("addToRecent", AddToRecent);
  text("title", Title);
  text("directory", Directory);
  text("file", FileName);
  Filter = TVarUtils::VariantToStringArray(dictionary->Get<Variant>("filter"));
  text("selectFilter", SelectFilter);
}

// ---- TUIJS ----------------------------------------------------------------------------------

TSession& TUIJS::SessionOf(Tv8Context& context) {
  // The cast gives null both for a context without a session and for a session of another type, so
  // one check covers the two.
  auto* session = dynamic_cast<TSession*>(context.Session());
  if (session == nullptr) throw EClientError("The script context has no client session");
  return *session;
}

TUIManager& TUIJS::ManagerOf(Tv8Context& context) { return *SessionOf(context).GetUIManager(); }

RefPtr<TDataRecords> TUIJS::_get_icons(Tv8Context& context) {
  return RefPtr<TDataRecords>(SessionOf(context).GetIcons());
}

Variant TUIJS::_browse(Tv8Context& context, const Variant& options) {
  // This reference holds the options object until Browse returns; the variant is built from a
  // plain pointer to it.
  RefPtr<TBrowseOptions> browse = New<TBrowseOptions>();
  browse->Assign(options);
  return ManagerOf(context).Browse(Variant::FromObject(browse.get()));
}

namespace {

bool IsUrl(std::string_view text) {
  constexpr std::array<std::string_view, 4> kSchemes = {"http://", "https://", "ftp://", "file://"};
  for (std::string_view scheme : kSchemes)
    if (text.size() >= scheme.size() && SameText(text.substr(0, scheme.size()), scheme))
      return true;
  return false;
}

// A file that is deleted when it goes out of scope, whatever happened.
class TTemporaryFileGuard {
 public:
  // Takes the string by reference, so a path filled in after construction is the one deleted;
  // while it is still empty there is nothing to remove.
  explicit TTemporaryFileGuard(std::string& path) : path_(path) {}
  ~TTemporaryFileGuard() {
    if (path_.empty()) return;
    // A failed removal is dropped: the destructor may run while an exception unwinds, and a second
    // one leaving it would end the process.
    std::error_code ignored;
    RemovePath(path_, ignored);
  }
  TTemporaryFileGuard(const TTemporaryFileGuard&) = delete;
  TTemporaryFileGuard& operator=(const TTemporaryFileGuard&) = delete;

 private:
  std::string& path_;
};

}  // namespace

// The first match wins: URL, rooted path, icon name, then file. An image "logo" is therefore the
// session's icon of that name if there is one, even when the script's folder holds a file called
// "logo".
std::string TUIJS::ToastImageAddress(Tv8Context& context, const Variant& image,
                                     std::string& temporary) {
  if (!image.IsString()) return {};
  const std::string name = V2Str(image);
  if (IsUrl(name)) return name;
  if (TPathJS::IsAbsolute(name)) return FileNameToUriWideStr(name);
  TIcons* icons = SessionOf(context).GetIcons();
  if (TIcon* icon = icons ? icons->GetByName(name) : nullptr) {
    // The format is server data: it only ever becomes one name's extension.
    const std::string format = icon->Format();
    // The path is stored before the file is created, so the caller can delete it even if opening
    // or writing the stream throws.
    temporary =
        Environment().TemporaryFile(format.empty() ? std::string() : SafePathSegment(format));
    // The stream is local to this block, so it is gone before the caller passes the address on or
    // deletes the file.
    TFileStream file(temporary, fmCreate);
    TVarUtils::VariantToStream(icon->IconData(), file, false);
    return FileNameToUriWideStr(temporary);
  }
  // A name from the script stays below the script's folder.
  return FileNameToUriWideStr(
      TPathJS::ScriptRelative(context.CurrentScriptPath(), SafeRelativePath(name)));
}

void TUIJS::_toast_notify(Tv8Context& context, const Variant& title, const Variant& text,
                          const Variant& launch, const Variant& image) {
  // Declared ahead of the guard, which refers to it: locals go in reverse order, so the string
  // still exists when the guard reads it. The guard in turn precedes the address lookup, so a
  // throw in there still cleans up.
  std::string temporary;
  TTemporaryFileGuard guard(temporary);
  const std::string address = ToastImageAddress(context, image, temporary);
  ManagerOf(context).ToastNotify(title, text, launch, Variant(address));
}

}  // namespace orv
