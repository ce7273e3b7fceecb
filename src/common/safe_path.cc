/*
 * Turns names into path text that stays inside a folder, and compares paths after resolving them
 * as text. SafeJoin rewrites the relative part through SafeRelativePath and SafePathSegment, then
 * hands the joined result to CheckPathUnder. CheckNoLinkBelow runs the same containment test
 * before it asks the file system about single parts, and CheckNoLinkInCache applies that to paths
 * below the cache root. No state is kept between calls, but a relative path depends on the current
 * folder at the time of the call.
 */
#include "common/safe_path.h"

#include <filesystem>

#include "common/environment.h"

namespace orv {

namespace {

bool IsSeparator(char c, TNameSeparators separators) {
  return c == '/' || (c == '\\' && separators == TNameSeparators::SlashAndBackslash);
}

// Absolute, with ".", ".." and repeated separators resolved, without a
// trailing separator (except for the root itself).
std::filesystem::path Normalized(std::string_view path) {
  std::filesystem::path p{std::string(path)};
  if (!p.is_absolute()) p = std::filesystem::absolute(p);
  // lexically_normal keeps a trailing separator ("/a/b/." gives "/a/b/"); the loop below strips it
  // so that both spellings of a folder compare equal.
  p = p.lexically_normal();
  std::string text = p.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

std::string SafePathSegment(std::string_view name, TNameSeparators separators) {
  if (name.empty() || name == ".") return "_";
  if (name == "..") return "__";
  std::string segment(name);
  for (char& c : segment) {
    // Without the cast, a UTF-8 byte above 0x7F is negative where char is signed and would be
    // replaced as a control character.
    if (IsSeparator(c, separators) || static_cast<unsigned char>(c) < 0x20) c = '_';
  }
  return segment;
}

std::string SafeRelativePath(std::string_view path, TNameSeparators separators) {
  std::string result;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !IsSeparator(path[end], separators)) ++end;
    const std::string_view segment = path.substr(start, end - start);
    if (!segment.empty() && segment != ".") {
      if (!result.empty()) result += '/';
      result += SafePathSegment(segment, separators);
    }
    start = end + 1;
  }
  return result;
}

bool IsPathUnder(std::string_view base, std::string_view path) {
  if (base.empty() || path.empty()) return false;
  const std::string normalBase = Normalized(base).string();
  const std::string normalPath = Normalized(path).string();
  if (normalPath == normalBase) return true;
  // The root already ends in "/", so the general test below would look for a second one.
  if (normalBase == "/") return normalPath.starts_with('/');
  // The "/" after the base keeps "/data/app2" from counting as below "/data/app".
  return normalPath.size() > normalBase.size() && normalPath.starts_with(normalBase) &&
         normalPath[normalBase.size()] == '/';
}

void CheckPathUnder(std::string_view base, std::string_view path) {
  if (!IsPathUnder(base, path)) {
    throw EUnsafePath("Path \"" + std::string(path) + "\" is outside of the folder \"" +
                      std::string(base) + "\"");
  }
}

void CheckNoLinkBelow(std::string_view base, std::string_view path) {
  CheckPathUnder(base, path);
  const std::filesystem::path normalBase = Normalized(base);
  std::filesystem::path at = normalBase;
  for (const std::filesystem::path& part : Normalized(path).lexically_relative(normalBase)) {
    // The relative path of base to itself is ".", so base is not examined.
    if (part == ".") continue;
    at /= part;
    std::error_code error;
    // symlink_status describes the part itself, where status would describe the link's target.
    const std::filesystem::file_status status = std::filesystem::symlink_status(at, error);
    if (std::filesystem::is_symlink(status))
      throw EUnsafePath("The path \"" + at.string() + "\" is a link, which is not followed here");
    if (!std::filesystem::exists(status)) return;  // nothing below it exists either
  }
}

void CheckNoLinkInCache(std::string_view path) {
  const std::string root = Environment().CacheRootDir();
  if (!root.empty() && IsPathUnder(root, path)) CheckNoLinkBelow(root, path);
}

std::string SafeJoin(std::string_view base, std::string_view relative,
                     TNameSeparators separators) {
  std::string safe = SafeRelativePath(relative, separators);
  std::string joined(base);
  if (!safe.empty()) {
    if (!joined.empty() && joined.back() != '/') joined += '/';
    joined += safe;
    // A nonempty safe means relative has a last character, so back() is valid.
    if (IsSeparator(relative.back(), separators)) joined += '/';
  }
  // An empty base fails here too, because IsPathUnder refuses it.
  CheckPathUnder(base, joined);
  return joined;
}

}  // namespace orv
