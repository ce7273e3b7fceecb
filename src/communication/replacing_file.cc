/*
 * Writes the new content to a uniquely named file beside the target, then renames it over the
 * target. The constructor creates that file, CopyFrom appends to it, and Commit closes and renames
 * it; the destructor deletes it unless the rename succeeded. Commit destroys the stream, so every
 * CopyFrom must come before it.
 */
#include "communication/replacing_file.h"

#include <system_error>
#include <vector>

#include "rtl/beneath_folder.h"
#include "rtl/guid.h"

namespace orv {

namespace {

constexpr std::int64_t kCopyChunk = 0x100000;

}  // namespace

TReplacingFile::TReplacingFile(const std::string& ATarget, bool ACreateFolders)
    : target_(ATarget) {
  std::string name = TGUID::NewGuid().ToHexUpper();
  name.insert(0, 1, '.').append(".part");
  temporary_ = target_.parent_path() / name;
  if (ACreateFolders && target_.has_parent_path()) {
    std::error_code error;
    MakeFolders(target_.parent_path(), error);
    if (error) RaiseCreateError(error.message());
  }
  try {
    file_.emplace(temporary_.string(), fmCreate);
  } catch (const EFCreateError& error) {
    std::string message = error.what();
    const std::string temporary = temporary_.string();
    // Only the first occurrence of the temporary path is swapped for the target; a message without
    // it is rethrown with its text unchanged.
    if (const std::size_t at = message.find(temporary); at != std::string::npos)
      message.replace(at, temporary.size(), target_.string());
    throw EFCreateError(message);
  }
}

TReplacingFile::~TReplacingFile() {
  // The stream is closed before the removal, because some platforms refuse to delete an open file.
  file_.reset();
  if (!committed_) {
    std::error_code ignored;
    try {
      RemovePath(temporary_, ignored);
    } catch (const ELinkRefused&) {  // nothing is removed through a link
    }
  }
}

std::int64_t TReplacingFile::CopyFrom(TStream* ASource) {
  std::int64_t total = 0;
  if (ASource == nullptr) return total;
  ASource->SetPosition(0);
  std::vector<char> buffer(static_cast<std::size_t>(kCopyChunk));
  for (;;) {
    const std::int64_t count = ASource->Read(buffer.data(), kCopyChunk);
    if (count <= 0) break;
    file_->WriteBuffer(buffer.data(), count);
    total += count;
  }
  return total;
}

void TReplacingFile::Commit() {
  file_.reset();
  std::error_code error;
  // A failed rename raises while committed_ is still false, so the destructor still removes the
  // temporary file.
  RenamePath(temporary_, target_, error);
  if (error) RaiseCreateError(error.message());
  committed_ = true;
}

void TReplacingFile::RaiseCreateError(const std::string& AReason) const {
  std::string message = "Cannot create file \"";
  message.append(target_.string()).append("\". ").append(AReason);
  throw EFCreateError(message);
}

}  // namespace orv
