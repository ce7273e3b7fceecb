// Native classes and functions published to scripts through the bridge's
// descriptors, the way the engine binding does it: a point with methods and
// properties, a list with an indexed handler, a bag with a named handler, a
// class without host objects, and global functions (one settles its promise
// later from a host work queue).
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bridge/bridge_support.h"

namespace orv::bridge_test {

struct PointHost {
  int32_t x = 0, y = 0;
};

struct ListHost {
  std::vector<int32_t> items;
  int deletes = 0;
};

struct BagHost {
  std::map<std::u16string, int32_t> values;
};

class NativeClasses {
 public:
  NativeClasses();
  NativeClasses(const NativeClasses&) = delete;
  NativeClasses& operator=(const NativeClasses&) = delete;

  // Builds the templates and adds them to the engine's global template;
  // the cells are released with the engine.
  void Register(Engine& engine);

  // Runs and empties the host's main-thread work queue.
  void DrainQueue();

  TClassTemplateClassData point{}, list{}, bag{}, plain{};
  // Counts of host-side events.
  int points_made = 0, points_freed = 0, lists_freed = 0, bags_freed = 0;
  std::deque<std::function<void()>> queue;
  Engine* engine = nullptr;

 private:
  std::vector<TClassTemplateFunctionData> functions_;
  std::vector<TClassTemplatePropertyData> properties_;
  TClassTemplateIndexedPropertyData list_items_{};
  TClassTemplateNamedPropertyData bag_values_{};
};

// A point host object that reports its release to `classes` (through the
// point class's free callback).
PointHost* NewPointHost(NativeClasses& classes, int32_t x, int32_t y);

// The NativeClasses of a callback (the engine's context data leads there).
NativeClasses& ClassesOf(void* context_data);

// Reads argument `index` of a native call as int32 (0 when absent).
int32_t IntArgument(V8Isolate isolate, V8FunctionCallbackInfo info, int32_t index);
void SetIntResult(V8Isolate isolate, V8FunctionCallbackInfo info, int32_t value);

}  // namespace orv::bridge_test
