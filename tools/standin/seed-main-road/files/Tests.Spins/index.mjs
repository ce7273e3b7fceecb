// Hands functions that return a pending promise to synchronous members: a
// record list's sort and the label of a Command, first as run() starts and
// again after an await. Delivers what each call gave: "done" or the error's
// message.
const attempt = (call) => {
  try {
    call();
    return "done";
  } catch (e) {
    return e.message;
  }
};

const sortAsync = () => App.select().sort(async (a, b) => {
  await null;
  return 0;
});

const commandAsync = () => new Command({
  label: async () => {
    await null;
    return "label";
  },
  command: () => {},
});

export class Spins extends App {
  async run() {
    const first = { sort: attempt(sortAsync), command: attempt(commandAsync) };
    await new Promise((done) => setTimeout(done, 1));
    const then = { sort: attempt(sortAsync), command: attempt(commandAsync) };
    return { first, then };
  }
}
