#pragma once
// Where the working copy of a document file lies below its document's
// folder: each "/"-separated level of the file's name becomes a local name
// of its own, made from that level's text alone, so a copy's place never
// depends on the other names of the document and never moves while the
// name stays.
//
// A level that is a fine local name keeps its form. A level that is not
// (control characters, DEL, the C1 controls, "\" and "*:<>?| and the double
// quote become "_"; blanks at both ends go; an empty level, "." and "..";
// more bytes than a local name may hold) takes its changed form with a
// suffix made from its own original text: "~" and 16 hexadecimal digits of
// a digest, before the extension ("c:d.txt" -> "c_d~1a2b3c4d5e6f7a8b.txt",
// "" -> "_~…"). So does a level whose form looks like such a suffixed one,
// so a level kept as it is never meets a changed one; two changed levels
// meet only when their digests do, which the callers refuse
// (CheckDistinctLocalPaths). A level whose form starts with ".~", as the
// names of this program's own temporary and set-aside copies beside a
// place do (".~deleted-<ID>", ".~moving-<ID>"), takes a suffix too and
// starts with "._" instead, so no such copy ever meets an entry's copy.
// The same rule places the copies of an export folder and the files of a
// package folder.
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// The name prefixes of this program's own copies beside a place: a deleted
// entry's copy set aside, and a copy lifted on its way to another place.
inline constexpr std::string_view kDeletedCopyPrefix = ".~deleted-";
inline constexpr std::string_view kMovingCopyPrefix = ".~moving-";

// One level of a name as a local name (never empty, never "." or "..").
std::string LocalLevelOf(std::string_view ALevel);

// Whether every level of the name is kept as it is.
bool IsLocalAsIs(std::string_view AName);

// The relative local path ("/"-separated) of a full name: its levels'
// local names. Empty only for the empty name (the document's own folder).
std::string LocalPathOf(std::string_view AName);

// The names of the folders that hold the entry of that name, outermost
// first: the name up to each of its "/", none empty ("a//x" gives "a" and
// "a/"; "/x" none, the document's folder holds it).
std::vector<std::string> FolderNamesOf(std::string_view AName);

// The name quoted for a message: control characters shown as "\xNN", so
// nothing cuts or garbles it.
std::string QuotedName(std::string_view AName);

// Raises EClientError naming both names when two names of the list (the
// same name twice, too) have one local path; linear in the names.
void CheckDistinctLocalPaths(const std::vector<std::string>& ANames);

// As above, and raises naming both when one name's copy would lie inside
// the copy of a file of the list (AIsFolder[i] false): a file "g" beside
// "g/s.txt", which a document stored by another program may hold.
void CheckDistinctLocalPaths(const std::vector<std::string>& ANames,
                             const std::vector<bool>& AIsFolder);

// Raises EClientError naming both names.
[[noreturn]] void RaiseSharedLocalPath(std::string_view AName, std::string_view AOther,
                                       std::string_view ALocalPath);

// Where the copy of AName lay before levels starting with ".~" took a
// suffix: those levels kept as they are (empty when AName is empty).
std::string UnguardedLocalPathOf(std::string_view AName);

// Where an earlier form of this program put the copy of AName among the
// full names of its document: a changed level kept its plain form unless
// another name of its folder changed to the same, else it took a shorter
// suffix made from its text.
std::string EarlierLocalPathOf(std::string_view AName, const std::vector<std::string>& ANames);

// The local paths of that form with a suffixed level, whatever the other
// names were. Only these point at one name without doubt: a plain changed
// form ("c_d.txt") is also where a name kept as it is lies, so a copy found
// there may be another entry's and is never taken over.
std::vector<std::string> EarlierLocalPathsOf(std::string_view AName);

}  // namespace orv
