#include "common/environment.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "common/file_utils.h"
#include "common/identifiers.h"
#include "common/text_utils.h"
#include "common/utils.h"
#include "rtl/beneath_folder.h"
#include "rtl/debug_output.h"
#include "rtl/platform.h"
#include "rtl/text.h"

namespace orv {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kVendorFolder = "Orvandel";
constexpr std::string_view kCommandProgram = "orvandel.command";

std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// Makes the folder with its missing parents; a folder that is already there
// must be a folder the program can write to.
bool MakeFolder(const std::string& folder, unsigned mode, std::string& why) {
  if (folder.empty()) {
    why = "its base folder is unknown";
    return false;
  }
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) {
    why = error.message();
    return false;
  }
  if (!fs::is_directory(folder, error)) {
    why = "it is not a folder";
    return false;
  }
  if (mode != 0777) ::chmod(folder.c_str(), mode);
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    why = std::strerror(errno);
    return false;
  }
  return true;
}

// Makes the program's private folder `name` in `base` (a folder that is the
// user's own, made private already): the level is made and opened without
// following a link planted in its place, which is refused, and its own mode
// is set through the descriptor. False, with the reason, when it cannot be.
bool MakePrivateFolderIn(const std::string& base, const std::string& name, std::string& why) {
  try {
    const TDescriptor folder = TBeneathFolder(base).OpenFolder(name, true, 0700);
    if (!folder.Valid()) {
      why = std::strerror(errno);
      return false;
    }
    struct stat st {};
    if (::fstat(folder.Get(), &st) != 0 || st.st_uid != ::geteuid()) {
      why = "it belongs to another user";
      return false;
    }
    if ((st.st_mode & 07777) != 0700 && ::fchmod(folder.Get(), 0700) != 0) {
      why = std::strerror(errno);
      return false;
    }
    return true;
  } catch (const std::exception& e) {  // a link in its place, an unreadable base
    why = e.what();
    return false;
  }
}

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool IsFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A program installed by a package or an administrator lives below a system
// prefix, where it has no business writing its logs.
bool IsSystemInstall(std::string_view applicationDir) {
  return applicationDir.starts_with("/usr/") || applicationDir.starts_with("/opt/");
}

bool IsIdentifier(std::string_view text) {
  if (text.size() != 32) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

std::string ReadSmallFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  return std::string(Trim(text));
}

// Keeps the identifier in the file, unless another process got there first:
// the file is written under a private name and linked into place, which
// fails when the file appeared meanwhile. Returns the identifier in the file.
std::string StoreIdentifier(const std::string& path, const std::string& identifier, bool replace) {
  const std::string temporary = path + "." + NewGuid() + ".tmp";
  {
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw Exception("Cannot create \"" + temporary + "\": " + std::strerror(errno));
    const std::string text = identifier + "\n";
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!written) {
      ::unlink(temporary.c_str());
      throw Exception("Cannot write \"" + temporary + "\"");
    }
  }
  const int rc =
      replace ? ::rename(temporary.c_str(), path.c_str()) : ::link(temporary.c_str(), path.c_str());
  const int error = errno;
  if (!replace) ::unlink(temporary.c_str());
  if (rc == 0) return identifier;
  if (!replace && error == EEXIST) return ReadSmallFile(path);
  if (replace) ::unlink(temporary.c_str());
  throw Exception("Cannot write \"" + path + "\": " + std::strerror(error));
}

}  // namespace

TZREnvironment::TZREnvironment() {
  const TPlatform& platform = Platform();
  // Each step stands alone: a failure leaves its own values to their
  // fallbacks and never stops the steps after it.
  const auto step = [this](std::string_view what, auto&& run) {
    try {
      run();
    } catch (const std::exception& e) {
      Note("Environment: " + std::string(what) + " failed: " + e.what());
    }
  };

  step("user and computer", [&] {
    fSystemUser = GetLocalUserName();
    fComputer = GetLocalComputerName();
  });
  step("language", [&] { fApplicationLanguage = platform.UILanguage(); });
  if (fApplicationLanguage.empty()) fApplicationLanguage = "en-US";

  step("executable", [&] {
    fApplicationFileName = platform.ExecutablePath();
    const std::size_t slash = fApplicationFileName.rfind('/');
    fApplicationName =
        slash == std::string::npos ? fApplicationFileName : fApplicationFileName.substr(slash + 1);
    if (EndsText(".exe", fApplicationName)) fApplicationName.resize(fApplicationName.size() - 4);
    fApplicationDir = WithSlash(platform.ExecutableDir());
  });
  if (fApplicationName.empty()) fApplicationName = kCommandProgram;
  step("paths", [&] {
    for (const std::string& dir : SplitString(platform.GetEnvironmentVariable("PATH"), ':')) {
      if (dir.starts_with('/')) fPathDirs.push_back(WithSlash(dir));
    }
    const std::string tmp = platform.GetEnvironmentVariable("TMPDIR");
    fTmpDirForFallback = WithSlash(tmp.starts_with('/') ? tmp : "/tmp");
  });

  std::string temporaryBase;
  step("temporary folder", [&] { temporaryBase = WithSlash(platform.TemporaryDir()); });
  std::string temporaryWhy = "its base folder is unknown";
  if (!temporaryBase.empty() &&
      MakePrivateFolderIn(temporaryBase, fApplicationName, temporaryWhy)) {
    fTemporaryDir = temporaryBase + fApplicationName + "/";
  } else {
    fTemporaryDir = FallbackFolder(
        temporaryBase.empty() ? std::string() : temporaryBase + fApplicationName + "/",
        "Temporary", temporaryWhy);
  }

  const std::string suffix = std::string(kVendorFolder) + "/" + fApplicationName + "/";
  std::string configDir, dataDir;
  step("data folders", [&] {
    configDir = WithSlash(platform.ConfigDir());
    dataDir = WithSlash(platform.DataDir());
  });
  fApplicationDataDir =
      EnsureFolder(configDir.empty() ? std::string() : configDir + suffix, "ApplicationData");
  fCommonApplicationDataDir =
      EnsureFolder(dataDir.empty() ? std::string() : dataDir + suffix, "CommonApplicationData");
  fComputerUIDFile =
      configDir.empty() ? std::string() : configDir + std::string(kVendorFolder) + "/ComputerUID";

  // Logs of an installed program go to the per-machine data folder, those of
  // any other copy next to it.
  std::string logDir = fCommonApplicationDataDir;
  if (!fApplicationDir.empty() && !IsSystemInstall(fApplicationDir)) {
    std::string why;
    if (MakeFolder(fApplicationDir, 0777, why)) {
      logDir = fApplicationDir;
    } else {
      Note("Environment: cannot write logs to \"" + fApplicationDir + "\" (" + why + "); using \"" +
           logDir + "\" instead");
    }
  }
  fLogDir = EnsureFolder(logDir, "Log");

  fDebuggerDataDir = fApplicationDataDir + "debugger/";

  step("documents folder", [&] { fMyDocuments = WithSlash(platform.DocumentsDir()); });
  if (fMyDocuments.empty()) fMyDocuments = EnsureFolder({}, "Documents");
  fCacheRootDirDefault = fMyDocuments;
  fCacheRootDir = fCacheRootDirDefault + std::string(kVendorFolder) + "/";
  CalcCacheDirs();

  fStorageDriverDir = fApplicationDir + "drivers/";

  if (!fApplicationDir.empty()) {
    const std::string beside = fApplicationDir + std::string(kCommandProgram);
    const std::string neighbour =
        fs::path(fApplicationDir + "../Command/" + std::string(kCommandProgram))
            .lexically_normal()
            .string();
    if (IsFile(beside)) {
      fCommandPath = beside;
    } else if (IsFile(neighbour)) {
      fCommandPath = neighbour;
    }
  }
}

void TZREnvironment::Note(std::string text) { fNotes.push_back(std::move(text)); }

const std::string& TZREnvironment::FallbackRoot() {
  if (!fFallbackRoot.empty() || fFallbackFailed) return fFallbackRoot;
  // A private folder with an unguessable name, so that no other user can
  // prepare it for us.
  std::string pattern = fTmpDirForFallback + fApplicationName + "-XXXXXX";
  if (::mkdtemp(pattern.data()) != nullptr) {
    fFallbackRoot = pattern + "/";
  } else {
    fFallbackFailed = true;
    Note("Environment: cannot make a fallback folder in \"" + fTmpDirForFallback +
         "\": " + std::strerror(errno));
  }
  return fFallbackRoot;
}

std::string TZREnvironment::EnsureFolder(const std::string& folder, std::string_view purpose,
                                         unsigned mode) {
  std::string why;
  if (MakeFolder(folder, mode, why)) return folder;
  return FallbackFolder(folder, purpose, why);
}

std::string TZREnvironment::FallbackFolder(const std::string& folder, std::string_view purpose,
                                           const std::string& why) {
  const std::string& root = FallbackRoot();
  if (root.empty()) {
    // Nowhere to go: keep the intended folder (or one in the temporary
    // folder), so that writing there fails with a clear error instead of
    // landing in the current folder.
    std::string kept = folder.empty() ? fTmpDirForFallback + std::string(purpose) + "/" : folder;
    Note("Environment: cannot make the " + std::string(purpose) + " folder \"" + folder + "\" (" +
         why + ")");
    return kept;
  }
  std::string fallback = root + std::string(purpose) + "/";
  std::string ignored;
  MakeFolder(fallback, 0700, ignored);
  Note("Environment: cannot make the " + std::string(purpose) + " folder \"" + folder + "\" (" +
       why + "); using \"" + fallback + "\" instead");
  return fallback;
}

void TZREnvironment::RemoveFallbackTemporaryDir() {
  if (fFallbackRoot.empty() || !fTemporaryDir.starts_with(fFallbackRoot)) return;
  ForceRemDirectories(fTemporaryDir);
  // The private folder itself too, unless another folder fell back there.
  std::error_code ignored;
  fs::remove(fFallbackRoot, ignored);
}

void TZREnvironment::SetApplicationLanguage(const std::string& language) {
  if (language == fApplicationLanguage) return;
  fApplicationLanguage = language;
}

void TZREnvironment::SetCacheRootDir(const std::string& folder) {
  fCacheRootDir = folder;
  CalcCacheDirs();
}

void TZREnvironment::CalcCacheDirs() {
  fClassRootDir = fCacheRootDir + "Classes";
  fAppsRootDirNoTrailingDelimiter = fCacheRootDir + "Apps";
  fAppsRootDir = fAppsRootDirNoTrailingDelimiter + "/";
  // Everything below the cache root is reached without following a link.
  SetGuardedFolder(fCacheRootDir);
}

std::string TZREnvironment::TemporaryFile(std::string_view prefix, std::string_view ext) const {
  std::string name = fTemporaryDir;
  name += prefix;
  name += NewUnicodeGuid();
  if (ext.empty()) {
    name += ".~tmp";
  } else {
    if (ext.front() != '.') name += '.';
    name += ext;
  }
  return name;
}

const std::string& TZREnvironment::GetComputerUID() {
  std::call_once(fComputerUIDInitialized, [this] {
    try {
      if (fComputerUIDFile.empty()) throw Exception("the config folder is unknown");
      const std::string stored = ReadSmallFile(fComputerUIDFile);
      if (IsIdentifier(stored)) {
        fComputerUID = LowerCase(stored);
        return;
      }
      std::error_code ignored;
      fs::create_directories(fs::path(fComputerUIDFile).parent_path(), ignored);
      // A damaged file is replaced; a missing one is made unless another
      // process makes it first.
      const bool damaged = fs::exists(fComputerUIDFile, ignored);
      const std::string kept = StoreIdentifier(fComputerUIDFile, NewGuid(), damaged);
      if (!IsIdentifier(kept)) throw Exception("\"" + fComputerUIDFile + "\" is damaged");
      fComputerUID = LowerCase(kept);
    } catch (const std::exception& e) {
      // Without a place to keep it, this run still gets an identifier.
      fComputerUID = NewGuid();
      Trace("Environment: the computer identifier cannot be kept: " + std::string(e.what()));
    }
  });
  return fComputerUID;
}

const std::string& TZREnvironment::GetVSCodePath() {
  std::call_once(fVSCodeChecked, [this] {
    // In the order of preference: the editors' own packages install below
    // /usr/share, a user's own install is found on the search path.
    const auto onPath = [this](std::string_view program) -> std::string {
      for (const std::string& dir : fPathDirs) {
        const std::string candidate = dir + std::string(program);
        if (IsExecutableFile(candidate)) return candidate;
      }
      return {};
    };
    if (IsExecutableFile("/usr/share/code/code")) {
      fVSCodePath = "/usr/share/code/code";
    } else if (std::string code = onPath("code"); !code.empty()) {
      fVSCodePath = std::move(code);
    } else if (IsExecutableFile("/usr/share/codium/codium")) {
      fVSCodePath = "/usr/share/codium/codium";
    } else {
      fVSCodePath = onPath("codium");
    }
  });
  return fVSCodePath;
}

TZREnvironment& Environment() {
  // Kept for the life of the process: the log and late diagnostics read it
  // until the very end.
  static auto* environment = new TZREnvironment;
  return *environment;
}

}  // namespace orv
