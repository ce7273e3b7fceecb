#pragma once
// Where the program runs: who the user is, what the computer is called, the
// interface language, where the executable lives, and the folders every
// other part of the program writes to. One object per process, made on the
// first call of Environment() and kept until the process ends.
//
// Folders end with "/" (ClassRootDir and AppsRootDirNoTrailingDelimiter
// excepted) and follow the XDG rules through the platform facade:
//   TemporaryDir              <per-user 0700 temporary folder>/<app>/
//   ApplicationDataDir        $XDG_CONFIG_HOME/Orvandel/<app>/  (~/.config)
//   CommonApplicationDataDir  $XDG_DATA_HOME/Orvandel/<app>/    (~/.local/share)
//   LogDir                    CommonApplicationDataDir for a program installed
//                             below /usr or /opt, else ApplicationDir
//   MyDocuments               the XDG documents folder (~/Documents)
//   CacheRootDir              MyDocuments + "Orvandel/" until the login sets it
// A folder that cannot be made is replaced by one below a private fallback
// folder (made with mkdtemp in $TMPDIR or /tmp), never by the current
// folder; StartupNotes says which, and the log writes those notes first.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

class TZREnvironment {
 public:
  // Reads the installed platform (Platform()) and makes the folders that
  // must exist. Never raises.
  TZREnvironment();
  TZREnvironment(const TZREnvironment&) = delete;
  TZREnvironment& operator=(const TZREnvironment&) = delete;

  const std::string& SystemUser() const { return fSystemUser; }
  const std::string& Computer() const { return fComputer; }
  // A per-computer identifier (32 lower-case hexadecimal digits), made once
  // and kept in the config folder, so every run on this computer reads the
  // same value. Read on first use.
  const std::string& ComputerUID() { return GetComputerUID(); }
  const std::string& GetComputerUID();

  // "orvandel.command": the executable's file name, a ".exe" suffix removed.
  const std::string& ApplicationName() const { return fApplicationName; }
  const std::string& ApplicationDir() const { return fApplicationDir; }
  const std::string& ApplicationFileName() const { return fApplicationFileName; }

  // The interface language as "en-US". Setting it only stores it: number and
  // date texts always use the program's fixed format settings.
  const std::string& ApplicationLanguage() const { return fApplicationLanguage; }
  void SetApplicationLanguage(const std::string& language);

  const std::string& MyDocuments() const { return fMyDocuments; }
  const std::string& TemporaryDir() const { return fTemporaryDir; }
  // A temporary folder that had to fall back to the private folder made for
  // this process goes with the process: the program calls this at its end.
  // The usual temporary folder, which later runs share, stays.
  void RemoveFallbackTemporaryDir();
  const std::string& CommonApplicationDataDir() const { return fCommonApplicationDataDir; }
  const std::string& ApplicationDataDir() const { return fApplicationDataDir; }
  std::string ApplicationHelpPath() const { return GetApplicationHelpPath(); }
  std::string GetApplicationHelpPath() const { return fApplicationDir + "help/"; }
  const std::string& DebuggerDataDir() const { return fDebuggerDataDir; }

  // The folder below which the login places the per-system cache roots.
  // Setting it leaves CacheRootDir and the folders derived from it alone.
  const std::string& CacheRootDirDefault() const { return fCacheRootDirDefault; }
  void SetCacheRootDirDefault(const std::string& folder) { fCacheRootDirDefault = folder; }
  // The root of the local cache of server data; setting it (a folder ending
  // in "/") recomputes ClassRootDir and AppsRootDir.
  const std::string& CacheRootDir() const { return fCacheRootDir; }
  void SetCacheRootDir(const std::string& folder);
  const std::string& ClassRootDir() const { return fClassRootDir; }  // no trailing "/"
  const std::string& AppsRootDir() const { return fAppsRootDir; }
  const std::string& AppsRootDirNoTrailingDelimiter() const {
    return fAppsRootDirNoTrailingDelimiter;
  }
  void CalcCacheDirs();

  const std::string& StorageDriverDir() const { return fStorageDriverDir; }
  const std::string& LogDir() const { return fLogDir; }
  // The command runner beside the program or in a neighbouring "Command"
  // folder; empty when there is none.
  const std::string& CommandPath() const { return fCommandPath; }
  // An installed code editor (Visual Studio Code, else VSCodium); empty when
  // there is none. Searched once, on the first read.
  const std::string& VSCodePath() { return GetVSCodePath(); }
  const std::string& GetVSCodePath();

  // A new file name in TemporaryDir (nothing is created): the prefix, 32
  // hexadecimal digits and the extension (".~tmp" when empty; a "." is put
  // in front when missing).
  std::string TemporaryFile(std::string_view ext) const { return TemporaryFile({}, ext); }
  std::string TemporaryFile(std::string_view prefix, std::string_view ext) const;

  // What went wrong while the folders were made, and which folders were used
  // instead: one line each.
  const std::vector<std::string>& StartupNotes() const { return fNotes; }

 private:
  void Note(std::string text);
  // The folder, made with its parents; when that fails, a folder of the same
  // purpose below the private fallback folder, with a note.
  std::string EnsureFolder(const std::string& folder, std::string_view purpose,
                           unsigned mode = 0777);
  // The folder of that purpose below the private fallback folder, with a
  // note of why `folder` could not be used.
  std::string FallbackFolder(const std::string& folder, std::string_view purpose,
                             const std::string& why);
  const std::string& FallbackRoot();

  std::string fSystemUser;
  std::string fComputer;
  std::string fApplicationName;
  std::string fApplicationDir;
  std::string fApplicationFileName;
  std::string fApplicationLanguage;
  std::string fMyDocuments;
  std::string fTemporaryDir;
  std::string fCommonApplicationDataDir;
  std::string fApplicationDataDir;
  std::string fDebuggerDataDir;
  std::string fCacheRootDirDefault;
  std::string fCacheRootDir;
  std::string fClassRootDir;
  std::string fAppsRootDir;
  std::string fAppsRootDirNoTrailingDelimiter;
  std::string fStorageDriverDir;
  std::string fLogDir;
  std::string fCommandPath;

  std::string fComputerUIDFile;  // where the computer identifier is kept
  std::once_flag fComputerUIDInitialized;
  std::string fComputerUID;
  std::once_flag fVSCodeChecked;
  std::string fVSCodePath;
  std::vector<std::string> fPathDirs;  // $PATH, for the editor search
  std::string fTmpDirForFallback;      // $TMPDIR or /tmp
  std::string fFallbackRoot;
  bool fFallbackFailed = false;
  std::vector<std::string> fNotes;
};

// The program's environment, made on the first call.
TZREnvironment& Environment();

}  // namespace orv
