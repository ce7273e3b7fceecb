#pragma once
// Packages: a folder that carries data classes (definition, layout code,
// class script) and applications (record and files) from one system to
// another.
//
//   P/package.json                  name, description, version, link, origin
//   P/classes.json                  ["name", ...]; absent without classes
//   P/classes/<name>/class.xml      the exported class definition
//   P/classes/<name>/layout.js      the attribute layout code; absent when empty
//   P/classes/<name>/script.js      the class script; absent when empty
//   P/classes/<name>/data/          the class's records
//   P/apps.json                     ["name", ...]; absent without applications
//   P/apps/<name>.json              the application record
//   P/apps/<name>/                  the application's files, folders as folders
//
// Class and application names are used as folder and file names as they
// are: a name that is not one safe path segment is refused before anything
// is read, written or deleted. A package only reads and writes folders; it
// saves nothing on the server.
#include <cstdint>
#include <string>
#include <vector>

#include "client/apps/application.h"
#include "client/records/data_class.h"
#include "common/v8_object.h"

namespace orv {

class TPackage;
class TSession;

struct TPackageInfo {
  std::string Name;
  std::string Version;
  std::string Description;
  std::string Url;
  std::string SystemId;
  std::string SystemName;
};

// The package's mode: Install loads every class and application from the
// folder; Create binds the classes and applications the system has already
// (loading only class data from the folder), loads the others, and is the
// only mode in which a package is saved.
enum TPackageMode : std::int32_t { pmUnset = -1, pmInstall = 0, pmCreate = 1 };

// package.json of the folder; every field empty when there is none. Raises
// when the text is no JSON object or lacks a required member.
TPackageInfo ReadPackageInfo(const std::string& APath);
// The text of package.json for the information: the fixed template with the
// values written as JSON string contents.
std::string PackageInfoText(const TPackageInfo& AInfo);
// classes.json and apps.json: "[" comma text "]", and back.
std::string PackageNamesText(const std::vector<std::string>& ANames);
std::vector<std::string> ReadPackageNames(std::string_view AText);

class TPackageClass : public Tv8Object {
 public:
  explicit TPackageClass(TPackage& APackage);

  TDataClass* GetDataClass() const { return fDataClass.get(); }
  void SetDataClass(TDataClass* AValue) { fDataClass = AValue; }
  TDataRecords* GetData() const { return fData.get(); }
  void SetData(TDataRecords* AValue) { fData = AValue; }

  // A new class from folder/class.xml, layout.js and script.js, then its
  // data; nothing without class.xml.
  void Load(const std::string& AFolder);
  // The class's records from folder/data, left new in a list of the class
  // (nothing is saved on the server); none without that folder.
  void LoadData(const std::string& AFolder);
  // class.xml, layout.js, script.js and the records in folder/data.
  void Save(const std::string& AFolder);

 private:
  TPackage& fPackage;
  RefPtr<TDataClass> fDataClass;
  RefPtr<TDataRecords> fData;
};

class TPackageApp : public Tv8Object {
 public:
  explicit TPackageApp(TPackage& APackage);

  TApplication* GetApp() const { return fApp.get(); }
  void SetApp(TApplication* AValue) { fApp = AValue; }

  // The application of folder + ".json" with the files of folder, staged
  // in the package's staging folder; nothing unless both exist.
  void Load(const std::string& AFolder);
  // folder + ".json" and the application's files in folder (emptied first).
  void Save(const std::string& AFolder);

 private:
  TPackage& fPackage;
  RefPtr<TApplication> fApp;
};

// An application loaded from a package: its working copies are staged in
// <apps root>node_modules/$installing/<package>/<application folder>/.
class TPackageApplication : public TApplication {
 public:
  TPackageApplication(TSessionBase* ASession, TPackage& APackage);
  std::string CacheDir() override;

 private:
  TPackage& fPackage;
};

class TPackage : public Tv8Object {
 public:
  explicit TPackage(TSession& ASession);

  TSession& Session() const { return fSession; }

  std::string GetName() const { return fInfo.Name; }
  // Moves the staging folder of the current name to the new one.
  void SetName(const std::string& AValue);
  std::string GetDescription() const { return fInfo.Description; }
  void SetDescription(const std::string& AValue) { fInfo.Description = AValue; }
  std::string GetUrl() const { return fInfo.Url; }
  void SetUrl(const std::string& AValue) { fInfo.Url = AValue; }
  std::int32_t GetMode() const { return fMode; }
  void SetMode(std::int32_t AValue) { fMode = AValue; }
  std::string GetVersion() const { return fInfo.Version; }
  void SetVersion(const std::string& AValue) { fInfo.Version = AValue; }
  std::string GetSystemId() const { return fInfo.SystemId; }
  void SetSystemId(const std::string& AValue) { fInfo.SystemId = AValue; }
  const std::string& Path() const { return fPath; }

  // --- Classes; lookups by NAME exactly, deletes by NAME without regard to
  // case; the first match, none when nothing matches.
  TPackageClass* Class(std::int32_t AIndex) const;
  TPackageClass* Class(const std::string& AName) const;
  std::int32_t ClassCount() const { return static_cast<std::int32_t>(fClasses.size()); }
  TPackageClass* AddClass();
  // Removes the entry, and its folder of the loaded package.
  void DeleteClass(std::int32_t AIndex);
  void DeleteClass(const std::string& AName);
  // Drops the entry's data, and its data folder of the loaded package.
  void DeleteClassData(const std::string& AName);

  // --- Applications; by NAME exactly.
  TPackageApp* App(std::int32_t AIndex) const;
  TPackageApp* App(const std::string& AName) const;
  std::int32_t AppCount() const { return static_cast<std::int32_t>(fApps.size()); }
  TPackageApp* AddApp();
  // Removes the entry, and its record file and folder of the loaded package.
  void DeleteApp(std::int32_t AIndex);
  void DeleteApp(const std::string& AName);

  void Load(const std::string& APath, std::int32_t AMode);
  void Save(const std::string& APath);

  // <apps root>node_modules/$installing/<name>/
  std::string StagingDir() const { return StagingDir(fInfo.Name); }
  static std::string StagingDir(const std::string& AName);

 private:
  void LoadClasses(const std::vector<std::string>& ANames);
  void LoadApps(const std::vector<std::string>& ANames);
  // The class the system has of that name: the session's list, else the
  // class records of the server (rights not checked).
  RefPtr<TDataClass> FindExistingClass(const std::string& AName);

  TSession& fSession;
  std::int32_t fMode = pmUnset;
  std::vector<RefPtr<TPackageClass>> fClasses;
  std::vector<RefPtr<TPackageApp>> fApps;
  TPackageInfo fInfo{.Version = "0.0.1"};
  std::string fPath;
};

}  // namespace orv
