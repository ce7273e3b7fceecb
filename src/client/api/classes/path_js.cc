/*
 * Takes paths apart and joins them as plain text, resolves them against the running script, and
 * asks the file system about them. The text routines split at the last "/" and at the last dot
 * after it, without touching the disk, so the path need not exist. The yes-or-no queries treat an
 * empty path or one with a NUL as missing, whereas listing, attribute changes and the time queries
 * raise on it first.
 */
#include "client/api/classes/path_js.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "client/v8/context.h"
#include "common/environment.h"
#include "common/file_utils.h"
#include "rtl/platform.h"
#include "rtl/stream.h"

namespace orv {

namespace fs = std::filesystem;

namespace {

// Where the file-name part begins.
std::size_t NameStart(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  // A path ending in "/" gives its own length, so its name part is empty.
  return slash == std::string_view::npos ? 0 : slash + 1;
}

// Where the extension begins (its dot), or npos.
std::size_t ExtStart(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  // A dot before the name belongs to a folder: in "a.d/file" the dot is at 1 and the name starts
  // at 4, so there is no extension. In ".profile" both are 0, and the whole name counts as
  // extension.
  return dot == std::string_view::npos || dot < NameStart(path) ? std::string_view::npos : dot;
}

// Whether `name` matches `pattern`, whose "*" stands for any run of
// characters and "?" for one.
bool MatchesWildcards(std::string_view name, std::string_view pattern) {
  // Only the last star is remembered. On a mismatch it takes one more character and the pattern
  // after it is tried again: for "abcbd" and "a*bd", "b" matches at 1, "c" fails against "d", and
  // the retries from 2 and then 3 end in a match.
  std::size_t n = 0, p = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++n;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// The status of a path, links followed; false when there is none.
bool StatusOf(const std::string& path, struct stat& info) {
  // A NUL would end the text early at c_str(), and stat would answer for a shorter path.
  return !path.empty() && path.find('\0') == std::string::npos && ::stat(path.c_str(), &info) == 0;
}

TDateTime FromTimespec(const struct timespec& time) {
  // Nanoseconds are cut to whole milliseconds, not rounded: 1999999 gives 1.
  return UnixMsToDateTime(static_cast<std::int64_t>(time.tv_sec) * 1000 + time.tv_nsec / 1000000);
}

// The size check keeps the root "/" from becoming empty.
std::string WithoutTrailingSlash(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace

void CheckScriptPath(std::string_view path) {
  if (path.empty()) throw EArgumentException("The path is empty");
  if (path.find('\0') != std::string_view::npos) throw EArgumentException("Invalid characters in path");
}

// ---- Texts ------------------------------------------------------------------------------

std::string TPathJS::Dir(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  // The root keeps its slash: "/a" gives "/", while "/a/b" gives "/a".
  return std::string(path.substr(0, slash == 0 ? 1 : slash));
}

std::string TPathJS::FileName(std::string_view path, bool noext) {
  const std::size_t start = NameStart(path);
  const std::size_t end = noext ? ExtStart(path) : std::string_view::npos;
  // For "dir/a.tar.gz" without extension, start is 4 and end 9, which gives "a.tar".
  return std::string(path.substr(start, end == std::string_view::npos ? end : end - start));
}

std::string TPathJS::Root(std::string_view path) { return IsAbsolute(path) ? "/" : ""; }

std::string TPathJS::Ext(std::string_view path) {
  const std::size_t dot = ExtStart(path);
  return dot == std::string_view::npos ? std::string() : std::string(path.substr(dot));
}

std::string TPathJS::ChangeExt(std::string_view path, std::string_view ext) {
  const std::size_t dot = ExtStart(path);
  // Without an extension dot is npos, so the whole path is kept and ext is appended. No dot is
  // added; ext must bring its own.
  return std::string(path.substr(0, dot)) + std::string(ext);
}

std::string TPathJS::Join(std::span<const std::string> parts) {
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i)
    joined = i == 0 ? parts[0] : TPathHelper::SmartCombine(joined, parts[i]);
  return joined;
}

// ---- Resolution -------------------------------------------------------------------------

std::string TPathJS::ScriptRelative(std::string_view script_path, std::string_view path) {
  if (IsAbsolute(path)) return std::string(path);
  return TPathHelper::SmartCombine(Dir(script_path), path);
}

std::string TPathJS::ScriptRelative(Tv8Context& context, std::string_view path) {
  // Tested here too, so that an absolute path never needs the context's current script.
  if (IsAbsolute(path)) return std::string(path);
  return ScriptRelative(context.CurrentScriptPath(), path);
}

std::string TPathJS::Resolve(Tv8Context& context, std::string_view path) {
  return TPathHelper::ToLongPath(ScriptRelative(context, path));
}

// ---- The file system --------------------------------------------------------------------

std::vector<std::string> TPathJS::ReadDir(const std::string& folder, std::string_view pattern) {
  CheckScriptPath(folder);
  // The length 2 is needed: without it the view would stop before the NUL and only "/" would be
  // refused.
  if (pattern.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos)
    throw EArgumentException("Invalid characters in the search pattern");
  // "*.*" matches every name, also those without a dot.
  if (pattern.empty() || pattern == "*.*") pattern = "*";
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) throw EFOpenError("Cannot list the folder \"" + folder + "\". " + error.message());
  std::vector<std::string> files;
  for (const fs::directory_entry& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (!MatchesWildcards(name, pattern)) continue;
    std::error_code ignored;
    // A link whose target is missing is no directory, so it stays in the list.
    if (entry.is_directory(ignored)) continue;  // links followed
    files.push_back(TPathHelper::SmartCombine(folder, name));
  }
  // The order is that of the directory iteration, not sorted.
  return files;
}

bool TPathJS::IsFile(const std::string& path) {
  struct stat info {};
  // Anything that exists and is no folder counts, devices and sockets included.
  return StatusOf(path, info) && !S_ISDIR(info.st_mode);
}

bool TPathJS::IsDir(const std::string& path) {
  struct stat info {};
  return StatusOf(path, info) && S_ISDIR(info.st_mode);
}

bool TPathJS::Exists(const std::string& path) {
  struct stat info {};
  return StatusOf(path, info);
}

// The attributes are the whole wanted state: a list without the read-only one, even an empty list,
// asks for read-only to be cleared.
void TPathJS::Chmod(const std::string& path, std::span<const std::int32_t> attrs) {
  CheckScriptPath(path);
  bool read_only = false;
  for (const std::int32_t attr : attrs) {
    if ((attr & 0xFF) == kReadOnlyAttribute) read_only = true;
  }
  if (!Exists(path)) return;
  SetPathReadOnly(path, read_only);
}

TDateTime TPathJS::ATime(const std::string& path) {
  CheckScriptPath(path);
  struct stat info {};
  return StatusOf(path, info) ? FromTimespec(info.st_atim) : TDateTime(0);
}

TDateTime TPathJS::MTime(const std::string& path) {
  CheckScriptPath(path);
  struct stat info {};
  return StatusOf(path, info) ? FromTimespec(info.st_mtim) : TDateTime(0);
}

TDateTime TPathJS::CTime(const std::string& path) {
  CheckScriptPath(path);
  struct statx info {};
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_CTIME, &info) != 0) return TDateTime(0);
  // Not every file system records a creation time; the mask tells whether it was filled in, and
  // the time of the last status change stands in otherwise.
  const struct statx_timestamp& time =
      (info.stx_mask & STATX_BTIME) != 0 ? info.stx_btime : info.stx_ctime;
  return FromTimespec({static_cast<time_t>(time.tv_sec), static_cast<long>(time.tv_nsec)});
}

// ---- Folders ----------------------------------------------------------------------------

std::string TPathJS::TmpDir() { return Environment().TemporaryDir(); }

std::string TPathJS::TmpFile(std::string_view ext) { return Environment().TemporaryFile(ext); }

std::string TPathJS::PicturesDir() {
  return WithoutTrailingSlash(Platform().UserDir("PICTURES", "Pictures"));
}
std::string TPathJS::MusicDir() { return WithoutTrailingSlash(Platform().UserDir("MUSIC", "Music")); }
std::string TPathJS::VideosDir() {
  return WithoutTrailingSlash(Platform().UserDir("VIDEOS", "Videos"));
}
std::string TPathJS::DocumentsDir() { return WithoutTrailingSlash(Platform().DocumentsDir()); }
std::string TPathJS::DownloadsDir() {
  return WithoutTrailingSlash(Platform().UserDir("DOWNLOAD", "Downloads"));
}

}  // namespace orv
