// Leaves a close handler that settles only after its command has ended:
//   {"t":"async"}  the instance's own async handler
//   {"t":"plain"}  the instance's own plain function that returns a promise
//   {"t":"view"}   the async handler of a top-most view of the instance
// and, with "track":true, keeps a weak reference to the instance in a
// global. Delivers "left".
//   {"t":"count"}  collects garbage and delivers how many of the instances
//                  left by earlier commands are still alive
const later = () => new Promise((done) => setTimeout(done, 1));

export class Closes extends App {
  run() {
    if (this.args.t === "count") {
      return (async () => {
        await later();
        for (let round = 0; round < 3; round++) {
          globalThis.gc();
          await later();
        }
        const alive = (globalThis.closesLeft ?? []).filter((left) => left.deref() !== undefined);
        return alive.length;
      })();
    }
    if (this.args.t === "async") {
      this.close(async () => {
        await later();
      });
    } else if (this.args.t === "plain") {
      this.close(function () {
        return later();
      });
    } else if (this.args.t === "view") {
      const view = new TopmostView(undefined, this);
      view.close(async () => {
        await later();
      });
    } else {
      throw new Error(`Tests.Closes does not know ${this.args.t}`);
    }
    if (this.args.track === true) (globalThis.closesLeft ??= []).push(new WeakRef(this));
    return "left";
  }
}
