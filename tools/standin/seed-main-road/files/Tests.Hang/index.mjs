// A run that never settles.
export class Hang extends App {
  run() {
    return new Promise(() => {});
  }
}
