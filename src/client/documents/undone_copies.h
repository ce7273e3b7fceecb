#pragma once
// The working copies of a document whose check-out is undone inside a
// transaction scope. The undo removes the copies of the work it discards,
// but the scope may still roll back, and then the server holds the
// check-out and the work again while the edits that were never saved exist
// only in those copies. So before the undo each copy in the document's
// folder gets a second name in a folder of the cache's own (a hard link:
// nothing is copied); a rollback puts back every copy the undo removed,
// with the write permission each had, and the end of the scope by commit
// lets the second names go.
#include <string>
#include <vector>

namespace orv {

class TUndoneCopies {
 public:
  // Keeps every file below the folder (the document's working copies);
  // nothing when the folder does not exist. A copy that cannot be kept
  // raises, so that the undo discards nothing it could not bring back.
  explicit TUndoneCopies(const std::string& AFolder);
  // The second names go (after a commit the undo's removals stand).
  ~TUndoneCopies();
  TUndoneCopies(const TUndoneCopies&) = delete;
  TUndoneCopies& operator=(const TUndoneCopies&) = delete;

  // The rollback: each copy the undo removed comes back to its place, and
  // every kept copy gets back the write permission it had. Failures are
  // logged; the copy stays kept where it is then.
  void PutBack() noexcept;

  // The script ends the process (process.exit()) with scopes open: the
  // server rolled their transactions back, undos included, but no scope's
  // way back runs. Every undo's copies still kept come back, and their
  // second names go. Never raises.
  static void PutBackAllAtProcessEnd() noexcept;
  // Whether any undo's copies are kept. Any thread.
  static bool AnyKept() noexcept;

 private:
  struct TKept {
    std::string was;
    std::string aside;
    bool readOnly = false;
  };
  void Keep(const std::string& AFolder, const std::string& AAside);
  // The second names go.
  void RemoveKept() noexcept;

  std::string aside_;
  std::vector<TKept> kept_;
};

}  // namespace orv
