// Hands script functions to members that call them synchronously, where no
// wait is possible: after an await and in a Timer's tick. Delivers what each
// call gave ("done" or the error's message), what a caught failure looked
// like, whether an async Timer callback ever ran twice at once, and what a
// throwing stream listener left behind.
import { Readable } from "node:stream";

class Boom extends Error {}

const attempt = (call) => {
  try {
    call();
    return "done";
  } catch (e) {
    return e.message;
  }
};

const later = () => new Promise((done) => setTimeout(done, 1));
const never = () => new Promise(() => {});
const sortAsync = () => App.select().sort(async () => {
  await null;
  return 0;
});

// The first tick of a Timer runs the call and gives its outcome.
const inTick = (call) => new Promise((done) => {
  const timer = new Timer(10, () => {
    timer.stop();
    done(attempt(call));
  });
  timer.start();
});

// The first call's promise settles after a few of the timer's periods; the
// second call tells whether it came only after that.
const asyncTimer = () => new Promise((done) => {
  let calls = 0;
  let settled = false;
  const timer = new Timer(10, async () => {
    calls += 1;
    if (calls === 1) {
      await new Promise((wait) => setTimeout(wait, 350));
      settled = true;
      return;
    }
    timer.clear();
    done(settled ? "after the first settled" : "while the first ran");
  });
  timer.start();
});

export class Callbacks extends App {
  async run() {
    await null;
    const out = {};
    out.tickLabel = await inTick(() => new Command({ label: never, command: () => {} }).label);
    out.tickSort = await inTick(sortAsync);
    out.checked = attempt(() => new Command({
      label: "x",
      checked: async () => {
        await null;
        return true;
      },
      command: () => {},
    }).checked);
    out.findRecursive = attempt(() => App.select().findRecursive(async () => false));
    out.forEachRecursive = attempt(() => App.select().forEachRecursive(async () => {}));
    try {
      App.select().sort(() => {
        throw new Boom("Tests.Callbacks comparer failure");
      });
    } catch (e) {
      out.caught = { boom: e instanceof Boom, message: e.message };
    }
    out.nested = attempt(() => App.select().sort(() => {
      sortAsync();
      return 0;
    }));
    out.asyncTimer = await asyncTimer();
    const stream = Readable.from(["a"]);
    stream.on("data", () => {
      throw new Error("Tests.Callbacks data listener failure");
    });
    await later();
    await later();
    out.dataListener = globalThis._LastUncaughtException?.message;
    return out;
  }
}
