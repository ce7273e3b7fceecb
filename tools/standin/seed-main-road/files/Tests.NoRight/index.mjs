export class NoRight extends App {
  run() {
    return 42;
  }
}
