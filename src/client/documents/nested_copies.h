#pragma once
// Files whose names are the folders of other names. This program refuses
// such a name when it is added or given, but a document another program
// stored may hold a file "g" beside "g/s.txt" ("a/" beside "a//x.txt", "."
// beside "./b.txt"). The copies of the names below lie in the folder "g",
// which is the file's own place: the file gets no copy (its retrieve is
// refused, naming both), and that folder is never sent, moved or removed
// as the file's content. Two files of one name are kept alike: neither
// gets a copy, so one's edit never reaches the other. Renaming or deleting
// either name sorts it out.
#include <vector>

namespace orv {

class TDocumentFile;
class TDocumentFiles;

// An entry of the file's document whose name lies below the file's name
// (any other entry, for a file with the empty name, whose place is the
// document's folder); null for folders, entries of versions and when there
// is none. Linear in the document's entries.
const TDocumentFile* EntryBelowFile(const TDocumentFile& AFile);

// Another entry whose name has the file's local path, as two entries of
// one name that another program stored have; null for folders, entries of
// versions and when there is none. Linear in the document's entries.
const TDocumentFile* EntryOfSamePlace(const TDocumentFile& AFile);

// EntryBelowFile, else EntryOfSamePlace.
const TDocumentFile* EntrySharingPlace(const TDocumentFile& AFile);

// The file's place is a folder that holds other entries' copies
// (EntryBelowFile), or the place of another entry too (EntryOfSamePlace):
// no copy of the file's own.
bool PlaceHoldsOthers(const TDocumentFile& AFile);

// The deleted entries of the list and of its folders' lists (those of
// deleted folders too), which the next save reports.
std::vector<TDocumentFile*> AllDeleted(const TDocumentFiles& AFiles);

}  // namespace orv
