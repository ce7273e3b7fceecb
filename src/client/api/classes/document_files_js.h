#pragma once
// What the script classes DocumentFile and DocumentFiles add to the document
// files they forward to: a file a script makes on its own, the file's icon
// text and version creator, and the list's `add` rules.
#include <string>

#include "client/documents/files.h"

namespace orv {

class TGrantee;
class Tv8Context;

// A file a script made on its own (`new DocumentFile(path)`): no list, no
// document, no parent folder. Made from the absolute path of an existing
// local file, it stands for that file's content, which a list's `add`
// copies; nothing ever writes, moves or deletes the local file itself.
class TScriptDocumentFile : public TDocumentFile {
 public:
  // A new ID, the name, and the content's size when a content path is given.
  TScriptDocumentFile(TSessionBase* ASession, const std::string& AName, std::string AContentPath);
  // The local file whose content the file stands for; empty for none.
  const std::string& ContentPath() const { return fContentPath; }

 private:
  std::string fContentPath;
};

class TDocumentFileJSHelper {
 public:
  // The script constructor: the text's last "/"-part names the file; the
  // absolute path of an existing file (links followed) is its content.
  static RefPtr<TDocumentFile> Create(Tv8Context& AContext, const std::string& AFilePath);
  // "folder" for a folder, else "file" and the lower-case extension with its
  // dot ("file.pdf"), else "file".
  static std::string Icon(const TDocumentFile& AFile);
  // The session's user who made the file's version; none when unknown.
  static RefPtr<TGrantee> VersionCreator(const TDocumentFile& AFile);
  // The folder entry that holds the file, else its owner, as a script
  // value; unassigned without either.
  static Variant Container(const TDocumentFile& AFile);
};

class TDocumentFilesJSHelper {
 public:
  // The script constructor: a list of the session without owner or parent.
  static RefPtr<TDocumentFiles> Create(Tv8Context& AContext);
  // A new, empty list of the same kind.
  static RefPtr<TDocumentFiles> Clone(TDocumentFiles& AList);
  // `add`: a document file is copied in; the absolute path of an existing
  // local file (links followed) adds its file name with that content; any
  // other text names a new entry inside the document ("/" between folders).
  // Anything else raises the script error of the member.
  static TDocumentFile* Add(TDocumentFiles& AList, const Variant& AFileOrFilePath);
  // The entry at the position; the list's range error outside it.
  static TDocumentFile& At(TDocumentFiles& AList, std::int32_t AIndex);
};

}  // namespace orv
