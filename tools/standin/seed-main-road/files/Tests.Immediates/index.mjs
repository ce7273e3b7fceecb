// setImmediate callbacks that fail: one throws an error, one emits 'error'
// with no listener, one throws a plain object. They fail while run() is pending (by default), once run() has
// returned its value ({"t":"after"}), or queued by a function whose promise
// a synchronous member is handed ({"t":"wait"}: the member refuses to wait
// for it, in both modes, and run() fails). The run goes on; it delivers the
// messages that the process's uncaught-exception handling saw and what ran
// after them.
import { EventEmitter } from "node:events";

const failures = (what) => {
  setImmediate(() => {
    throw new Error(`Tests.Immediates ${what} thrown`);
  });
  setImmediate(() => new EventEmitter().emit("error", new Error(`Tests.Immediates ${what} emitted`)));
  setImmediate(() => {
    throw { immediate: what };
  });
};

export class Immediates extends App {
  run() {
    const caught = [];
    process.on("uncaughtException", (error) =>
      caught.push(error instanceof Error ? error.message : JSON.stringify(error)));
    if (this.args.t === "after") {
      failures("after run");
      return "returned before its immediates ran";
    }
    let label = "no wait";
    if (this.args.t === "wait") {
      let queued = false;
      label = new Command({
        label: () => new Promise((done) => {
          if (!queued) failures("while a member waits");
          queued = true;
          setImmediate(() => done("waited"));
        }),
        command: () => {},
      }).label;
    }
    failures("during run");
    return new Promise((done) => setImmediate(() => setTimeout(() => done({ label, caught }), 1)));
  }
}
