// Delivers, as JSON, the arguments x and X and the type of x: what the -in
// file or the parent's arguments gave, as the script sees it.
export class Exact extends App {
  run() {
    const args = this.args;
    return JSON.stringify([args.x, args.X, args.x === null ? "null" : typeof args.x]);
  }
}
