#pragma once
// TScriptDeclarations: the TypeScript declarations file that script editors
// read in developer mode, "@types/orvandel/types.d.ts" below the cache root.
//
// The registration builds it in three stages: once the chain of `__path`
// ran, the text starts with the fixed prelude of shared types (events,
// options, the attribute array types); after the chains of the classes
// whose constructors take dictionaries, the dictionary interfaces follow;
// after the classes are exported, the file is written: the prelude, then
// one declaration per script class in the order the classes were added.
// The context appends its own declarations later (session_script.cc).
//
// The file is UTF-8 without byte-order mark with CR LF line ends; it is
// written fresh by every registration.
#include <string>
#include <string_view>

namespace orv {

class Tv8Engine;

class TScriptDeclarations {
 public:
  // The path of the file under the current cache root.
  static std::string FilePath();

  // Called after each chain ran, with the engine it registered on.
  void ChainDone(const Tv8Engine& engine, std::string_view chain);

  // The text so far (empty before the `__path` chain ran).
  const std::string& prelude() const { return prelude_; }

  // The declaration of every class the engine holds, in the order they were
  // added, each followed by a line break.
  static std::string ClassDeclarations(const Tv8Engine& engine);

  // Writes the prelude (creating or truncating the file), then appends the
  // class declarations in one write. A file locked by another writer is
  // waited for a bounded time; then, as for any other failure, the error
  // raises.
  void Write(const Tv8Engine& engine) const;

 private:
  std::string prelude_;
};

}  // namespace orv
