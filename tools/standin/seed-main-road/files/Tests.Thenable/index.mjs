// run() returns a thenable that is no promise: it settles as an await of it
// would, from a process.nextTick callback; {"t":"reject"} rejects it.
export class Thenable extends App {
  run() {
    const reject = this.args.t === "reject";
    return {
      then(resolve, fail) {
        process.nextTick(() => (reject ? fail(new Error("Tests.Thenable rejected"))
                                       : resolve("Tests.Thenable resolved")));
      },
    };
  }
}
