#pragma once
// What the program asks of the operating system about where and as whom it
// runs: known folders, user, computer, interface language, executable,
// system description and environment variables.
//
// TPlatform reads the real system through a few virtual primitives and
// derives every answer from them, so a test can install a fake system
// (TFakePlatform: a map of variables, a fake home, fixed names) and check
// the derivations, the XDG rules above all.
//
// Folders are absolute paths without a trailing "/"; a folder below home is
// empty when the home folder is unknown.
#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace orv {

class TPlatform {
 public:
  TPlatform() = default;
  TPlatform(const TPlatform&) = delete;
  TPlatform& operator=(const TPlatform&) = delete;
  virtual ~TPlatform();

  // --- What the system reports -------------------------------------------
  // An environment variable; nothing when it is not set.
  virtual std::optional<std::string> GetEnv(std::string_view name) const;
  // The passwd entry of the effective user: login name and home folder
  // (empty when there is no entry).
  virtual std::string PasswdUserName() const;
  virtual std::string PasswdHomeDir() const;
  // The host name as the kernel holds it; empty on failure.
  virtual std::string HostName() const;
  // The full path of the running executable (/proc/self/exe).
  virtual std::string ExecutablePath() const;
  // The kernel's name, release and machine, as "Linux 6.1.0-18-amd64 x86_64".
  virtual std::string OSDescription() const;

  // --- Answers derived from it -------------------------------------------
  // The variable's value, empty when it is not set.
  std::string GetEnvironmentVariable(std::string_view name) const;
  // The login name of the user the program runs as (at most 256 characters).
  std::string UserName() const;
  // The host name cut to its first 15 characters.
  std::string ComputerName() const;
  // The preferred interface language as "en-US": the first set one of
  // LANGUAGE (its first entry), LC_ALL, LC_MESSAGES and LANG, without
  // encoding and modifier; "C" and "POSIX" do not count. "en-US" when none.
  std::string UILanguage() const;
  // $HOME, else the passwd home folder.
  std::string HomeDir() const;
  // XDG_DOCUMENTS_DIR of the user-dirs.dirs file in the config folder, else
  // ~/Documents.
  std::string DocumentsDir() const { return UserDir("DOCUMENTS", "Documents"); }
  // One of the user's XDG folders: XDG_<kind>_DIR of the user-dirs.dirs file
  // in the config folder, else `fallback` below home. UserDir("PICTURES",
  // "Pictures"); the kinds are DESKTOP, DOWNLOAD, TEMPLATES, PUBLICSHARE,
  // DOCUMENTS, MUSIC, PICTURES and VIDEOS.
  std::string UserDir(std::string_view kind, std::string_view fallback) const;
  // $XDG_CONFIG_HOME when absolute, else ~/.config (per-user settings).
  std::string ConfigDir() const;
  // $XDG_DATA_HOME when absolute, else ~/.local/share (per-user data).
  std::string DataDir() const;
  // $XDG_CACHE_HOME when absolute, else ~/.cache.
  std::string CacheDir() const;
  // A folder for temporary files that only this user can enter: "tmp" in the
  // cache folder, created with mode 0700 when missing; an existing one must
  // be a real folder owned by the user and is set back to 0700. Raises
  // orv::Exception when the folder cannot be made safe.
  std::string TemporaryDir() const;
  // The folder of ExecutablePath.
  std::string ExecutableDir() const;
};

// The installed platform: the real one unless a test installed another.
TPlatform& Platform();

// Installs a platform for the life of the object (tests). Not thread-safe
// against threads that are asking the platform at the same moment.
class TPlatformOverride {
 public:
  explicit TPlatformOverride(TPlatform& platform);
  TPlatformOverride(const TPlatformOverride&) = delete;
  TPlatformOverride& operator=(const TPlatformOverride&) = delete;
  ~TPlatformOverride();

 private:
  TPlatform* previous_;
};

// A platform whose primitives answer from its fields.
class TFakePlatform : public TPlatform {
 public:
  std::map<std::string, std::string, std::less<>> Variables;
  std::string UserNameValue = "tester";
  std::string HomeDirValue;  // the passwd home folder
  std::string HostNameValue = "testhost";
  std::string ExecutablePathValue = "/opt/orvandel/orvandel.command";
  std::string OSDescriptionValue = "Linux 6.1.0-test x86_64";

  std::optional<std::string> GetEnv(std::string_view name) const override;
  std::string PasswdUserName() const override { return UserNameValue; }
  std::string PasswdHomeDir() const override { return HomeDirValue; }
  std::string HostName() const override { return HostNameValue; }
  std::string ExecutablePath() const override { return ExecutablePathValue; }
  std::string OSDescription() const override { return OSDescriptionValue; }
};

}  // namespace orv
