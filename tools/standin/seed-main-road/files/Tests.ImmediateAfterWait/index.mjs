// Settles run() after queueing a setImmediate callback that throws: in the
// round in which a wait ends ({"t":"timer"}: a timer, {"t":"io"}: a file
// read), in a check phase ({"t":"check"}: after another immediate), or at
// once, before the loop ran a round ({"t":"now"}). The check phase that
// follows still runs it, so the run fails. Without t it delivers "ok" at
// once.
import { stat } from "node:fs";

export class ImmediateAfterWait extends App {
  async run() {
    if (this.args.t === undefined) return "ok";
    if (this.args.t === "io") {
      await new Promise((done) => stat("/", done));
    } else if (this.args.t === "timer") {
      await new Promise((done) => setTimeout(done, 10));
    } else if (this.args.t === "check") {
      await new Promise((done) => setImmediate(done));
    }
    setImmediate(() => {
      throw new Error(`Tests.ImmediateAfterWait ${this.args.t} failure`);
    });
    return "ok";
  }
}
