// Delivers args.text ("x" when not given) repeated args.n times: a result of
// any length.
export class Big extends App {
  run() {
    return (this.args.text ?? "x").repeat(this.args.n);
  }
}
