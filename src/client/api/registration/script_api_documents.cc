// The registration chains of document files: DocumentFile and
// DocumentFiles forward to the document files of the model.
#include "client/api/classes/document_file_signing_js.h"
#include "client/api/classes/document_files_js.h"
#include "client/api/registration/script_api_chains.h"
#include "client/apps/command.h"
#include "client/documents/files.h"
#include "client/documents/local_names.h"
#include "client/records/data_record.h"
#include "client/records/grantees.h"
#include "client/records/script_conversions.h"
#include "client/v8/value_slot.h"

namespace orv {

namespace {

// Signing and conversion of a file.
void DocumentFileSigningBodies(TScriptChain<TDocumentFile>& chain) {
  using S = TDocumentFileSigningJS;
  // signAsync hands the script a promise rather than a finished result, so a caller has to await
  // it before it relies on the outcome.
  chain.Method<RefPtr<Tv8Promise>, Variant>("signAsync", S::_sign)
      .Method<void, std::string, std::string>("convert", S::_convert);
  // No setter is passed, so the property is read only; the file is asked again at each read and
  // nothing is cached here.
  chain.Property<bool>("canSign", [](Tv8Context&, TDocumentFile& file) { return file.CanSign(); });
}

using File = TDocumentFile;
using FileRef = RefPtr<TDocumentFile>;
using FilesRef = RefPtr<TDocumentFiles>;

// The four local helpers capture the chain by reference because they are called only while this
// function runs. The callbacks they hand over are still needed after it returns, when AddChain
// calls Register, so those capture just the member pointers, by value.
void DocumentFileBodies(TScriptChain<File>& chain) {
  // Fits const getters without arguments that return std::string; a getter of another shape needs
  // its own Property call with a lambda, as icon has.
  auto text = [&chain](std::string_view name, std::string (File::*get)() const) {
    chain.Property<std::string>(name, [get](Tv8Context&, File& file) { return (file.*get)(); });
  };
  auto state = [&chain](std::string_view name, bool (File::*test)() const) {
    chain.Property<bool>(name, [test](Tv8Context&, File& file) { return (file.*test)(); });
  };
  // Adds a setter that checks before it writes: the throw comes ahead of the member call, so a
  // refused name leaves the file as it was. The error quotes file.GetName() even when shortName or
  // ext is being assigned.
  auto rename = [&chain](std::string_view name, std::string (File::*get)() const,
                         void (File::*set)(const std::string&)) {
    // The setter needs the context because value is already a converted std::string and no longer
    // shows what was lost; AssignedValueLoss still tells.
    chain.Property<std::string>(
        name, [get](Tv8Context&, File& file) { return (file.*get)(); },
        [set](Tv8Context& context, File& file, const std::string& value) {
          // A name holding a lone surrogate would be stored with U+FFFD in
          // its place: a name the script never gave, under which it finds
          // nothing again.
          if (const TScriptValueLoss* loss = context.AssignedValueLoss();
              loss && loss->type == "string")
            throw EClientError("TDocumentFile", "Rename", -1, TErrorSeverity::esError,
                               "Cannot rename %s to \"%s\": a file name cannot hold a lone "
                               "surrogate (%s).",
                               {QuotedName(file.GetName()), loss->text, loss->why});
          (file.*set)(value);
        });
  };
  // The writable counterpart of state: the script's value reaches the setter as a bool, with no
  // further check here.
  auto flag = [&chain](std::string_view name, bool (File::*get)() const, void (File::*set)(bool)) {
    chain.Property<bool>(
        name, [get](Tv8Context&, File& file) { return (file.*get)(); },
        [set](Tv8Context&, File& file, const bool& value) { (file.*set)(value); });
  };

  // Lets a script construct a file from one string, the path. The two unnamed arguments are not
  // used; the helper gets just the context and the path.
  chain.New<std::string>([](Tv8Context& context, const std::string&, V8Persistent,
                            const std::string& filePath) {
    return TDocumentFileJSHelper::Create(context, filePath);
  });
  text("id", &File::GetID);
  text("archiveId", &File::ArchiveID);
  // The three writable name parts share rename, so the check for lost characters holds whichever
  // of them a script assigns.
  rename("name", &File::GetName, &File::SetName);
  rename("shortName", &File::GetShortName, &File::SetShortName);
  rename("ext", &File::GetExt, &File::SetExt);
  // Both forms without the extension are read only; a script changes them through name, shortName
  // or ext.
  text("nameWithoutExtension", &File::GetNameWithoutExtension);
  text("shortNameWithoutExtension", &File::GetShortNameWithoutExtension);
  text("hash", &File::Hash);
  text("lastSignedHash", &File::LastSignedHash);
  text("path", &File::Path);
  chain.Property<std::string>(
      "icon", [](Tv8Context&, File& file) { return TDocumentFileJSHelper::Icon(file); });
  chain.Property<RefPtr<TGrantee>>("versionCreator", [](Tv8Context&, File& file) {
    return TDocumentFileJSHelper::VersionCreator(file);
  });
  // The version is exposed as three separate numbers, so a script that compares versions has to
  // compare major first, then minor, then build.
  chain.Property<std::int32_t>("versionMajor",
                               [](Tv8Context&, File& file) { return file.VersionMajor(); });
  chain.Property<std::int32_t>("versionMinor",
                               [](Tv8Context&, File& file) { return file.VersionMinor(); });
  chain.Property<std::int32_t>("versionBuild",
                               [](Tv8Context&, File& file) { return file.VersionBuild(); });
  state("isFolder", &File::GetIsFolder);
  state("isLink", &File::IsLink);
  chain.Property<bool>("isReadOnly", [](Tv8Context&, File& file) { return file.ReadOnly(); });
  state("isCheckedOut", &File::IsDocumentCheckedOut);
  state("isCheckedOutByMe", &File::IsDocumentCheckedOutByMe);
  state("isCheckedOutNOTByMe", &File::IsDocumentCheckedOutNOTByMe);
  chain.Property<bool>("isNew", [](Tv8Context&, File& file) { return file.IsNew(); });
  state("isModified", &File::IsModified);
  state("isModifiedLocally", &File::IsModifiedLocally);
  state("isChanged", &File::IsChanged);
  state("isChangedLocally", &File::IsChangedLocally);
  state("isSigned", &File::IsSigned);
  flag("isCompressed", &File::GetIsCompressed, &File::SetIsCompressed);
  flag("isEncrypted", &File::GetIsEncrypted, &File::SetIsEncrypted);
  chain.Property<bool>("isLatestVersion", [](Tv8Context&, File& file) {
    return TDocumentFileHelper::IsLatestVersion(file);
  });
  // A script number holds every size a file can have.
  chain.Property<double>("size", [](Tv8Context&, File& file) {
    // A double holds whole numbers exactly up to 2^53 (9007199254740992), while an int32 property
    // like the version numbers would end at 2147483647.
    return static_cast<double>(file.GetSize());
  });
  chain.Property<TDateTime>("lastWriteTime",
                            [](Tv8Context&, File& file) { return file.LastWriteTime(); });
  chain.Property<TDateTime>("signTime", [](Tv8Context&, File& file) { return file.SignTime(); });
  chain.Method<void>("delete", [](Tv8Context&, File& file) { file.Delete(); });
  chain.Method<void>("retrieve", [](Tv8Context&, File& file) { file.Retrieve(); });
  chain.Method<void, std::string>("replace",
                                  [](Tv8Context&, File& file, const std::string& filePath) {
                                    file.ReplaceFile(filePath);
                                  });
  // The list is wrapped in a counted reference, so what the script holds keeps its own share in
  // the list's lifetime.
  chain.Property<FilesRef>("files", [](Tv8Context&, File& file) { return FilesRef(file.Files()); });
  chain.Property<RefPtr<TDataRecord>>("document", [](Tv8Context&, File& file) {
    return RefPtr<TDataRecord>(TDocumentFileHelper::Document(file));
  });
  // Declared as Variant, which leaves the helper free to answer with different kinds of value,
  // unlike document, which is typed as a data record.
  chain.Property<Variant>("container", [](Tv8Context&, File& file) {
    return TDocumentFileJSHelper::Container(file);
  });
  chain.Property<FilesRef>("versions",
                           [](Tv8Context&, File& file) { return FilesRef(file.Versions()); });
  chain.Property<std::vector<RefPtr<TCommand>>>(
      "commands", [](Tv8Context&, File& file) { return file.Commands(); });
  // Scripts reach the method by exactly this string, so changing it would break the scripts that
  // call it.
  chain.Method<void>("revertoToThis", [](Tv8Context&, File& file) { file.RevertToThisVersion(); });
}

// The list's members work on the model's list directly. Removal by method call and removal by
// index share deleteAt, so both make the same check first.
void DocumentFilesBodies(TScriptChain<TDocumentFiles>& chain) {
  using Files = TDocumentFiles;
  chain.New<>([](Tv8Context& context, const std::string&, V8Persistent) {
    return TDocumentFilesJSHelper::Create(context);
  });
  chain.Method<FilesRef>("__clone",
                         [](Tv8Context&, Files& list) { return TDocumentFilesJSHelper::Clone(list); });
  // A missing file is refused before the call, since file.get() would otherwise pass a null
  // pointer to the model.
  chain.Method<FileRef, FileRef>("append", [](Tv8Context&, Files& list, const FileRef& file) {
    if (!file) throw EClientError("DocumentFiles.append needs a DocumentFile");
    // Append's result is narrowed to TDocumentFile; dynamic_cast yields null for any other type,
    // and the script then gets an empty reference instead of a wrongly typed one.
    return FileRef(dynamic_cast<File*>(list.Append(file.get(), false, false, true)));
  });
  // Takes any value, where append insists on a DocumentFile; sorting out what was passed is left
  // to the helper.
  chain.Method<FileRef, Variant>("add", [](Tv8Context&, Files& list, const Variant& value) {
    return FileRef(TDocumentFilesJSHelper::Add(list, value));
  });
  // Has the same null check as append, but goes through AddLink instead of Append.
  chain.Method<FileRef, FileRef>("link", [](Tv8Context&, Files& list, const FileRef& file) {
    if (!file) throw EClientError("DocumentFiles.link needs a DocumentFile");
    return FileRef(list.AddLink(file.get()));
  });
  chain.Method<void, bool>("refresh", [](Tv8Context&, Files& list, const bool& clearCache) {
    list.Refresh(clearCache);
  });
  // The reference that At returns is dropped on purpose: the call is there so that At deals with a
  // bad index before Delete runs with it.
  auto deleteAt = [](Files& list, std::int32_t index) {
    TDocumentFilesJSHelper::At(list, index);
    list.Delete(index);
  };
  chain.Method<void, std::int32_t>(
      "delete",
      [deleteAt](Tv8Context&, Files& list, const std::int32_t& index) { deleteAt(list, index); });
  chain.Method<void>("clear", [](Tv8Context&, Files& list) { list.DeleteAll(); });
  // The arguments are, in order, the getter, the setter, the count and the deleter. The null
  // setter means that list[i] = file has no handler here, so files enter through append, add or
  // link.
  chain.Indexed<FileRef>(
      [](Tv8Context&, Files& list, std::int32_t index) {
        return FileRef(&TDocumentFilesJSHelper::At(list, index));
      },
      nullptr, [](Tv8Context&, Files& list) { return list.Count(); },
      [deleteAt](Tv8Context&, Files& list, std::int32_t index) { deleteAt(list, index); });
}

}  // namespace

// This only stores the two entries; the bodies run later, when each entry's run function is called
// with the registration. Entering either name a second time trips the Assert in AddChain.
void AddDocumentChains(TScriptChains& chains) {
  // Two functions fill the same chain, so their member names share one script class and should
  // stay distinct.
  AddChain<TDocumentFile>(chains, "DocumentFile", [](TScriptChain<TDocumentFile>& chain) {
    DocumentFileBodies(chain);
    DocumentFileSigningBodies(chain);
  });
  AddChain<TDocumentFiles>(chains, "DocumentFiles", DocumentFilesBodies);
}

}  // namespace orv
