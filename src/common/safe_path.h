#pragma once
// Names from outside never leave their base folder.
//
// Every name that comes from the server, a script, an archive or the command
// line and becomes part of a local path goes through these helpers: cache
// folders of records and classes, document files, modules and packages, zip
// entries. They are the only place that decides what such a name may do.
//
//   const std::string folder = SafeJoin(Environment().CacheRootDir(), label);
//   const std::string target = SafeJoin(extractDir, entry.Name);      // zip
//   CheckPathUnder(Environment().AppsRootDir(), resolvedImportPath);  // modules
//
// The checks are lexical: ".", ".." and repeated separators are resolved in
// the text, symbolic links are not followed. The folders below a base are the
// program's own, so a link in them is one the program made.
#include <string>
#include <string_view>

#include "common/exceptions.h"

namespace orv {

// A name that would reach outside its base folder.
class EUnsafePath : public EClientError {
 public:
  using EClientError::EClientError;
};

// Which characters of a name from outside separate its levels: "/" and
// "\" (names from the server, archives made elsewhere), or "/" alone (the
// entries of an archive made on a Unix host, where a "\" is part of a name,
// as unzip reads it).
enum class TNameSeparators { SlashAndBackslash, SlashOnly };

// One name as a single path segment: the separators, NUL and the other
// control characters become "_"; "." and ".." become "_" and "__"; an empty
// name becomes "_". Everything else is kept as it is.
std::string SafePathSegment(std::string_view name,
                            TNameSeparators separators = TNameSeparators::SlashAndBackslash);

// A relative path from outside, split at "/" and "\": empty and "."
// segments are dropped, every other segment made safe (SafePathSegment),
// joined with "/". The result is never absolute and never climbs; it is
// empty when no segment remains.
//   "a/../../b" -> "a/__/__/b"   "/abs" -> "abs"   "..\x" -> "__/x"
// With "/" alone as the separator, "..\x" stays one name.
std::string SafeRelativePath(std::string_view path,
                             TNameSeparators separators = TNameSeparators::SlashAndBackslash);

// Whether path is base itself or lies below it, both resolved lexically
// (relative ones against the current folder).
bool IsPathUnder(std::string_view base, std::string_view path);

// Raises EUnsafePath unless path is base or lies below it: for paths a
// caller resolved itself (an import relative to its importer).
void CheckPathUnder(std::string_view base, std::string_view path);

// Raises EUnsafePath unless path lies under base (CheckPathUnder) and none of
// the parts from below base down to path itself is a symbolic link: for a
// caller about to write below a base folder that others may have put links
// into. Parts that do not exist yet are fine; base itself may be a link.
void CheckNoLinkBelow(std::string_view base, std::string_view path);

// CheckNoLinkBelow from the cache root (TZREnvironment::CacheRootDir) for a
// path below it: the program's folders there (Apps, each application's,
// the records' check-out folders, Classes, each class's) are read and
// written only where no link stands in the way, so a link planted there
// neither receives the program's files nor hands it code or copies from
// elsewhere. A path outside the cache root is left to its caller.
void CheckNoLinkInCache(std::string_view path);

// base joined with the relative path made safe (SafeRelativePath), checked to
// stay under base. The result keeps a trailing "/" of the relative path, so
// a folder name stays a folder name; an empty relative path gives base.
std::string SafeJoin(std::string_view base, std::string_view relative,
                     TNameSeparators separators = TNameSeparators::SlashAndBackslash);

}  // namespace orv
