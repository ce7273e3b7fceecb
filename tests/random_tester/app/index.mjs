// The random tester's application: carries out the steps its argument "steps" lists, as a
// user's script would, and notes each step's outcome as one JSON line in the file "journal"
// names, written at once, so that the tester knows what happened also when the run ends by
// an exception, process.exit or a signal. With "dump" it reads back every document and record
// as the server gives them to this user (a second session's view).
import { appendFileSync, existsSync, mkdirSync, readFileSync, statSync, utimesSync, writeFileSync }
  from "node:fs";

// What a write step puts in the file: its token, binary bytes after it when it asks for
// them, nothing for an empty write.
function written(step) {
  if (step.empty) return "";
  const token = Buffer.from(step.token, "utf8");
  if (!step.pad) return token;
  const pad = Buffer.alloc(step.pad);
  for (let i = 0; i < pad.length; i++) pad[i] = (i * 7 + 3) % 256;
  return Buffer.concat([token, pad]);
}

function encodeValue(value) {
  if (value === null || value === undefined) return { t: "null" };
  if (typeof value === "boolean") return { t: "b", v: value };
  if (typeof value === "number") return { t: "n", v: Object.is(value, -0) ? "-0" : String(value) };
  if (typeof value === "bigint") return { t: "i", v: String(value) };
  if (typeof value === "string") return { t: "s", v: value };
  if (value instanceof Date) return { t: "d", v: isNaN(value.getTime()) ? "invalid" : value.toISOString() };
  return { t: "?", v: String(value) };
}

function decodeValue(tagged) {
  switch (tagged.t) {
    case "null": return null;
    case "b": return tagged.v;
    case "n": return tagged.v === "-0" ? -0 : Number(tagged.v);
    case "i": return BigInt(tagged.v);
    case "s": return tagged.v;
    case "d": return tagged.v === "invalid" ? new Date(NaN) : new Date(tagged.v);
    default: throw new Error(`Unknown value tag ${tagged.t}`);
  }
}

// A record the step did not find: the script holds no object of it, so no values are kept.
function notFound(key, count) {
  const error = new Error(`The record ${key} was found ${count} times`);
  error.unheld = true;
  return error;
}

const VALUE_FIELDS = ["name", "num", "big", "dbl", "cur", "flag", "day", "when", "memo"];

export class Random extends App {
  async run() {
    const args = this.args;
    this.journal = args.journal;
    this.tmp = args.tmp;
    this.host = args.server;
    this.docs = new Map();   // document ID -> record, per session user
    this.newDocs = new Map();
    this.recs = new Map();   // record key -> record
    this.scopes = [];
    this.user = args.user || "demo";
    this.counter = 0;
    const { Doc } = await import("class:Doc");
    const { Val } = await import("class:Val");
    this.Doc = Doc;
    this.Val = Val;
    if (args.dump) return this.dump(args);
    this.written = [];
    this.noted = 0;
    await this.runSteps(args.steps || [], "");
    // What the tester expects from the journal: the steps that succeeded and the texts they
    // wrote, and characters outside the BMP, so that a result file cut short or re-encoded shows.
    return `done ${this.noted} ${this.written.join(" ")} \u2713\u{1D11E}`;
  }

  note(entry) {
    appendFileSync(this.journal, JSON.stringify(entry) + "\n");
  }

  async runSteps(steps, prefix) {
    for (let i = 0; i < steps.length; i++) {
      const step = steps[i];
      const at = prefix + i;
      if (step.op === "end") {
        this.note({ at, op: "end", how: step.how, begin: true });
        if (step.how === "throw") throw new Error("The random tester's script ends by an exception");
        if (step.how === "exit") process.exit(step.code ?? 3);
        if (step.how === "term") process.kill(process.pid, "SIGTERM");
        return;
      }
      const { steps: _inner, ...shown } = step;
      this.note({ at, op: step.op, begin: true, doc: step.doc, key: step.key,
                  leaveOpen: step.leaveOpen });
      try {
        const info = await this.step(step, at);
        this.note({ at, op: step.op, ok: true, step: shown, ...(info || {}) });
        this.noted++;
        if ((step.op === "write" || step.op === "add") && step.token !== undefined)
          this.written.push(step.token);
      } catch (error) {
        this.note({ at, op: step.op, ok: false, step: shown, assigned: error && error.assigned,
                    unheld: error && error.unheld, error: String(error && error.message || error) });
      }
    }
  }

  doc(id) {
    if (!this.docs.has(id)) {
      const found = this.Doc.where("ID", WhereOperator.Equal, id).select();
      if (found.length !== 1) throw new Error(`The document ${id} was found ${found.length} times`);
      this.docs.set(id, found[0]);
    }
    return this.docs.get(id);
  }

  target(step) {
    return step.key ? this.newDocs.get(step.key) : this.doc(step.doc);
  }

  entry(doc, name) {
    const found = doc.files.findRecursive((f) => f.name === name);
    if (!found) throw new Error(`No file named ${JSON.stringify(name)}`);
    return found;
  }

  entries(doc) {
    try {
      return this.listEntries(doc);
    } catch (error) {
      return [{ error: String(error.message || error) }];
    }
  }

  listEntries(doc) {
    const list = [];
    doc.files.forEachRecursive((f) => {
      const item = { name: f.name, id: f.id, folder: f.isFolder, modified: f.isModified };
      try {
        const path = f.path;
        if (!f.isFolder && path && existsSync(path) && statSync(path).isFile())
          item.content = readFileSync(path).toString("base64");
      } catch (error) {
        item.error = String(error.message || error);
      }
      list.push(item);
    });
    return list;
  }

  // What the entries show of copies an earlier run left unsaved, and what a retrieve of each
  // does with them: keep the copy, or refuse naming it.
  probe(doc, ids) {
    const items = [];
    for (const id of ids) {
      let found = null;
      doc.files.forEachRecursive((f) => { if (f.id === id) found = f; });
      if (!found) { items.push({ id, found: false }); continue; }
      const item = { id, found: true, name: found.name, modified: found.isModified,
                     path: found.path, checkedOut: doc.isCheckedOutByMe };
      try {
        found.retrieve();
      } catch (error) {
        item.error = String(error.message || error);
      }
      try {
        item.after = readFileSync(found.path).toString("base64");
      } catch (error) {
        item.readError = String(error.message || error);
      }
      items.push(item);
    }
    return items;
  }

  below(doc, name) {
    const ids = [];
    doc.files.forEachRecursive((f) => {
      if (f.name === name || f.name.startsWith(name + "/")) ids.push(f.id);
    });
    return ids;
  }

  localFile(name, token) {
    const dir = `${this.tmp}/add-${process.pid}-${++this.counter}`;
    mkdirSync(dir, { recursive: true });
    const path = `${dir}/${name}`;
    writeFileSync(path, token);
    return path;
  }

  async step(step, at) {
    switch (step.op) {
      case "checkOut": this.target(step).checkOut(); return;
      case "undoCheckOut": this.target(step).undoCheckOut(); return;
      case "checkIn": {
        const d = this.target(step);
        d.checkIn();
        return { entries: this.entries(d), checkedOut: d.isCheckedOut };
      }
      case "save": {
        const d = this.target(step);
        d.save();
        return { entries: this.entries(d), checkedOut: d.isCheckedOut, id: d.id };
      }
      case "refresh": this.target(step).files.refresh(!!step.clear); return;
      case "list": return { entries: this.entries(this.target(step)) };
      case "probe": return { probe: this.probe(this.target(step), step.ids) };
      case "write": {
        const f = this.entry(this.target(step), step.name);
        if (!existsSync(f.path)) f.retrieve();
        // A user who is not root cannot write a read-only copy: neither can this script.
        if (!(statSync(f.path).mode & 0o200)) throw new Error(`EACCES: the copy ${f.path} is read-only`);
        const before = statSync(f.path);
        writeFileSync(f.path, written(step));
        if (step.time === "old") utimesSync(f.path, before.atime, before.mtime);
        if (step.time === "future") {
          const ahead = new Date(Date.now() + 86400000);
          utimesSync(f.path, ahead, ahead);
        }
        return { id: f.id };
      }
      case "add": {
        const d = this.target(step);
        let f;
        if (step.token !== undefined && step.local) {
          f = d.files.add(this.localFile(step.name, step.token));
        } else {
          f = d.files.add(step.name);
          if (step.token !== undefined) writeFileSync(f.path, step.token);
        }
        return { id: f.id, name: f.name };
      }
      case "rename": {
        const d = this.target(step);
        const f = this.entry(d, step.name);
        const ids = this.below(d, step.name);
        const checkedOut = d.isNew || d.isCheckedOutByMe;
        f.name = step.to;
        return { id: f.id, ids, checkedOut };
      }
      case "delete": {
        const d = this.target(step);
        const f = this.entry(d, step.name);
        const ids = this.below(d, step.name);
        const checkedOut = d.isNew || d.isCheckedOutByMe;
        f.delete();
        return { id: f.id, ids, checkedOut };
      }
      case "export": {
        const dir = `${this.tmp}/${step.dir}`;
        mkdirSync(dir, { recursive: true });
        this.target(step).export(dir);
        return;
      }
      case "import": {
        const d = this.target(step);
        // Into a stored document not checked out, the import checks it out and in itself:
        // at once when no field of the record changed, else with the record's next save.
        const notCheckedOut = !d.isNew && !d.isCheckedOutByMe;
        d.import(`${this.tmp}/${step.dir}`);
        const checkedIn = notCheckedOut && !d.isCheckedOut && !d.isEditing;
        // Taken and not checked in: the check-in waits for the record's save, and the
        // document reads checked out until then.
        const took = notCheckedOut && !checkedIn;
        return { entries: this.entries(d), checkedOut: d.isCheckedOut, checkedIn, took };
      }
      case "importNew": {
        const d = new this.Doc();
        this.newDocs.set(step.key, d);
        d.import(`${this.tmp}/${step.dir}`);
        if (!step.save) return { id: d.id };
        d.save();
        return { id: d.id, saved: true, entries: this.entries(d), checkedOut: d.isCheckedOut };
      }
      case "scopeOpen": this.scopes.push(new TransactionScope()); return { depth: this.scopes.length };
      case "scopeCommit": {
        const s = this.scopes.pop();
        if (!s) throw new Error("no scope");
        s.commit();
        return;
      }
      case "scopeRollback": {
        const s = this.scopes.pop();
        if (!s) throw new Error("no scope");
        s.rollback();
        return;
      }
      case "scopeLetGo": this.scopes.pop(); return;
      case "session": {
        const session = new Session(this.host, step.user, step.password);
        const context = new SessionContext(session);
        // The second session has scopes of its own; left open, its context stays current.
        const docs = this.docs;
        const scopes = this.scopes;
        this.docs = new Map();
        this.scopes = [];
        try {
          await this.runSteps(step.steps, `${at}.`);
        } finally {
          this.docs = docs;
          if (!step.leaveOpen) {
            context.close();
            this.scopes = scopes;
          }
        }
        return;
      }
      case "async": {
        await (async () => {
          await null;
          await this.runSteps(step.steps, `${at}.`);
        })();
        return;
      }
      case "timer": {
        await new Promise((resolve, reject) => {
          setTimeout(() => this.runSteps(step.steps, `${at}.`).then(resolve, reject), 0);
        });
        return;
      }
      case "recMake": {
        const r = new this.Val();
        this.recs.set(step.key, r);
        r.name = step.key;
        this.assign(r, step.vals);
        r.save();
        return { id: r.id, vals: this.values(r) };
      }
      case "recEdit": {
        let r = this.recs.get(step.key);
        if (!r) {
          const found = this.Val.where(this.Val.name, WhereOperator.Equal, step.key).select();
          if (found.length !== 1) throw notFound(step.key, found.length);
          r = found[0];
          this.recs.set(step.key, r);
        }
        this.assign(r, step.vals);
        r.save();
        return { id: r.id, vals: this.values(r) };
      }
      case "recDelete": {
        let r = this.recs.get(step.key);
        if (!r) {
          const found = this.Val.where(this.Val.name, WhereOperator.Equal, step.key).select();
          if (found.length !== 1) throw notFound(step.key, found.length);
          r = found[0];
        }
        r.delete();
        this.recs.delete(step.key);
        return;
      }
      case "js": return { value: String(await new Function("self", step.code)(this)) };
      case "signal": await new Promise(() => {}); return;
      case "query": return { rows: await this.query(step.query) };
      default: throw new Error(`Unknown step ${step.op}`);
    }
  }

  // Gives the record the values in order; a refused one raises, naming the fields given
  // before it (the record object keeps them).
  assign(record, vals) {
    const assigned = [];
    for (const [field, value] of Object.entries(vals)) {
      try {
        record[field] = decodeValue(value);
      } catch (error) {
        if (error && typeof error === "object") error.assigned = assigned;
        throw error;
      }
      assigned.push(field);
    }
  }

  values(record) {
    const out = {};
    for (const field of VALUE_FIELDS) {
      try {
        out[field] = encodeValue(record[field]);
      } catch (error) {
        out[field] = { t: "error", v: String(error.message || error) };
      }
    }
    return out;
  }

  condition(q, c) {
    const Val = this.Val;
    if (c.group) {
      q = c.bind ? q[c.bind] : q;
      q = q.openBracket;
      c.group.forEach((inner, index) => {
        q = this.condition(q, index === 0 ? { ...inner, bind: undefined } : inner);
      });
      return q.closeBracket;
    }
    if (c.bind) q = q[c.bind];
    const value = Array.isArray(c.value) ? c.value.map(decodeValue)
      : c.value === undefined ? undefined : decodeValue(c.value);
    return q.where(Val[c.field], WhereOperator[c.operator], value, !!c.caseIns);
  }

  async query(ask) {
    const Val = this.Val;
    let q = Val.where(Val.name, WhereOperator.StartsWith, ask.prefix);
    if (ask.where && ask.where.length) q = this.condition(q, { group: ask.where, bind: "and" });
    for (const [field, order] of ask.order || []) q = q.orderBy(Val[field], SortOrder[order]);
    if (ask.limit !== undefined) q = q.limit(ask.limit);
    if (ask.offset !== undefined) q = q.offset(ask.offset);
    const fields = (ask.fields || VALUE_FIELDS).map((f) => Val[f]);
    let rows;
    if (ask.road === "selectAsync") rows = await q.selectAsync(...fields);
    else if (ask.road === "selectDistinct") rows = q.selectDistinct(...fields);
    else rows = q.select(...fields);
    const out = [];
    for (const r of rows) {
      const item = {};
      for (const f of ask.fields || VALUE_FIELDS) item[f] = encodeValue(r[f]);
      out.push(item);
    }
    return out;
  }

  // Every document's files and every record, as this user's session reads them.
  async dump(args) {
    const docs = {};
    for (const id of args.docs) {
      try {
        const d = this.doc(id);
        const files = [];
        d.files.forEachRecursive((f) => {
          const item = { name: f.name, folder: f.isFolder };
          if (!f.isFolder) {
            try {
              f.retrieve();
              item.content = readFileSync(f.path).toString("base64");
            } catch (error) {
              item.error = String(error.message || error);
            }
          }
          files.push(item);
        });
        docs[id] = { name: d.name, checkedOut: d.isCheckedOut, files };
      } catch (error) {
        docs[id] = { error: String(error.message || error) };
      }
    }
    const roads = {};
    const Val = this.Val;
    const fields = VALUE_FIELDS.map((f) => Val[f]);
    const rowsOf = (rows) => Array.from(rows, (r) => this.values(r));
    try { roads.select = rowsOf(Val.where(Val.name, WhereOperator.IsNotNull).select(...fields)); }
    catch (error) { roads.select = String(error.message || error); }
    try { roads.selectAsync = rowsOf(await Val.where(Val.name, WhereOperator.IsNotNull).selectAsync(...fields)); }
    catch (error) { roads.selectAsync = String(error.message || error); }
    // Every record exported and imported into a new record of the class.
    try {
      const rows = [];
      const all = Val.where(Val.name, WhereOperator.IsNotNull).select();
      let index = 0;
      for (const r of all) {
        const dir = `${args.tmp}/record-export-${++index}`;
        mkdirSync(dir, { recursive: true });
        r.export(dir);
        const copy = new Val();
        copy.import(dir);
        rows.push(this.values(copy));
      }
      roads.exportImport = rows;
    } catch (error) { roads.exportImport = String(error.message || error); }
    // Every record as JSON.stringify gives it, its fields by script name.
    try {
      roads.stringify = Array.from(Val.where(Val.name, WhereOperator.IsNotNull).select(),
        (r) => {
          const parsed = JSON.parse(JSON.stringify(r));
          const out = {};
          for (const field of VALUE_FIELDS) out[field] = encodeValue(parsed[field]);
          return out;
        });
    } catch (error) { roads.stringify = String(error.message || error); }
    // The distinct values of each field.
    const distinct = {};
    for (const field of VALUE_FIELDS) {
      if (field === "name") continue;
      try {
        distinct[field] = Array.from(
          Val.where(Val.name, WhereOperator.IsNotNull).selectDistinct(Val[field]),
          (r) => encodeValue(r[field]));
      } catch (error) { distinct[field] = String(error.message || error); }
    }
    // The records each field holds no value for: a Boolean read gives false for a stored
    // false and for none alike, and only IsNull tells them apart.
    const nulls = {};
    for (const field of VALUE_FIELDS) {
      if (field === "name") continue;
      try {
        nulls[field] = Array.from(
          Val.where(Val[field], WhereOperator.IsNull).and.where(Val.name, WhereOperator.IsNotNull)
            .select(Val.name),
          (r) => r.name);
      } catch (error) { nulls[field] = String(error.message || error); }
    }
    writeFileSync(args.dumpFile, JSON.stringify({ docs, roads, distinct, nulls }));
    return "dumped";
  }
}
