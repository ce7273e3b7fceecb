#pragma once
// The folders of records below their base (a class folder, or a relation's
// folder in a master's): "<caption> (<ID>)", or "<ID>" for an empty caption,
// both made file-system safe (AdjustForFileSystem), so no record's folder
// holds a ":". A folder of a record's ID under another caption is one of the
// same record, left from a name it had before.
#include <string>
#include <system_error>

namespace orv {

// Whether an entry of that path exists (a link counts, dangling or not), or
// cannot be looked at: nothing is moved onto it.
bool NameTaken(const std::string& APath);

// The name a record's older folder AName below ABase steps aside under, so
// that the folder of the record's current copies can take its place:
// "<AName>:older", else "<AName>:older-2", "-3", ... (the first free one).
// A name too long for the file system is cut before the suffix. Empty
// when none is free.
std::string AsideFolderName(const std::string& ABase, const std::string& AName);

// The folder a record not stored yet keeps its working copies in while its
// ID is one it took from elsewhere (an import), so that a stored record of
// that ID never finds them in its folder AName: "<AName>:new", else
// "<AName>:new-2", ... (the first free one). Empty when none is free.
std::string NewRecordFolderName(const std::string& ABase, const std::string& AName);

// Moves the entry ABase/AName (a folder, or whatever stands there) aside
// under AsideFolderName. Returns the name it has then; on failure the entry
// stays and AError tells why.
std::string SetFolderAside(const std::string& ABase, const std::string& AName,
                           std::error_code& AError);

// The one real folder below ABase whose name is that of a folder of the
// record's ID (AID, as it appears in a folder's name) other than AName;
// empty when there is none or more than one (which of them holds the
// current copies cannot be told), or when ABase cannot be read.
std::string OnlyOtherFolderOf(const std::string& ABase, const std::string& AName,
                              const std::string& AID);

}  // namespace orv
