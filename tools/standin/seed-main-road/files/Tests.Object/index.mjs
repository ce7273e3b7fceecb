export class Object extends App {
  run() {
    return { text: "caf\u00e9", number: 42, list: [true, null, 1.5], nested: { empty: {} } };
  }
}
