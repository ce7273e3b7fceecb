#pragma once
// TZipJS and TZipJSHelper: the native side of the script class "Zip".
//
// An instance stands for one archive file and its password (an empty one
// makes a plain archive). It opens the archive for reading or for writing
// (which keeps the entries already there); entries added reach the file when
// it is closed, a file's content as it was when it was added. Extraction
// writes entries as regular files: every entry name that becomes a path is
// joined to its target through the safe-path helper, so no entry lands
// outside the target, no link below it is written through, and no link is
// ever made.
//
// Paths arrive resolved and document files as their local paths: what needs
// the script engine or the records (document files, their state and lists)
// is the registration's, on the engine thread. Everything here is plain
// native work that the asynchronous members run on pool threads. One object
// serialises its operations with its own lock.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/v8_object.h"

namespace orv {

class TEncryptedZipFile;
class TTemporaryFolder;

// One entry to write out: its name in the archive and the file it goes to,
// or, when it goes below a target folder, that folder, which the entry's
// name made safe is joined to (nothing below it is written through a link).
struct TZipExtraction {
  std::string Entry;
  std::string Target;
  std::string Base;
};

class TZipJS : public Tv8Object {
 public:
  TZipJS(std::string APath, std::string APassword);
  // Closes the archive; a failure to write it is logged.
  ~TZipJS() override;

  const std::string& ArchivePath() const { return fPath; }
  // Held by every operation on the object.
  std::mutex& Lock() { return fLock; }

  // Opens the archive afresh: for writing (created when missing) or for
  // reading.
  void Open(bool AWrite);
  // Writes a changed archive out; nothing when none is open.
  void Close();
  // Adds an entry (deflated), reopening a readable archive for writing.
  void AddBytes(const std::string& AName, std::string ABytes);
  void AddFile(const std::string& AName, const std::string& ASourcePath);

  // --- Reading; an archive open for writing is written out and read again.
  std::vector<std::string> FileNames();
  // The name of the entry named so, ignoring ASCII case; empty when none.
  std::string FindEntry(const std::string& AName);
  // The entries whose names start with the prefix, ignoring ASCII case (all
  // for "*"), in archive order.
  std::vector<std::string> EntriesStartingWith(const std::string& APrefix);
  // Each entry's bytes to its target file (a name ending "/" makes a
  // folder); with AMakeFolders the target's folder is made first. Entries
  // that together inflate past MaxInflatedSize raise and leave no file.
  void Extract(const std::vector<TZipExtraction>& AItems, bool AMakeFolders);
  // Every entry below the folder (joined with its name when extracted).
  static std::vector<TZipExtraction> Below(const std::string& AFolder,
                                           const std::vector<std::string>& AEntries);

 private:
  void EnsureReadable();

  std::string fPath;
  std::string fPassword;
  std::unique_ptr<TEncryptedZipFile> fArchive;
  // Copies of the files added to a plain archive, read when it is written.
  std::unique_ptr<TTemporaryFolder> fCopies;
  std::mutex fLock;
};

class TZipJSHelper {
 public:
  // Every entry of the plain archive into the folder, made as needed.
  // Raises "Cannot Zip.extractAll, specified zip file does not exist." and
  // "Cannot Zip.extractAll, the zip file has no entries.".
  static void _extract_all(const std::string& AArchive, const std::string& AFolder);
  // The entry names of a plain archive (for the engine thread's part).
  static std::vector<std::string> EntryNames(const std::string& AArchive);
  // A new plain archive of the files, each named by its path after the base
  // (with "/" between levels), or by its file name when it lies elsewhere;
  // a path ending with "/" is a folder entry.
  static void _zip_dir(const std::string& ABase, const std::vector<std::string>& AFiles,
                       const std::string& AArchive);
  // Every file below a folder, and every folder there without files (ending
  // with "/"), as full paths (see ZipFolderEntries: links to folders are not
  // entered, a link to a file outside the folder is refused).
  static std::vector<std::string> FolderFiles(const std::string& AFolder);
  // zlib data of the bytes at the fastest level, and back; nothing gives
  // nothing.
  static std::vector<std::uint8_t> Deflate(const std::vector<std::uint8_t>& ABytes);
  static std::vector<std::uint8_t> Inflate(const std::vector<std::uint8_t>& ABytes);
};

}  // namespace orv
