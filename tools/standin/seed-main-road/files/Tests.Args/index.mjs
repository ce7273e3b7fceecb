// Delivers every argument it was given, names and values, as JSON.
export class Args extends App {
  run() {
    return JSON.stringify(this.args);
  }
}
