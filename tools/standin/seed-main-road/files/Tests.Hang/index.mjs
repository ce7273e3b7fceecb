// A run that never settles: without args.t its promise waits for a timer
// that is due in some 24 days, which keeps the run going until it is ended.
// The other kinds of args.t return a promise that:
//   "nothing"   nothing at all settles
//   "await"     awaits a promise nothing settles
//   "cleared"   a timer would settle, but another timer clears it first
//   "unref"     only an unref()'d timer would settle
//   "timer"     a timer settles after args.ms milliseconds ("settled by a timer")
//   "socket"    the answer of a local echo server settles ("settled by a socket")
//   "Timer"     a platform Timer's tick settles ("settled by a Timer")
//   "native"    an asynchronous native call settles ("settled by a native call")
import { createConnection, createServer } from "node:net";

const viaSocket = () =>
  new Promise((resolve, reject) => {
    const server = createServer((peer) => peer.pipe(peer));
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const client = createConnection(server.address().port, "127.0.0.1", () => {
        client.end("settled by a socket");
      });
      let answer = "";
      client.setEncoding("utf8");
      client.on("data", (chunk) => { answer += chunk; });
      client.on("error", reject);
      client.on("end", () => server.close(() => resolve(answer)));
    });
  });

export class Hang extends App {
  async run() {
    const ms = Number(this.args.ms ?? 10);
    switch (this.args.t) {
      case "nothing":
        return new Promise(() => {});
      case "await":
        await new Promise(() => {});
        return "not settled";
      case "cleared":
        return new Promise((resolve) => {
          const settling = setTimeout(() => resolve("not cleared"), 600000);
          setTimeout(() => clearTimeout(settling), ms);
        });
      case "unref":
        return new Promise((resolve) => { setTimeout(() => resolve("ran"), ms).unref(); });
      case "timer":
        return new Promise((resolve) => setTimeout(() => resolve("settled by a timer"), ms));
      case "socket":
        return viaSocket();
      case "Timer":
        return new Promise((resolve) => {
          const timer = new Timer(ms, () => {
            timer.clear();
            resolve("settled by a Timer");
          });
          timer.start();
        });
      case "native":
        await App.selectAsync();
        return "settled by a native call";
      default:
        return new Promise(() => { setTimeout(() => {}, 2147483647); });
    }
  }
}
