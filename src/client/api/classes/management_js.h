#pragma once
// The native side of the administration entry class Management (static
// members only: the session's storages, users, groups and generators) and
// the helpers of the generator classes Generator and Generators, whose
// native objects are the session's generator records and list.
#include <cstdint>
#include <string>
#include <vector>

#include "common/v8_object.h"

namespace orv {

class TDataClassStorages;
class TGrantees;
class TSystemGenerator;
class TSystemGenerators;
class Tv8Context;

class TManagementJS : public Tv8Object {};

struct TManagementJSHelper {
  // The session's lists, each made (and opened) on first use and the same
  // object afterwards.
  static RefPtr<TDataClassStorages> _get_storages(Tv8Context& context);
  static RefPtr<TGrantees> _get_users(Tv8Context& context);
  static RefPtr<TGrantees> _get_groups(Tv8Context& context);
  static RefPtr<TSystemGenerators> _get_generators(Tv8Context& context);
};

struct TSystemGeneratorJSHelper {
  // `new Generator(name)` and `new generators.<NAME>()`: the session's
  // generator of that name itself (no record is made). Without a name the
  // class's name is the generator's name. An unknown name raises Exception.
  static RefPtr<TSystemGenerator> _new(Tv8Context& context, const std::string& className,
                                       const std::vector<Variant>& args);
  // The generator at the index; EListError when there is none.
  static TSystemGenerator& At(TSystemGenerators& list, std::int32_t index);
};

}  // namespace orv
