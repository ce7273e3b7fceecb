// A run-time check of our inspector declarations against the libnode that is
// loaded: the slots we call in V8Inspector and V8InspectorSession must hold
// the functions that libnode's implementations export under those names. A
// libnode whose inspector differs is refused (no debugger) instead of being
// called through the wrong slots.
#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <string>

#include "inspector.h"

namespace orv::bridge {
namespace {

// The virtual-table slot of a virtual member function: with the Itanium C++
// ABI, a pointer to a virtual member holds 1 + the slot's byte offset.
template <class Method>
size_t SlotOf(Method method) {
  struct Representation {
    uintptr_t pointer;
    ptrdiff_t adjustment;
  };
  static_assert(sizeof(Method) == sizeof(Representation));
  Representation representation;
  std::memcpy(&representation, &method, sizeof representation);
  return (representation.pointer - 1) / sizeof(void*);
}

struct SlotCheck {
  size_t slot;
  const char* function;  // the implementation's mangled name
};

class Libnode {
 public:
  Libnode() {
    // Found through a function of its own: the library may have been loaded
    // without its symbols in the global scope.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&v8_inspector::V8Inspector::create), &info) != 0 &&
        info.dli_fname != nullptr) {
      handle_ = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    }
  }
  ~Libnode() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  Libnode(const Libnode&) = delete;
  Libnode& operator=(const Libnode&) = delete;

  void* Find(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

  // Whether the exported virtual table `table` holds the named functions in
  // the given slots; `problem` names the first that does not.
  bool TableMatches(const char* table, std::initializer_list<SlotCheck> checks,
                    std::string& problem) const {
    auto* const start = static_cast<void**>(Find(table));
    if (start == nullptr) {
      problem = std::string("libnode does not export ") + table;
      return false;
    }
    // The table's address point follows the offset-to-top and typeinfo entries.
    void** const slots = start + 2;
    for (const SlotCheck& check : checks) {
      void* const function = Find(check.function);
      if (function == nullptr || slots[check.slot] != function) {
        problem = std::string("slot ") + std::to_string(check.slot) + " of " + table +
                  " is not " + check.function;
        return false;
      }
    }
    return true;
  }

 private:
  void* handle_ = nullptr;
};

bool CheckInspectorAbi(std::string& problem) {
  using v8_inspector::V8Inspector;
  using v8_inspector::V8InspectorSession;
  const Libnode libnode;
  return libnode.TableMatches(
             "_ZTVN12v8_inspector15V8InspectorImplE",
             {{1, "_ZN12v8_inspector15V8InspectorImplD0Ev"},
              {SlotOf(&V8Inspector::contextCreated),
               "_ZN12v8_inspector15V8InspectorImpl14contextCreatedERKNS_13V8ContextInfoE"},
              {SlotOf(&V8Inspector::contextDestroyed),
               "_ZN12v8_inspector15V8InspectorImpl16contextDestroyedEN2v85LocalINS1_"
               "7ContextEEE"},
              {SlotOf(&V8Inspector::connect),
               "_ZN12v8_inspector15V8InspectorImpl7connectEiPNS_11V8Inspector7ChannelENS_"
               "10StringViewE"}},
             problem) &&
         libnode.TableMatches(
             "_ZTVN12v8_inspector22V8InspectorSessionImplE",
             {{1, "_ZN12v8_inspector22V8InspectorSessionImplD0Ev"},
              {SlotOf(&V8InspectorSession::dispatchProtocolMessage),
               "_ZN12v8_inspector22V8InspectorSessionImpl23dispatchProtocolMessageENS_"
               "10StringViewE"},
              {SlotOf(&V8InspectorSession::schedulePauseOnNextStatement),
               "_ZN12v8_inspector22V8InspectorSessionImpl28schedulePauseOnNextStatementENS_"
               "10StringViewES1_"},
              {SlotOf(&V8InspectorSession::breakProgram),
               "_ZN12v8_inspector22V8InspectorSessionImpl12breakProgramENS_10StringViewES1_"}},
             problem);
}

}  // namespace

bool InspectorAbiMatches() {
  static std::once_flag once;
  static bool matches = false;
  std::call_once(once, [] {
    std::string problem;
    matches = CheckInspectorAbi(problem);
    if (!matches) {
      ReportInternalError("v8_debugger_new",
                          ("the loaded libnode's inspector does not match: " + problem).c_str());
    }
  });
  return matches;
}

}  // namespace orv::bridge
