#include "client/v8/bootstrap_script.h"

namespace orv {

namespace {

// orvandel.js. Runs once in every new context, before any other script, and
// leaves behind only the hooks it installs and the globals require,
// unrequire, importFromCache, _LastUncaughtException and
// _LastUnhandledRejection, and the hidden _CommandOrigin, _PendingImports,
// _PendingCallbacksInfo and _UnhandledFailure. The global `require` it
// starts with is node's internal one, which the bridge installs while node
// starts the context.
//
// Everything that reaches into node's internals stays in this one text: the
// ESM loader of the context (internal/process/esm_loader), its default
// resolution and loading (internal/modules/esm/resolve and .../load), the
// in-thread hook chain (internal/modules/esm/hooks) that node 18.19 and later
// node 18 releases build customisations from, and internal/url. Node 18
// offers no public registration of synchronous hooks, so the loader's
// customisation is set here; the hooks keep the shapes
// (specifier, context, nextResolve) and (url, context, nextLoad).
//
// The customisation is one object of the shape the loader calls (resolve,
// resolveSync, load, importMetaInitialize, register, forceLoadHooks) that
// runs the two hooks over node's defaults, with the checks node's chain
// makes of what they answer. Node's own chain (internal/modules/esm/hooks)
// is made only when a script registers hooks of its own (module.register):
// loading it loads node's worker threads and streams, a fair part of the
// cost of every start, which a run without such hooks never uses.
constexpr char kBootstrapScript[] = R"js((() => {
  // The internals used below have this shape from node 18.19 to the last
  // node 18; anywhere else the loader would misbehave, so refuse to start.
  const nodeVersion = process.versions.node;
  const [nodeMajor, nodeMinor] = nodeVersion.split('.').map(Number);
  if (nodeMajor !== 18 || nodeMinor < 19) {
    throw new Error(`orvandel.js: the module loader needs node 18.19 or a later node 18, ` +
                    `but this is node ${nodeVersion}`);
  }

  const { esmLoader } = require('internal/process/esm_loader');
  const { getDefaultConditions } = require('internal/modules/esm/utils');
  const {
    ERR_INVALID_ARG_TYPE, ERR_INVALID_RETURN_PROPERTY_VALUE, ERR_INVALID_RETURN_VALUE,
  } = require('internal/errors').codes;
  const { isAnyArrayBuffer, isArrayBufferView } = require('internal/util/types');
  const { fileURLToPath, pathToFileURL } = require('internal/url');
  const module = require('module');
  const { inspect, promisify } = require('util');

  // Full specifier (prefix included) -> descriptor of what its download brought.
  const resolvedRequestMap = new Map();
  // Modules anywhere below the cache root (applications and data classes) may
  // be stored enciphered: Orvandel.loadModule reads them.
  const rootDirURL = pathToFileURL(Environment.rootDir).href;

  const fileURL = (path) => pathToFileURL(path).href;
  const parentPath = (context) => fileURLToPath(context.parentURL);

  const newRequestDescriptor = () => ({
    __dir: '',
    __path: '',
    __class: '',
    __id: '',
    __name: '',
    __label: '',
    __desc: '',
    __time: new Date(),
  });

  // The descriptor of `specifier`, downloaded on its first import; undefined
  // when the download finds nothing, which is not remembered: the next
  // import tries again. Applications and modules are listed in
  // __App.__descs, where other scripts look for what to reload.
  const requestDescriptor = (specifier, download, listed) => {
    let descriptor = resolvedRequestMap.get(specifier);
    if (descriptor === undefined) {
      descriptor = newRequestDescriptor();
      if (!download(descriptor)) return undefined;
      if (listed) __App.__descs.push(descriptor);
      resolvedRequestMap.set(specifier, descriptor);
    }
    return descriptor;
  };

  // The import of a module that is not there fails with a text that names
  // it, as node's own resolution does, never with what an empty path gives.
  const moduleNotFound = (request) => {
    const error = new Error(
      `Cannot import ${request}. Module ${request} does not exist in the system.`);
    error.code = 'ERR_MODULE_NOT_FOUND';
    return error;
  };

  function resolve(specifier, context, nextResolve) {
    if (specifier.startsWith('class:')) {
      const request = specifier.replace('class:', '');
      const descriptor = requestDescriptor(specifier, (created) =>
        Orvandel.downloadDataClass(request, parentPath(context), created), false);
      if (descriptor === undefined) throw moduleNotFound(specifier);
      return { url: fileURL(descriptor.__path), format: 'module', shortCircuit: true };
    }
    if (specifier.startsWith('orvandel:') || specifier.startsWith('app:')) {
      const request = specifier.replace('orvandel:', '').replace('app:', '');
      const descriptor = requestDescriptor(specifier, (created) =>
        Orvandel.downloadModule('import', 'orvandel:', request, parentPath(context), created), true);
      if (descriptor === undefined) throw moduleNotFound(request);
      return { url: fileURL(descriptor.__path), format: 'module', shortCircuit: true };
    }
    if (specifier.startsWith('module:')) {
      const request = specifier.replace('module:', '');
      requestDescriptor(specifier, (created) =>
        Orvandel.downloadModule('import', 'module:', request, parentPath(context), created), true);
      // The download put the module where node's own resolution finds it.
      return nextResolve(request, context);
    }
    return nextResolve(specifier, context);
  }

  function load(url, context, nextLoad) {
    if ((url.endsWith('.mjs') || url.endsWith('.js')) && url.startsWith(rootDirURL) &&
        !url.includes('node_modules')) {
      const loaded = { __format: '', __source: '' };
      if (Orvandel.loadModule(fileURLToPath(url), loaded)) {
        return { source: loaded.__source, format: loaded.__format, shortCircuit: true };
      }
    }
    return nextLoad(url, context);
  }

  // Node's defaults. The resolution is loaded now, before anything loads
  // node's default loading: the two require each other, and the one loaded
  // second is the one that finds the other complete (node's own chain loads
  // them in this order too).
  const { defaultResolve } = require('internal/modules/esm/resolve');
  let defaultLoad;
  const nextResolve = (specifier, context) => defaultResolve(specifier, context);
  const nextLoad = (url, context) => {
    defaultLoad ??= require('internal/modules/esm/load').defaultLoad;
    return defaultLoad(url, context);
  };
  const resolveContext = (parentURL, importAttributes) =>
    ({ conditions: getDefaultConditions(), importAttributes, parentURL });
  // What node's chain checks of an answer before the loader uses it.
  const checkedProperty = (value, expected, hook, property, valid) => {
    if (!valid) throw new ERR_INVALID_RETURN_PROPERTY_VALUE(expected, hook, property, value);
    return value;
  };
  const checkedObject = (value, hook) => {
    if (typeof value !== 'object' || value === null) {
      throw new ERR_INVALID_RETURN_VALUE('an object', hook, value);
    }
    return value;
  };
  // A hook chain has no synchronous resolve of its own, and without one node
  // drops import.meta.resolve. The hooks above are synchronous: run them
  // over node's default resolution.
  const resolveSync = (specifier, parentURL, importAttributes = { __proto__: null }) =>
    resolve(specifier, resolveContext(parentURL, importAttributes),
      (nextSpecifier, nextContext) =>
        esmLoader.defaultResolve(nextSpecifier, nextContext.parentURL, nextContext.importAttributes));

  // Node's own chain with the hooks above at its end, for a script that
  // registers hooks of its own; from then on it is the loader's customisation.
  let nodeChain;
  const useNodeChain = () => {
    if (nodeChain === undefined) {
      const { Hooks } = require('internal/modules/esm/hooks');
      nodeChain = new Hooks();
      nodeChain.addCustomLoader('orvandel.js', { resolve, load });
      nodeChain.allowImportMetaResolve = true;
      nodeChain.resolveSync = resolveSync;
      esmLoader.setCustomizations(nodeChain);
    }
    return nodeChain;
  };

  const identifier = (hook) => `orvandel.js '${hook}'`;
  esmLoader.setCustomizations({
    __proto__: null,
    allowImportMetaResolve: true,
    async resolve(specifier, parentURL, importAttributes = { __proto__: null }) {
      if (parentURL !== undefined && typeof parentURL !== 'string') {
        throw new ERR_INVALID_ARG_TYPE('parentURL', 'a string', parentURL);
      }
      const hook = identifier('resolve');
      const resolution = await resolve(specifier, resolveContext(parentURL, importAttributes),
        nextResolve);
      checkedObject(resolution, hook);
      const { url, format, importAttributes: attributes } = resolution;
      checkedProperty(url, 'a URL string', hook, 'url', typeof url === 'string' && URL.canParse(url));
      checkedProperty(attributes, 'an object', hook, 'importAttributes',
        attributes == null || typeof attributes === 'object');
      checkedProperty(format, 'a string', hook, 'format', format == null || typeof format === 'string');
      return { __proto__: null, format, importAttributes: attributes, url };
    },
    resolveSync,
    async load(url, context = {}) {
      const hook = identifier('load');
      const loaded = await load(url, context, nextLoad);
      checkedObject(loaded, hook);
      const { format, source } = loaded;
      const responseURL = loaded.responseURL === undefined ? url : loaded.responseURL;
      checkedProperty(responseURL, 'undefined or a fully resolved URL string', hook, 'responseURL',
        typeof responseURL === 'string' && URL.canParse(responseURL) &&
        new URL(responseURL).href === responseURL);
      if (format == null) {
        require('internal/modules/esm/load').throwUnknownModuleFormat(url, format);
      }
      checkedProperty(format, 'a string', hook, 'format', typeof format === 'string');
      checkedProperty(source, 'a string, an ArrayBuffer, or a TypedArray', hook, 'source',
        source == null || typeof source === 'string' || isAnyArrayBuffer(source) ||
        isArrayBufferView(source));
      return { __proto__: null, format, responseURL, source };
    },
    importMetaInitialize(meta, context, loader) {
      return require('internal/modules/esm/initialize_import_meta')
        .initializeImportMeta(meta, context, loader);
    },
    register(...args) {
      return useNodeChain().register(...args);
    },
    forceLoadHooks() {},
  });

  // Imports of applications under way, one per specifier however many
  // launches wait for it: a module that never finishes loading (its top
  // level waits for ever) holds one import, not one per launch. Each launch
  // waits through a waiter of its own, numbered in order; the end of a piece
  // of work lets go of those made since its start (abandonSince, as the
  // context lets go of its other pending work), so that a launch nobody
  // waits for any more is not kept until the import ends. A waiter let go is
  // rejected with the reason given, as work let go is (code ERR_WORK_LET_GO,
  // kWorkLetGoCode of client/v8/async.h), and counts as handled: a script
  // that kept its launch and awaits it later gets the rejection, one that
  // does not is no fault of anybody.
  const importsUnderWay = new Map();  // specifier -> Set of its waiters
  let waitersMade = 0;
  const workLetGo = 'ERR_WORK_LET_GO';
  const ignore = () => {};
  Object.defineProperty(globalThis, '_PendingImports', {
    value: Object.freeze({
      once: (specifier, start) => {
        let waiters = importsUnderWay.get(specifier);
        if (waiters === undefined) {
          const own = new Set();
          const settle = (fulfilled) => (outcome) => {
            if (importsUnderWay.get(specifier) === own) importsUnderWay.delete(specifier);
            for (const waiter of own) (fulfilled ? waiter.resolve : waiter.reject)(outcome);
            own.clear();
          };
          waiters = own;
          importsUnderWay.set(specifier, own);
          start().then(settle(true), settle(false));
        }
        const waiter = { number: ++waitersMade };
        waiter.promise = new Promise((resolve, reject) => Object.assign(waiter, { resolve, reject }));
        waiters.add(waiter);
        return waiter.promise;
      },
      mark: () => waitersMade,
      abandonSince: (mark, reason) => {
        for (const waiters of importsUnderWay.values()) {
          for (const waiter of waiters) {
            if (waiter.number <= mark) continue;
            waiters.delete(waiter);
            const error = new Error(String(reason));
            error.code = workLetGo;
            waiter.promise.catch(ignore);
            waiter.reject(error);
          }
        }
      },
    }),
  });

  // A runner that serves many commands in one context names each command
  // as it starts (_CommandOrigin(name)); the callbacks a command's script
  // hands to setTimeout, setInterval, setImmediate and process.nextTick carry
  // that command along, so that a failure in (or an exit from) a callback an
  // earlier command left is told apart from one of the command that runs
  // now. _CommandOrigin() gives the earlier command's name while such a
  // callback runs or right after it threw, and '' otherwise. Only those
  // functions are wrapped, once a command is named: node's async hooks
  // would follow every promise as well, at a cost to every command.
  let currentCommand;  // { name } of the command that runs now
  let callbackOrigin;  // the command whose callback runs now
  let failedOrigin;    // the command whose callback threw last, until it is reported
  const earlierCommand = () => {
    const origin = callbackOrigin ?? failedOrigin;
    return origin !== undefined && origin !== currentCommand ? origin.name : '';
  };
  const carryCommand = (schedule) => {
    const carrying = function (callback, ...rest) {
      // Scheduled inside a carried callback, it stays that callback's command's.
      const origin = callbackOrigin ?? currentCommand;
      if (typeof callback !== 'function') return Reflect.apply(schedule, this, [callback, ...rest]);
      const carried = function (...args) {
        const outer = callbackOrigin;
        callbackOrigin = origin;
        try {
          return Reflect.apply(callback, this, args);
        } catch (error) {
          failedOrigin = origin;
          throw error;
        } finally {
          callbackOrigin = outer;
        }
      };
      return Reflect.apply(schedule, this, [carried, ...rest]);
    };
    if (schedule[promisify.custom] !== undefined) carrying[promisify.custom] = schedule[promisify.custom];
    return carrying;
  };
  Object.defineProperty(globalThis, '_CommandOrigin', {
    value: (name) => {
      if (name === undefined) return earlierCommand();
      if (currentCommand === undefined) {
        for (const key of ['setTimeout', 'setInterval', 'setImmediate'])
          globalThis[key] = carryCommand(globalThis[key]);
        process.nextTick = carryCommand(process.nextTick);
      }
      currentCommand = { name: String(name) };
      failedOrigin = undefined;
      return '';
    },
  });

  // Neither event may end the process: keep what happened for the scripts,
  // and write it to the log at error level, since nothing else shows it. A
  // handler that threw would end the process, so a failure to log stays in
  // here (the error is still kept in its global). A value that is no error
  // is shown as node shows it ({ code: 7 }, not [object Object]).
  //
  // A failure of the run that runs now is also kept until the runner takes
  // it (_UnhandledFailure): work the script did not finish fails the run,
  // rather than leaving a line in the log beside a success.
  // A rejection handled after all is no failure, nor is one that the
  // script looked at in its global or heard with a listener of its own for
  // the event; one of a callback an earlier command left is that command's,
  // answered already.
  const { logError } = Orvandel;
  const unhandled = new Map();  // promise (or a key of its own) -> text
  const kMaxUnhandledKept = 16;
  const logFailure = (what, error, key, event) => {
    try {
      const text = error instanceof Error && error.stack ? error.stack
        : typeof error === 'string' ? error : inspect(error);
      const earlier = earlierCommand();
      failedOrigin = undefined;
      const origin = earlier === '' ? '' : ` in a callback left by the earlier command ${earlier}`;
      const heard = process.listenerCount(event) > 1;
      if (earlier === '' && !heard && unhandled.size < kMaxUnhandledKept)
        unhandled.set(key, `${what}: ${text}`);
      logError.call(Orvandel, `${what}${origin}: ${text}`);
    } catch {
      // Nothing is left to report it to.
    }
  };
  Object.defineProperty(globalThis, '_UnhandledFailure', {
    value: () => {
      const first = unhandled.values().next();
      unhandled.clear();
      return first.done ? '' : first.value;
    },
  });
  const keptInGlobal = (name) => {
    let value;
    let key;
    Object.defineProperty(globalThis, name, {
      get() {
        if (key !== undefined) unhandled.delete(key);
        key = undefined;
        return value;
      },
      set(given) {
        value = given;
        key = undefined;
      },
      configurable: true,
      enumerable: true,
    });
    return (failure, failureKey) => {
      value = failure;
      key = failureKey;
    };
  };
  const keepUncaught = keptInGlobal('_LastUncaughtException');
  const keepRejection = keptInGlobal('_LastUnhandledRejection');
  process.on('uncaughtException', (error) => {
    const key = {};
    logFailure('Uncaught exception', error, key, 'uncaughtException');
    keepUncaught(error, key);
  });
  // Work let go reaches whoever awaits it; a promise that follows it (a
  // .then of a kept promise, an async launch that awaited the import) need
  // not be awaited either. Node counts such a follower as unhandled once its
  // tick is over, and warns (PromiseRejectionHandledWarning) when a later
  // command awaits it after all: those followers are remembered here and
  // that warning is kept back for them; any other late handling is still
  // warned about as node does.
  const followersLetGo = new WeakSet();
  process.on('unhandledRejection', (reason, promise) => {
    if (reason instanceof Error && reason.code === workLetGo) {
      followersLetGo.add(promise);
      return;
    }
    logFailure('Unhandled promise rejection', reason, promise, 'unhandledRejection');
    keepRejection(reason, promise);
  });
  process.on('rejectionHandled', (promise) => {
    if (followersLetGo.delete(promise)) return;
    unhandled.delete(promise);
    const warning = new Error('Promise rejection was handled asynchronously');
    warning.name = 'PromiseRejectionHandledWarning';
    process.emitWarning(warning);
  });

  // What keeps node's loop alive, by kind, as process.getActiveResourcesInfo
  // lists it, less the empty Immediate that node queues itself after each
  // uncaught exception a listener handled (so that the ticks after it run):
  // that one is no callback of the script.
  const { immediateQueue, kRefed } = require('internal/timers');
  const isNodeWakeUp = (callback) => typeof callback === 'function' &&
    callback.name === 'noop' && Function.prototype.toString.call(callback) === 'function noop() {}';
  Object.defineProperty(globalThis, '_PendingCallbacksInfo', {
    value: () => {
      const kinds = process.getActiveResourcesInfo();
      let own = 0;
      for (let item = immediateQueue.head; item != null; item = item._idleNext) {
        if (item[kRefed] && isNodeWakeUp(item._onImmediate)) own++;
      }
      return own === 0 ? kinds : kinds.filter((kind) => kind !== 'Immediate' || own-- <= 0);
    },
  });

  process.chdir(Orvandel.rootDir);
  // Relative requires resolve against the applications' folder.
  globalThis.require = module.createRequire(`${Orvandel.rootDir}/orvandel.mjs`);

  // Keys are collected before any is deleted: a cache must not change while
  // it is walked.
  const dropFromCommonJSCache = (cache, dir, path) => {
    if (dir !== '') {
      for (const key of Object.keys(cache).filter((key) => key.startsWith(dir))) delete cache[key];
    }
    delete cache[path];
  };

  // Drops a module (a specifier that was imported, or a path) from node's
  // CommonJS cache, the global require's cache and the ESM loader's cache, so
  // that its next import downloads and loads it again.
  globalThis.unrequire = (m) => {
    const descriptor = resolvedRequestMap.get(m);
    const dir = descriptor === undefined ? '' : descriptor.__dir;
    const path = descriptor === undefined ? m : descriptor.__path;
    if (descriptor !== undefined) resolvedRequestMap.delete(m);
    dropFromCommonJSCache(module._cache, dir, path);
    if (globalThis.require?.cache) dropFromCommonJSCache(globalThis.require.cache, dir, path);
    if (dir !== '') {
      const dirURL = fileURL(dir);
      const keys = Array.from(esmLoader.loadCache.keys()).filter((key) => key.startsWith(dirURL));
      for (const key of keys) esmLoader.loadCache.delete(key);
    }
    esmLoader.loadCache.delete(fileURL(path));
  };

  // The namespace of a module that was imported already, without waiting.
  globalThis.importFromCache = (specifier) => {
    const descriptor = resolvedRequestMap.get(specifier);
    const cached = descriptor && esmLoader.loadCache.get(fileURL(descriptor.__path))?.module;
    if (cached) return cached.getNamespace();
    throw new TypeError(`Cannot import ${specifier} from cache because it is not imported yet!`);
  };
})();
)js";

}  // namespace

std::string_view DefaultBootstrapScript() { return kBootstrapScript; }

}  // namespace orv
