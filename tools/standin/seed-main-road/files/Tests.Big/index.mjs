// Delivers "x" repeated args.n times: a result of any length.
export class Big extends App {
  run() {
    return "x".repeat(this.args.n);
  }
}
