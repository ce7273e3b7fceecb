// An application whose close handler refuses to close.
export class KeepOpen extends App {
  constructor(args) {
    super(args);
    this.close((e) => { e.cancel = true; });
  }
  run() {
    return "open";
  }
}
