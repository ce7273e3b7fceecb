// Times, in milliseconds, what a script does with args.n freshly read rows
// of RegionRow: read every field, JSON.stringify, and copy them by spread,
// Object.assign and Object.entries. Each measure reads its rows anew, so
// that none finds what an earlier one left cached.
import { RegionRow } from "class:RegionRow";

const fresh = (n) => {
  const list = RegionRow.query().select();
  const rows = [];
  for (let i = 0; i < list.length && i < n; ++i) rows.push(list[i]);
  return rows;
};
const measures = {
  getters: (r) => [r.getField("ID").value, r.region, r.name, r.qty, r.big, r.dbl, r.cur, r.dat, r.flag],
  stringify: (r) => JSON.stringify(r),
  spread: (r) => ({ ...r }),
  assign: (r) => Object.assign({}, r),
  entries: (r) => Object.entries(r),
};

export class Copies extends App {
  run() {
    const n = Number(this.args.n);
    const times = { rows: 0 };
    for (const [name, measure] of Object.entries(measures)) {
      const rows = fresh(n);
      times.rows = rows.length;
      const start = performance.now();
      for (const row of rows) measure(row);
      times[name] = performance.now() - start;
    }
    return JSON.stringify(times);
  }
}
