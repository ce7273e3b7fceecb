#pragma once
// The folders a file list makes on the client for the names of its entries
// ("sub" for "sub/c.txt", BuildFolderStructure): the server stores no such
// folder, and a fresh read of the list makes one only while a name lies
// below it.
namespace orv {

class TDocumentFile;
class TDocumentFiles;

// The folder entry was made for the names below it, never stored.
void NoteFolderMadeForNames(const TDocumentFile& AFolder);

// The root list, once the server took the document: each folder made for
// names that no entry's name lies below any more (its entries were renamed
// out of it or deleted) goes, so the list is what a fresh read makes; what
// its list still holds moves to the list the folder lies in. The deepest
// go first.
void DropEmptiedNameFolders(TDocumentFiles& ARoot);

}  // namespace orv
