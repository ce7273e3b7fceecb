// Packages of data classes and applications in a folder (see package.h).
#include "client/documents/package.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

#include "client/apps/application_texts.h"
#include "client/documents/files.h"
#include "client/documents/local_names.h"
#include "client/session/client.h"
#include "client/session/session.h"
#include "client/session/session_records.h"
#include "common/data/class_definition.h"
#include "common/environment.h"
#include "common/file_utils.h"
#include "common/json.h"
#include "common/safe_path.h"
#include "rtl/beneath_folder.h"
#include "rtl/guid.h"
#include "rtl/stream.h"
#include "rtl/string_list.h"
#include "rtl/text.h"

namespace orv {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
// Stands in for a version that is absent or null (ReadPackageInfo) and for one that is an empty
// text (Load).
constexpr std::string_view kDefaultVersion = "0.0.1";
// Counted without the line break: the first template line, a single brace, gets 60 spaces and then
// the break.
constexpr std::size_t kTemplateWidth = 61;

// package.json: every line but the last padded to the template width, the
// placeholders then replaced.
constexpr std::array<std::string_view, 16> kInfoTemplate = {"{",
                                                            "  \"name\": \"${NAME}\",",
                                                            "  \"description\": \"${DESC}\",",
                                                            "  \"version\": \"${VERSION}\",",
                                                            "  \"author\": \"Orvandel\",",
                                                            "  \"links\": {",
                                                            "      \"npm\": \"${URL}\"",
                                                            "  },",
                                                            "  \"origin\": {",
                                                            "      \"name\": \"${ORIGIN.NAME}\",",
                                                            "      \"id\": \"${ORIGIN.ID}\"",
                                                            "  },",
                                                            "  \"engine\": [",
                                                            "      \"node >=0.1.90\"",
                                                            "  ]",
                                                            "}"};

// A path in a package folder: each "/"-separated level of the name made a
// local name as a document file's is (local_names.h: an empty or blank
// level never vanishes into its folder), and no part of it below the folder
// a link, so nothing is read, written or deleted inside a link's target.
std::string Inside(std::string_view folder, std::string_view relative) {
  std::string path = SafeJoin(folder, LocalPathOf(relative));
  // The check needs the finished path, since a link may sit at any level between the folder and
  // the last part of the name.
  CheckNoLinkBelow(folder, path);
  return path;
}

bool IsFile(const std::string& path) {
  std::error_code error;
  return fs::is_regular_file(PathStatus(path, error));
}

// A folder that is no link.
bool IsFolder(const std::string& path) {
  std::error_code error;
  return fs::is_directory(PathStatus(path, error));
}

// Needed where ".json" is appended to a folder's path: "apps/x/" would otherwise give
// "apps/x/.json" instead of "apps/x.json". A lone "/" is kept, so the root never becomes an empty
// path.
std::string WithoutSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// A file's text as UTF-8; a byte-order mark is skipped.
std::string ReadText(const std::string& path) {
  TStringStream file;
  file.LoadFromFile(path);
  std::string text = file.DataString();
  // WriteText puts the mark before package.json, class.xml and the two code files, so it has to go
  // before the text is parsed or handed to a class. Otherwise each load and save would carry it
  // along as content.
  if (text.starts_with(kUtf8Bom)) text.erase(0, kUtf8Bom.size());
  return text;
}

// The name lists are written without the mark, the other texts of a package with it. ReadText
// accepts both forms.
void WriteText(const std::string& path, std::string_view text, bool withBom) {
  std::string content = withBom ? std::string(kUtf8Bom) : std::string();
  content += text;
  TFileHelper::WriteAllTextEx(path, content, false, false);
}

void MakeFolder(const std::string& path) {
  std::error_code error;
  MakeFolders(path, error);
  if (error) throw EClientError("Cannot create the folder %s: %s", {path, error.message()});
}

void RemoveFile(const std::string& path) {
  std::error_code error;
  // A file that is not there counts as deleted, so callers need not test for it first.
  if (fs::exists(PathStatus(path, error)) && !RemovePath(path, error))
    throw EClientError("Cannot delete %s: %s", {path, error.message()});
}

void RemoveFolder(const std::string& path) {
  // A missing path, a file or a link is left as it is and raises no error; only a real folder that
  // cannot be deleted does.
  if (IsFolder(path) && !ForceRemDirectories(path))
    throw EClientError("Cannot delete the folder %s", {path});
}

void CopyFile(const std::string& from, const std::string& to) {
  std::error_code error;
  // An existing target may be read-only, which would stop the copy from replacing it, so that mark
  // is lifted first.
  if (fs::exists(PathStatus(to, error))) SetPathReadOnly(to, false);
  if (!CopyFilePath(from, to, true, error))
    throw EClientError("Cannot copy %s to %s: %s", {from, to, error.message()});
}

// The files and folders of a folder, each kind sorted by name; links and
// other entries are left out.
struct FolderContents {
  std::vector<std::string> files;
  std::vector<std::string> folders;
};

FolderContents ContentsOf(const std::string& folder) {
  FolderContents contents;
  std::error_code error;
  for (const TFolderEntry& entry : ListFolder(folder, error)) {
    if (entry.Type == fs::file_type::regular)
      contents.files.push_back(entry.Name);
    else if (entry.Type == fs::file_type::directory)
      contents.folders.push_back(entry.Name);
  }
  // Looked at after the loop, so a failed listing throws and its partial contents never pass for
  // the whole folder.
  if (error) throw EClientError("Cannot read the folder %s: %s", {folder, error.message()});
  // The sort makes the order of the entries built from a folder independent of the order in which
  // the file system lists it.
  std::sort(contents.files.begin(), contents.files.end());
  std::sort(contents.folders.begin(), contents.folders.end());
  return contents;
}

// Copies the tree of from into to (created when missing), links left out.
void CopyTree(const std::string& from, const std::string& to) {
  // Files that already lie in the target and have no counterpart in the source stay there. Callers
  // that want an exact copy empty or remove the target beforehand, as TPackageApp does in Load and
  // Save.
  MakeFolder(to);
  const FolderContents contents = ContentsOf(from);
  for (const std::string& name : contents.files) CopyFile(from + "/" + name, to + "/" + name);
  for (const std::string& name : contents.folders) CopyTree(from + "/" + name, to + "/" + name);
}

// Class and application names become folder and file names as they are.
void CheckName(const std::string& name, const char* method) {
  // A name that would have to be changed to serve as a folder name is refused, not adapted: the
  // same name is written to the name list and must lead back to the same folder on the next load.
  if (name.empty() || SafePathSegment(name) != name)
    throw EClientError("TPackage", method, -1, TErrorSeverity::esError,
                       "The name \"%s\" cannot be used as a folder name in a package.", {name});
}

std::string JsonContent(std::string_view value) {
  std::string quoted;
  AppendJSONString(quoted, value, false);
  // The template already has the quotes around each placeholder, so the outer pair is cut off and
  // the escapes inside stay. For the value ab the quoted text has 4 characters, and the 2 from
  // position 1 are returned.
  return quoted.substr(1, quoted.size() - 2);
}

// The member's text; fallback when it is absent or null.
std::string MemberText(const TJSONValue& object, std::string_view name, std::string_view fallback) {
  const TJSONValue* member = object.Find(name);
  // An empty text is a value of its own and does not bring in the fallback.
  if (member == nullptr || member->IsNull()) return std::string(fallback);
  return std::string(member->Text());
}

// Only a missing member is refused; one that is null passes. The reference points into the parsed
// document, so the callers copy the text while that document is alive.
const TJSONValue& RequiredMember(const TJSONValue& object, std::string_view name,
                                 const std::string& file) {
  const TJSONValue* member = object.Find(name);
  if (member == nullptr)
    throw EClientError("TPackage", "ReadPackageInfo", -1, TErrorSeverity::esError,
                       "%s lacks the member \"%s\".", {file, std::string(name)});
  return *member;
}

// Gives back the member it was handed, so that the check can stand inside a RequiredMember call.
const TJSONValue& ObjectMember(const TJSONValue& member, std::string_view name,
                               const std::string& file) {
  if (!member.IsObject())
    throw EClientError("TPackage", "ReadPackageInfo", -1, TErrorSeverity::esError,
                       "The member \"%s\" of %s is no JSON object.", {std::string(name), file});
  return member;
}

TDocumentFile* AddEntry(TDocumentFiles& files, const std::string& name, bool folder) {
  auto* entry = dynamic_cast<TDocumentFile*>(files.Add());
  // Each call makes a new ID, so loading one package twice gives entries of different IDs. The
  // list keeps the entry; the caller only borrows the pointer.
  entry->SetValueByName("ID", Variant::UString(TGUID::NewGuid().ToHexUpper()));
  entry->SetValueByName("NAME", Variant::UString(name));
  if (folder) entry->SetIsFolder(true);
  return entry;
}

// Every file of the folder becomes an entry whose working copy is a copy of
// it, every sub-folder a folder entry with its contents; files first.
void AddFolderEntries(TDocumentFiles& files, const std::string& folder, const std::string& prefix) {
  // The prefix makes each name a full path from the application's folder, even in nested lists:
  // the file "a.css" in the folder "css" becomes the entry "css/a.css" in the list of the entry
  // "css". TPackageApp::Save relies on this, as it puts every entry's name directly below the
  // application's folder.
  const FolderContents contents = ContentsOf(folder);
  for (const std::string& name : contents.files) {
    TDocumentFile* entry = AddEntry(files, prefix + name, false);
    // The entry itself decides where its working copy lies, so the folder to create is taken from
    // its path, not from the source folder.
    MakeFolder(fs::path(entry->Path()).parent_path().string());
    CopyFile(folder + "/" + name, entry->Path());
  }
  for (const std::string& name : contents.folders) {
    TDocumentFile* entry = AddEntry(files, prefix + name, true);
    MakeFolder(entry->Path());
    AddFolderEntries(*entry->Files(), folder + "/" + name, prefix + name + "/");
  }
}

std::vector<std::string> ReadNamesFile(const std::string& path) {
  // A package without the file simply has no classes or no applications.
  if (!IsFile(path)) return {};
  std::vector<std::string> names = ReadPackageNames(ReadText(path));
  // The names are about to become parts of paths, so one bad name refuses the whole list before
  // any of them is used.
  for (const std::string& name : names) CheckName(name, "Load");
  return names;
}

void WriteNamesFile(const std::string& path, const std::vector<std::string>& names) {
  // An empty list deletes the file, so that names from an earlier save are not found by the next
  // load.
  if (names.empty())
    RemoveFile(path);
  else
    WriteText(path, PackageNamesText(names), false);
}

}  // namespace

// ---------------------------------------------------------------------------
// package.json, classes.json, apps.json

TPackageInfo ReadPackageInfo(const std::string& APath) {
  TPackageInfo info;
  const std::string file = Inside(APath, "package.json");
  // No package.json gives an info with an empty name, which Load takes as a package without
  // classes and applications. When the file exists, "description" is required; "origin" and
  // "links" may be absent, but once present they must be objects with their own members.
  if (!IsFile(file)) return info;
  TJSONDocument document;
  document.Parse(ReadText(file));
  const TJSONValue& root = *document.Root();
  if (!root.IsObject())
    throw EClientError("TPackage", "ReadPackageInfo", -1, TErrorSeverity::esError,
                       "%s is no JSON object.", {file});
  info.Name = MemberText(root, "name", "");
  info.Version = MemberText(root, "version", kDefaultVersion);
  info.Description = std::string(RequiredMember(root, "description", file).Text());
  if (const TJSONValue* origin = root.Find("origin")) {
    const TJSONValue& object = ObjectMember(*origin, "origin", file);
    info.SystemId = std::string(RequiredMember(object, "id", file).Text());
    info.SystemName = std::string(RequiredMember(object, "name", file).Text());
  }
  if (const TJSONValue* links = root.Find("links"))
    info.Url = std::string(RequiredMember(ObjectMember(*links, "links", file), "npm", file).Text());
  return info;
}

std::string PackageInfoText(const TPackageInfo& AInfo) {
  const std::pair<std::string_view, std::string> values[] = {
      {"${NAME}", JsonContent(AInfo.Name)},
      {"${VERSION}", JsonContent(AInfo.Version)},
      {"${DESC}", JsonContent(AInfo.Description)},
      {"${URL}", JsonContent(AInfo.Url)},
      {"${ORIGIN.ID}", JsonContent(AInfo.SystemId)},
      {"${ORIGIN.NAME}", JsonContent(AInfo.SystemName)}};
  std::string text;
  // Padding comes before replacing, so the final width varies with the values. The "name" line has
  // 20 characters and is filled up to 61; with the name demo, 4 characters replace the 7 of the
  // placeholder and the line ends at 58 before its break.
  for (std::size_t i = 0; i < kInfoTemplate.size(); ++i) {
    std::string line(kInfoTemplate[i]);
    // The last line gets neither padding nor a line break, so the text ends with the closing
    // brace.
    if (i + 1 < kInfoTemplate.size()) {
      // The larger of the two lengths is taken because resizing to the plain width would cut off a
      // longer template line.
      line.resize(std::max(line.size(), kTemplateWidth), ' ');
      line += '\n';
    }
    // Only the template's own text is searched: a value that holds a
    // placeholder's text keeps it.
    for (std::size_t at = 0; at < line.size();) {
      // At most one placeholder can match at a position: all end in a brace and differ before it,
      // so none is the beginning of another and their order does not matter.
      const auto found = std::find_if(std::begin(values), std::end(values), [&](const auto& v) {
        return std::string_view(line).substr(at).starts_with(v.first);
      });
      if (found == std::end(values)) {
        text += line[at++];
      } else {
        text += found->second;
        at += found->first.size();
      }
    }
  }
  return text;
}

std::string PackageNamesText(const std::vector<std::string>& ANames) {
  TStringList list;
  for (const std::string& name : ANames) list.Add(name);
  std::string text = list.CommaText();
  while (!text.empty() && text.back() == ' ') text.pop_back();
  // An empty list gives "[]", which ReadPackageNames turns back into no names.
  return "[" + text + "]";
}

std::vector<std::string> ReadPackageNames(std::string_view AText) {
  // Brackets are stripped from both ends only. For "[A,B]" the first other character is at 1 and
  // the last at 3, so 3 characters, "A,B", remain. A text that is empty or holds nothing but
  // brackets gives no names.
  const std::size_t first = AText.find_first_not_of("[]");
  if (first == std::string_view::npos) return {};
  AText = AText.substr(first, AText.find_last_not_of("[]") - first + 1);
  TStringList list;
  list.SetCommaText(AText);
  return list.Lines();
}

// ---------------------------------------------------------------------------
// TPackageClass

TPackageClass::TPackageClass(TPackage& APackage)
    : Tv8Object(APackage.Session()), fPackage(APackage) {}

void TPackageClass::Load(const std::string& AFolder) {
  const std::string definitionFile = Inside(AFolder, "class.xml");
  // Without a definition the entry stays without a class; lookups by name pass over such an entry
  // and Save leaves it out.
  if (!IsFile(definitionFile)) return;
  TDataClassPersistence persistence;
  persistence.FromString(ReadText(definitionFile));
  TSession& session = fPackage.Session();
  RefPtr<TDataClass> loaded =
      New<TDataClass>(&session, session.GetDataClasses()->DataClass(), nullptr);
  // The defaults go in before the import, so that they fill the gaps and do not overwrite what the
  // definition sets.
  loaded->InitDefaultValues();
  loaded->ImportMetadata(persistence);
  const std::string layout = Inside(AFolder, "layout.js");
  // A missing code file means empty code. Save keeps to the same rule and deletes the file when
  // the code is empty.
  loaded->SetAttributesLayoutCode(IsFile(layout) ? ReadText(layout) : std::string());
  const std::string script = Inside(AFolder, "script.js");
  loaded->SetScript(IsFile(script) ? ReadText(script) : std::string());
  // Set only once the definition and both code files have been read, so an error before this keeps
  // the former class. It must come before LoadData, which makes its records from this class.
  fDataClass = loaded;
  LoadData(AFolder);
}

void TPackageClass::LoadData(const std::string& AFolder) {
  // Emptied first, so that an entry whose folder has no "data" ends up without records and does
  // not keep the former ones.
  fData.reset();
  const std::string folder = Inside(AFolder, "data");
  if (!fDataClass || !IsFolder(folder)) return;
  // The records stay new in the list: a package saves nothing on the
  // server, and a class read from the folder is not there yet. Whoever
  // installs the package saves them once their class exists.
  RefPtr<TDataRecords> data = fPackage.Session().NewRecords<TDataRecords>(fDataClass.get());
  data->ReadData(folder, true, true);
  // Kept only after everything was read; when ReadData throws, the entry has no records.
  fData = data;
}

void TPackageClass::Save(const std::string& AFolder) {
  MakeFolder(AFolder);
  WriteText(Inside(AFolder, "class.xml"), fDataClass->ExportMetadata()->ToString(), true);
  const std::pair<const char*, std::string> texts[] = {
      {"layout.js", fDataClass->GetAttributesLayoutCode()}, {"script.js", fDataClass->GetScript()}};
  for (const auto& [name, text] : texts) {
    const std::string file = Inside(AFolder, name);
    if (text.empty())
      RemoveFile(file);
    else
      WriteText(file, text, true);
  }
  const std::string data = Inside(AFolder, "data");
  // The old folder goes even when there are no records to write: the mere presence of "data" makes
  // LoadData read it, and records dropped from the package would come back.
  RemoveFolder(data);
  if (fData) fData->ExportData(data, dreoExportFiles);
}

// ---------------------------------------------------------------------------
// TPackageApp and TPackageApplication

TPackageApplication::TPackageApplication(TSessionBase* ASession, TPackage& APackage)
    : TApplication(ASession, nullptr, nullptr), fPackage(APackage) {}

std::string TPackageApplication::CacheDir() {
  // Worked out anew on each call from the application's name, so the name must be known before any
  // path of a file is asked for. Load therefore reads the record first.
  return fPackage.StagingDir() + AppFolderForm(GetName()) + "/";
}

TPackageApp::TPackageApp(TPackage& APackage) : Tv8Object(APackage.Session()), fPackage(APackage) {}

void TPackageApp::Load(const std::string& AFolder) {
  const std::string folder = WithoutSlash(AFolder);
  const std::string recordFile = folder + ".json";
  // An application consists of its folder and the record file beside it; if either is missing, the
  // entry stays empty.
  if (!IsFile(recordFile) || !IsFolder(folder)) return;
  RefPtr<TPackageApplication> app = New<TPackageApplication>(&fPackage.Session(), fPackage);
  {
    TFileStream record(recordFile, fmOpenRead);
    app->LoadFromStream(record, dsfJS);
  }
  // The name comes from the record and may differ from the folder's. It must be checked here,
  // because the next step deletes a folder whose path is built from it.
  CheckName(app->GetName(), "Load");
  // Copies left by an earlier load are removed, so that the files found there afterwards are those
  // of this package alone.
  RemoveFolder(WithoutSlash(app->CacheDir()));
  TDocumentFiles* files = app->Files();
  if (files == nullptr)
    throw EClientError("The application %s of the package has no file list", {app->GetName()});
  if (app->GetType() == "M") {
    // A module travels as one compressed entry: its copy is the whole folder.
    TDocumentFile* entry = AddEntry(*files, "", false);
    // CopyTree adds to what is there, so whatever lies at the entry's place is cleared first.
    RemoveFolder(entry->Path());
    CopyTree(folder, entry->Path());
    entry->SetIsCompressed(true);
  } else {
    // Made even when the application has no files, as AddFolderEntries creates folders only for
    // entries it finds.
    MakeFolder(app->CacheDir());
    AddFolderEntries(*files, folder, "");
  }
  // Set last: if a check or a copy throws, the entry keeps the application it had.
  fApp = app;
}

void TPackageApp::Save(const std::string& AFolder) {
  if (!fApp) return;
  const std::string folder = WithoutSlash(AFolder);
  MakeFolder(folder);
  // Emptied before writing, since Load makes an entry of every file it finds: a file deleted from
  // the application would otherwise return with the next load.
  if (!ForceClearDirectories(folder)) throw EClientError("Cannot empty the folder %s", {folder});
  {
    // Beside the folder, in the package's "apps" folder: a link there is
    // replaced, never written through.
    const std::string recordFile = folder + ".json";
    RemoveFile(recordFile);
    TFileStream record(recordFile, fmCreate);
    // The stream format has to be the one that Load reads the record with.
    fApp->SaveToStream(record, dsfJS, false, TClassFieldAttributes{faValue});
  }
  TDocumentFiles* files = fApp->Files();
  if (files == nullptr) return;
  for (TDocumentFile* entry : files->AllFiles()) {
    const std::string target = WithoutSlash(Inside(folder, entry->GetName()));
    // Only the folder itself is made here, which also keeps empty folders in the package; files
    // arrive through their own entries.
    if (entry->GetIsFolder()) {
      MakeFolder(target);
      continue;
    }
    // A name's folder levels may have no folder entry ("/x.txt").
    MakeFolder(fs::path(target).parent_path().string());
    // The working copy may be a whole folder although the entry is not a folder entry, as for the
    // single compressed entry that Load makes for a module.
    if (entry->PathIsFolder())
      CopyTree(entry->Path(), target);
    else
      CopyFile(entry->Path(), target);
  }
}

// ---------------------------------------------------------------------------
// TPackage

TPackage::TPackage(TSession& ASession) : Tv8Object(ASession), fSession(ASession) {}

std::string TPackage::StagingDir(const std::string& AName) {
  // The package's name is reduced to a single path segment, so each package has one folder
  // directly below "$installing". The result ends in "/", which callers strip when they mean the
  // folder itself.
  return SafeJoin(Environment().AppsRootDir(),
                  "node_modules/$installing/" + SafePathSegment(AName)) +
         "/";
}

void TPackage::SetName(const std::string& AValue) {
  if (!fInfo.Name.empty()) {
    const std::string from = WithoutSlash(StagingDir(fInfo.Name));
    const std::string to = WithoutSlash(StagingDir(AValue));
    // Nothing moves when the package had no name yet, when both names lead to the same folder, or
    // when nothing has been staged.
    if (from != to && IsFolder(from)) {
      std::error_code error;
      // A folder already at the new place is deleted to make room, except when the paths differ in
      // letter case alone. Going from "Demo" to "demo" on a file system that ignores case, the
      // target is the very folder to be moved, and deleting it would lose its content.
      if (!SameText(from, to) && fs::exists(PathStatus(to, error))) ForceRemDirectories(to);
      RenamePath(from, to, error);  // the folder stays where it was when it cannot move
    }
  }
  // Assigned after the move, which still needs the old name to find the old folder.
  fInfo.Name = AValue;
}

TPackageClass* TPackage::Class(std::int32_t AIndex) const {
  if (AIndex < 0 || AIndex >= ClassCount())
    throw EClientError("List index out of bounds (%d)", {AIndex});
  return fClasses[static_cast<std::size_t>(AIndex)].get();
}

TPackageClass* TPackage::Class(const std::string& AName) const {
  // The name must match in letter case too, unlike in DeleteClass and DeleteClassData, which
  // ignore case.
  for (const RefPtr<TPackageClass>& entry : fClasses)
    if (entry->GetDataClass() && entry->GetDataClass()->GetName() == AName) return entry.get();
  return nullptr;
}

TPackageClass* TPackage::AddClass() {
  fClasses.push_back(New<TPackageClass>(*this));
  // The list owns the entry; the pointer is good for as long as the entry stays in the list.
  return fClasses.back().get();
}

void TPackage::DeleteClass(std::int32_t AIndex) {
  // Throws on an index out of range, before anything on disk is touched.
  TPackageClass* entry = Class(AIndex);
  // Without a path the package was not loaded from a folder, so there is nothing on disk to delete
  // and only the entry goes.
  if (!fPath.empty() && entry->GetDataClass()) {
    const std::string name = entry->GetDataClass()->GetName();
    CheckName(name, "DeleteClass");
    RemoveFolder(Inside(fPath, "classes/" + name));
  }
  // Comes last: the entry is needed until here, and when its folder cannot be deleted the package
  // still lists it.
  fClasses.erase(fClasses.begin() + AIndex);
}

void TPackage::DeleteClass(const std::string& AName) {
  for (std::size_t i = 0; i < fClasses.size(); ++i)
    if (fClasses[i]->GetDataClass() && SameText(fClasses[i]->GetDataClass()->GetName(), AName)) {
      // Only the first match is deleted. The loop ends at once, as the erase has shifted the
      // entries behind it.
      DeleteClass(static_cast<std::int32_t>(i));
      return;
    }
}

void TPackage::DeleteClassData(const std::string& AName) {
  for (const RefPtr<TPackageClass>& entry : fClasses) {
    if (!entry->GetDataClass() || !SameText(entry->GetDataClass()->GetName(), AName)) continue;
    // Only the records go, in memory and in the folder; the class and its definition files stay in
    // the package.
    entry->SetData(nullptr);
    if (!fPath.empty()) {
      const std::string name = entry->GetDataClass()->GetName();
      CheckName(name, "DeleteClassData");
      RemoveFolder(Inside(fPath, "classes/" + name + "/data"));
    }
    return;
  }
}

TPackageApp* TPackage::App(std::int32_t AIndex) const {
  if (AIndex < 0 || AIndex >= AppCount())
    throw EClientError("List index out of bounds (%d)", {AIndex});
  return fApps[static_cast<std::size_t>(AIndex)].get();
}

TPackageApp* TPackage::App(const std::string& AName) const {
  for (const RefPtr<TPackageApp>& entry : fApps)
    if (entry->GetApp() && entry->GetApp()->GetName() == AName) return entry.get();
  return nullptr;
}

TPackageApp* TPackage::AddApp() {
  fApps.push_back(New<TPackageApp>(*this));
  return fApps.back().get();
}

void TPackage::DeleteApp(std::int32_t AIndex) {
  TPackageApp* entry = App(AIndex);
  if (!fPath.empty() && entry->GetApp()) {
    const std::string name = entry->GetApp()->GetName();
    CheckName(name, "DeleteApp");
    // The record file lies beside the application's folder, not in it, so the two are deleted
    // separately.
    RemoveFile(Inside(fPath, "apps/" + name + ".json"));
    RemoveFolder(Inside(fPath, "apps/" + name));
  }
  fApps.erase(fApps.begin() + AIndex);
}

void TPackage::DeleteApp(const std::string& AName) {
  for (std::size_t i = 0; i < fApps.size(); ++i)
    if (fApps[i]->GetApp() && fApps[i]->GetApp()->GetName() == AName) {
      DeleteApp(static_cast<std::int32_t>(i));
      return;
    }
}

void TPackage::Load(const std::string& APath, std::int32_t AMode) {
  fMode = AMode;
  if (AMode == pmUnset)
    throw EClientError("TPackage", "Load", -1, TErrorSeverity::esError,
                       "Cannot load package before setting the mode to Install or Create.");
  // Everything that can be refused is read before the package changes.
  TPackageInfo info = ReadPackageInfo(APath);
  if (info.Version.empty()) info.Version = kDefaultVersion;
  std::vector<std::string> classNames;
  std::vector<std::string> appNames;
  // A package without a name loads no entries, even if its folder has name lists.
  if (!info.Name.empty()) {
    classNames = ReadNamesFile(Inside(APath, "classes.json"));
    appNames = ReadNamesFile(Inside(APath, "apps.json"));
    // The returned paths are not used. The calls are made for the checks in Inside, so that a
    // refused path stops the load while the former entries are still there.
    for (const std::string& name : classNames) Inside(APath, "classes/" + name);
    for (const std::string& name : appNames) Inside(APath, "apps/" + name);
  }
  fClasses.clear();
  fApps.clear();
  // Path and info are set before the entries are loaded: both loaders build their folders from
  // fPath, and the applications put their copies in the package's staging folder.
  fPath = APath;
  fInfo = info;
  LoadClasses(classNames);
  LoadApps(appNames);
}

void TPackage::LoadClasses(const std::vector<std::string>& ANames) {
  for (const std::string& name : ANames) {
    // Added before loading, so a listed name whose folder has no definition still leaves an entry,
    // though one without a class.
    TPackageClass* entry = AddClass();
    const std::string folder = Inside(fPath, "classes/" + name);
    if (fMode == pmCreate) {
      // In create mode a class that already exists wins over the definition in the folder, and
      // only its records are read from there. The folder's definition serves when no such class is
      // found.
      if (RefPtr<TDataClass> existing = FindExistingClass(name)) {
        entry->SetDataClass(existing.get());
        entry->LoadData(folder);
        continue;
      }
      entry->Load(folder);
    } else if (fMode == pmInstall) {
      entry->Load(folder);
    }
  }
}

void TPackage::LoadApps(const std::vector<std::string>& ANames) {
  for (const std::string& name : ANames) {
    TPackageApp* entry = AddApp();
    const std::string folder = Inside(fPath, "apps/" + name);
    if (fMode == pmCreate) {
      // The cast gives null both for an unknown name and for an object of another type; in either
      // case the application is read from the folder. One that is found is used as it is, and the
      // folder is not read.
      if (auto* existing =
              dynamic_cast<TApplication*>(fSession.ApplicationCacheLookup(name).get())) {
        entry->SetApp(existing);
        continue;
      }
      entry->Load(folder);
    } else if (fMode == pmInstall) {
      entry->Load(folder);
    }
  }
}

RefPtr<TDataClass> TPackage::FindExistingClass(const std::string& AName) {
  // The session's own list is asked first, which spares opening a new list for a class it already
  // has.
  if (TDataClass* known = fSession.GetDataClasses()->GetByName(AName))
    return RefPtr<TDataClass>(known);
  RefPtr<TDataClasses> found = New<TDataClasses>(&fSession, false, false);
  found->SetDisableSecurity(true);
  found->GetCondition()->Where("NAME", coEqual, Variant(AName));
  found->Open();
  // Returned as a counted reference, because the list that found the class ends with this method.
  // With no match it is null, and LoadClasses turns to the package folder.
  return RefPtr<TDataClass>(found->First());
}

void TPackage::Save(const std::string& APath) {
  if (fMode == pmInstall)
    throw EClientError("TPackage", "Save", -1, TErrorSeverity::esError,
                       "Cannot save a package in `install` mode.");
  if (fMode != pmCreate)
    throw EClientError("TPackage", "Save", -1, TErrorSeverity::esError,
                       "Cannot save a package before setting the mode to Create.");
  // Entries without a class or application carry nothing and are left out.
  std::vector<std::pair<std::string, TPackageClass*>> classes;
  for (const RefPtr<TPackageClass>& entry : fClasses)
    if (entry->GetDataClass()) classes.emplace_back(entry->GetDataClass()->GetName(), entry.get());
  std::vector<std::pair<std::string, TPackageApp*>> apps;
  for (const RefPtr<TPackageApp>& entry : fApps)
    if (entry->GetApp()) apps.emplace_back(entry->GetApp()->GetName(), entry.get());
  // All names are checked before the first write, so a refused name leaves the target folder as it
  // was.
  for (const auto& [name, entry] : classes) CheckName(name, "Save");
  for (const auto& [name, entry] : apps) CheckName(name, "Save");

  MakeFolder(APath);
  // Works on a copy: the file names this session's system as the origin, while the package in
  // memory keeps the origin it was loaded with.
  TPackageInfo info = fInfo;
  info.SystemId = fSession.SystemId();
  info.SystemName = fSession.SystemName();
  WriteText(Inside(APath, "package.json"), PackageInfoText(info), true);

  std::vector<std::string> names;
  for (const auto& [name, entry] : classes) {
    names.push_back(name);
    entry->Save(Inside(APath, "classes/" + name));
  }
  // Written once all the class folders are complete, in the order of the entries, which is the
  // order in which Load restores them.
  WriteNamesFile(Inside(APath, "classes.json"), names);
  names.clear();
  for (const auto& [name, entry] : apps) {
    names.push_back(name);
    entry->Save(Inside(APath, "apps/" + name));
  }
  WriteNamesFile(Inside(APath, "apps.json"), names);
}

// ---------------------------------------------------------------------------
// The session and the client make packages.

RefPtr<TPackage> TSession::NewPackage() { return ::orv::New<TPackage>(*this); }

RefPtr<TPackage> TZRClient::NewPackage() { return fSession->NewPackage(); }

}  // namespace orv
