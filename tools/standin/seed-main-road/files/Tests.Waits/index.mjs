// Calls newInstance in every way a script can be running: while run()
// starts, after awaiting a native asynchronous member, after awaiting a plain
// promise, in a timer and in a native callback (a Timer's tick). Each way
// first meets an application not loaded yet (its own), then one that is.
// Delivers what each call gave: the class's name or the error's message.
const attempt = (app) => {
  try {
    return app.newInstance(new AppArguments()).constructor.name;
  } catch (e) {
    return e.message;
  }
};

const named = (list, name) => {
  for (let i = 0; i < list.length; i++)
    if (list[i].getField("NAME").value === name) return list[i];
  throw new Error(`No application ${name}`);
};

const inTimer = (app) => new Promise((done) => setTimeout(() => done(attempt(app)), 0));

const inTick = (app) => new Promise((done) => {
  const timer = new Timer(1, () => {
    timer.clear();
    done(attempt(app));
  });
  timer.start();
});

export class Waits extends App {
  async run() {
    const apps = App.select();
    const loaded = named(apps, "Tests.Hello");
    const first = {};
    const then = {};
    first.top = attempt(named(apps, "Tests.Text"));
    await App.selectAsync();
    first.native = attempt(named(apps, "Tests.Echo"));
    await Promise.resolve();
    first.promise = attempt(named(apps, "Tests.Object"));
    first.timer = await inTimer(named(apps, "Tests.Big"));
    first.callback = await inTick(named(apps, "Tests.Http"));

    await loaded.newInstanceAsync(new AppArguments());
    then.native = attempt(loaded);
    await Promise.resolve();
    then.promise = attempt(loaded);
    then.timer = await inTimer(loaded);
    then.callback = await inTick(loaded);
    return { first, then };
  }
}
