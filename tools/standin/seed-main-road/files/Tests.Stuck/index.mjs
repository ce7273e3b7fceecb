// A module whose loading never ends: its top level waits for ever.
await new Promise(() => {});

export class Stuck extends App {
  run() {
    return "never";
  }
}
