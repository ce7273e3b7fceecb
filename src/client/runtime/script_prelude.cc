/*
 * Builds the JavaScript texts that set up a scripting context, and the type declarations that
 * describe them. ScriptPrelude glues constant fragments into whole classes: an opening fragment
 * starts a class body, shared fragments add members and a literal brace closes it, so the order of
 * the appends is the syntax. Further texts add aliases, import the data classes, initialise them
 * and clear them again, and they rely on globals that earlier texts made. Class names are the one
 * input spliced into the scripts, and Blocks checks each first. Developer mode swaps in forms that
 * report a failing class and try to go on.
 */
#include "client/runtime/script_prelude.h"

#include <array>

#include "common/js.h"
#include "common/js_class_parts.h"

namespace orv {

namespace {

// Static members that forward the query builder to the class object.
constexpr std::string_view kQueryForwards = R"js(  static get all() { return this.dataClass.all; }
  static as(alias) { return this.dataClass.as(alias); }
  static join(dataClass) { return this.dataClass.join(dataClass); }
  static joinLeft(dataClass) { return this.dataClass.joinLeft(dataClass); }
  static joinRight(dataClass) { return this.dataClass.joinRight(dataClass); }
  static joinFull(dataClass) { return this.dataClass.joinFull(dataClass); }
  static joinOn(leftField, rightField) { return this.dataClass.joinOn(leftField, rightField); }
  static query() { return this.dataClass.query(); }
  static where(field, op, value = undefined, case_ins = false) { return this.dataClass.where(field, op, value, case_ins); }
  static whereExists(subQry) { return this.dataClass.whereExists(subQry); }
  static having(field, op, value = undefined, case_ins = false) { return this.dataClass.having(field, op, value, case_ins); }
  static orderBy( field, ...order ) { return this.dataClass.orderBy(field, ...order); }
  static groupBy( field ) { return this.dataClass.groupBy(field); }
  static limit( limit ) { return this.dataClass.limit(limit); }
  static offset( offset ) { return this.dataClass.offset(offset); }
  static select( ...fields ) { return this.dataClass.select(...fields); }
  static selectAsync( ...fields ) { return this.dataClass.selectAsync(...fields); }
  static selectDistinct( ...fields ) { return this.dataClass.selectDistinct(...fields); }
  static selectDistinctAsync( ...fields ) { return this.dataClass.selectDistinctAsync(...fields); }
  static get openBracket() { return this.dataClass.openBracket; }
)js";

// The method is async, so a class without searchApp answers with a rejected promise and not with
// an exception at the call. The search application is built with the class itself and the query,
// and its run() is awaited before the result goes back. this is the class the script called it on,
// so a derived class can have its own searchApp.
constexpr std::string_view kSearch = R"js(  static async search(qry) {
    if (this.searchApp) return await new this.searchApp(this, qry).run();
    throw new Error(`Cannot show search mask for data class ${this.dataClass.classDatabaseName} because 'searchApp' property is not set!`);
  }
)js";

// Works on one object, and so looks for editorApp on this.class, where search reads its property
// from this directly. As in search, a missing property rejects the promise. Grantees do not take
// this fragment: their opening fragment has an edit of its own.
constexpr std::string_view kEdit = R"js(  async edit() {
    if (this.class.editorApp) return await new this.class.editorApp(this).run();
    throw new Error(`Cannot show edit mask for data class ${this.dataClass.classDatabaseName} because 'editorApp' property is not set!`);
  }
)js";

// The static members ask this.dataClass, resolved on the class the script named, and the instance
// getters read the member of the same name from this.class. Records and applications share this
// fragment; the grantee class has its own checkRight and leaves the fragment out.
constexpr std::string_view kRecordSide = R"js(  static checkRight( right ) { return this.dataClass.checkRight( right ); }
  static get attributesLayout() { return this.dataClass.attributesLayout; }
  get attributesLayout() { return this.class.attributesLayout; }
  static get localization() { return this.dataClass.localization; }
  get localization() { return this.class.localization; }
)js";

// join and its three variants hand the argument to __queryGetClassSafe first and pass its result
// to the native method with the two leading underscores. Both __Class and __Query take these
// members, so a join begun on a class and one added to a query treat the argument alike.
constexpr std::string_view kJoins = R"js(  join(dataClass) { return this.__join(__queryGetClassSafe(dataClass)); }
  joinLeft(dataClass) { return this.__joinLeft(__queryGetClassSafe(dataClass)); }
  joinRight(dataClass) { return this.__joinRight(__queryGetClassSafe(dataClass)); }
  joinFull(dataClass) { return this.__joinFull(__queryGetClassSafe(dataClass)); }
)js";

// A condition value beyond what a field can hold is refused here, before
// the native side converts it (a BigInt would lose its high bits). An order
// given as undefined (a misspelt SortOrder member) is refused here too: the
// native side takes it for an order left out, which sorts ascending.
constexpr std::string_view kConditions = R"js(  orderBy(field, ...rest) {
    if (rest.length && rest[0] === undefined)
      throw new SyntaxError("undefined is not a SortOrder (argument 2 of orderBy)");
    return super.orderBy(field, ...rest);
  }
  where(field, op, ...rest) {
    if (rest.length) __safeQueryValue(rest[0], field);
    return super.where(field, op, ...rest);
  }
  having(field, op, ...rest) {
    if (rest.length) __safeQueryValue(rest[0], field);
    return super.having(field, op, ...rest);
  }
)js";

// An update remembers its fields, so that its values are refused naming
// the field before the native side converts them.
constexpr std::string_view kUpdate = R"js(  static #updates = new WeakMap();
  update(...fields) {
    const query = super.update(...fields);
    __Query.#updates.set(query, fields);
    return query;
  }
  values(...vals) {
    const fields = __Query.#updates.get(this) ?? [];
    vals.forEach((v, i) => __safeQueryValue(v, fields[i]));
    const result = super.values(...vals);
    __Query.#updates.delete(this);
    return result;
  }
)js";

// Leaves its class body open; ScriptPrelude appends the join and condition members and then the
// brace. all is made at the first read and kept in #all, so later reads give the same object. It
// names __Field, which is defined further down the text; that works because the name is looked up
// when the getter runs. The constructor reads this.as once and closes over it; the own property it
// then defines hides the module's as and cannot be reassigned, since defineProperty makes it
// read-only by default.
constexpr std::string_view kClassAndField = R"js(class __Class extends __class {
  #all;
  // Each class's handle takes its `as` from the class's module; the empty
  // text would make a handle under no alias at all, the class itself, which
  // a join then refuses as the class joined again without an alias. So the
  // handle's `as` refuses it first, naming it, as a field's `as` does.
  constructor(...args) {
    super(...args);
    const as = this.as;
    if (typeof as !== "function") return;
    Object.defineProperty(this, "as", { value: (alias) => {
      if (alias === "")
        throw new SyntaxError(`'' cannot be the alias of ${this.className}: an alias begins with a letter or _ and holds only letters, digits, _ and $`);
      return as.call(this, alias);
    } });
  }
  get all() {
    if (this.#all === undefined) this.#all = new __Field(this, -1, "", "*", "All");
    return this.#all;
  }
)js";

// An aggregate of a field takes an alias as the field does: the aggregate of
// the field's copy under the alias (X.qty.SUM.as("t") is X.qty.as("t").SUM).
// The native aggregates are properties of each field object, so a field of
// this class puts its own in their place; each makes the aggregate of a
// plain copy of the field.
// A field, and an aggregate of one, serialises as the name the script
// reaches it by ("Orders.customer.city", "o2.qty.SUM"): each read of an
// aggregate makes a new field with aggregates of its own, so a walk of its
// members would never end.
constexpr std::string_view kFieldClasses = R"js(class __Field extends __field {
  constructor(...args) {
    super(...args);
    for (const fn of ["COUNT", "MAX", "MIN", "AVG", "SUM"])
      Object.defineProperty(this, fn, { get() { return __Field.#aggregate(this, fn); }, enumerable: true, configurable: true });
  }
  as(alias) {
    // The empty text would make a copy under no alias at all.
    if (alias === "")
      throw new SyntaxError(`'' cannot be the alias of ${this.toJSON()}: an alias begins with a letter or _ and holds only letters, digits, _ and $`);
    return new __Field(this.dataClass, this.fieldIndex, this.fieldSource, this.fieldDatabaseName, this.fieldName, this.fieldParent, alias);
  }
  toJSON() {
    let name = this.fieldIndex < 0 && this.fieldDatabaseName === "*" ? "all" : this.fieldName;
    let root = this;
    for (let parent = this.fieldParent; parent; parent = parent.fieldParent) {
      name = `${parent.fieldName}.${name}`;
      root = parent;
    }
    const owner = root.dataClass;
    return owner ? `${owner.classAlias || owner.className}.${name}` : name;
  }
  static #aggregate(field, fn) {
    const made = new __field(field.dataClass, field.fieldIndex, field.fieldSource, field.fieldDatabaseName, field.fieldName, field.fieldParent, field.fieldAlias)[fn];
    Object.defineProperty(made, "as", { value: (alias) => field.as(alias)[fn] });
    Object.defineProperty(made, "toJSON", { value: () => `${field.toJSON()}.${fn}` });
    return made;
  }
}
class __LookupField extends __Field {
}
)js";

// getClassFields looks at the own properties of the class it is called on, not at inherited ones,
// and reads every one of them, so an own static getter runs too. Of the values it keeps those that
// are __Field objects; a plain native __field is left out. The body stays open for the fragments
// appended after it.
constexpr std::string_view kRecordOpening = R"js(class __Record extends __record {
  static getClassFields() { return Object.getOwnPropertyNames(this).map(f=> this[f]).filter(f=> f instanceof __Field); }
)js";

// An application class without a descriptor of its own fills the record of
// a new instance from the last descriptor pushed for the class's name (a
// module provisioned again pushes a newer one).
constexpr std::string_view kAppOpening = R"js(class __App extends __app {
  static __descs = [];
  static __commands = [];
  constructor(args) {
    const raw = globalThis.__argumentsOfView.get(args) ?? args;
    // The arguments' JSON is merged now, so that the view below sees it.
    if (raw instanceof AppArguments) void raw.in;
    super(raw);
    this.args = __argumentsView(raw);
    const desc = this.constructor.__desc ? undefined : __App.__descs.findLast(d => d.__class == this.constructor.name);
    if (desc) {
      this.__isetV(App.id.fieldIndex, desc.__id, AttributeRawType.String);
      this.__isetV(App.name.fieldIndex, desc.__name, AttributeRawType.String);
      this.__isetV(App.label.fieldIndex, desc.__label, AttributeRawType.String);
      this.__isetV(App.description.fieldIndex, desc.__desc, AttributeRawType.String);
    }
  }
  static get singleInstance() { return false; }
  static get commands() { return this.__commands; }
  static set commands(value) { this.__commands = value; }
  get commands() { return []; }
  static get label() { return this.dataClass.label; }
  static get instances() { return Array.from(__app.__instances).filter(i => i instanceof this); }
  static __answer(answer) {
    try { return JSON.parse(answer); } catch { return answer; }
  }
  static __descOfClass() { return this.__desc ?? this.__descs.findLast(d => d.__class == this.name); }
  static runOnServer(appArgs, wait = true) {
    if (typeof appArgs !== "string") appArgs = JSON.stringify(appArgs);
    const desc = this.__descOfClass();
    return this.__answer(this.__runOnServer(desc?.__id, desc?.__name, appArgs, wait));
  }
  static async runOnServerAsync(appArgs, wait = true) {
    if (typeof appArgs !== "string") appArgs = JSON.stringify(appArgs);
    const desc = this.__descOfClass();
    return this.__answer(await this.__runOnServerAsync(desc?.__id, desc?.__name, appArgs, wait));
  }
)js";

// Rights are forwarded from the class to its dataClass, as kRecordSide does for records.
// displayName adds the label only when there is one: name "sales" with label "Sales team" gives
// "sales (Sales team) ", the blank at the end included, and without a label just "sales". edit is
// async and always throws, so its caller gets a rejected promise.
constexpr std::string_view kGranteeOpening = R"js(class __Grantee extends __grantee {
  static get availableRights() { return this.dataClass.availableRights; }
  static get maximumRight() { return this.dataClass.maximumRight; }
  static get rights() { return this.dataClass.rights; }
  static checkRight( right ) { return this.dataClass.checkRight( right ); }
  static grantRights( grantee, allow, deny ) { return this.dataClass.grantRights( grantee, allow, deny ); }
  static revokeRights( grantee ) { return this.dataClass.revokeRights( grantee ); }
  get displayName() { return `${this.name}` + ( this.label ? ` (${this.label}) `: `` ); }
  async edit() {
    throw new Error(`Cannot show edit mask for data class ${this.dataClass.classDatabaseName}. Use 'Users and Groups' app to add or change a user!`);
  }
)js";

// Kept apart from the members because developer mode puts a constructor in between; without that
// one the class has the default constructor, which passes its arguments on to __query.
constexpr std::string_view kQueryOpening = "class __Query extends __query {\n";
// Sealing after super() leaves the properties the native constructor set up as they are but lets
// no new one be added. A misspelt assignment on a query then raises a TypeError in strict code,
// which includes modules and class bodies; sloppy code ignores it. What the prelude itself
// remembers about a query therefore cannot be a new property on it, and kUpdate keeps it in a
// WeakMap.
constexpr std::string_view kQuerySealing =
    "  constructor(...args) {\n    super(...args);\n    Object.seal(this);\n  }\n";

// header ignores case: with headers {"Content-Type": "text/plain"}, header("content-type") lowers
// both sides, finds the key as written and returns "text/plain". A name that is absent gives the
// empty string, as do headers that are null or undefined. Of two keys that differ in case alone,
// the first in key order wins. The constructor keeps the objects it is given and copies nothing,
// so later changes to them show here.
constexpr std::string_view kHttpResponse = R"js(class HTTPResponse {
  constructor(headers, data) {
    this.headers = headers;
    this.data = data;
  }
  header(key) {
    const wanted = String(key).toLowerCase();
    const name = Object.keys(this.headers ?? {}).find(n => n.toLowerCase() === wanted);
    return name === undefined ? "" : this.headers[name];
  }
}
)js";

// executePriorityBlock lowers the priority again however the block ends:
// returning, throwing, or its promise settling either way (the rejection
// still reaches the caller).
constexpr std::string_view kFunctions = R"js(function alert(text) { ui.alert(text); }
function confirm(text) { return ui.confirm(text); }
function prompt(text, defaultInput) { return ui.prompt(text, defaultInput); }
function toastNotify(title, text, launch, image) { return ui.toastNotify(title, text, launch, image); }
function localize(literals, ...values) { return App.localization.localize(literals, ...values); }
function executePriorityBlock( funcWithoutUICalls ) {
  orvandel.jsHighPriority = true;
  let result;
  try {
    result = funcWithoutUICalls();
  } catch (e) {
    orvandel.jsHighPriority = false;
    throw e;
  }
  if (result instanceof Promise) {
    return result.then(
      value => { orvandel.jsHighPriority = false; return value; },
      reason => { orvandel.jsHighPriority = false; throw reason; });
  }
  orvandel.jsHighPriority = false;
  return result;
}
)js";

// The placeholders of a translated text are replaced in one pass, each
// number's first occurrence by its value, so that a value that holds a
// placeholder is never replaced again.
// A settings store refuses a text it would keep with U+FFFD in place of a
// lone surrogate, and a symbol it would keep as the empty text, naming the
// key: the native side sees neither as it was. Its keys likewise: two keys
// that differ only there would be one key.
constexpr std::string_view kAdditions = R"js(for (const store of [LocalStorage, SessionStorage, ServerStorage]) {
  const nativeSetItem = store.prototype.setItem;
  const nativeGetItem = store.prototype.getItem;
  const nativeRemoveItem = store.prototype.removeItem;
  const members = {
    setItem(key, value) {
      __safeStoreKey(key, store.name);
      return nativeSetItem.call(this, key, __safeStoreValue(value, key, store.name));
    },
    getItem(key, ...defaultValue) {
      return nativeGetItem.call(this, __safeStoreKey(key, store.name), ...defaultValue);
    },
    removeItem(key) { return nativeRemoveItem.call(this, __safeStoreKey(key, store.name)); },
  };
  for (const [name, value] of Object.entries(members))
    Object.defineProperty(store.prototype, name,
      { value, writable: true, configurable: true, enumerable: false });
}
// An enumeration argument given as a symbol or, explicitly, as undefined or
// null: none is a member, and the native side would get the last two as an
// argument left out (taking the default) and could name neither as given.
function __refuseMemberArgument(given, enumeration, place) {
  __refuseSymbolMember(given, enumeration, place);
  if (given === undefined || given === null) {
    const article = /^[AEIOU]/.test(enumeration) ? "an" : "a";
    throw new SyntaxError(`${given} is not ${article} ${enumeration} (${place})`);
  }
}
// A query parameter refuses, when made, a value the native side would get
// as another (a symbol as the empty text, a lone surrogate as U+FFFD), as a
// condition's own value is refused: its query would compare with what
// nobody gave. An assigned value is refused by the native setter. Its
// dictionary's operator is refused as the list items' members are (below).
globalThis.QueryParameter = new Proxy(QueryParameter, {
  construct(target, args, newTarget) {
    const given = args[0] !== null && typeof args[0] === "object" && !(args[0] instanceof __field)
      ? args[0] : { name: args[0], value: args[1] };
    if (given === args[0] && "operator" in given)
      __refuseMemberArgument(given.operator, "WhereOperator", "argument 1 of QueryParameter");
    const name = given.name instanceof __field ? given.name.fieldName
      : typeof given.name === "symbol" ? given.name.toString() : String(given.name ?? "");
    if (given.value !== undefined) __safeQueryValue(given.value, `the parameter '${name}'`);
    const made = newTarget === globalThis.QueryParameter ? target : newTarget;
    return Reflect.construct(target, args, made);
  },
});
// A condition or an order refuses a symbol, null or undefined given as its
// operator or order, named as the script wrote it, as the native side
// refuses any other value that is no member: a symbol would arrive there as
// the empty text, null as undefined, which an order takes for the default.
// An order left out keeps its default. Queries and classes check alike,
// whichever builds the query.
for (const builder of [__query, __class]) {
  const native = { where: builder.prototype.where, having: builder.prototype.having,
                   orderBy: builder.prototype.orderBy };
  const members = {
    where(field, op, ...rest) {
      __refuseMemberArgument(op, "WhereOperator", "argument 2 of where");
      if (rest.length > 1) __refuseSymbolMember(rest[1], "Boolean", "argument 4 of where");
      return native.where.call(this, field, op, ...rest);
    },
    having(field, op, ...rest) {
      __refuseMemberArgument(op, "WhereOperator", "argument 2 of having");
      if (rest.length > 1) __refuseSymbolMember(rest[1], "Boolean", "argument 4 of having");
      return native.having.call(this, field, op, ...rest);
    },
    orderBy(field, ...rest) {
      if (rest.length) __refuseMemberArgument(rest[0], "SortOrder", "argument 2 of orderBy");
      return native.orderBy.call(this, field, ...rest);
    },
  };
  // A row count refuses a symbol and null likewise, named as the native
  // refusal of any other value that is no count names it.
  for (const name of ["limit", "offset"]) {
    const nativeCount = builder.prototype[name];
    if (typeof nativeCount !== "function") continue;
    members[name] = {
      [name](...args) {
        if (args.length)
          __refuseMemberArgument(args[0], "whole number from 0 to 2147483647", `argument 1 of ${name}`);
        return nativeCount.apply(this, args);
      },
    }[name];
  }
  for (const [name, value] of Object.entries(members))
    Object.defineProperty(builder.prototype, name,
      { value, writable: true, configurable: true, enumerable: false });
}
// The items of a list view (Filter, Sorting, Summary) and a query
// parameter (above) refuse, as enumeration arguments, a symbol, named as the script
// wrote it (the native side would get the empty text), and undefined given
// explicitly, a misspelt member most often, as orderBy does: the native side
// cannot tell it from an argument left out and would take the default. An
// argument left out, and a dictionary's member left out, keep the default.
// A dictionary's members count as the first argument.
{
  const refuse = __refuseMemberArgument;
  const isDictionary = (value) => value !== null && typeof value === "object" &&
    [Object.prototype, null].includes(Object.getPrototypeOf(value));
  // The arguments at their positions (from 1), and the dictionary's members
  // when the first argument is one.
  const guarded = (native, member, positional, keyed) => new Proxy(native, {
    construct(target, args, newTarget) {
      for (const [position, enumeration] of positional)
        if (args.length >= position)
          refuse(args[position - 1], enumeration, `argument ${position} of ${member}`);
      if (isDictionary(args[0]))
        for (const [key, enumeration] of keyed)
          if (key in args[0]) refuse(args[0][key], enumeration, `argument 1 of ${member}`);
      return Reflect.construct(target, args, newTarget === globalThis[member] ? target : newTarget);
    },
  });
  // A filter's dictionary may hold another as its field: each one's operator
  // counts as the first argument.
  globalThis.Filter = new Proxy(Filter, {
    construct(target, args, newTarget) {
      let [field, op] = args;
      let given = args.length > 1;
      let position = 2;
      for (let depth = 0; depth <= 32; ++depth) {
        if (given) refuse(op, "WhereOperator", `argument ${position} of Filter`);
        if (field === null || typeof field !== "object" || field instanceof __field ||
            Array.isArray(field))
          break;
        given = "operator" in field;
        ({ field, operator: op } = field);
        position = 1;
      }
      const made = newTarget === globalThis.Filter ? target : newTarget;
      return Reflect.construct(target, args, made);
    },
  });
  globalThis.Sorting = guarded(Sorting, "Sorting", [[2, "SortingOrder"]],
                               [["sorting", "SortingOrder"]]);
  globalThis.Summary = guarded(Summary, "Summary", [[2, "SummaryKind"], [3, "SummaryPosition"]],
                               [["kind", "SummaryKind"], ["position", "SummaryPosition"]]);
}
// A file name holding a lone surrogate is refused before anything changes:
// the native side would store U+FFFD in its place, a name nobody gave.
{
  const nativeAdd = DocumentFiles.prototype.add;
  Object.defineProperty(DocumentFiles.prototype, "add", {
    value: function add(fileOrFilePath) {
      if (typeof fileOrFilePath === "string" || fileOrFilePath instanceof String) {
        const text = String(fileOrFilePath);
        const why = __loneSurrogate(text);
        if (why)
          throw new Error(`Cannot add ${JSON.stringify(text)}: a file name cannot hold a lone ` +
                          `surrogate (${why}).`);
      }
      return nativeAdd.call(this, fileOrFilePath);
    }, writable: true, configurable: true, enumerable: false });
}
// A note's text is a text: anything else (a symbol is the empty text to the
// native side), nothing, or a lone surrogate (U+FFFD there) would store a
// note nobody wrote.
{
  const nativeAdd = Notes.prototype.add;
  const shown = (value) =>
    typeof value === "bigint" ? `${value}n`
      : typeof value === "string" ? JSON.stringify(value)
      : value !== null && (typeof value === "object" || typeof value === "function")
        ? `a value of type ${typeof value}` : String(value);
  Object.defineProperty(Notes.prototype, "add", {
    value: function add(text) {
      if (typeof text !== "string" && !(text instanceof String))
        throw new TypeError(`Notes.add(): ${shown(text)} is not a note's text.`);
      if (typeof text === "string" || text instanceof String) {
        const why = __loneSurrogate(String(text));
        if (why)
          throw new RangeError(`Notes.add(): a note's text cannot hold a lone surrogate (${why}).`);
      }
      // A String object is its text.
      return nativeAdd.call(this, String(text));
    }, writable: true, configurable: true, enumerable: false });
}
// An archive's path or password holding a lone surrogate is refused: the
// native side would take U+FFFD in its place, another file, or a password
// that other passwords open too. The password is not shown.
{
  // Names and paths the members take: a lone surrogate would become U+FFFD,
  // another file or entry than the script named.
  const refuseLone = (member, args) => {
    for (const value of args) {
      if (typeof value !== "string" && !(value instanceof String)) continue;
      const why = __loneSurrogate(String(value));
      if (why)
        return new RangeError(`Zip.${member}(): ${JSON.stringify(String(value))} cannot be a ` +
                              `file or entry name (${why}).`);
    }
    return null;
  };
  const guard = (owner, member) => {
    const native = owner[member];
    const async = member.endsWith("Async");
    Object.defineProperty(owner, member, {
      value: function (...args) {
        const refused = refuseLone(member, args);
        if (refused) {
          if (async) return Promise.reject(refused);
          throw refused;
        }
        return native.apply(this, args);
      }, writable: true, configurable: true, enumerable: false });
  };
  for (const member of ["add", "addAsync", "extract", "extractAsync"]) guard(Zip.prototype, member);
  for (const member of ["extractAll", "extractAllAsync", "zipDir", "zipDirAsync"]) guard(Zip, member);
}
globalThis.Zip = new Proxy(Zip, {
  construct(target, args, newTarget) {
    for (const [index, what] of [[0, "path"], [1, "password"]]) {
      const value = args[index];
      if ((typeof value === "string" || value instanceof String) && __loneSurrogate(String(value)))
        throw new RangeError(`new Zip(): the archive's ${what} cannot hold a lone surrogate` +
                             (index === 0 ? ` (${__loneSurrogate(String(value))})` : "") +
                             ": no file name or password carries one.");
    }
    return Reflect.construct(target, args, newTarget === globalThis.Zip ? target : newTarget);
  },
});
Object.defineProperty(Array.prototype, "first", {
  value: function() { return this?.[0]; }, writable: true, configurable: true, enumerable: false });
for (const collection of [UINavigationNodes, Storages, Generators, DocumentFiles]) {
  collection.prototype[Symbol.iterator] = function* () {
    const length = this.length;
    for (let i = 0; i < length; i++) yield this[i];
  };
}
for (const view of [DataStorage, FileStorage]) {
  Object.defineProperty(view.prototype, "user", {
    get() { return this.userName; }, set(value) { this.userName = value; },
    configurable: true, enumerable: false });
}
// A record of no generated class serialises as the values it holds, by
// field name (the generated classes name their fields' own getters); its
// state and links stay out, and nothing is asked of the server.
Object.defineProperty(__record.prototype, "toJSON", {
  value: function() {
    const json = {};
    for (let index = 0, field; (field = this.getField(index)); index++)
      json[field.name || field.dbName] = this.__getJ(index);
    return json;
  }, writable: true, configurable: true, enumerable: false });
// A list of records serialises as the array of its records, each by its
// own toJSON: a script that returns the rows of a select gets them as JSON
// gives an array, not the list object's own properties.
for (const list of [__records, __record_array]) {
  Object.defineProperty(list.prototype, "toJSON", {
    value: function() { return Array.from({ length: this.length }, (_, i) => this[i]); },
    writable: true, configurable: true, enumerable: false });
}
// The run() of an application whose value becomes a result's text: a text
// (a String object as its text) and an HTTPResponse as themselves, anything
// else inside a __RunResult, so
// that the text is made from the value as the script gave it (null, the
// texts of an array, a buffer, a date) and not from a native value made of
// it.
globalThis.__RunResult = class __RunResult {
  constructor(value) { this.value = value; }
};
Object.defineProperty(__app.prototype, "__runForResult", {
  value: function() {
    const box = (value) => {
      if (typeof value === "string") return value;
      if (value instanceof String) return value.valueOf();
      if (typeof HTTPResponse === "function" && value instanceof HTTPResponse) return value;
      return new __RunResult(value);
    };
    const result = this.run();
    // A thenable is followed, as an await of it would be.
    return result !== null && typeof result === "object" && typeof result.then === "function"
      ? Promise.resolve(result).then(box) : box(result);
  }, writable: true, configurable: true, enumerable: false });
// The values an arguments JSON gave, per arguments object, exactly as
// JSON.parse gave them; an application reads its arguments through a view
// that gives those first and the switches (and what the script set) after.
globalThis.__argumentValues = new WeakMap();
globalThis.__argumentsOfView = new WeakMap();
function __argumentsView(args) {
  const values = globalThis.__argumentValues.get(args);
  if (!values) return args;
  const own = (key) => typeof key === "string" && values.has(key);
  // Another case of a JSON key: the native set would answer that key's
  // value, which JSON.parse does not.
  const otherCase = (key) => typeof key === "string" &&
    Array.from(values.keys()).some((known) => known.toLowerCase() === key.toLowerCase());
  const view = new Proxy(args, {
    get(target, key) {
      if (own(key)) return values.get(key);
      return otherCase(key) ? undefined : Reflect.get(target, key, target);
    },
    set(target, key, value) {
      // The native set first: what it refuses is kept nowhere.
      const done = Reflect.set(target, key, value, target);
      if (own(key)) values.set(key, value);
      return done;
    },
    has(target, key) { return own(key) || Reflect.has(target, key); },
    // The keys as JSON.parse orders an object's: array indices ascending,
    // then the other names as the text gave them, then what the switches
    // and the script added; a proxy's keys are taken in the order given.
    ownKeys(target) {
      const isIndex = (key) => typeof key === "string" && /^(0|[1-9][0-9]*)$/.test(key) &&
        Number(key) < 4294967295;
      const keys = [...values.keys(), ...Reflect.ownKeys(target).filter((key) => !values.has(key))];
      return [...keys.filter(isIndex).sort((a, b) => Number(a) - Number(b)),
              ...keys.filter((key) => typeof key === "string" && !isIndex(key)),
              ...keys.filter((key) => typeof key === "symbol")];
    },
    getOwnPropertyDescriptor(target, key) {
      if (own(key)) return { value: values.get(key), writable: true, enumerable: true, configurable: true };
      return Reflect.getOwnPropertyDescriptor(target, key);
    },
  });
  globalThis.__argumentsOfView.set(view, args);
  return view;
}
// A grantee serialises as its own plain values. Its links (members, the
// groups it belongs to, the users of its record, its notes) lead back into
// the graph of grantees, and every read of one makes new objects, so
// following them while serialising would never end.
Object.defineProperty(__grantee.prototype, "toJSON", {
  value: function() {
    const value = (name) => this.getField(name).value;
    return { id: value("ID"), name: value("NAME"), label: value("LABEL"), isGroup: this.isGroup,
      isRoot: this.isRoot, isAdministrator: this.isAdministrator, isDeveloper: this.isDeveloper };
  }, writable: true, configurable: true, enumerable: false });
// A class handle serialises as the name the script reaches it by (its
// alias, else its class's name), and a query as the class it queries: a walk
// of their members would read the query's not/orNot/openBracket, each of
// which changes the query it is read on.
Object.defineProperty(__class.prototype, "toJSON", {
  value: function() { return this.classAlias || this.className; },
  writable: true, configurable: true, enumerable: false });
Object.defineProperty(__query.prototype, "toJSON", {
  value: function() { return { query: this.__dataClass?.toJSON() ?? null }; },
  writable: true, configurable: true, enumerable: false });
// Printing one of these objects (console.log, util.inspect) shows what it
// serialises as. Node's own walk reads every property, and some act when
// read: a query's not/orNot arm a negation, a record's links ask the server
// for rows that may not exist, an aggregate of a temporary class fails.
{
  const custom = Symbol.for("nodejs.util.inspect.custom");
  const define = (proto, show) => Object.defineProperty(proto, custom, {
    value: show, writable: true, configurable: true, enumerable: false });
  const inner = (options) =>
    ({ ...options, depth: options.depth === null ? null : options.depth - 1 });
  const tagged = (tag, text, options) => options.stylize(`[${tag}: ${text}]`, "special");
  // A class with a field named "name" has that field's handle as its
  // static "name": the class's own name is then its data class's.
  const classNameOf = (ctor) => {
    const own = ctor?.name;
    if (typeof own === "string") return own;
    const dataClass = typeof ctor === "function" && ctor.prototype instanceof __record
      ? ctor.dataClass : undefined;
    return typeof dataClass?.className === "string" ? dataClass.className : "";
  };
  define(__record.prototype, function(depth, options, inspect) {
    const name = classNameOf(this.constructor);
    const tag = !name || name.startsWith("__") ? "Row" : name;
    if (depth < 0) return options.stylize(`[${tag}]`, "special");
    return `${tag} ${inspect(this.toJSON(), inner(options))}`;
  });
  // A record class prints as Node prints a class, by its own name and that
  // of the class it extends.
  define(__record, function(depth, options, inspect) {
    const name = classNameOf(this);
    if (typeof this.name === "string" && typeof Object.getPrototypeOf(this)?.name === "string")
      return inspect(this, { ...options, customInspect: false });
    const base = classNameOf(Object.getPrototypeOf(this));
    return options.stylize(`[class ${name || "(anonymous)"}${base ? " extends " + base : ""}]`,
                           "special");
  });
  for (const list of [__records, __record_array]) {
    define(list.prototype, function(depth, options, inspect) {
      if (depth < 0) return options.stylize("[Records]", "special");
      return inspect(Array.from({ length: this.length }, (_, i) => this[i]), options);
    });
  }
  define(__field.prototype, function(depth, options) {
    return tagged("Field", typeof this.toJSON === "function" ? this.toJSON() : this.fieldName, options);
  });
  define(__class.prototype, function(depth, options) {
    return tagged("Class", this.toJSON(), options);
  });
  define(__query.prototype, function(depth, options) {
    return tagged("Query", this.toJSON().query, options);
  });
}
ObjectLocalization.prototype.localize = function(literals, ...values) {
  const parts = typeof literals === "string" ? [literals] : literals;
  let text = parts[0] ?? "";
  for (let i = 0; i < values.length; i++) text += `{${i}}` + (parts[i + 1] ?? "");
  const replaced = new Set();
  return String(this.__(text)).replace(/\{(\d+)\}/g, (placeholder, digits) => {
    const index = Number(digits);
    if (index >= values.length || replaced.has(index)) return placeholder;
    replaced.add(index);
    return String(values[index]);
  });
};
)js";

// Each line hands a finished class to the registration function of the native class it extends.
// The text must follow all five class definitions, because a class name cannot be used before its
// definition has run.
constexpr std::string_view kRegistrations =
    "__register_class_derived_from___class(\"\", \"__Class\", __Class);\n"
    "__register_class_derived_from___record(\"\", \"__Record\", __Record);\n"
    "__register_class_derived_from___app(\"\", \"__App\", __App);\n"
    "__register_class_derived_from___grantee(\"\", \"__Grantee\", __Grantee);\n"
    "__register_class_derived_from___query(\"\", \"__Query\", __Query);\n";

// Plain assignments without var create globals only in sloppy script code; in a module or strict
// code an unknown name would raise a ReferenceError. Order matters inside the text: env must be
// set before the three stores are read from it, and IO defined before io. localize comes from the
// prelude, so the prelude has to run first. Its functions in turn use ui and orvandel, but look
// them up when called, so they need this text before their first call and not before their
// definition.
constexpr std::string_view kAliases =
    "ov = Orvandel;\n"
    "orvandel = Orvandel;\n"
    "__ov = Orvandel;\n"
    "os = OS;\n"
    "env = Environment;\n"
    "class IO {\n"
    "  static file = __file;\n"
    "  static File = __file;\n"
    "  static path = __path;\n"
    "  static Path = __path;\n"
    "}\n"
    "io = IO;\n"
    "management = Management;\n"
    "ui = UI;\n"
    "localStorage = env.localStorage;\n"
    "sessionStorage = env.sessionStorage;\n"
    "serverStorage = env.serverStorage;\n"
    "L = localize;\n"
    "i18n = localize;\n"
    "generators = {};\n";

// An extends clause is evaluated when the class is defined, so a global App must exist by the time
// this text runs. The getter gives a fresh empty array at each read, and as it comes without a
// setter, assigning commands on either class throws in strict code.
constexpr std::string_view kConverterSigner =
    "class Converter extends App {\n"
    "  static get commands() { return []; }\n"
    "}\n"
    "class Signer extends App {\n"
    "  static get commands() { return []; }\n"
    "}\n";

// The text is a call of an async function, so its value is a promise, and Container becomes a
// global only when the import has finished. Code that needs Container must wait for that promise;
// a failing import rejects it and sets no global.
constexpr std::string_view kContainer =
    "(async()=>{ const {Container} = await import(`orvandel:System.Internals.Container`); "
    "globalThis.Container = Container; }) () ";

// await is not allowed at the top level of a classic script, hence the async function around the
// blocks. With the closing piece the text becomes one expression whose value is a promise: it
// resolves when the last block is done and rejects with the first error a block lets through.
constexpr std::string_view kWrapperOpening = "(async ()=> {\n";
constexpr std::string_view kWrapperClosing = "})()";

// The placeholder includes its own braces, so the doubled ones leave a destructuring pattern
// behind: for Order the first line becomes let {Order,Orders} = await import("class:Order"). The
// plural is the name with an s added, whatever the word. All blocks share one function scope, so
// the names and their plurals must all differ; a repeated let is a syntax error, and none of the
// text would run.
constexpr std::string_view kImport =
    "  let {{CLASS},{CLASS}s} = await import(\"class:{CLASS}\");\n"
    "  globalThis.{CLASS} = {CLASS};\n"
    "  globalThis.{CLASS}s = {CLASS}s;\n";

// First tries the module with safe mode off. If that fails, the error is logged, unrequire drops
// the failed module so that the second import does not meet it again, and the module is imported
// in safe mode, which stays on until a later block turns it off. An error in this second import is
// not caught: it rejects the whole promise, and the classes after it are not imported. Each let
// sits inside its own braces, so blocks do not collide. The alias orvandel must exist before this
// runs.
constexpr std::string_view kImportDeveloper =
    "  try {\n"
    "    orvandel.safeMode = false;\n"
    "    let {{CLASS},{CLASS}s} = await import(\"class:{CLASS}\");\n"
    "    globalThis.{CLASS} = {CLASS};\n"
    "    globalThis.{CLASS}s = {CLASS}s;\n"
    "  } catch (e) {\n"
    "    let msg = \"Data class {CLASS} script is invalid and will not be loaded!\\r\\n\\r\\n\" + "
    "(e.stack ?? e.toString());\n"
    "    Orvandel.logError(msg);\n"
    "    unrequire(\"class:{CLASS}\");\n"
    "    Orvandel.safeMode = true;\n"
    "    let {{CLASS},{CLASS}s} = await import(\"class:{CLASS}\");\n"
    "    globalThis.{CLASS} = {CLASS};\n"
    "    globalThis.{CLASS}s = {CLASS}s;\n"
    "  }\n";

// Looks the class up by its global name, so the import text has to finish first. Blocks run one
// after another in the order of the names, and an error in one __initialize skips the rest.
constexpr std::string_view kPostInit = "  await {JSCLASS}.__initialize();\n";

constexpr std::string_view kPostInitDeveloper =
    "  try {\n"
    "    await {JSCLASS}.__initialize();\n"
    "  } catch (e) {\n"
    "    let msg = \"Data class {JSCLASS} initialization failed!\\r\\n\\r\\n\" + "
    "(e.stack ?? e.toString());\n"
    "    ui.messages.addError(msg);\n"
    "    ui.alert(msg);\n"
    "  }\n";

// Setting the globals to undefined lets go of the objects kAliases put there, while the names stay
// defined. The other aliases, such as env and ui, are left as they are.
constexpr std::string_view kCleanupStores =
    "sessionStorage = undefined;\r\n"
    "localStorage = undefined;\r\n"
    "serverStorage = undefined;\r\n"
    "generators = undefined;\r\n";

// The test keeps the text from adding globals: a class that was never imported has the type
// "undefined" and is passed over, where a bare assignment would create the property. Singular and
// plural are tested apart, so one may be missing. On a second run both tests fail and nothing
// happens.
constexpr std::string_view kCleanupClass =
    "if(typeof globalThis.{JSCLASS} !== \"undefined\")\n"
    "  globalThis.{JSCLASS} = undefined;\n"
    "if(typeof globalThis.{JSCLASS}s !== \"undefined\")\n"
    "  globalThis.{JSCLASS}s = undefined;\n";

// std::array deduces its element type and length from the list, so entries can be added without
// touching a count. ScriptPreludeDeclarations returns a span over this constant, which lives as
// long as the program.
constexpr std::array kDeclarations{
    TScriptMemberDeclaration{"__Class", "join",
                             "join( dataClass: any /*__class*/, alias?: string | '  ): __Query"},
    TScriptMemberDeclaration{"__Class", "joinLeft",
                             "joinLeft( dataClass: any /*__class*/, alias?: string | ' ): __Query"},
    TScriptMemberDeclaration{
        "__Class", "joinRight",
        "joinRight( dataClass: any /*__class*/, alias?: string | ' ): __Query"},
    TScriptMemberDeclaration{"__Class", "joinFull",
                             "joinFull( dataClass: any /*__class*/, alias?: string | ' ): __Query"},
    TScriptMemberDeclaration{"__Record", "join",
                             "join( dataClass: any /*__class*/, alias?: string |' ): __Query"},
    TScriptMemberDeclaration{"__Record", "joinLeft",
                             "joinLeft( dataClass: any /*__class*/, alias?: string |' ): __Query"},
    TScriptMemberDeclaration{
        "__Record", "joinRight",
        "joinRight( dataClass: any /*__class*/, alias?: string |' ): __Query"},
    TScriptMemberDeclaration{"__Record", "joinFull",
                             "joinFull( dataClass: any /*__class*/, alias?: string |' ): __Query"},
    TScriptMemberDeclaration{"__Query", "join",
                             "join( dataClass: any /*__class*/, alias?: string | '  ): __Query"},
    TScriptMemberDeclaration{
        "__Query", "joinLeft",
        "joinLeft( dataClass: any /*__class*/, alias?: string | '  ): __Query"},
    TScriptMemberDeclaration{
        "__Query", "joinRight",
        "joinRight( dataClass: any /*__class*/, alias?: string | '  ): __Query"},
    TScriptMemberDeclaration{
        "__Query", "joinFull",
        "joinFull( dataClass: any /*__class*/, alias?: string | '  ): __Query"},
    TScriptMemberDeclaration{"__Query", "insert", "insert( ...fields: (string|__field)[] ): __Query"},
    TScriptMemberDeclaration{"__Query", "update", "update( ...fields: (string|__field)[] ): __Query"},
};

// The declarations of the prelude's classes and functions, in the order the
// prelude defines them. Where the editors' compiler refuses a text as first
// written, the text here is the one it accepts: an async member declares its
// promise, a parameter with a default is optional, lists are typed, classes
// the prelude defines are declared.
constexpr std::string_view kPreludeDeclarations =
    "declare class __Class extends __class {\n"
    "}\n"
    "declare class __Field extends __field {\n"
    "  as(alias: string): __Field;\n"
    "  toJSON(): string;\n"
    "}\n"
    "declare class __LookupField extends __Field {\n"
    "}\n"
    "declare class __Record extends __record {\n"
    "  static getClassFields(): __Field[];\n"
    "  static readonly attributesLayout: Attributes;\n"
    "  readonly attributesLayout: Attributes;\n"
    "  static readonly localization: ObjectLocalization;\n"
    "  readonly localization: ObjectLocalization;\n"
    "  readonly commands?: (Command | CommandIntf)[];\n"
    "  static checkRight( right: string ): boolean;\n"
    "  edit(): Promise<boolean>; /* Shows the record in the editor application that its data "
    "class names in 'editorApp'. Editor applications are described in the Orvandel "
    "documentation: https://docs.orvandel.example/applications/editors */\n"
    "}\n"
    "declare class __Records extends __records {}\n"
    "\n"
    "declare class __App extends __app {\n"
    "  constructor(args?: AppArguments);\n"
    "  static get commands(): any[];\n"
    "  static set commands(value: any[]);\n"
    "  get commands(): any[];\n"
    "  get args(): AppArguments;\n"
    "  label: string;\n"
    "  static checkRight( right: string ): boolean;\n"
    "  static readonly attributesLayout: Attributes;\n"
    "  readonly attributesLayout: Attributes;\n"
    "  static readonly localization: ObjectLocalization;\n"
    "  readonly localization: ObjectLocalization;\n"
    "  static get instances(): App[];\n"
    "  static runOnServer( appArgs: any, wait?: boolean ): string;\n"
    "  static runOnServerAsync( appArgs: any, wait?: boolean ): Promise<string>;\n"
    "}\n"
    "declare class __Apps extends __apps {}\n"
    "\n"
    "declare class __Grantee extends __grantee {\n"
    "  static readonly availableRights: Right[];\n"
    "  static readonly maximumRight: Right[];\n"
    "  static readonly rights:__recordRight[];\n"
    "  static checkRight( right: string ): boolean;\n"
    "  static grantRights( grantee: Grantee, allow: string[], deny: string[] ): void;\n"
    "  static revokeRights( grantee: Grantee ): void;\n"
    "  readonly displayName: string;\n"
    "}\n"
    "\n"
    "declare class __Grantees extends __grantees {}\n"
    "declare class HTTPResponse {\n"
    "  constructor(headers: { [key: string]: string }, data: any);\n"
    "  headers: { [key: string]: string };\n"
    "  data: any;\n"
    "  header(key: string): string;\n"
    "}\n"
    "declare function unrequire(moduleName: string): void;\n"
    "declare function alert(text: string): void;\n"
    "declare function confirm(text: string): boolean;\n"
    "declare function prompt(text: string, defaultInput: string): string;\n"
    "declare function toastNotify(title: string, text: string, launch?: string, image?: string): "
    "void;\n"
    "declare function localize(literals: Array<any>, ...values: Array<any>): string;\n"
    "declare function i18n(literals: Array<any>, ...values: Array<any>): string;\n"
    "declare function L(literals: Array<any>, ...values: Array<any>): string; // i18n synonym\n"
    "declare function executePriorityBlock( funcWithoutUICalls: any ): any;\n"
    "declare function debugBreak(): void;\n"
    "declare function executeSQL( storages: Storage[], sql: string, ...params: Parameter[] ): "
    "__Records;\n"
    "declare function executeSQLProcedure( storages: Storage[], proc: string, ...params: "
    "Parameter[] ): __Records;\n"
    "declare function restartServer(): void;\n"
    "declare function sendMessage( msg: string, userOrGroup?: string | \"\" /*all*/, computer?: "
    "string | \"\" /*all*/ ): void;\n"
    "declare function runAppOnServer(id: string, name: string, appArgs: string, wait: boolean): "
    "string;\n"
    "declare function schedulerCheck(): void;\n"
    "\n";

// The declarations of the aliases: each global typed by what it is set to.
constexpr std::string_view kAliasDeclarations =
    "declare var orvandel: typeof Orvandel;\n"
    "declare var ov: typeof Orvandel;\n"
    "declare var __ov: typeof Orvandel;\n"
    "declare var os: typeof OS;\n"
    "declare var env: typeof Environment;\n"
    "declare var management: typeof Management;\n"
    "declare var ui: typeof UI;\n"
    "declare namespace IO {\n"
    "  var file: typeof __file;\n"
    "  var File: typeof __file;\n"
    "  var path: typeof __path;\n"
    "  var Path: typeof __path;\n"
    "}\n"
    "declare var localStorage: LocalStorage;\n"
    "declare var sessionStorage: SessionStorage;\n"
    "declare var serverStorage: ServerStorage;\n"
    "declare var io: typeof IO;\n"
    "declare var generators: any;\n"
    "declare class Container extends App {}\n"
    "declare class Converter extends App {}\n"
    "declare class Signer extends App {}\n";

// The blocks of `form`, one per class, "{placeholder}" replaced by the
// class's name.
std::string Blocks(std::span<const std::string> jsNames, std::string_view form,
                   std::string_view placeholder) {
  std::string text;
  // An empty list yields an empty text, which Wrapped turns into an async function that does
  // nothing and resolves.
  for (const std::string& name : jsNames) {
    // Comes before the replacement, because the name lands in the script both as an identifier and
    // inside string literals such as "class:Order"; a quote or other punctuation in it would
    // change the code around it.
    CheckJsIdentifier(name, "Data class script name");
    // The blocks are joined with nothing between them, so every form has to end in a line break of
    // its own.
    text += jsclass::ReplaceAll(form, placeholder, name);
  }
  return text;
}

std::string Wrapped(std::string blocks) {
  std::string text(kWrapperOpening);
  text += blocks;
  text += kWrapperClosing;
  return text;
}

}  // namespace

// Makes a new text at each call. The order is the base types, the wrapper classes, the free
// functions, the additions to native classes, the generated list methods and iterators, and last
// the registrations. developerMode decides one thing only, whether __Query gets the constructor
// that seals each query.
std::string ScriptPrelude(bool developerMode) {
  std::string baseTypes;
  std::string unusedDeclarations;
  // The call has one output for the script and one for its declarations. Here the script is used
  // and the last argument is false; ScriptPreludeDeclarationText passes true and uses the other.
  JSGenerate_BaseTypes(baseTypes, unusedDeclarations, false);

  // The base types stand first, since an extends clause is evaluated as soon as its class is
  // reached and whatever it names must exist by then.
  std::string text = baseTypes;
  text += '\n';
  text += kClassAndField;
  text += kJoins;
  // A condition passes two checks on its way to the native side. These members look at the value
  // through __safeQueryValue; super.where then finds the wrapper that kAdditions puts on the
  // native prototype, which looks at the operator and the case flag and calls the saved native
  // method. Replacing the prototype's members later in the text works because super looks them up
  // at each call. For an orderBy without an order, rest is empty and no check applies, which keeps
  // an order left out apart from an explicit undefined.
  text += kConditions;
  text += "}\n";
  // #aggregate builds its copy from the native __field: a __Field would define its own SUM getter,
  // and reading that would enter #aggregate again without end. toJSON climbs fieldParent and puts
  // each parent's name in front, so city becomes "customer.city", and the class of the topmost
  // field, by alias or else by name, completes "Orders.customer.city". A field without a data
  // class gives the path alone.
  text += kFieldClasses;
  text += kRecordOpening;
  text += kRecordSide;
  // where and having always pass four arguments on, filling in undefined and false, so the value
  // check in kConditions runs even for a condition without a value. orderBy spreads its rest
  // arguments instead and so passes no order when none was given; a named parameter would arrive
  // as an explicit undefined and be refused.
  text += kQueryForwards;
  text += kSearch;
  text += kEdit;
  // The brace ends __Record. No list class of its own is defined: __Records is another name for
  // the native __records, and applications and grantees do the same, so a member added to the
  // native prototype is there under both names.
  text += "}\nvar __Records = __records;\n\n";
  // The constructor turns a view back into the arguments object it was made from, gives that
  // object to super() and sets a view on args again. A class without __desc copies id, name, label
  // and description from the last entry of __descs whose __class matches its name; with no match
  // they are left alone. runOnServer sends a string as it is and anything else as JSON, then tries
  // to parse the answer: "12" comes back as the number 12, while "done" does not parse and comes
  // back as text.
  text += kAppOpening;
  text += kRecordSide;
  text += kQueryForwards;
  text += kSearch;
  text += kEdit;
  // __descs and __commands are static fields of __App that subclasses inherit. Assigning commands
  // on a subclass stores __commands on that subclass, because the setter writes through this;
  // classes that never assign it share the one array of __App, so pushing into that array would
  // show in all of them.
  text += "}\nvar __Apps = __apps;\n\n";
  // Neither kRecordSide nor kEdit follows here: the opening fragment has checkRight and edit
  // already, and in a class body the later of two members with one name wins, so appending kEdit
  // would replace the refusal with the editor lookup.
  text += kGranteeOpening;
  text += kSearch;
  text += kQueryForwards;
  text += "}\n\nvar __Grantees = __grantees;\n";
  text += kQueryOpening;
  // A class may have just one constructor, so no other fragment of __Query may define one.
  if (developerMode) text += kQuerySealing;
  text += kJoins;
  text += kConditions;
  // update notes its fields under the query that super.update returned, and values looks them up
  // under this, so the names are found when values is called on that returned query; otherwise the
  // fallback [] leaves them undefined. With update("qty", "price") and values(5, v), v is checked
  // as "price". The note is deleted only after the native call succeeds, so a refused call can be
  // repeated with other values. Weak keys let a query that never gets its values be collected.
  text += kUpdate;
  text += "}\n";
  // kAdditions tests for this class inside __runForResult when an application's result arrives,
  // not when the text is loaded, so the two fragments do not depend on their order.
  text += kHttpResponse;
  // The dialog functions look ui up at each call. localize turns a template into a numbered text:
  // the literals "Hello ", ", " and "" with two values join to "Hello {0}, {1}", which is
  // translated before the values go in, and a number without a value stays as written.
  // executePriorityBlock waits for a real Promise alone; for any other thenable the priority drops
  // as soon as the function returns.
  text += kFunctions;
  text += '\n';
  // Changes native classes in place, so the wrapper classes above inherit the new members. Where a
  // method is wrapped, the native function is saved in a constant first and called with the same
  // this; calling it through the prototype would reach the wrapper again and recurse. Constructors
  // are wrapped in a Proxy whose construct handler passes the original class as new.target when
  // the script used the global, and keeps the subclass when one is being built, so that its
  // instances get the right prototype. Refusals come before the native call, so a refused argument
  // changes nothing there.
  text += kAdditions;
  text += JSGenerate_ClassArrayManipulationMethods("__grantees", "", "", {});
  text += '\n';
  text += JSGenerate_ClassArrayManipulationMethods("__records", "", "", {});
  text += '\n';
  text += JSGenerate_ClassArrayManipulationMethods("__apps", "children", "", {});
  text += '\n';
  text += JSGenerate_ClassArrayManipulationMethods("DocumentFiles", "files", "", {});
  text += '\n';
  text += JSGenerate_ClassArrayManipulationMethods("Storages", "", "", {});
  text += '\n';
  text += JSGenerate_ClassArrayManipulationMethods("Attributes", "attributes", "subattributes", {});
  text += '\n';
  // Record arrays, note lists, result tables and rows are declared
  // iterable; nothing else gives them an iterator.
  for (const char* iterable : {"__record_array", "Notes", "__record_data", "__record_row"}) {
    // UINavigationNodes, Storages, Generators and DocumentFiles get their iterators in kAdditions
    // instead; those read the length once at the start, so items added during a for...of loop are
    // not visited.
    text += JSGenerate_ClassIterator(iterable);
    text += '\n';
  }
  text += kRegistrations;
  return text;
}

// Like the two functions after it, returns a view of a static constant: nothing is copied, and the
// view stays valid as long as the program runs.
std::string_view ScriptAliases() { return kAliases; }

std::string_view ScriptConverterSigner() { return kConverterSigner; }

std::string_view ScriptContainer() { return kContainer; }

std::string ScriptClassImports(std::span<const std::string> jsNames, bool developerMode) {
  return Wrapped(Blocks(jsNames, developerMode ? kImportDeveloper : kImport, "{CLASS}"));
}

std::string ScriptClassPostInit(std::span<const std::string> jsNames, bool developerMode) {
  return Wrapped(Blocks(jsNames, developerMode ? kPostInitDeveloper : kPostInit, "{JSCLASS}"));
}

std::string ScriptCleanup(std::span<const std::string> jsNames) {
  // Not wrapped in an async function, as nothing here awaits: the globals are cleared once the
  // text has run, whereas the import and initialisation texts return a promise that may still be
  // pending.
  return std::string(kCleanupStores) + Blocks(jsNames, kCleanupClass, "{JSCLASS}");
}

std::span<const TScriptMemberDeclaration> ScriptPreludeDeclarations() { return kDeclarations; }

std::string ScriptPreludeDeclarationText() {
  std::string unusedScript;
  std::string text;
  // The script half is dropped here. The prelude's own declarations follow the base ones they
  // extend; those of the aliases are handed out separately by ScriptAliasDeclarations, just as the
  // alias script is.
  JSGenerate_BaseTypes(unusedScript, text, true);
  text += kPreludeDeclarations;
  return text;
}

std::string_view ScriptAliasDeclarations() { return kAliasDeclarations; }

}  // namespace orv
