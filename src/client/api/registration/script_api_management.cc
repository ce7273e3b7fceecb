// The registration chains of management, storages and generators.
//
// Storages is a list of storage records (the management list, or the
// working or archive storages of one data class); Storage is one record,
// DataStorage and FileStorage its database and file-store views. Every
// property reads or writes the native object, so the native setters' rules
// and errors reach scripts unchanged.
#include <type_traits>

#include "client/api/registration/script_api_chains.h"
#include "client/api/classes/runtime_js.h"
#include "client/documents/storage.h"
#include "client/documents/system_generator.h"
#include "client/session/session.h"
#include "common/variant_utils.h"
#include "rtl/format.h"

namespace orv {

namespace {

using StorageRef = RefPtr<TDataClassStorage>;

// The storage record behind an interface the model hands out.
StorageRef AsStorage(const RefPtr<IStorage>& storage) {
  return StorageRef(dynamic_cast<TDataClassStorage*>(storage.get()));
}

TDataClassStorage& StorageAt(TDataClassStorages& list, std::int32_t index) {
  if (index < 0 || index >= list.Count()) throw EListError::IndexOutOfBounds(index);
  return *list.GetObject(index);
}

void StoragesBodies(TScriptChain<TDataClassStorages>& chain) {
  using List = TDataClassStorages;
  chain.Method<RefPtr<List>>("__clone", [](Tv8Context&, List& list) {
    return RefPtr<List>(dynamic_cast<List*>(list.CreateRecords().get()));
  });
  chain.Method<StorageRef, StorageRef>(
      "append", [](Tv8Context&, List& list, const StorageRef& storage) {
        if (!storage) throw EClientError("Storages.append needs a Storage");
        return AsStorage(list.Append(storage.get()));
      });
  chain.Method<StorageRef>("add",
                           [](Tv8Context&, List& list) { return AsStorage(list.AddStorage()); });
  chain.Method<void, std::int32_t>("delete", [](Tv8Context&, List& list, std::int32_t index) {
    StorageAt(list, index);
    list.Delete(index);
  });
  chain.Indexed<StorageRef>(
      [](Tv8Context&, List& list, std::int32_t index) {
        return StorageRef(&StorageAt(list, index));
      },
      nullptr, [](Tv8Context&, List& list) { return list.Count(); },
      [](Tv8Context&, List& list, std::int32_t index) {
        StorageAt(list, index);
        list.Delete(index);
      });
}

// A property that the native getter reads and the native setter writes.
template <class T, class R>
void ReadWrite(TScriptChain<T>& chain, std::string_view name, R (T::*get)(),
               void (T::*set)(R)) {
  chain.template Property<R>(
      name, [get](Tv8Context&, T& object) { return (object.*get)(); },
      [set](Tv8Context&, T& object, const R& value) { (object.*set)(value); });
}

void StorageBodies(TScriptChain<TDataClassStorage>& chain) {
  using Record = TDataClassStorage;
  auto state = [&chain](std::string_view name, bool (Record::*test)() const) {
    chain.Property<bool>(name,
                         [test](Tv8Context&, Record& storage) { return (storage.*test)(); });
  };
  chain.Property<std::string>("id", [](Tv8Context&, Record& storage) { return storage.GetID(); });
  ReadWrite(chain, "name", &Record::GetName, &Record::SetName);
  ReadWrite(chain, "label", &Record::GetLabel, &Record::SetLabel);
  ReadWrite(chain, "active", &Record::GetActive, &Record::SetActive);
  ReadWrite(chain, "type", &Record::GetType, &Record::SetType);
  ReadWrite(chain, "options", &Record::GetOptions, &Record::SetOptions);
  ReadWrite(chain, "isReadOnly", &Record::GetReadonly, &Record::SetReadonly);
  ReadWrite(chain, "replicateGrantees", &Record::GetReplicateGrantees,
            &Record::SetReplicateGrantees);
  state("isNew", &Record::IsNew);
  state("isModified", &Record::IsModified);
  state("isChanged", &Record::IsChanged);
  chain.Property<bool>("isSystemStorage",
                       [](Tv8Context&, Record& storage) { return storage.GetIsSystem(); });
  ReadWrite(chain, "archivalPeriodStart", &Record::GetArchivalPeriodStart,
            &Record::SetArchivalPeriodStart);
  ReadWrite(chain, "archivalPeriodEnd", &Record::GetArchivalPeriodEnd,
            &Record::SetArchivalPeriodEnd);
  chain.Property<RefPtr<TDataStorage>>("dataStorage", [](Tv8Context&, Record& storage) {
    return RefPtr<TDataStorage>(dynamic_cast<TDataStorage*>(storage.GetDataStorage()));
  });
  chain.Property<RefPtr<TFileStorage>>("fileStorage", [](Tv8Context&, Record& storage) {
    return RefPtr<TFileStorage>(dynamic_cast<TFileStorage*>(storage.GetFileStorage()));
  });
  chain.Method<void>("save", [](Tv8Context&, Record& storage) { storage.Save(); });
  chain.Method<void>("delete", [](Tv8Context&, Record& storage) { storage.Delete(); });
  chain.Method<void>("cancel", [](Tv8Context&, Record& storage) { storage.Cancel(); });
  chain.Property<std::string>("status", [](Tv8Context&, Record& storage) {
    return storage.GetStructureVerifyDescription();
  });
}

// The members DataStorage and FileStorage share; the user is registered as
// `userName`.
template <class View>
void ViewBodies(TScriptChain<View>& chain) {
  ReadWrite(chain, "name", &View::GetName, &View::SetName);
  ReadWrite(chain, "driver", &View::GetDriver, &View::SetDriver);
  ReadWrite(chain, "host", &View::GetHostName, &View::SetHostName);
  ReadWrite(chain, "userName", &View::GetUserName, &View::SetUserName);
  ReadWrite(chain, "password", &View::GetPassword, &View::SetPassword);
  if constexpr (std::is_same_v<View, TDataStorage>)
    ReadWrite(chain, "charset", &View::GetCharset, &View::SetCharset);
}

// `new Generator(name)` and `new generators.<NAME>()`: the generator of that
// name from the session's list, bound to the new script object (of the
// generator's own class when the script made one of that class). Without
// an argument the class's name is the generator's name.
RefPtr<TSystemGenerator> GeneratorNamed(Tv8Context& context, const std::string& className,
                                        const std::vector<Variant>& args) {
  const std::string name =
      args.empty() || VarIsNullOrEmptyOrClear(args[0]) ? className : V2Str(args[0]);
  auto* session = dynamic_cast<TSession*>(context.Session());
  TSystemGenerators* generators = session ? session->GetSystemGenerators() : nullptr;
  TSystemGenerator* found = generators ? generators->GetByName(name) : nullptr;
  if (!found)
    throw Exception(Format(
        "Generator %s does not exist. If you have just created or modified this generator, "
        "please restart the application.",
        {name}));
  return RefPtr<TSystemGenerator>(found);
}

void GeneratorBodies(TScriptChain<TSystemGenerator>& chain) {
  chain.NewOpenArray<Variant>([](Tv8Context& context, const std::string& className, V8Persistent,
                                 const std::vector<Variant>& args) {
    return GeneratorNamed(context, className, args);
  });
  chain.Method<Variant>("nextValue",
                        [](Tv8Context&, TSystemGenerator& generator) { return generator.NextValue(); });
}

}  // namespace

void AddManagementChains(TScriptChains& chains) {
  AddChain<TManagementJS>(chains, "Management");
  AddChain<TDataClassStorages>(chains, "Storages", StoragesBodies);
  AddChain<TSystemGenerator>(chains, "Generator", GeneratorBodies);
  AddChain<TSystemGenerators>(chains, "Generators");
  AddChain<TDataClassStorage>(chains, "Storage", StorageBodies);
  AddChain<TDataStorage>(chains, "DataStorage", ViewBodies<TDataStorage>);
  AddChain<TFileStorage>(chains, "FileStorage", ViewBodies<TFileStorage>);
}

}  // namespace orv
