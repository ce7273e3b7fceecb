#pragma once
// The members of the script classes "__path" and "__file" (io.path and
// io.file) and "Zip", entered into their registration chains.
#include "client/api/classes/file_js.h"
#include "client/api/classes/path_js.h"
#include "client/api/classes/zip_js.h"
#include "client/api/registration/script_chain.h"

namespace orv {

void AddPathBodies(TScriptChain<TPathJS>& chain);
void AddFileBodies(TScriptChain<TFileJS>& chain);
// In script_api_zip.cc.
void AddZipBodies(TScriptChain<TZipJS>& chain);

}  // namespace orv
