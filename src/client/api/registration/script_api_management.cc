// The registration chains of management, storages and generators.
//
// Storages is a list of storage records (the management list, or the
// working or archive storages of one data class); Storage is one record,
// DataStorage and FileStorage its database and file-store views. Every
// property reads or writes the native object, so the native setters' rules
// and errors reach scripts unchanged.
#include <type_traits>

#include "client/api/registration/script_api_chains.h"
#include "client/api/classes/management_js.h"
#include "client/api/classes/runtime_js.h"
#include "client/documents/storage.h"
#include "client/documents/system_generator.h"
#include "client/records/grantees.h"
#include "client/session/session.h"

namespace orv {

namespace {

using StorageRef = RefPtr<TDataClassStorage>;

// The storage record behind an interface the model hands out.
StorageRef AsStorage(const RefPtr<IStorage>& storage) {
  // An object of another class gives an empty reference here, not an exception.
  return StorageRef(dynamic_cast<TDataClassStorage*>(storage.get()));
}

// The range check shared by reading and both ways of deleting. With three records, 0 to 2 are
// valid, while -1 and 3 throw; in an empty list every index throws. The result refers to the
// list's own record, so a caller that keeps it wraps it in a StorageRef.
TDataClassStorage& StorageAt(TDataClassStorages& list, std::int32_t index) {
  if (index < 0 || index >= list.Count()) throw EListError::IndexOutOfBounds(index);
  return *list.GetObject(index);
}

void StoragesBodies(TScriptChain<TDataClassStorages>& chain) {
  using List = TDataClassStorages;
  // CreateRecords returns a temporary that lives until the end of the statement, so the new RefPtr
  // takes hold of the list before the temporary lets go. The cast is needed because the chain
  // deals in the concrete list class.
  chain.Method<RefPtr<List>>("__clone", [](Tv8Context&, List& list) {
    return RefPtr<List>(dynamic_cast<List*>(list.CreateRecords().get()));
  });
  chain.Method<StorageRef, StorageRef>(
      "append", [](Tv8Context&, List& list, const StorageRef& storage) {
        // An empty reference is refused here, before its raw pointer is passed to Append.
        if (!storage) throw EClientError("Storages.append needs a Storage");
        // The script receives the record that Append returns, which need not be the one it passed
        // in, so it should go on working with the result.
        return AsStorage(list.Append(storage.get()));
      });
  chain.Method<StorageRef>("add",
                           [](Tv8Context&, List& list) { return AsStorage(list.AddStorage()); });
  chain.Method<void, std::int32_t>("delete", [](Tv8Context&, List& list, std::int32_t index) {
    // Called only for its range check; the record is ignored. It has to come before Delete so that
    // a bad index ends in the same error as a read.
    StorageAt(list, index);
    list.Delete(index);
  });
  // The handlers are, in order, read, write, count and delete. The write handler is null, so
  // records enter the list through append and add and not by assignment to an index.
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
  // The member pointers are captured by value because the lambdas stay in the chain after this
  // function returns. R is deduced from getter and setter together, so both must use exactly the
  // same type and the getter must not be const; a pair that differs does not compile and needs its
  // own lambdas.
  chain.template Property<R>(
      name, [get](Tv8Context&, T& object) { return (object.*get)(); },
      [set](Tv8Context&, T& object, const R& value) { (object.*set)(value); });
}

// Enters the members of one storage record. Assigning a property only calls its native setter;
// save, delete and cancel are separate calls, and nothing here saves after an assignment.
void StorageBodies(TScriptChain<TDataClassStorage>& chain) {
  using Record = TDataClassStorage;
  // A helper for read-only flags whose native tests are const, which ReadWrite cannot take. It
  // captures the chain by reference because it is used only inside this function, while the inner
  // lambda copies the member pointer because it outlives it.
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
  // The view is cast to its concrete class so that it matches the DataStorage chain; where the
  // cast finds no such object, the script gets an empty reference and no exception. The file store
  // below works the same way.
  chain.Property<RefPtr<TDataStorage>>("dataStorage", [](Tv8Context&, Record& storage) {
    return RefPtr<TDataStorage>(dynamic_cast<TDataStorage*>(storage.GetDataStorage()));
  });
  chain.Property<RefPtr<TFileStorage>>("fileStorage", [](Tv8Context&, Record& storage) {
    return RefPtr<TFileStorage>(dynamic_cast<TFileStorage*>(storage.GetFileStorage()));
  });
  chain.Method<void>("save", [](Tv8Context&, Record& storage) { storage.Save(); });
  chain.Method<void>("delete", [](Tv8Context&, Record& storage) { storage.Delete(); });
  chain.Method<void>("cancel", [](Tv8Context&, Record& storage) { storage.Cancel(); });
  // Despite its short name, this is the text that describes the check of the storage's structure,
  // fetched again on each read.
  chain.Property<std::string>("status", [](Tv8Context&, Record& storage) {
    return storage.GetStructureVerifyDescription();
  });
}

// The members DataStorage and FileStorage share; the user is registered as
// `userName` (the script prelude adds `user` as its accessor, which the
// declarations name).
template <class View>
void ViewBodies(TScriptChain<View>& chain) {
  ReadWrite(chain, "name", &View::GetName, &View::SetName);
  ReadWrite(chain, "driver", &View::GetDriver, &View::SetDriver);
  ReadWrite(chain, "host", &View::GetHostName, &View::SetHostName);
  ReadWrite(chain, "userName", &View::GetUserName, &View::SetUserName);
  ReadWrite(chain, "password", &View::GetPassword, &View::SetPassword);
  // The branch must be "if constexpr": it is then not instantiated for TFileStorage, which need
  // not have GetCharset or SetCharset. With a plain "if", both instantiations would have to
  // compile it.
  if constexpr (std::is_same_v<View, TDataStorage>)
    ReadWrite(chain, "charset", &View::GetCharset, &View::SetCharset);
}

// All four lists are static and read-only, and the helper functions are passed directly because
// they already have the form of a getter. Users and groups share the type TGrantees and differ
// only in the helper that fetches them.
void ManagementBodies(TScriptChain<TManagementJS>& chain) {
  using H = TManagementJSHelper;
  chain.StaticProperty<RefPtr<TDataClassStorages>>("storages", H::_get_storages)
      .StaticProperty<RefPtr<TGrantees>>("users", H::_get_users)
      .StaticProperty<RefPtr<TGrantees>>("groups", H::_get_groups)
      .StaticProperty<RefPtr<TSystemGenerators>>("generators", H::_get_generators);
}

// Enters the members of one generator. As with a storage, the setters act on the native record,
// and save or cancel is left to the script.
void GeneratorBodies(TScriptChain<TSystemGenerator>& chain) {
  using Record = TSystemGenerator;
  chain.NewOpenArray<Variant>([](Tv8Context& context, const std::string& className, V8Persistent,
                                 const std::vector<Variant>& args) {
    // The arguments are passed on unconverted, so the helper decides which counts and types it
    // accepts.
    return TSystemGeneratorJSHelper::_new(context, className, args);
  });
  chain.Property<std::string>(
      "name", [](Tv8Context&, Record& generator) { return generator.GetName(); },
      [](Tv8Context&, Record& generator, const std::string& name) { generator.SetName(name); });
  chain.Property<std::int32_t>(
      "startWith", [](Tv8Context&, Record& generator) { return generator.GetStart(); },
      [](Tv8Context&, Record& generator, const std::int32_t& start) {
        generator.SetStart(start);
      });
  chain.Property<std::int32_t>(
      "incrementBy", [](Tv8Context&, Record& generator) { return generator.GetIncrement(); },
      [](Tv8Context&, Record& generator, const std::int32_t& increment) {
        generator.SetIncrement(increment);
      });
  chain.Property<std::string>(
      "code", [](Tv8Context&, Record& generator) { return generator.GetCode(); },
      [](Tv8Context&, Record& generator, const std::string& code) { generator.SetCode(code); });
  chain.Property<bool>("isChanged",
                       [](Tv8Context&, Record& generator) { return generator.IsChanged(); });
  chain.Method<void>("delete", [](Tv8Context&, Record& generator) { generator.Delete(); });
  chain.Method<void>("save", [](Tv8Context&, Record& generator) { generator.Save(); });
  chain.Method<void>("cancel", [](Tv8Context&, Record& generator) { generator.Cancel(); });
  // Takes its own number and calls the native Reset; it does not go through the setter behind
  // startWith.
  chain.Method<void, std::int32_t>(
      "reset", [](Tv8Context&, Record& generator, std::int32_t value) { generator.Reset(value); });
  chain.Method<Variant>("nextValue",
                        [](Tv8Context&, Record& generator) { return generator.NextValue(); });
}

void GeneratorsBodies(TScriptChain<TSystemGenerators>& chain) {
  using List = TSystemGenerators;
  using Item = RefPtr<TSystemGenerator>;
  // One body serves both the delete method and deletion by index, so the two cannot drift apart.
  // The result of At is dropped: the call looks the index up before Delete, as StorageAt does for
  // storages.
  auto erase = [](Tv8Context&, List& list, std::int32_t index) {
    TSystemGeneratorJSHelper::At(list, index);
    list.Delete(index);
  };
  chain.Method<Item>("add", [](Tv8Context&, List& list) { return Item(list.AddGenerator()); });
  chain.Method<void, std::int32_t>("delete", erase);
  // As with storages, there is no write handler, so a new generator enters the list through add.
  chain.Indexed<Item>(
      [](Tv8Context&, List& list, std::int32_t index) {
        return Item(&TSystemGeneratorJSHelper::At(list, index));
      },
      nullptr, [](Tv8Context&, List& list) { return list.Count(); }, erase);
}

}  // namespace

// Ties each script class name to its native type and to the function that fills its chain.
// ViewBodies is instantiated twice, so a member added there appears on both DataStorage and
// FileStorage. A further class in this group needs a function of its own and an entry here.
void AddManagementChains(TScriptChains& chains) {
  AddChain<TManagementJS>(chains, "Management", ManagementBodies);
  AddChain<TDataClassStorages>(chains, "Storages", StoragesBodies);
  AddChain<TSystemGenerator>(chains, "Generator", GeneratorBodies);
  AddChain<TSystemGenerators>(chains, "Generators", GeneratorsBodies);
  AddChain<TDataClassStorage>(chains, "Storage", StorageBodies);
  AddChain<TDataStorage>(chains, "DataStorage", ViewBodies<TDataStorage>);
  AddChain<TFileStorage>(chains, "FileStorage", ViewBodies<TFileStorage>);
}

}  // namespace orv
