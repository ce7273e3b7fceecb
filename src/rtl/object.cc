/*
 * Derives readable class names from run-time type information by demangling them through the C++
 * ABI.
 */
#include "rtl/object.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace orv {

TObject::~TObject() = default;

std::string TObject::ClassName() const { return UnqualifiedTypeName(typeid(*this)); }

std::string UnqualifiedTypeName(const std::type_info& type) {
  const char* mangled = type.name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  std::string name = status == 0 && demangled ? demangled.get() : mangled;
  // Keep the unqualified name: drop namespaces, but not the "::" inside
  // template arguments.
  std::size_t cut = 0;
  // Only a "::" at depth 0 moves the cut: "orv::TList<orv::TItem>" is cut at 5, the inner pair
  // sits at depth 1, and "TList<orv::TItem>" remains.
  int depth = 0;
  for (std::size_t i = 0; i + 1 < name.size(); ++i) {
    if (name[i] == '<') ++depth;
    if (name[i] == '>') --depth;
    if (depth == 0 && name[i] == ':' && name[i + 1] == ':') cut = i + 2;
  }
  return name.substr(cut);
}

}  // namespace orv
