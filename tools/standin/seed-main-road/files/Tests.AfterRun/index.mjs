// Leaves script for the runner to call once run() has settled, where a
// synchronous member must not wait for a promise that never settles:
//   {"t":"closeLabel"}  a close handler that makes a Command whose label
//                       function returns such a promise
//   {"t":"closeSort"}   a close handler that sorts with such a comparer
//   {"t":"toJSON"}      a result whose toJSON makes such a Command
//   {"t":"timer"}       a timer an hour away that would throw
// Without t it delivers a text at once.
const neverLabel = () =>
  new Command({ label: () => new Promise(() => {}), command() {} }).label;

export class AfterRun extends App {
  run() {
    switch (this.args.t) {
      case "closeLabel":
        this.close(neverLabel);
        return "closeLabel armed";
      case "closeSort":
        this.close(() => {
          App.select().sort(() => new Promise(() => {}));
          return true;
        });
        return "closeSort armed";
      case "toJSON":
        return { toJSON: () => ({ label: neverLabel() }) };
      case "timer":
        setTimeout(() => {
          throw new Error("Tests.AfterRun timer");
        }, 3600000);
        return "timer armed";
      default:
        return "after run";
    }
  }
}
