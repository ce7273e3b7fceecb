// Members that call a script function once per record, several times in a
// row in one run: sort, findRecursive and forEachRecursive. Each call must
// hand the function records of the list; delivers, per round, how many
// calls got something else.
const badRecord = (record) => record === undefined || record === null || !record.getField("NAME");

export class Sorts extends App {
  run() {
    const rounds = [];
    for (let round = 0; round < 4; round++) {
      let bad = 0;
      App.select().sort((a, b) => {
        if (badRecord(a) || badRecord(b)) bad++;
        return a.getField("NAME").value.localeCompare(b.getField("NAME").value);
      });
      App.select().findRecursive((record) => {
        if (badRecord(record)) bad++;
        return false;
      });
      App.select().forEachRecursive((record) => {
        if (badRecord(record)) bad++;
      });
      rounds.push(bad);
    }
    const sorted = App.select().sort((a, b) =>
      a.getField("NAME").value.localeCompare(b.getField("NAME").value));
    let ordered = true;
    for (let i = 1; i < sorted.length; i++) {
      if (sorted[i - 1].getField("NAME").value.localeCompare(sorted[i].getField("NAME").value) > 0)
        ordered = false;
    }
    return { rounds, ordered };
  }
}
