// A first application: greets the user who runs it.
export class Hello extends App {
  run() {
    return { greeting: `Hello, ${this.args.user}!`, application: "Samples.Hello" };
  }
}
