#pragma once
// TUIJS: the routines of the static script class `UI` whose bodies are more
// than a forward to the session's UI manager: the icon list, the file
// dialog with its options and the toast notification with its image. Each
// takes the script context first.
//
// TBrowseOptions: the options of a file dialog, read from a script
// dictionary and handed to the host as one object.
#include <string>
#include <vector>

#include "common/v8_object.h"
#include "rtl/variant.h"

namespace orv {

class Tv8Context;
class TDataRecords;
class TSession;
class TUIManager;

class TBrowseOptions : public Tv8Object {
 public:
  bool IsOpen = true;
  bool IsSave = false;
  bool IsMultiselect = true;
  bool PromptOverwrite = true;
  bool PickFolders = false;
  bool NoChangeDir = false;
  bool PathMustExist = false;
  bool FileMustExist = false;
  bool ShowHidden = false;
  bool HideReadOnly = false;
  bool AddToRecent = true;
  std::string Title;
  std::string Directory;
  std::string FileName;
  std::vector<std::string> Filter;
  std::string SelectFilter;

  // The keys of a script dictionary; absent keys keep the defaults, and so
  // does any value that is no script object.
  void Assign(const Variant& options);
};

class TUIJS {
 public:
  // The client session of the context, and its UI manager (made on first
  // use); EClientError when the context has no client session.
  static TSession& SessionOf(Tv8Context& context);
  static TUIManager& ManagerOf(Tv8Context& context);

  // The session's icons ("SYS$ICON" sorted by NAME); null when the session
  // has no icon class.
  static RefPtr<TDataRecords> _get_icons(Tv8Context& context);
  // The host's file dialog with the options read from the dictionary; the
  // host's answer, unassigned without host.
  static Variant _browse(Tv8Context& context, const Variant& options);
  // The host's toast with the image resolved to an address (see
  // ToastImageAddress); an icon written for it is deleted after the call,
  // whatever its outcome.
  static void _toast_notify(Tv8Context& context, const Variant& title, const Variant& text,
                            const Variant& launch, const Variant& image);

  // The address a toast shows for the image value: empty for a value that
  // is no text; a URL of the schemes http, https, ftp and file as it is; the
  // file URI of a rooted path; the file URI of a temporary copy of the
  // session's icon of that name (its path in `temporary`, which the caller
  // deletes); else the file URI of the name below the running script's
  // folder.
  static std::string ToastImageAddress(Tv8Context& context, const Variant& image,
                                       std::string& temporary);
};

}  // namespace orv
