// Starts what never settles and does not wait for it: an instance of an
// application whose module never loads. Delivers at once.
export class Orphans extends App {
  run() {
    const apps = App.select();
    for (let i = 0; i < apps.length; i++) {
      if (apps[i].getField("NAME").value === "Tests.Stuck") {
        apps[i].newInstanceAsync(new AppArguments());
        return "left";
      }
    }
    throw new Error("No application Tests.Stuck");
  }
}
