// Starts selects in a second session (-other, -secret, on the server -at)
// and closes that session's context before they are sent: each select reads
// with the rights of the session current when it was called. The class of
// data classes may be queried by administrators only.
const outcome = (promise) => promise.then(() => "read", (e) => "refused");

export class Sessions extends App {
  async run() {
    const other = new Session(this.args.at, this.args.other, this.args.secret);
    if (!other.isValid) throw new Error("The second login failed");
    const context = new SessionContext(other);
    let inner;
    let distinct;
    try {
      inner = DataClass.selectAsync();
      distinct = DataClass.selectDistinctAsync();
    } finally {
      context.close();
    }
    const outer = DataClass.selectAsync();
    return { inner: await outcome(inner), distinct: await outcome(distinct),
             outer: await outcome(outer) };
  }
}
