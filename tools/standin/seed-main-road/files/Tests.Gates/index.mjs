// Calls, as run() starts, synchronous members that could only wait for
// something the script itself does after the call: a sort whose function
// awaits a gate opened on the next line, and newInstance of an application
// whose module never loads. Delivers what each call gave: "done" or the
// error's message.
const attempt = (call) => {
  try {
    call();
    return "done";
  } catch (e) {
    return e.message;
  }
};

const named = (list, name) => {
  for (let i = 0; i < list.length; i++)
    if (list[i].getField("NAME").value === name) return list[i];
  throw new Error(`No application ${name}`);
};

export class Gates extends App {
  run() {
    let open;
    const gate = new Promise((done) => {
      open = done;
    });
    const sort = attempt(() => App.select().sort(async () => {
      await gate;
      return 0;
    }));
    open();
    const stuck = attempt(() => named(App.select(), "Tests.Stuck").newInstance(new AppArguments()));
    return { sort, stuck };
  }
}
