// The members of a group and of a user.
export class Members extends App {
  async run() {
    const grantees = await Grantee.selectAsync();
    const all = Array.from({ length: grantees.length }, (_, i) => grantees[i]);
    const nameOf = (grantee) => grantee.getField("NAME").value;
    const names = (list) => Array.from({ length: list.length }, (_, i) => nameOf(list[i])).sort();
    const pick = (name) => all.find((grantee) => nameOf(grantee) === name);
    return {
      administrators: names(pick("Administrators").members),
      demo: names(pick("demo").members),
      root: names(pick("root").members),
    };
  }
}
