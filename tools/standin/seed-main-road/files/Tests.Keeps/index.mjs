// Keeps promises of work its command leaves pending in globals, for a later
// command to await:
//   {"t":"keep"}      launches Tests.Stuck (whose module never loads) and
//                     starts a selectAsync, keeps both and a promise that
//                     follows the select, and delivers "kept" at once
//   {"t":"await"}     awaits each kept promise, catching what it gives
//   {"t":"uncaught"}  awaits the kept launch without catching
const outcome = async (promise) => {
  try {
    return `settled: ${await promise}`;
  } catch (error) {
    return `${error.code}: ${error.message}`;
  }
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
    if (this.args.t === "uncaught") {
      return globalThis.keptLaunch.then(() => "settled");
    }
    throw new Error("Tests.Keeps needs t: keep, await or uncaught");
  }
}
