// Delivers an HTTP response: its headers become the answer's meta, its data
// the answer's content.
export class Http extends App {
  run() {
    return new HTTPResponse({"Content-Type": "text/plain"}, "body");
  }
}
