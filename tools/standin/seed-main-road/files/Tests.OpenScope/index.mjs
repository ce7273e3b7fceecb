// Opens a transaction scope and never ends it (the scope stays reachable,
// so no collection ends it either): the run rolls it back and fails.
export class OpenScope extends App {
  run() {
    globalThis.leftOpen = new TransactionScope();
    return "left open";
  }
}
