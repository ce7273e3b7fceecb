#pragma once
// A private folder for files that live only as long as one piece of work
// (an archive being written, say), and goes with everything in it.
//
// The folder gets an unguessable name below a base folder of our own
// (mkdtemp, mode 0700) and each file is created exclusively there, never
// through a link planted at its name. Removing the folder never follows a
// link either.
#include <cstdint>
#include <string>
#include <string_view>

namespace orv {

class TTemporaryFolder {
 public:
  // Makes "<base><prefix>.XXXXXX"; raises EFCreateError naming the base
  // when it cannot.
  TTemporaryFolder(const std::string& base, std::string_view prefix);
  TTemporaryFolder(const TTemporaryFolder&) = delete;
  TTemporaryFolder& operator=(const TTemporaryFolder&) = delete;
  // Removes the folder and everything in it.
  ~TTemporaryFolder();

  // The folder, ending in "/".
  const std::string& Path() const { return path_; }
  // A new empty file in the folder (mode 0600), created exclusively; its
  // path. Raises EFCreateError when it cannot be made.
  std::string NewFile(std::string_view extension);
  // Removes one file of the folder; nothing when it is gone already.
  void Remove(const std::string& file) noexcept;

 private:
  std::string path_;
  std::uint64_t made_ = 0;
};

}  // namespace orv
