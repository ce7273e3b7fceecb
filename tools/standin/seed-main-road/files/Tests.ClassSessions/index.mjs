// Asks the class object of data classes in the context of a second session
// (-other, -secret, on the server -at) and again after closing it: the
// schema, which administrators alone may read, and the right to delete.
const outcome = (call) => {
  try {
    call();
    return "read";
  } catch (e) {
    return "refused";
  }
};
const settled = (promise) => promise.then(() => "read", () => "refused");

export class ClassSessions extends App {
  async run() {
    const other = new Session(this.args.at, this.args.other, this.args.secret);
    if (!other.isValid) throw new Error("The second login failed");
    const context = new SessionContext(other);
    let schema;
    let schemaAsync;
    let right;
    try {
      schema = outcome(() => DataClass.dataClass.schema());
      schemaAsync = settled(DataClass.dataClass.schemaAsync());
      right = DataClass.dataClass.checkRight("d");
    } finally {
      context.close();
    }
    return { inner: { schema, schemaAsync: await schemaAsync, right },
             outer: { schema: outcome(() => DataClass.dataClass.schema()),
                      schemaAsync: await settled(DataClass.dataClass.schemaAsync()),
                      right: DataClass.dataClass.checkRight("d") } };
  }
}
