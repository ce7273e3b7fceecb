#pragma once
// TReplacingFile: a file that the server's content replaces whole or not at
// all. The content goes into a new hidden file beside the target, made at
// once (so a target that cannot be written fails before anything is asked
// of the server), and is moved over the target by Commit; on every other
// way out the new file goes and the target stays as it was. Errors name the
// target, which is what the caller knows.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "rtl/stream.h"

namespace orv {

class TReplacingFile {
 public:
  // With ACreateFolders the target's missing folders are made first.
  explicit TReplacingFile(const std::string& ATarget, bool ACreateFolders = false);
  TReplacingFile(const TReplacingFile&) = delete;
  TReplacingFile& operator=(const TReplacingFile&) = delete;
  ~TReplacingFile();

  // Copies the source from its start in chunks; the number of bytes copied.
  std::int64_t CopyFrom(TStream* ASource);
  // Moves the new file over the target.
  void Commit();

 private:
  [[noreturn]] void RaiseCreateError(const std::string& AReason) const;

  std::filesystem::path target_;
  std::filesystem::path temporary_;
  std::optional<TFileStream> file_;
  bool committed_ = false;
};

}  // namespace orv
