// Delivers, as JSON, the arguments x and X, the type of x, a name only a
// prototype could give ("polluted"), the key "__proto__" when the keys
// list it, and the keys in their order but for the runner's own switches
// (which a run lists and a parent's command does not): what the -in file
// or the parent's arguments gave, as the script sees it.
const switches = new Set(["host", "user", "password", "logintoken", "app", "in", "out",
                          "apprunner", "debug"]);

export class Exact extends App {
  run() {
    const args = this.args;
    const keys = Object.keys(args);
    return JSON.stringify([args.x, args.X, args.x === null ? "null" : typeof args.x,
                           args.polluted, keys.includes("__proto__") ? args["__proto__"] : "none",
                           keys.filter((key) => !switches.has(key.toLowerCase()))]);
  }
}
