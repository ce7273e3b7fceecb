#pragma once
// The copy of the script modules that come with the installation into the
// local apps cache, where the module loader finds them.
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace orv {

using TModuleProgress = std::function<void(const std::string& folderName)>;
using TModulesDone = std::function<void()>;

// The installed modules of a program folder: its "node_modules", else
// "../../../Setup/node_modules" (the same folder seen from a build output
// folder); empty when neither exists.
std::filesystem::path InstalledModulesFolder(const std::filesystem::path& applicationDir);

// Starts a thread that copies every direct sub-folder of source (none for an
// empty path) that target lacks into target, in the order the file system
// lists them; the folders are chosen before the thread starts. The callbacks
// run on that thread: progress with the folder name before each copy, done
// once every folder is in place (also when there was nothing to copy). Each
// folder is copied under a temporary name beside its target and renamed when
// complete, so an interrupted copy leaves nothing under the real name. Links
// are copied as links. A failure is logged and ends the thread without done.
std::thread StartModuleCopy(const std::filesystem::path& source,
                            const std::filesystem::path& target, TModuleProgress progress,
                            TModulesDone done);

}  // namespace orv
