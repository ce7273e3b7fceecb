// The registration chains of management, storages and generators.
//
// Storages is a list of storage records (the management list, or the
// working or archive storages of one data class); Storage is one record,
// DataStorage and FileStorage its database and file-store views. Every
// property reads or writes the native object, so the native setters' rules
// and errors reach scripts unchanged.
#include <type_traits>

#include "client/api/pending_classes.h"
#include "client/api/script_api_chains.h"
#include "client/api/wrappers_runtime.h"
#include "client/documents/storage.h"

namespace orv {

namespace {

using StorageRef = RefPtr<TDataClassStorage>;

// The storage record behind an interface the model hands out.
StorageRef AsStorage(const RefPtr<IStorage>& storage) {
  // Gives an empty reference when the input is empty or the object behind the interface is of
  // another class, since dynamic_cast on a pointer yields null in both cases.
  return StorageRef(dynamic_cast<TDataClassStorage*>(storage.get()));
}

// The common bounds check for script indices. With three records, 0 to 2 are accepted, while -1
// and 3 raise the list error before the list is touched.
TDataClassStorage& StorageAt(TDataClassStorages& list, std::int32_t index) {
  if (index < 0 || index >= list.Count()) throw EListError::IndexOutOfBounds(index);
  return *list.GetObject(index);
}

// Attaches the list members: cloning, appending, adding, deleting and access by index.
void StoragesBodies(TScriptChain<TDataClassStorages>& chain) {
  using List = TDataClassStorages;
  chain.Method<RefPtr<List>>("__clone", [](Tv8Context&, List& list) {
    // CreateRecords() returns a more general type, so the result is cast back to the list class; a
    // different class would give an empty reference.
    return RefPtr<List>(dynamic_cast<List*>(list.CreateRecords().get()));
  });
  chain.Method<StorageRef, StorageRef>(
      "append", [](Tv8Context&, List& list, const StorageRef& storage) {
        // A script can pass null or undefined where a storage is expected; the check turns an
        // empty reference into a readable error before its pointer is handed to the list.
        if (!storage) throw EClientError("Storages.append needs a Storage");
        // Returns the record that Append gives back, not the argument, so scripts continue with
        // the list's own answer.
        return AsStorage(list.Append(storage.get()));
      });
  chain.Method<StorageRef>("add",
                           [](Tv8Context&, List& list) { return AsStorage(list.AddStorage()); });
  chain.Method<void, std::int32_t>("delete", [](Tv8Context&, List& list, std::int32_t index) {
    // Called only for its bounds check; the returned record is not used.
    StorageAt(list, index);
    list.Delete(index);
  });
  // The functions are, in order, read, write, count and delete. Write is null, so no body is
  // supplied for assigning to an index; records enter through `append` or `add`.
  chain.Indexed<StorageRef>(
      [](Tv8Context&, List& list, std::int32_t index) {
        return StorageRef(&StorageAt(list, index));
      },
      nullptr, [](Tv8Context&, List& list) { return list.Count(); },
      [](Tv8Context&, List& list, std::int32_t index) {
        // Same check as in the `delete` method, so removing by index fails with the same error.
        StorageAt(list, index);
        list.Delete(index);
      });
}

// Binds the properties of one record through four small helpers, each taking a script name and
// pointers to the native accessors.
void StorageBodies(TScriptChain<TDataClassStorage>& chain) {
  using Record = TDataClassStorage;
  // The helper borrows `chain` by reference, as it is used only during this function. The handlers
  // it registers run later, so they capture the member pointers by value; capturing them by
  // reference would leave them dangling.
  auto text = [&chain](std::string_view name, std::string (Record::*get)(),
                       void (Record::*set)(std::string)) {
    chain.Property<std::string>(
        name, [get](Tv8Context&, Record& storage) { return (storage.*get)(); },
        [set](Tv8Context&, Record& storage, const std::string& value) { (storage.*set)(value); });
  };
  auto flag = [&chain](std::string_view name, bool (Record::*get)(), void (Record::*set)(bool)) {
    chain.Property<bool>(
        name, [get](Tv8Context&, Record& storage) { return (storage.*get)(); },
        [set](Tv8Context&, Record& storage, const bool& value) { (storage.*set)(value); });
  };
  auto date = [&chain](std::string_view name, TDateTime (Record::*get)(),
                       void (Record::*set)(TDateTime)) {
    chain.Property<TDateTime>(
        name, [get](Tv8Context&, Record& storage) { return (storage.*get)(); },
        [set](Tv8Context&, Record& storage, const TDateTime& value) { (storage.*set)(value); });
  };
  // Takes a const test and registers no setter, so these properties have only a read body.
  auto state = [&chain](std::string_view name, bool (Record::*test)() const) {
    chain.Property<bool>(name,
                         [test](Tv8Context&, Record& storage) { return (storage.*test)(); });
  };
  // Registered with a getter alone, so no write body exists for the id.
  chain.Property<std::string>("id", [](Tv8Context&, Record& storage) { return storage.GetID(); });
  text("name", &Record::GetName, &Record::SetName);
  text("label", &Record::GetLabel, &Record::SetLabel);
  flag("active", &Record::GetActive, &Record::SetActive);
  text("type", &Record::GetType, &Record::SetType);
  text("options", &Record::GetOptions, &Record::SetOptions);
  flag("isReadOnly", &Record::GetReadonly, &Record::SetReadonly);
  flag("replicateGrantees", &Record::GetReplicateGrantees, &Record::SetReplicateGrantees);
  state("isNew", &Record::IsNew);
  state("isModified", &Record::IsModified);
  state("isChanged", &Record::IsChanged);
  chain.Property<bool>("isSystemStorage",
                       [](Tv8Context&, Record& storage) { return storage.GetIsSystem(); });
  date("archivalPeriodStart", &Record::GetArchivalPeriodStart, &Record::SetArchivalPeriodStart);
  date("archivalPeriodEnd", &Record::GetArchivalPeriodEnd, &Record::SetArchivalPeriodEnd);
  // The cast leads from the type the record returns to the class registered as DataStorage. If it
  // does not match, the script gets an empty reference rather than an error.
  chain.Property<RefPtr<TDataStorage>>("dataStorage", [](Tv8Context&, Record& storage) {
    return RefPtr<TDataStorage>(dynamic_cast<TDataStorage*>(storage.GetDataStorage()));
  });
  chain.Property<RefPtr<TFileStorage>>("fileStorage", [](Tv8Context&, Record& storage) {
    return RefPtr<TFileStorage>(dynamic_cast<TFileStorage*>(storage.GetFileStorage()));
  });
  chain.Method<void>("save", [](Tv8Context&, Record& storage) { storage.Save(); });
  chain.Method<void>("delete", [](Tv8Context&, Record& storage) { storage.Delete(); });
  chain.Method<void>("cancel", [](Tv8Context&, Record& storage) { storage.Cancel(); });
  // The text comes from the structure verification, not from the modified or new state of the
  // record.
  chain.Property<std::string>("status", [](Tv8Context&, Record& storage) {
    return storage.GetStructureVerifyDescription();
  });
}

// The members DataStorage and FileStorage share; the user is registered as
// `userName`.
template <class View>
void ViewBodies(TScriptChain<View>& chain) {
  // Works like the helper of the same name in StorageBodies, with the accessors taken from
  // whichever view class the template is used for.
  auto text = [&chain](std::string_view name, std::string (View::*get)(),
                       void (View::*set)(std::string)) {
    chain.template Property<std::string>(
        name, [get](Tv8Context&, View& view) { return (view.*get)(); },
        [set](Tv8Context&, View& view, const std::string& value) { (view.*set)(value); });
  };
  text("name", &View::GetName, &View::SetName);
  text("driver", &View::GetDriver, &View::SetDriver);
  text("host", &View::GetHostName, &View::SetHostName);
  text("userName", &View::GetUserName, &View::SetUserName);
  text("password", &View::GetPassword, &View::SetPassword);
  // The branch is discarded at compile time for FileStorage, so that class does not need charset
  // accessors; an ordinary `if` would demand them from both.
  if constexpr (std::is_same_v<View, TDataStorage>)
    text("charset", &View::GetCharset, &View::SetCharset);
}

}  // namespace

// The two list and record functions differ by one letter: StoragesBodies belongs to the list,
// StorageBodies to the single record. Management and the generator chains are added without
// bodies.
void AddManagementChains(TScriptChains& chains) {
  AddChain<TManagementJS>(chains, "Management");
  AddChain<TDataClassStorages>(chains, "Storages", StoragesBodies);
  AddChain<pending::TSystemGenerator>(chains, "Generator");
  AddChain<pending::TSystemGenerators>(chains, "Generators");
  AddChain<TDataClassStorage>(chains, "Storage", StorageBodies);
  // One template serves both views, and the explicit argument has to match the class given to
  // AddChain.
  AddChain<TDataStorage>(chains, "DataStorage", ViewBodies<TDataStorage>);
  AddChain<TFileStorage>(chains, "FileStorage", ViewBodies<TFileStorage>);
}

}  // namespace orv
