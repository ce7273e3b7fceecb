// The registration chains of data classes, class fields, transaction scopes, queries and their
// items.
#include "client/api/classes/data_class_js.h"
#include "client/api/classes/list_items_js.h"
#include "client/api/classes/runtime_js.h"
#include "client/api/registration/script_api_chains.h"
#include "client/api/registration/script_api_query_builder.h"
#include "client/api/registration/script_api_rights.h"
#include "client/api/registration/script_api_scope.h"
#include "client/documents/storage.h"
#include "client/records/data_class.h"
#include "client/records/ocr_templates.h"
#include "common/data/filtering.h"
#include "common/data/parameters.h"
#include "common/data/query.h"

namespace orv {

namespace {

using ClassFlag = bool (TDataClass::*)();

// The class of a handle; a handle made natively without one answers an
// error rather than crash.
TDataClass& ClassOf(const TDataClassJS& handle) {
  // ClassOf is the one guard for reads of the model class: callers use the reference it returns
  // without a test of their own. A handle without a class makes the property read throw, so the
  // script gets an error it can catch.
  if (!handle.DataClass()) throw EClientError("The __class object has no data class");
  return *handle.DataClass();
}

// A storage list of the model as the script class Storages sees it.
RefPtr<TDataClassStorages> AsStorages(const RefPtr<IStorages>& list) {
  // dynamic_cast answers null for a list that is not a TDataClassStorages, so such a list reaches
  // the script as an empty reference instead of an object of the wrong type.
  return RefPtr<TDataClassStorages>(dynamic_cast<TDataClassStorages*>(list.get()));
}

// The alias a field handle is made with: none when left out (or null),
// else a text.
std::string AliasArgument(const Variant& alias) {
  // This test has to come before the one for a text. An empty or null value is not a string
  // either, so with the two lines swapped a field made without an alias would be refused.
  if (alias.IsEmpty() || alias.IsNull()) return {};
  // Other types are not converted: an alias of 5 throws here and does not become the text "5".
  if (!alias.IsString()) throw Tv8Exception(3, "The alias of a field is a text");
  return alias.ToString();
}

// Members take their answer from one of three places. Those going through ClassOf read the model
// class and throw when there is none; className, classAlias and classParent ask the handle itself
// and need no model class; checkRight and ocrTemplates ask CurrentClass with the calling context.
// A new member has to pick the source that fits, since the answers can differ by session.
void ClassBodies(TScriptChain<TDataClassJS>& chain) {
  using Handle = TDataClassJS;
  // The outer lambda may hold the chain by reference because it is used only inside this function.
  // The inner one copies the member pointer, so the registered reader refers to no local of this
  // function once registration is over.
  auto text = [&chain](std::string_view name, std::string (TDataClass::*read)()) {
    chain.Property<std::string>(
        name, [read](Tv8Context&, Handle& handle) { return (ClassOf(handle).*read)(); });
  };
  auto flag = [&chain](std::string_view name, ClassFlag test) {
    chain.Property<bool>(name,
                         [test](Tv8Context&, Handle& handle) { return (ClassOf(handle).*test)(); });
  };
  // The types given to New are the script's arguments in order. The context, the text and the
  // persistent handle come before them in the routine's parameters; only the context is used here.
  chain.New<std::string, std::string, std::string, RefPtr<TDataClassJS>>(
      [](Tv8Context& context, const std::string&, V8Persistent, const std::string& dcDBName,
         const std::string& dcJSname, const std::string& dcAlias,
         const RefPtr<TDataClassJS>& parentClass) {
        return TDataClassJS::Create(context, dcDBName, dcJSname, dcAlias, parentClass);
      });
  text("classId", &TDataClass::GetID);
  chain.Property<std::string>("className",
                              [](Tv8Context&, Handle& handle) { return handle.NameJS(); });
  text("classDatabaseName", &TDataClass::GetName);
  chain.Property<std::string>("classAlias",
                              [](Tv8Context&, Handle& handle) { return handle.sql_Alias(); });
  text("classLabel", &TDataClass::GetLabel);
  text("classDescription", &TDataClass::GetDescription);
  text("classCategory", &TDataClass::GetCategory);
  text("classIcon", &TDataClass::GetIconName);
  chain.Property<RefPtr<TDataClassJS>>("classParent", [](Tv8Context&, Handle& handle) {
    return RefPtr<TDataClassJS>(handle.ParentDataClassJS());
  });
  // Both storage lists come from the model class as interfaces and pass through AsStorages,
  // because the property is declared with the concrete list type.
  chain.Property<RefPtr<TDataClassStorages>>("workingStorages", [](Tv8Context&, Handle& handle) {
    return AsStorages(ClassOf(handle).GetWorkingStorages());
  });
  chain.Property<RefPtr<TDataClassStorages>>("archiveStorages", [](Tv8Context&, Handle& handle) {
    return AsStorages(ClassOf(handle).GetArchiveStorages());
  });
  // Rights and lists are the current session's (its user's rights, its
  // connection), whichever session made the handle.
  chain.Method<bool, std::string>(
      "checkRight", [](Tv8Context& context, Handle& handle, const std::string& right) {
        return TDataClassJS::CurrentClass(context, handle).CheckRightSilent(right, false);
      });
  flag("isDocumentClass", &TDataClass::IsDocumentClass);
  flag("isCustomClass", &TDataClass::IsCustomClass);
  flag("isMemoryClass", &TDataClass::IsMemoryClass);
  // A class has files exactly when it is a document class.
  flag("hasFiles", &TDataClass::IsDocumentClass);
  flag("hasSecurity", &TDataClass::HasSecurity);
  flag("hasDetails", &TDataClass::HasDetails);
  flag("hasRecordIntegrity", &TDataClass::HasRecordIntegrity);
  flag("hasFileIntegrity", &TDataClass::HasFileIntegrity);
  flag("logsChanges", &TDataClass::IsLoggingChanges);
  chain.Property<RefPtr<TDataRecords>>("ocrTemplates", [](Tv8Context& context, Handle& handle) {
    return RefPtr<TDataRecords>(TDataClassJS::CurrentClass(context, handle).GetOCRTemplates());
  });
  // These two calls add further members to the same __class chain. ClassQueryBodies brings the
  // ones that start a query, such as where and select, so a member name added above must not
  // repeat one of theirs.
  ClassRightsAndSchemaBodies(chain);
  ClassQueryBodies(chain);
}

// A field handle can exist without a model field, so most members ask the handle, which answers
// for itself. Only the flags and lookupKeyField go to handle.Field(), and they test it for null
// first.
void FieldBodies(TScriptChain<TClassFieldJS>& chain) {
  using Handle = TClassFieldJS;
  using Field = RefPtr<TClassFieldJS>;
  auto text = [&chain](std::string_view name, std::string (Handle::*read)() const) {
    chain.Property<std::string>(name,
                                [read](Tv8Context&, Handle& handle) { return (handle.*read)(); });
  };
  // The null test stands first so that the member pointer is never applied to a missing field. A
  // handle without a model field therefore answers false to these flags, where a class handle
  // without its class throws.
  auto flag = [&chain](std::string_view name, bool (TClassField::*test)() const) {
    chain.Property<bool>(name, [test](Tv8Context&, Handle& handle) {
      return handle.Field() != nullptr && (handle.Field()->*test)();
    });
  };
  // A seventh argument, the alias, is what `as` of the prelude's field
  // classes gives the copy it makes.
  chain.New<RefPtr<TDataClassJS>, std::int32_t, std::string, std::string, std::string, Field,
            Variant>(
      [](Tv8Context&, const std::string&, V8Persistent, const RefPtr<TDataClassJS>& dataClass,
         std::int32_t fieldIndex, const std::string& fieldSource, const std::string& fieldName,
         const std::string& fieldJSname, const Field& parent, const Variant& alias) {
        // AliasArgument is evaluated before Create is entered, so an alias of a wrong type throws
        // before a handle is made. The parameter is a Variant rather than a text so that a missing
        // alias can be told from a wrong one.
        return TClassFieldJS::Create(dataClass, fieldIndex, fieldSource, fieldName, fieldJSname,
                                     parent, AliasArgument(alias));
      });
  chain.Property<RefPtr<TDataClassJS>>("dataClass", [](Tv8Context&, Handle& handle) {
    return RefPtr<TDataClassJS>(handle.DataClassJS());
  });
  // Each aggregate is a property, not a method: reading field.MAX calls Aggregated("MAX") and
  // gives another field handle. The reader copies the string_view, which stays valid because it
  // points to a string literal; a name built at run time could not be kept this way.
  for (std::string_view aggregate : {"COUNT", "MAX", "MIN", "AVG", "SUM"}) {
    chain.Property<Field>(aggregate, [aggregate](Tv8Context&, Handle& handle) {
      return handle.Aggregated(aggregate);
    });
  }
  // fieldName is the name used in scripts, fieldDatabaseName below is the handle's Name(). The two
  // may differ, so they are not interchangeable.
  chain.Property<std::string>("fieldName",
                              [](Tv8Context&, Handle& handle) { return handle.NameJS(); });
  text("fieldFullName", &Handle::FullNameJS);
  chain.Property<std::string>("fieldDatabaseName",
                              [](Tv8Context&, Handle& handle) { return handle.Name(); });
  text("fieldLabel", &Handle::Label);
  text("fieldHint", &Handle::Hint);
  chain.Property<Variant>("fieldDefaultValue", [](Tv8Context&, Handle& handle) {
    return Variant(handle.DefaultValue());
  });
  chain.Property<std::int32_t>("fieldType",
                               [](Tv8Context&, Handle& handle) { return handle.ScriptType(); });
  chain.Property<std::int32_t>("fieldSize",
                               [](Tv8Context&, Handle& handle) { return handle.Size(); });
  chain.Property<std::int32_t>("fieldIndex",
                               [](Tv8Context&, Handle& handle) { return handle.FieldIndex(); });
  chain.Property<std::string>("fieldSource",
                              [](Tv8Context&, Handle& handle) { return handle._source; });
  chain.Property<std::string>("fieldAlias",
                              [](Tv8Context&, Handle& handle) { return handle.Alias(); });
  chain.Property<Field>("fieldParent",
                        [](Tv8Context&, Handle& handle) { return Field(handle.ParentFieldJS()); });
  chain.Property<std::vector<std::string>>(
      "fieldVisibility", [](Tv8Context&, Handle& handle) { return handle.Visibility(); });
  chain.Property<std::vector<std::int32_t>>(
      "fieldSupportedWhereOperators",
      [](Tv8Context&, Handle& handle) { return handle.SupportedWhereOperators(); });
  flag("isLookup", &TClassField::IsLookup);
  chain.Property<std::string>("lookupKeyField", [](Tv8Context&, Handle& handle) {
    TClassField* field = handle.Field();
    // Each condition protects the next: the field must exist before it is asked whether it is a
    // lookup, and the definition must exist before its key field is read. If one fails the script
    // gets an empty text, not an error.
    return field && field->IsLookup() && field->LookUpDefinition()
               ? field->LookUpDefinition()->GetKeyField()
               : std::string();
  });
  chain.Property<std::vector<Variant>>(
      "lookupFields", [](Tv8Context&, Handle& handle) { return handle.LookupFields(); });
  flag("isStaticLookup", &TClassField::IsStaticLookup);
  flag("isCalculated", &TClassField::IsCalculated);
  flag("isOverridden", &TClassField::GetIsOverridden);
  flag("isAutoGenerated", &TClassField::IsAutoGenerated);
  // The answer is the opposite of GetIsMust, but a handle without a model field also answers
  // false. False therefore does not prove that the field is mandatory. The shared flag helper
  // cannot serve here because it does not negate.
  chain.Property<bool>("isOptional", [](Tv8Context&, Handle& handle) {
    return handle.Field() != nullptr && !handle.Field()->GetIsMust();
  });
}

// An item, as the answer of a constructor that may give back an existing
// object (an item given to it is that same item).
template <class T>
RefPtr<Tv8Object> AsObject(const RefPtr<T>& item) {
  // The new reference counts the same object; nothing is copied. T has to derive from Tv8Object
  // for the pointer to convert.
  return RefPtr<Tv8Object>(item.get());
}

// The general form has no body, so an item type registered without a specialisation fails the
// build. The specialisations must stand before AddQueryChains, which is where they are used.
template <class T>
void ListItemBodies(TScriptChain<T>& chain);

template <>
void ListItemBodies(TScriptChain<TSortingItem>& chain) {
  using Item = TSortingItem;
  // Both arguments stay Variants and go unconverted to _new, which decides what they mean. The
  // properties below have readers only, so a script changes a sorting by making another item.
  chain.NewOfAnyClass<Variant, Variant>(
      [](Tv8Context&, const std::string&, V8Persistent, const Variant& field,
         const Variant& sort) { return AsObject(TSortingJS::_new(field, sort)); });
  chain.Property<std::string>("field", [](Tv8Context&, Item& item) { return item.GetField(); });
  chain.Property<std::string>("sorting", [](Tv8Context&, Item& item) { return item.GetSort(); });
}

template <>
void ListItemBodies(TScriptChain<TGroupingItem>& chain) {
  chain.NewOfAnyClass<Variant>(
      [](Tv8Context&, const std::string&, V8Persistent, const Variant& field) {
        return AsObject(TGroupingJS::_new(field));
      });
  chain.Property<std::string>("field",
                              [](Tv8Context&, TGroupingItem& item) { return item.GetFieldName(); });
}

template <>
void ListItemBodies(TScriptChain<TSummaryItem>& chain) {
  using Item = TSummaryItem;
  // The order field, kind, position, format is the script's argument order and has to match the
  // parameters of _new. All four are Variants, so a mix-up would still compile.
  chain.NewOfAnyClass<Variant, Variant, Variant, Variant>(
      [](Tv8Context&, const std::string&, V8Persistent, const Variant& field, const Variant& kind,
         const Variant& pos, const Variant& format) {
        return AsObject(TSummaryJS::_new(field, kind, pos, format));
      });
  chain.Property<std::string>("field", [](Tv8Context&, Item& item) { return item.GetField(); });
  chain.Property<std::string>("kind", [](Tv8Context&, Item& item) { return item.GetKind(); });
  // The position word, although the declaration says number.
  chain.Property<std::string>("position",
                              [](Tv8Context&, Item& item) { return item.GetPosition(); });
  chain.Property<std::string>("format", [](Tv8Context&, Item& item) { return item.GetFormat(); });
}

template <>
void ListItemBodies(TScriptChain<TFiltering>& chain) {
  using Item = TFiltering;
  // A filter is made with New, and the result of _new is returned as it is, without the AsObject
  // step the other three list items take.
  chain.New<Variant, Variant, Variant>(
      [](Tv8Context&, const std::string&, V8Persistent, const Variant& field, const Variant& op,
         const Variant& value) { return TFilterJS::_new(field, op, value); });
  chain.Property<std::string>("field", [](Tv8Context&, Item& item) { return item.GetField(); });
  chain.Property<std::int32_t>("operator", [](Tv8Context&, Item& item) {
    // The script sees the operator as the number of the enumeration value. Renumbering the
    // enumeration would change what existing scripts compare with.
    return static_cast<std::int32_t>(item.GetOperator());
  });
  chain.Property<Variant>("value", [](Tv8Context&, Item& item) { return item.GetValue(); });
}

}  // namespace

// Ties each native type to the name its script class is registered under and to the function that
// fills its chain. The names are part of what scripts rely on; the body functions are free to move
// or be renamed.
void AddQueryChains(TScriptChains& chains) {
  AddChain<TDataClassJS>(chains, "__class", ClassBodies);
  AddChain<TClassFieldJS>(chains, "__field", FieldBodies);
  AddChain<TTransactionScopeJS>(chains, "TransactionScope", TransactionScopeBodies);
  AddChain<TQuery>(chains, "__query", QueryBodies);
  AddChain<TParameter>(chains, "Parameter", ParameterBodies);
  AddChain<TQueryParameter>(chains, "QueryParameter", QueryParameterBodies);
  // The explicit template argument picks the specialisation for the item type, so the type given
  // to AddChain and the one given to ListItemBodies have to agree.
  AddChain<TSortingItem>(chains, "Sorting", ListItemBodies<TSortingItem>);
  AddChain<TGroupingItem>(chains, "Grouping", ListItemBodies<TGroupingItem>);
  AddChain<TSummaryItem>(chains, "Summary", ListItemBodies<TSummaryItem>);
  AddChain<TFiltering>(chains, "Filter", ListItemBodies<TFiltering>);
}

}  // namespace orv
