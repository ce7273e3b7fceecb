// Delivers "ready" once something exists at the path its argument "path"
// names: a test decides when the run ends. Gives up after a minute.
export class WaitFor extends App {
  async run() {
    const path = this.args.path;
    const deadline = Date.now() + 60000;
    while (!__path.exists(path)) {
      if (Date.now() > deadline) throw new Error(`Nothing appeared at ${path}`);
      await new Promise((resolve) => setTimeout(resolve, 10));
    }
    return "ready";
  }
}
