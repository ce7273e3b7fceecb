#pragma once
// TPathJS: the path functions that the script class "__path" (io.path)
// gives scripts: splitting and joining paths, resolving a path against the
// folder of the running script, listing a folder, file tests, the owner's
// write bit, file times, temporary file names and the user's folders. Every
// member is static; no instance is ever made.
//
// Paths are "/"-separated. Script-relative resolution: a path that does not
// begin with "/" is joined (TPathHelper::SmartCombine) to the folder of the
// script whose code is running; no "." or ".." is resolved there (Resolve
// does that).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/v8_object.h"
#include "rtl/date_time.h"

namespace orv {

class Tv8Context;

class TPathJS : public Tv8Object {
 public:
  // The numbers of the prelude's FileAttribute that have a meaning here.
  static constexpr std::int32_t kReadOnlyAttribute = 0;

  // ---- Texts ----------------------------------------------------------------------------
  // Everything before the last "/" ("/" itself for a name in the root); empty
  // without a "/".
  static std::string Dir(std::string_view path);
  // The part after the last "/"; with `noext` without its extension.
  static std::string FileName(std::string_view path, bool noext);
  // "/" for a rooted path, empty for a relative one.
  static std::string Root(std::string_view path);
  // The extension of the file-name part with its dot ("archive.tar.gz" gives
  // ".gz"); empty when there is none.
  static std::string Ext(std::string_view path);
  // The path with its extension replaced by `ext` (which carries its dot);
  // an empty `ext` removes it.
  static std::string ChangeExt(std::string_view path, std::string_view ext);
  static bool IsAbsolute(std::string_view path) { return path.starts_with('/'); }
  // The parts joined left to right by SmartCombine; empty for none.
  static std::string Join(std::span<const std::string> parts);

  // ---- Resolution -----------------------------------------------------------------------
  // `path` taken relative to the folder of the script `script_path`.
  static std::string ScriptRelative(std::string_view script_path, std::string_view path);
  // The same for the script running in the context (engine thread only).
  static std::string ScriptRelative(Tv8Context& context, std::string_view path);
  // Script-relative, then a full path with "." and ".." resolved.
  static std::string Resolve(Tv8Context& context, std::string_view path);

  // ---- The file system ------------------------------------------------------------------
  // The full paths of the files (no folders) directly inside `folder` whose
  // names match `pattern` ("*" any run, "?" one character; empty is "*"), in
  // the order the system lists them. Raises when the folder cannot be listed
  // or the pattern holds "/" or NUL.
  static std::vector<std::string> ReadDir(const std::string& folder, std::string_view pattern);
  // Links are followed; a missing path is neither a file nor a folder.
  static bool IsFile(const std::string& path);
  static bool IsDir(const std::string& path);
  static bool Exists(const std::string& path);
  // Sets the attributes to exactly the numbers in `attrs` (each taken modulo
  // 256; above 15 ignored). Only read-only (0) has a meaning here: it is the
  // owner's write bit. A missing file is left alone.
  static void Chmod(const std::string& path, std::span<const std::int32_t> attrs);
  // The last access, last write and creation times in UTC (creation: the
  // birth time where the file system keeps one, else the last status
  // change); the date-time 0 for a missing file.
  static TDateTime ATime(const std::string& path);
  static TDateTime MTime(const std::string& path);
  static TDateTime CTime(const std::string& path);

  // ---- Folders --------------------------------------------------------------------------
  // The program's temporary folder, ending with "/".
  static std::string TmpDir();
  // A new name in it (nothing is created): 32 hexadecimal digits and the
  // extension (".~tmp" for an empty one, a "." put in front when missing).
  static std::string TmpFile(std::string_view ext);
  // The user's folders, without a trailing "/".
  static std::string PicturesDir();
  static std::string MusicDir();
  static std::string VideosDir();
  static std::string DocumentsDir();
  static std::string DownloadsDir();
};

// Raises EArgumentException for a path the file-system members cannot take:
// an empty one ("The path is empty") or one holding NUL ("Invalid characters
// in path").
void CheckScriptPath(std::string_view path);

}  // namespace orv
