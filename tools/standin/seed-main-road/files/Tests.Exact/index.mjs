// Delivers, as JSON, the arguments x and X, the type of x, a name only a
// prototype could give ("polluted") and the key "__proto__" when the keys
// list it: what the -in file or the parent's arguments gave, as the script
// sees it.
export class Exact extends App {
  run() {
    const args = this.args;
    return JSON.stringify([args.x, args.X, args.x === null ? "null" : typeof args.x,
                           args.polluted,
                           Object.keys(args).includes("__proto__") ? args["__proto__"] : "none"]);
  }
}
