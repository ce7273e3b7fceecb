#pragma once
// The working copies of a document's entries when a rolled-back save gives
// the entries their state from before it back: their names, and so the
// places of their copies, may all change at once. Moving the copies back
// one by one meets trouble whenever the places form a chain or a cycle (two
// names swapped, a name taken that another rename just freed): a copy
// lands on another's before that one has left, or stays where it was. So
// the copies move as a set: first each entry's copy is found (at its place,
// aside beside it, or where a save in the transaction set it aside) and
// lifted to a temporary name beside it; then, once the names came back,
// each lands at the place its entry's name gives. No copy is ever
// overwritten or removed on the way, and a copy that cannot land keeps its
// bytes where it is, logged.
#include <string>
#include <vector>

#include "rtl/object.h"

namespace orv {

class TDocumentFile;

class TRestoredCopies {
 public:
  TRestoredCopies() = default;
  // Copies still lifted (the names did not come back) land where the names
  // put them now.
  ~TRestoredCopies();
  TRestoredCopies(const TRestoredCopies&) = delete;
  TRestoredCopies& operator=(const TRestoredCopies&) = delete;

  // Notes the file's copy as it lies now: at ASetAside when a save in the
  // transaction set it aside there, else beside its place when it stepped
  // aside for a name that came there (deleted_copies.h), else at its place
  // when it is the file's own. Nothing moves yet.
  // A file below a deleted folder whose local folder a save set aside as a
  // whole (noted with NoteFolderAside) has its copy there, at its path
  // relative to the folder.
  void Note(TDocumentFile& AFile, const std::string& ASetAside = {}) noexcept;
  // The local folder that was at AWas lies at AAside now; call before Note.
  void NoteFolderAside(const std::string& AWas, const std::string& AAside);
  // Moves every noted copy to a temporary name beside it.
  void Lift() noexcept;
  // With the names back: each lifted copy goes to its entry's place. Where
  // another entry's name shares the place (a file added since), a new
  // entry's copy takes it and a stored one's waits beside it
  // (deleted_copies.h) until one of them is renamed apart. Folders the
  // copies left empty go.
  void Land() noexcept;
  // The folders up from AFrom's folder that are empty go, up to the
  // document's folder, unless an entry's place is such a folder.
  static void RemoveEmptiedFolder(const TDocumentFile& AFile, const std::string& AFrom);

 private:
  struct TCopy {
    RefPtr<TDocumentFile> file;
    std::string from;
    std::string lifted;
  };
  // Where the copy goes: its place, beside it, or, when neither is free,
  // back where it came from; empty when it must stay where it is lifted.
  static std::string TargetOf(const TCopy& ACopy);
  // The file's copy below a set-aside folder: the one the save set aside
  // at ASetAside before its folder went, the one that stepped aside for a
  // name that came to its place, else its own at its place; empty when
  // there is none.
  std::string InFolderAside(const TDocumentFile& AFile, const std::string& ASetAside) const;

  struct TFolderAside {
    std::string was;
    std::string aside;
  };
  std::vector<TCopy> copies_;
  std::vector<TFolderAside> folderAsides_;
};

}  // namespace orv
