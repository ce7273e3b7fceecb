export class Hello extends App {
  run() {
    return 42;
  }
}
