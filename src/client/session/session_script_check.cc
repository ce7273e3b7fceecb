// TSession::JSCheck: whether the scanner module is provisioned and carries
// the method the scanning code calls.
#include <filesystem>

#include "client/api/classes/orvandel_js.h"
#include "client/session/session_script.h"
#include "common/environment.h"
#include "rtl/beneath_folder.h"
#include "rtl/stream.h"

namespace orv {

void TSession::JSCheck() {
  const std::string& apps = Environment().AppsRootDir();
  // Provisioning reports a module the server does not have itself, and any
  // other failure goes the same way; the file check below tells what is
  // missing.
  if (_js_context) {
    try {
      TOrvandelJS::DownloadModule(*_js_context, "module:", "node-twain", apps, nullptr);
    } catch (const std::exception& e) {
      Error(2, e.what());
    }
  }
  const std::string header = apps + "node_modules/node-twain/src/TwainSDK.h";
  std::error_code error;
  if (!std::filesystem::is_regular_file(FollowedStatus(header, error))) {
    Error(2, "node-twain module is missing");
    return;
  }
  TStringStream file;
  file.LoadFromFile(header);
  const std::string text = file.DataString();
  if (text.find("closeDataSource(") == std::string::npos) {
    Error(2,
          "node-twain module is not patched. Please, publish 'closeDataSource()' method to "
          "node_modules/node-twain/src/TwainSDK.h");
  }
}

}  // namespace orv
