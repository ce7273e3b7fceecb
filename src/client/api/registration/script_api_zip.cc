// The members of "Zip": script values become paths, bytes and extraction
// plans here, on the engine thread (document files give their local paths,
// are retrieved or receive new file entries there); the archive work is
// TZipJS's and TZipJSHelper's and runs on the pool for the asynchronous
// members. Every operation on one object holds the object's lock; a pending
// call holds the object.
#include <algorithm>
#include <mutex>

#include "client/api/registration/script_api_files.h"
#include "client/documents/files.h"
#include "client/v8/type_helper.h"
#include "common/exceptions.h"
#include "common/variant_utils.h"

namespace orv {

namespace {

using S = std::string;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kUnsupportedTarget =
    "Zip.extract( fileName, targetPathOrFile ) is called with unsupported `targetPathOrFile` "
    "parameter type!";

// Gives null for any other value, so the functions below use it both as the type test and as the
// conversion.
TDocumentFile* DocumentFileOf(const Variant& value) {
  return TTypeHelper::VariantAsObject<TDocumentFile>(value);
}

// A path given as a text or a document file's local path; empty otherwise.
S PathOf(const Variant& value) {
  // An empty result stands for "nothing usable given"; ExtractAllWork and ZipDirWork turn it into
  // an error.
  if (TDocumentFile* file = DocumentFileOf(value)) return file->Path();
  return value.IsString() ? V2Str(value) : S();
}

// What an entry is added from: a file, or bytes.
struct TZipContent {
  // Decides which of the two strings counts; the other one stays empty. The bytes are kept in a
  // string, which stores its length and so can hold zero bytes.
  bool FromFile = false;
  S Path;
  S Bytes;
};

TZipContent ContentOf(const Variant& value) {
  // The order of the tests is document file, byte array, text. A text is a path and not content:
  // `zip.add("a.txt", "hello")` adds the file named hello.
  if (TDocumentFile* file = DocumentFileOf(value)) return {true, file->Path(), {}};
  if (Bytes bytes; ScriptArrayBytes(value, bytes)) return {false, {}, S(bytes.begin(), bytes.end())};
  if (value.IsString()) return {true, V2Str(value), {}};
  throw EClientError(
      "Zip.add( fileName, pathDataOrFile ) is called with unsupported `pathDataOrFile` parameter "
      "type!");
}

TAsyncWork<void> AddWork(TZipJS& zip, const S& name, const Variant& data) {
  // ContentOf runs while the work is being built, on the calling thread, so unsupported data
  // throws from addAsync itself. The work owns copies of the name and content, but refers to the
  // zip object, which must outlive it.
  return {[&zip, name, content = ContentOf(data)] {
    // Locked when the work runs and not when it is created, so a pending add does not block the
    // object while it waits.
    std::lock_guard lock(zip.Lock());
    if (content.FromFile)
      zip.AddFile(name, content.Path);
    else
      zip.AddBytes(name, content.Bytes);
  }};
}

// Entries go into a document only while the user may change it.
void CheckWritable(const TDocumentFile& file) {
  // Either condition is enough: a new document need not be checked out.
  if (!file.IsDocumentNew() && !file.IsDocumentCheckedOutByMe())
    throw EClientError(
        "Zip.extract( fileName, targetPathOrFile ) cannot be called on DocumentFile of "
        "not-checked-out document");
}

// A new entry of the folder's files named after the archive entry (made
// unique there), without a local file yet.
TDocumentFile* NewDocumentFile(TDocumentFile& folder, const S& entry) {
  TDocumentFiles* files = folder.Files();
  if (files == nullptr) throw EClientError("The document file \"" + folder.GetName() +
                                           "\" has no files to add the zip entries to");
  auto* file = static_cast<TDocumentFile*>(files->Add());
  // The unique name is found first and the folder's prefix put before it afterwards, so the entry
  // lands inside this folder.
  file->SetValueByName(
      "NAME", Variant(TDocumentFile::PathCombine(files->FolderPrefix(), files->UniqueName(entry))));
  return file;
}

// An exact entry name wins; otherwise the name is taken as a prefix of several entries. With a
// text target the search happens inside the work; with a document file it happens here, because
// the receiving entries must be created first.
TAsyncWork<void> ExtractWork(TZipJS& zip, const S& name, const Variant& target) {
  TDocumentFile* file = DocumentFileOf(target);
  if (file == nullptr && !target.IsString()) {
    // A name that matches nothing extracts nothing, whatever the target.
    std::lock_guard lock(zip.Lock());
    // The answer is a work that does nothing, so the synchronous and the asynchronous member can
    // treat it like any other.
    if (zip.FindEntry(name).empty() && zip.EntriesStartingWith(name).empty()) return {[] {}};
    throw EClientError(kUnsupportedTarget);
  }
  if (file == nullptr) {
    return {[&zip, name, path = V2Str(target)] {
      std::lock_guard lock(zip.Lock());
      // For an exact match the target text is the path of the extracted file; for a prefix it is
      // the base that Below uses to give each entry its own path.
      const S exact = zip.FindEntry(name);
      if (!exact.empty())
        zip.Extract({{exact, path}}, false);
      else
        zip.Extract(TZipJS::Below(path, zip.EntriesStartingWith(name)), true);
    }};
  }
  // A document file: the entries it receives are made here, on the engine
  // thread; the work writes their bytes.
  std::vector<TZipExtraction> items;
  {
    std::lock_guard lock(zip.Lock());
    const S exact = zip.FindEntry(name);
    if (!exact.empty()) {
      // Checked only once there is a match, so a name that matches nothing raises no error even on
      // a document that is not checked out.
      CheckWritable(*file);
      items.push_back({exact, file->Path()});
    } else {
      const std::vector<S> entries = zip.EntriesStartingWith(name);
      if (!entries.empty()) CheckWritable(*file);
      // Folder entries end in '/' and are skipped: of "docs/" and "docs/a.txt" only the second
      // gets a document file. The test for empty comes first because back() must not be called on
      // an empty string.
      for (const S& entry : entries)
        if (entry.empty() || entry.back() != '/')
          items.push_back({entry, NewDocumentFile(*file, entry)->Path()});
    }
  }
  // The work uses the finished list and does not look the names up again.
  return {[&zip, items = std::move(items)] {
    std::lock_guard lock(zip.Lock());
    zip.Extract(items, true);
  }};
}

// After an extraction into a document-file folder, the archive's top-level
// files become files of that folder.
void RegisterTopLevelEntries(TDocumentFile& folder, std::vector<S> names) {
  // Sorting makes the order of the new files independent of their order in the archive. Of
  // "b.txt", "docs/c.txt" and "a.txt", the files a.txt and b.txt are added in that order.
  std::sort(names.begin(), names.end());
  for (const S& name : names)
    if (name.find_first_of("/\\") == S::npos) NewDocumentFile(folder, name);
}

TAsyncWork<void> ExtractAllWork(const Variant& source, const Variant& target) {
  S archive;
  if (TDocumentFile* file = DocumentFileOf(source)) {
    // Retrieved before its path is used, since the archive is read from the local file, possibly
    // just below for its entry names.
    file->Retrieve();
    archive = file->Path();
  } else if (source.IsString()) {
    archive = V2Str(source);
  }
  const S folder = PathOf(target);
  if (folder.empty())
    throw EClientError("Cannot Zip.extractAll, no target folder is given.");
  TDocumentFile* targetFile = DocumentFileOf(target);
  if (targetFile && targetFile->GetIsFolder()) {
    std::vector<S> names = TZipJSHelper::EntryNames(archive);
    // An archive with a single entry registers nothing. With more, the document entries are made
    // here, before the work writes the files.
    if (names.size() > 1) RegisterTopLevelEntries(*targetFile, std::move(names));
  }
  // Static members have no zip object and so no lock; the work needs only its two copied paths.
  return {[archive, folder] { TZipJSHelper::_extract_all(archive, folder); }};
}

// The local paths of a document file's tree, each retrieved first.
void CollectDocumentFiles(TDocumentFile& file, std::vector<S>& paths) {
  // A folder adds no path of its own, only those of the files below it, depth first. One without a
  // file list adds nothing.
  if (!file.GetIsFolder()) {
    file.Retrieve();
    paths.push_back(file.Path());
    return;
  }
  if (TDocumentFiles* files = file.Files())
    for (std::int32_t i = 0; i < files->Count(); ++i) CollectDocumentFiles(*files->Get(i), paths);
}

TAsyncWork<void> ZipDirWork(const Variant& source, const Variant& target) {
  const S archive = PathOf(target);
  // Checked before the source is touched, so a missing target costs no retrieval.
  if (archive.empty()) throw EClientError("Cannot Zip.zipDir, no zip file is given.");
  if (TDocumentFile* file = DocumentFileOf(source)) {
    std::vector<S> files;
    CollectDocumentFiles(*file, files);
    // The tree of a document file is collected before the work exists, as retrieving belongs on
    // the engine thread. For a text source the folder is listed inside the work.
    return {[base = file->Path(), files = std::move(files), archive] {
      TZipJSHelper::_zip_dir(base, files, archive);
    }};
  }
  const S base = source.IsString() ? V2Str(source) : S();
  return {[base, archive] {
    TZipJSHelper::_zip_dir(base, TZipJSHelper::FolderFiles(base), archive);
  }};
}

Bytes BufferOf(const Variant& buffer, const char* member) {
  Bytes bytes;
  if (!ScriptArrayBytes(buffer, bytes))
    throw EClientError(S("File.") + member + "(buffer) buffer is of invalid type.");
  return bytes;
}

// A byte array for a script, also when empty.
Variant ByteArray(const Bytes& bytes) { return Variant::Bytes(bytes); }

TAsyncWork<Variant> DeflateWork(const Variant& buffer) {
  // BufferOf runs at the call, so an invalid buffer throws there, even for deflateAsync. The work
  // owns a copy of the bytes, and later changes to the script's buffer do not reach it.
  return {[bytes = BufferOf(buffer, "deflate")] { return ByteArray(TZipJSHelper::Deflate(bytes)); }};
}

TAsyncWork<Variant> InflateWork(const Variant& buffer) {
  return {[bytes = BufferOf(buffer, "inflate")] { return ByteArray(TZipJSHelper::Inflate(bytes)); }};
}

}  // namespace

// Most operations come in pairs built on one function: the plain member runs the work at once on
// the calling thread, the Async one returns the same work. A change to such a function therefore
// affects both.
void AddZipBodies(TScriptChain<TZipJS>& chain) {
  using Zip = TZipJS;
  chain.New<Variant, Variant>([](Tv8Context&, const S&, V8Persistent, const Variant& pathOrFile,
                                 const Variant& password) {
    S path;
    if (TDocumentFile* file = DocumentFileOf(pathOrFile))
      path = file->Path();
    else if (pathOrFile.IsString())
      path = V2Str(pathOrFile);
    else
      throw EClientError(
          "new Zip( pathOrFile, [password] ) is called with unsupported `pathOrFile` parameter "
          "type!");
    return New<Zip>(std::move(path), V2Str(password, ""));
  });
  chain
      .Method<void, bool>("open",
                          [](Tv8Context&, Zip& zip, const bool& write) {
                            // Opening has no separate work, so the lock is taken in the member
                            // itself, as in "close" and "fileNames".
                            std::lock_guard lock(zip.Lock());
                            zip.Open(write);
                          })
      .Method<void>("close",
                    [](Tv8Context&, Zip& zip) {
                      std::lock_guard lock(zip.Lock());
                      zip.Close();
                    })
      .Method<void, S, Variant>("add",
                                [](Tv8Context&, Zip& zip, const S& name, const Variant& data) {
                                  AddWork(zip, name, data).work();
                                })
      .Method<TAsyncWork<void>, S, Variant>(
          "addAsync",
          [](Tv8Context&, Zip& zip, const S& name, const Variant& data) {
            return AddWork(zip, name, data);
          })
      .Method<void, S, Variant>("extract",
                                [](Tv8Context&, Zip& zip, const S& name, const Variant& target) {
                                  ExtractWork(zip, name, target).work();
                                })
      .Method<TAsyncWork<void>, S, Variant>(
          "extractAsync",
          [](Tv8Context&, Zip& zip, const S& name, const Variant& target) {
            return ExtractWork(zip, name, target);
          })
      .StaticMethod<void, Variant, Variant>(
          "extractAll",
          [](Tv8Context&, const Variant& source, const Variant& target) {
            ExtractAllWork(source, target).work();
          })
      .StaticMethod<TAsyncWork<void>, Variant, Variant>(
          "extractAllAsync",
          [](Tv8Context&, const Variant& source, const Variant& target) {
            return ExtractAllWork(source, target);
          })
      .StaticMethod<void, Variant, Variant>(
          "zipDir",
          [](Tv8Context&, const Variant& source, const Variant& target) {
            ZipDirWork(source, target).work();
          })
      .StaticMethod<TAsyncWork<void>, Variant, Variant>(
          "zipDirAsync",
          [](Tv8Context&, const Variant& source, const Variant& target) {
            return ZipDirWork(source, target);
          })
      .Method<Variant, Variant>(
          "deflate", [](Tv8Context&, Zip&, const Variant& buffer) { return DeflateWork(buffer).work(); })
      .Method<TAsyncWork<Variant>, Variant>(
          "deflateAsync", [](Tv8Context&, Zip&, const Variant& buffer) { return DeflateWork(buffer); })
      .Method<Variant, Variant>(
          "inflate", [](Tv8Context&, Zip&, const Variant& buffer) { return InflateWork(buffer).work(); })
      .Method<TAsyncWork<Variant>, Variant>(
          "inflateAsync", [](Tv8Context&, Zip&, const Variant& buffer) { return InflateWork(buffer); })
      .Property<std::vector<S>>("fileNames", [](Tv8Context&, Zip& zip) {
        // The list is copied into the result before the guard releases the lock.
        std::lock_guard lock(zip.Lock());
        return zip.FileNames();
      });
}

}  // namespace orv
