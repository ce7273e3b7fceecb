#pragma once
// The JSON file that gives an application its arguments (the runner's -in
// switch, a parent's command with its arguments in a file, an "in" argument).
// Whoever names the file may not be whoever put it there, so it is read with
// care: only a regular file is read (a pipe, device or folder is refused
// without waiting on it), never more than the JSON text cap
// (Limits/MaxJsonTextSize), and on request never through a link in the last
// part of the path and only when it belongs to this process's user.
//
// A byte-order mark names the text's encoding (UTF-8, UTF-16LE or UTF-16BE);
// without one the file is UTF-8. The text comes back as UTF-8 without mark.
#include <cstddef>
#include <string>

#include "common/exceptions.h"

namespace orv {

enum class TArgumentsFileProblem {
  Missing,     // nothing at the path
  NotRegular,  // a folder, pipe, device, socket, or a link where none is followed
  NotOwned,    // another user's file where only this user's are read
  TooLarge,    // larger than the cap
  Unreadable,  // open or read failed otherwise
  NotText,     // not valid text in its encoding
};

class EArgumentsFileError : public EBaseError {
 public:
  EArgumentsFileError(TArgumentsFileProblem problem, const std::string& message)
      : EBaseError(message), problem_(problem) {}
  TArgumentsFileProblem Problem() const { return problem_; }

 private:
  TArgumentsFileProblem problem_;
};

struct TArgumentsFileRules {
  bool FollowLink = true;  // false: a link in the last part is refused
  bool OwnerOnly = false;  // true: only a file of this process's user is read
};

// The file's text; raises EArgumentsFileError naming the path and the reason.
std::string ReadArgumentsFile(const std::string& path, TArgumentsFileRules rules = {});

// The cap on an arguments file: the JSON text cap.
std::size_t MaxArgumentsFileSize();

}  // namespace orv
