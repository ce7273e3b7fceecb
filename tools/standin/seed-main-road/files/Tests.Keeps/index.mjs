// Keeps promises of work its command leaves pending in globals, for a later
// command to await:
//   {"t":"keep"}      launches Tests.Stuck (whose module never loads) and
//                     starts a selectAsync, keeps both and a promise that
//                     follows the select, and delivers "kept" at once
//   {"t":"await"}     awaits each kept promise, catching what it gives
//   {"t":"uncaught"}  awaits the kept launch without catching
//   {"t":"keepClose"} launches a second Tests.Keeps, gives it a close handler
//                     that never settles, keeps its close() promise and a
//                     promise that follows it, and delivers "kept close"
//   {"t":"awaitClose"} awaits both, catching what they give
//   {"t":"importCaught"} imports an application and a file that are not
//                     there, catching both failures, and delivers their texts
//   {"t":"importUncaught"} imports an application that is not there without
//                     catching
const outcome = async (promise) => {
  try {
    return `settled: ${await promise}`;
  } catch (error) {
    return `${error.code}: ${error.message}`;
  }
};

const appNamed = (name) => {
  const apps = App.select();
  for (let i = 0; i < apps.length; i++) {
    if (apps[i].getField("NAME").value === name) return apps[i];
  }
  throw new Error(`No application ${name}`);
};

export class Keeps extends App {
  run() {
    if (this.args.t === "keep") {
      const apps = App.select();
      for (let i = 0; i < apps.length; i++) {
        if (apps[i].getField("NAME").value === "Tests.Stuck") {
          globalThis.keptLaunch = apps[i].newInstanceAsync(new AppArguments());
        }
      }
      if (globalThis.keptLaunch === undefined) throw new Error("No application Tests.Stuck");
      globalThis.keptSelect = App.selectAsync();
      globalThis.keptFollower = globalThis.keptSelect.then((found) => found.length);
      return "kept";
    }
    if (this.args.t === "await") {
      return (async () => ({
        launch: await outcome(globalThis.keptLaunch),
        select: await outcome(globalThis.keptSelect),
        follower: await outcome(globalThis.keptFollower),
      }))();
    }
    if (this.args.t === "keepClose") {
      return (async () => {
        const instance = await appNamed("Tests.Keeps").newInstanceAsync(new AppArguments());
        instance.close(() => new Promise(() => {}));
        globalThis.keptClose = instance.close();
        globalThis.keptCloseFollower = globalThis.keptClose.then((closed) => closed);
        return "kept close";
      })();
    }
    if (this.args.t === "awaitClose") {
      return (async () => ({
        close: await outcome(globalThis.keptClose),
        follower: await outcome(globalThis.keptCloseFollower),
      }))();
    }
    if (this.args.t === "importCaught") {
      return (async () => {
        const failed = {};
        for (const [name, specifier] of [["app", "app:Tests.Nowhere"], ["file", "./nowhere.mjs"]]) {
          try {
            await import(specifier);
            failed[name] = "imported";
          } catch (error) {
            failed[name] = error.message;
          }
        }
        return failed;
      })();
    }
    if (this.args.t === "importUncaught") {
      return import("app:Tests.Nowhere").then(() => "imported");
    }
    if (this.args.t === "uncaught") {
      return globalThis.keptLaunch.then(() => "settled");
    }
    throw new Error(
      "Tests.Keeps needs t: keep, await, uncaught, keepClose, awaitClose, importCaught or " +
      "importUncaught");
  }
}
