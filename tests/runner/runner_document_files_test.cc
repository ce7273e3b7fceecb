// orvandel.command as a process against the stand-in: a document's file
// list as one run leaves it after its own changes, compared with the list a
// second session with a cache of its own reads from the server. An entry
// stored without content reads unmodified in another cache;
// an import refuses a link below a copy it would replace; a local folder
// added with links in it takes them as Zip.zipDir does.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "communication/session_test_support.h"
#include "rtl/address_sanitizer.h"
#include "rtl/scratch_dir.h"
#include "runner/runner.h"
#include "runner/seed_files.h"
#include "runner/seeded_runs.h"

namespace orv::runner {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

constexpr const char* kMainRoadSeed = ORV_SOURCE_DIR "/tools/standin/seed-main-road";
constexpr const char* kWorkflowSeed = ORV_FIXTURES_DIR "/document_workflow/seed";
constexpr const char* kBom = "\xEF\xBB\xBF";

// Each step works on the document named -name. "tree" gives the list as
// sorted lines: each entry's name ("/" after a folder's) indented by how
// deep it lies in the lists, and with -content also each file's text and
// whether it reads modified.
constexpr const char* kApp =
    R"JS(import { chmodSync, lstatSync, mkdirSync, readFileSync, readdirSync, renameSync, statSync, symlinkSync, utimesSync, writeFileSync } from "node:fs";
export class DocFiles extends App {
  async run() {
    const args = this.args;
    // The document class: WfDoc keeps its files compressed and enciphered,
    // PlainDoc as they are.
    const WfDoc = (await import("class:" + (args.cls ?? "WfDoc")))[args.cls ?? "WfDoc"];
    const local = (name, text) => {
      const path = args.local + "/" + name;
      __file.write(path, text);
      return path;
    };
    const tree = (files, depth, withContent) => {
      const lines = [];
      for (const f of files) {
        let line = " ".repeat(2 * depth) + f.name + (f.isFolder ? "/" : "");
        if (withContent && !f.isFolder) {
          f.retrieve();
          line += " = " + JSON.stringify(__file.readText(f.path)) +
                  (f.isModified ? " modified" : "") +
                  (f.isModifiedLocally ? " modified locally" : "") +
                  (f.isChangedLocally ? " changed locally" : "");
        }
        lines.push(line);
        if (f.isFolder) lines.push(...tree(f.files, depth + 1, withContent));
      }
      return lines;
    };
    const sorted = (lines) => [...lines].sort();
    const byName = (files, name) => { for (const f of files) if (f.name === name) return f; };
    const stored = () => {
      const found = WfDoc.where(WfDoc.name, WhereOperator.Equal, args.name).select();
      if (found.length !== 1) throw new Error("no document " + args.name);
      return found[0];
    };
    // Work done in a second Session of a user (the password is the name) on
    // the server -at, made current for it.
    const inSession = (user, work) => {
      const context = new SessionContext(new Session(args.at, user, user));
      try {
        work();
      } finally {
        context.close();
      }
    };
    const attempt = (work) => {
      try {
        work();
        return "done";
      } catch (e) {
        return String(e.message ?? e);
      }
    };
    if (args.step === "tree") {
      const doc = stored();
      if (args.checkout === "1") doc.checkOut();
      return sorted(tree(doc.files, 0, args.content === "1"));
    }

    if (args.step === "empty") {
      const doc = new WfDoc();
      doc.name = args.name;
      doc.files.add(local("e.txt", ""));
      doc.files.add(local("a.txt", "A0"));
      doc.save();
      return sorted(tree(doc.files, 0, true));
    }

    if (args.step === "import-link") {
      // A stored file whose copy is a folder holding a link; an import of an
      // export that holds the file as stored replaces the copy.
      const doc = new WfDoc();
      doc.name = args.name;
      doc.files.add(local("t.txt", "T0"));
      doc.files.add(local("a.txt", "A0"));
      doc.save();
      doc.checkOut();
      for (const f of doc.files) f.retrieve();
      doc.export(args.folder);
      const t = byName(doc.files, "t.txt");
      const copy = t.path;
      __file.delete(copy);
      mkdirSync(copy + "/inner", { recursive: true });
      writeFileSync(copy + "/inner/keep.txt", "K");
      symlinkSync(args.target, copy + "/inner/l.txt");
      let outcome = "imported";
      try {
        doc.import(args.folder);
      } catch (e) {
        outcome = String(e.message ?? e);
      }
      // What the copy holds after the import, read here: the run's home
      // goes with the run.
      const kept = (path) => {
        try {
          return lstatSync(path).isSymbolicLink() ? "link" : __file.readText(path);
        } catch (e) {
          return "gone";
        }
      };
      return { outcome, copy, link: kept(copy + "/inner/l.txt"),
               keep: kept(copy + "/inner/keep.txt"), names: sorted(tree(doc.files, 0, false)) };
    }

    if (args.step === "add-folder") {
      const doc = new WfDoc();
      doc.name = args.name;
      let outcome = "added";
      try {
        doc.files.add(args.source);
        doc.save();
      } catch (e) {
        outcome = String(e.message ?? e);
      }
      return { outcome, names: sorted(tree(doc.files, 0, false)) };
    }
    if (args.step === "make") {
      const doc = new WfDoc();
      doc.name = args.name;
      if (args.note) {
        doc.note = args.note;
        doc.qty = 5;
      }
      doc.files.add(local("a.txt", "A0"));
      doc.files.add(local("b.txt", "B0"));
      doc.save();
      return "made";
    }

    if (args.step === "scope-add") {
      // Checked out, a.txt edited; in a scope a.txt is deleted (-how
      // delete), renamed away (rename) or kept (other), a file is added
      // without content at a.txt's name (at n.txt for other) and written,
      // and the document saved; the scope rolls back (-end rollback) or
      // the run throws with it open (throw).
      const doc = stored();
      doc.checkOut();
      const a = byName(doc.files, "a.txt");
      a.retrieve();
      writeFileSync(a.path, "EDIT");
      const scope = new TransactionScope();
      if (args.how === "delete") a.delete();
      if (args.how === "rename") a.name = "moved.txt";
      const added = doc.files.add(args.how === "other" ? "n.txt" : "a.txt");
      writeFileSync(added.path, args.added);
      doc.save();
      if (args.end === "throw") throw new Error("ended with the scope open");
      scope.rollback();
      return sorted(tree(doc.files, 0, false));
    }

    if (args.step === "script-copies") {
      // Checked out; the script writes the copies of files renamed or added
      // without one. -case refresh: a.txt (never downloaded) renamed to
      // n.txt and written, the list read again, saved and checked in.
      // rename-add: as much, then a file added at "a.txt" without content
      // and written; the run ends unsaved. delete-add: a.txt retrieved and
      // deleted, a file added at its name without content and written; the
      // run ends unsaved. nested: a.txt renamed to n.txt, b.txt to
      // "a.txt/in.txt"; the list read again (refused), saved and checked in.
      // below, add-below: see there.
      const doc = stored();
      doc.checkOut();
      const a = byName(doc.files, "a.txt");
      const seen = {};
      const write = (path, text) => {
        mkdirSync(path.substring(0, path.lastIndexOf("/")), { recursive: true });
        writeFileSync(path, text);
      };
      if (args.case === "below-swap") {
        // b.txt on its way below a.txt's name, a.txt at b.txt's; both
        // written, the run ends unsaved.
        const b = byName(doc.files, "b.txt");
        a.name = "z.txt";
        b.name = "a.txt/in.txt";
        a.name = "b.txt";
        write(a.path, "W-A");
        write(b.path, "W-B");
        return "left";
      }
      if (args.case === "below" || args.case === "add-below" || args.case === "below-own") {
        // Another name on its way below a.txt's, a.txt renamed away and
        // written (below-own: a.txt itself renamed below its name and
        // written, the list read again); the run ends unsaved.
        if (args.case === "below-own") {
          a.retrieve();
          a.name = "a.txt/in.txt";
          write(a.path, "W-A");
          seen.refresh = attempt(() => doc.files.refresh(false)).includes("Cannot read the files");
          return seen;
        }
        a.name = "n.txt";
        write(a.path, "W-A");
        if (args.case === "below") {
          const b = byName(doc.files, "b.txt");
          b.retrieve();
          b.name = "a.txt/in.txt";
          write(b.path, "W-B");
        } else {
          doc.files.add(local("t.txt", "W-ADD")).name = "a.txt/in.txt";
        }
        return "left";
      }
      if (args.case === "downloaded") {
        // a.txt's edit under an unsaved rename, and a.txt downloaded at
        // its place through another record of the document; the run ends.
        a.retrieve();
        a.name = "r.txt";
        write(a.path, "R-EDIT");
        byName(stored().files, "a.txt").retrieve();
        return "left";
      }
      if (args.case === "delete-add") {
        a.retrieve();
        a.delete();
      } else {
        a.name = "n.txt";
        if (args.case !== "nested") write(a.path, "W-A");
      }
      if (args.case === "rename-add" || args.case === "delete-add") {
        const added = doc.files.add("a.txt");
        write(added.path, "W-NEW");
        // With -end signal the run is ended by a SIGTERM.
        if (args.end === "signal") {
          process.kill(process.pid, "SIGTERM");
          await new Promise(() => {});
        }
        return "left";
      }
      if (args.case === "nested") byName(doc.files, "b.txt").name = "a.txt/in.txt";
      seen.refresh = attempt(() => doc.files.refresh(false)).replace(/".*\/in.txt"/, "<in.txt>");
      seen.files = sorted(tree(doc.files, 0, true));
      doc.save();
      doc.checkIn();
      return seen;
    }

    if (args.step === "undo-scope") {
      // Checked out, b.txt edited ("B-EDIT"); in a scope the check-out is
      // undone, and the scope rolls back (-end rollback), the run throws
      // with it open (throw), ends the process (exit) or is ended by a
      // SIGTERM (signal).
      const doc = stored();
      doc.checkOut();
      const b = byName(doc.files, "b.txt");
      b.retrieve();
      writeFileSync(b.path, "B-EDIT");
      const scope = new TransactionScope();
      doc.undoCheckOut();
      if (args.end === "throw") throw new Error("ended with the scope open");
      if (args.end === "exit") process.exit(0);
      if (args.end === "signal") {
        process.kill(process.pid, "SIGTERM");
        await new Promise(() => {});
      }
      scope.rollback();
      return doc.isCheckedOut;
    }

    if (args.step === "lost-checkin") {
      // Checked out, a.txt edited; the check-in's reply may be lost (the
      // test arms the stand-in); then a.txt is written again and saved,
      // and checked in where the document is still checked out.
      const doc = stored();
      doc.checkOut();
      const a = byName(doc.files, "a.txt");
      a.retrieve();
      writeFileSync(a.path, "C1");
      let checkin = "checked in";
      try {
        doc.checkIn();
      } catch (e) {
        checkin = "lost";
      }
      const out = doc.isCheckedOutByMe;
      let save = "saved";
      try {
        writeFileSync(a.path, "C2");
        doc.save();
        if (doc.isCheckedOutByMe) doc.checkIn();
      } catch (e) {
        save = String(e.message ?? e);
      }
      return { checkin, out, save, after: doc.isCheckedOut };
    }

    // Another document (the file s.txt "S1", the note given) exports itself
    // under this document's name into -folder, with its own ID and its
    // files' IDs. The other document.
    const exportOtherUnderThisName = (note) => {
      const source = new WfDoc();
      source.name = args.name + " source";
      if (note) source.note = note;
      source.files.add(local("s.txt", "S1"));
      source.save();
      source.export(args.folder);
      const attributes = JSON.parse(readFileSync(args.folder + "/attributes.json", "utf8"));
      for (const a of attributes) if (a.name === "NAME") a.value = args.name;
      writeFileSync(args.folder + "/attributes.json", JSON.stringify(attributes));
      return source;
    };

    if (args.step === "import-stale") {
      // x and y read the checked-out document's list; x imports another
      // document's export under this one's name, y writes b.txt's copy "BY"
      // and saves. What x's save and check-in then say, and whether x
      // reads checked out.
      exportOtherUnderThisName();
      stored().checkOut();
      const x = stored();
      const y = stored();
      const read = [x.files.length, y.files.length];
      x.import(args.folder);
      const b = byName(y.files, "b.txt");
      b.retrieve();
      writeFileSync(b.path, "BY");
      y.save();
      const seen = { read, save: attempt(() => x.save()), checkIn: attempt(() => x.checkIn()),
                     out: x.isCheckedOut };
      return JSON.parse(JSON.stringify(seen).replaceAll(x.id, "<id>"));
    }

    if (args.step === "import-other") {
      // Another document (the note "SOURCE", the file s.txt) exports itself
      // under this document's name, with its own ID and its files' IDs; this
      // document, checked out first with -checkout 1, imports that export
      // (its note changes) and then, by -finish: checkin, save, or
      // save-checkin (a save, then a check-in).
      const source = exportOtherUnderThisName("SOURCE");
      const doc = stored();
      const id = doc.id;
      if (args.checkout === "1") doc.checkOut();
      doc.import(args.folder);
      const seen = { out: doc.isCheckedOut, editing: doc.isEditing };
      if (args.finish.startsWith("save")) doc.save();
      if (args.finish.endsWith("checkin")) doc.checkIn();
      seen.after = [doc.isCheckedOut, doc.isEditing, doc.id === id, doc.id !== source.id];
      return seen;
    }

    if (args.step === "import-malformed") {
      // The document's export, its files.json replaced by -json when given
      // and its note set to "IMPORTED", imported into the document checked
      // out by the user, or (-holder) read after that user checked it out.
      // What the import says, the list with its copies' texts, the note and
      // whether the record is in edit; then a save if it is, and the
      // user's check-in.
      stored().export(args.folder);
      if (args.json !== undefined) writeFileSync(args.folder + "/files.json", args.json);
      const attributes = JSON.parse(readFileSync(args.folder + "/attributes.json", "utf8"));
      for (const a of attributes) if (a.name === "NOTE") a.value = "IMPORTED";
      writeFileSync(args.folder + "/attributes.json", JSON.stringify(attributes));
      if (args.holder) inSession(args.holder, () => stored().checkOut());
      const doc = stored();
      if (!args.holder) doc.checkOut();
      let said = "imported";
      try {
        doc.import(args.folder);
      } catch (e) {
        said = String(e.message ?? e).replaceAll(args.folder, "<folder>");
      }
      const seen = { import: said, files: sorted(tree(doc.files, 0, true)),
                     note: doc.note ?? null, editing: doc.isEditing };
      if (doc.isEditing) doc.save();
      if (!args.holder) doc.checkIn();
      seen.out = doc.isCheckedOut;
      return seen;
    }

    if (args.step === "checkout-stale") {
      // A record read before another user (-holder, in a second Session on
      // the server -at) checked the document out checks it out: what it
      // says, the document's ID shown as <id>.
      const doc = stored();
      inSession(args.holder, () => stored().checkOut());
      try {
        doc.checkOut();
        return "checked out";
      } catch (e) {
        return String(e.message ?? e).replaceAll(doc.id, "<id>");
      }
    }

    if (args.step === "import-unsaved") {
      // A stored document not checked out imports the export of another
      // (its fields change too); saved with -save 1, else the run ends.
      // With -then undo-other the check-out is undone through another
      // record of the document, read after the import (undo-early: before).
      const early =
          args.then?.endsWith("-early") || args.then === "undo-early-read" ? stored() : null;
      const source = new WfDoc();
      source.name = args.name + " source";
      source.files.add(local("s.txt", "S1"));
      source.save();
      source.export(args.folder);
      const doc = stored();
      doc.import(args.folder);
      const seen = { out: doc.isCheckedOut, editing: doc.isEditing };
      // The import took the source's name: the document keeps its own.
      doc.name = args.name;
      if (args.then === "undo") {
        doc.undoCheckOut();
        seen.undone = doc.isCheckedOut;
        seen.files = sorted(tree(doc.files, 0, true));
      }
      if (args.then === "undo-other" || args.then === "undo-early") {
        const other = early ?? stored();
        seen.other = [other.isCheckedOut, other.isCheckedOutByMe, other.canCheckUndoOut];
        other.undoCheckOut();
        seen.undone = [doc.isCheckedOut, other.isCheckedOut];
        seen.files = sorted(tree(other.files, 0, true));
      }
      // Through another record of the document, read after the import
      // (-then ...-other) or before it (...-early).
      const refused = (f) => {
        try {
          f();
          return "done";
        } catch (e) {
          return e.message.replaceAll(args.name, "<name>");
        }
      };
      if (args.then === "save-other" || args.then === "save-early") {
        const other = early ?? stored();
        other.note = "OTHER";
        seen.save = refused(() => other.save());
        seen.states = [doc.isCheckedOut, other.isCheckedOut];
      }
      if (args.then === "reimport") {
        // Refused while the first import's check-in waits, naming its save.
        seen.again = refused(() => doc.import(args.folder));
        seen.after = [doc.isCheckedOut, doc.isEditing];
      }
      if (args.then === "import-other" || args.then === "import-early") {
        const other = early ?? stored();
        seen.import = refused(() => other.import(args.folder));
        seen.states = [doc.isCheckedOut, other.isCheckedOut];
      }
      if (args.then === "unchanged-other" || args.then === "unchanged-early") {
        // A save with nothing to store returns; the import's save stores it.
        const other = early ?? stored();
        seen.save = refused(() => other.save());
        seen.states = [doc.isCheckedOut, other.isCheckedOut];
        doc.save();
        seen.saved = doc.isCheckedOut;
      }
      if (args.then === "checkin-other" || args.then === "checkin-early") {
        const other = early ?? stored();
        seen.checkIn = refused(() => other.checkIn());
        seen.states = [doc.isCheckedOut, other.isCheckedOut];
      }
      if (args.then === "checkout-other" || args.then === "checkout-early") {
        // The check-out is the script's: the record that imported reads it
        // checked out and its save stores the import in the working
        // version; the check-in stores it for good.
        const other = early ?? stored();
        other.checkOut();
        seen.states = [doc.isCheckedOut, other.isCheckedOut];
        doc.save();
        seen.saved = [doc.isCheckedOut, other.isCheckedOut];
        doc.checkIn();
        seen.checkedIn = doc.isCheckedOut;
      }
      if (args.then === "undo-early-read") {
        // The record that imported reads as stored after the undo: its
        // fields, and its files, whose copies a retrieve writes. An entry
        // of the import the script still holds is refused.
        const held = byName(doc.files, "s.txt");
        early.undoCheckOut();
        seen.held = refused(() => held.retrieve());
        seen.doc = [doc.isCheckedOut, doc.isEditing, doc.name === args.name, doc.note ?? null];
        seen.files = sorted(tree(doc.files, 0, true));
        doc.save();
        doc.checkOut();
        seen.checkedOut = doc.isCheckedOut;
        doc.undoCheckOut();
      }
      if (args.then === "checkin") {
        try {
          doc.checkIn();
          seen.checkIn = "checked in";
        } catch (e) {
          seen.checkIn = e.message.replace(args.name, "<name>");
        }
        seen.after = doc.isCheckedOut;
      }
      if (args.save === "1") doc.save();
      // Read again and checked out by the script: the check-out is its own.
      if (args.then === "checkout") stored().checkOut();
      return seen;
    }

    if (args.step === "sub-make") {
      const doc = new WfDoc();
      doc.name = args.name;
      doc.files.add(local("a.txt", "A0"));
      const c = doc.files.add("sub/c.txt");
      writeFileSync(c.path, "C0");
      doc.save();
      return "made";
    }

    if (args.step === "sub-add") {
      // Checked out, the copy of sub/c.txt retrieved, a file added below
      // "sub" and written; the run ends without a save.
      const doc = stored();
      doc.checkOut();
      for (const f of all(doc.files)) if (!f.isFolder) f.retrieve();
      const added = doc.files.add(args.at ?? "sub/n.txt");
      writeFileSync(added.path, args.added);
      return "added";
    }

    if (args.step === "add-checkin") {
      // Checked out, a file added at -at (and deleted again with -drop 1),
      // then checked in.
      const doc = stored();
      doc.checkOut();
      let added = "added";
      try {
        const f = doc.files.add(args.at);
        if (args.drop === "1") f.delete();
      } catch (e) {
        added = String(e.message ?? e);
        if (added.includes("holds unsaved changes")) added = "refused";
      }
      doc.checkIn();
      return { added, out: doc.isCheckedOut };
    }

    if (args.step === "sub-delete") {
      // With -scope 1 the check-in goes in a transaction scope that commits.
      // With -renamed 1 the document is checked out, every copy retrieved and
      // a.txt renamed into "sub" before "sub" is deleted.
      const doc = stored();
      if (args.renamed === "1") {
        doc.checkOut();
        for (const f of all(doc.files)) if (!f.isFolder) f.retrieve();
        byName(doc.files, "a.txt").name = "sub/a-in.txt";
      }
      byName(doc.files, "sub").delete();
      const scope = args.scope === "1" ? new TransactionScope() : null;
      doc.checkIn();
      if (scope) scope.commit();
      return sorted(tree(doc.files, 0, false));
    }

    if (args.step === "import-scope") {
      // A stored document not checked out, its copies retrieved, exports
      // itself; in the export a.txt holds "A-IMPORTED" and, with -fields 1,
      // the note "IMPORTED". In a transaction scope the document imports it
      // (and saves with -save 1); the scope rolls back. With -before 1 the
      // import comes before the scope (its check-out outside it), with
      // -scope 0 there is no scope. With -between undo-read another record
      // of the document, read before the import, undoes its check-out in
      // the scope and the document's copies are retrieved again before the
      // rollback; with -between checkout (undo) it checks the document out
      // (undoes the check-out) in the scope, and after the rollback saves
      // the note "OTHER". With -between undo-own the document undoes its own
      // check-out in the scope; with -between undo-keep the other record
      // undoes its check-out and is kept for after the resave, as is a
      // record read after the import with -between read. With -resave 1 the
      // document is saved after the rollback; then the record kept tells
      // its check-out state (as "late"), checks the document out, saves the
      // note "LATE" and checks it in. With -edit 1 the script writes
      // "A-EDITED" into the import's copy of a.txt before the rollback (with
      // -edit rename through a new file renamed over it); with
      // -mine 1 it then checks the document out, writes "A-MINE" into a.txt
      // and checks it in.
      const doc = stored();
      const other = args.between ? stored() : null;
      for (const f of doc.files) f.retrieve();
      doc.export(args.folder);
      writeFileSync(args.folder + "/files/a.txt", "A-IMPORTED");
      // With -added 1 the export holds a file the document does not.
      if (args.added === "1") writeFileSync(args.folder + "/files/n.txt", "N-IMPORTED");
      if (args.fields === "1") {
        const attributes = JSON.parse(readFileSync(args.folder + "/attributes.json", "utf8"));
        for (const a of attributes) if (a.name === "NOTE") a.value = "IMPORTED";
        writeFileSync(args.folder + "/attributes.json", JSON.stringify(attributes));
      }
      const before = args.before === "1";
      if (before) doc.import(args.folder);
      const scope = args.scope === "0" ? null : new TransactionScope();
      // With -save before the document is saved in the scope before the
      // import.
      if (args.save === "before") doc.save();
      if (!before) doc.import(args.folder);
      const seen = { imported: doc.isCheckedOut };
      if (args.edit === "1") writeFileSync(byName(doc.files, "a.txt").path, "A-EDITED");
      // With -edit rename the edit replaces the copy as editors save: a new
      // file renamed over it.
      if (args.edit === "rename") {
        const path = byName(doc.files, "a.txt").path;
        writeFileSync(path + ".new", "A-EDITED");
        renameSync(path + ".new", path);
      }
      if (args.between === "undo-read") {
        other.undoCheckOut();
        for (const f of doc.files) f.retrieve();
      }
      if (args.between === "checkout") other.checkOut();
      if (args.between === "undo") other.undoCheckOut();
      if (args.between === "undo-own") doc.undoCheckOut();
      if (args.between === "undo-keep") other.undoCheckOut();
      const late = args.between === "read" ? stored()
        : args.between === "undo-keep" ? other : null;
      if (args.save === "1") doc.save();
      // With -end exit the process ends with the scope open, with -end
      // throw the run fails so, with -end signal a SIGTERM ends it while
      // the script waits.
      if (args.end === "exit") process.exit(0);
      if (args.end === "signal") {
        process.kill(process.pid, "SIGTERM");
        await new Promise(() => setInterval(() => {}, 1000));
      }
      if (args.end === "throw") throw new Error("ended with the scope open");
      if (scope) scope.rollback();
      seen.out = doc.isCheckedOut;
      seen.editing = doc.isEditing;
      seen.note = doc.note ?? null;
      seen.files = sorted(tree(doc.files, 0, true));
      if (args.mine === "1") {
        doc.checkOut();
        writeFileSync(byName(doc.files, "a.txt").path, "A-MINE");
        doc.checkIn();
      }
      // The other record reads what the server holds, and saves a change.
      if (args.between === "checkout" || args.between === "undo") {
        seen.other = [other.isCheckedOut, other.isCheckedOutByMe];
        other.note = "OTHER";
        other.save();
      }
      if (args.resave === "1") {
        doc.save();
        seen.resaved = doc.isCheckedOut;
        if (late) {
          seen.late = [late.isCheckedOut, late.isCheckedOutByMe];
          late.checkOut();
          late.note = "LATE";
          late.save();
          late.checkIn();
        }
      }
      return seen;
    }

    if (args.step === "import-waits") {
      // A stored document not checked out, its copies retrieved, exports
      // itself with a.txt "A-IMPORTED" and the note "IMPORTED"; the record
      // d1 imports that outside any scope, so the check-out waits for d1's
      // save. d2 is another record of the document, read before the import
      // (-early 1) or after it. In a transaction scope, with -during
      // checkout d2 checks the document out, with -during undo d1 undoes
      // its check-out, with -during save d1 saves (which checks the import
      // in); then d1 and d2 tell their state, and the scope rolls back. Then d2
      // tells its state and saves the note "OTHER"; with -resave 1 d1 saves
      // after; with -end exit the process ends. With -scoped 1 d1 imports
      // in the scope instead, whose rollback drops the import's check-out.
      // With -commit 1 the scope commits instead; with -after undo d1 undoes
      // its check-out after the scope (and d1's files are told at the end).
      // With -change d1 (or d2) a file is added, renamed and deleted through
      // that record, with no scope, and d1 saves.
      // With -read 1 d2 retrieves a file and exports, with no scope. With
      // -gone 1 the script lets d1 go (and collects garbage), then d2 saves
      // the note and checks in, with no scope.
      const refused = (f) => {
        try {
          f();
          return "done";
        } catch (e) {
          return e.message.replaceAll(args.name, "<name>");
        }
      };
      const early = args.early === "1" ? stored() : null;
      const importInto = () => {
        const doc = stored();
        for (const f of doc.files) f.retrieve();
        doc.export(args.folder);
        writeFileSync(args.folder + "/files/a.txt", "A-IMPORTED");
        const attributes = JSON.parse(readFileSync(args.folder + "/attributes.json", "utf8"));
        for (const a of attributes) if (a.name === "NOTE") a.value = "IMPORTED";
        writeFileSync(args.folder + "/attributes.json", JSON.stringify(attributes));
        doc.import(args.folder);
        return doc;
      };
      const seen = {};
      if (args.gone === "1") {
        importInto();
        globalThis.gc();
        const d2 = early ?? stored();
        seen.d2 = [d2.isCheckedOut, d2.isCheckedOutByMe];
        d2.note = "OTHER";
        seen.save = refused(() => d2.save());
        seen.checkIn = refused(() => d2.checkIn());
        return seen;
      }
      const inside = args.scoped === "1";
      const outer = inside ? new TransactionScope() : null;
      const d1 = importInto();
      const d2 = early ?? stored();
      if (args.read === "1") {
        // d2 reads a file, then exports.
        seen.retrieve = refused(() => byName(d2.files, "a.txt").retrieve());
        seen.export = refused(() => d2.export(args.folder + "-again"));
        return seen;
      }
      if (args.change) {
        // Through d1 (or d2 with -change d2): a file added, one renamed and
        // one deleted; then d1 saves.
        const files = (args.change === "d2" ? d2 : d1).files;
        seen.add = refused(() => files.add("n.txt"));
        seen.rename = refused(() => { byName(files, "b.txt").name = "r.txt"; });
        seen.delete = refused(() => byName(files, "b.txt").delete());
        seen.d1 = [d1.isCheckedOut, d1.isCheckedOutByMe, d1.isEditing];
        d1.save();
        seen.saved = [d1.isCheckedOut, d2.isCheckedOut];
        return seen;
      }
      const scope = inside ? outer : new TransactionScope();
      if (args.during === "checkout") d2.checkOut();
      if (args.during === "undo") {
        d1.undoCheckOut();
        seen.during = [d1.isCheckedOut, d2.isCheckedOut];
      }
      if (args.during === "save") {
        d1.save();
        seen.during = [d1.isCheckedOut, d2.isCheckedOut];
      }
      if (args.commit === "1") scope.commit();
      else scope.rollback();
      if (args.after === "undo") d1.undoCheckOut();
      seen.d1 = [d1.isCheckedOut, d1.isEditing, d1.note ?? null];
      seen.d2 = [d2.isCheckedOut, d2.isCheckedOutByMe];
      d2.note = "OTHER";
      seen.save = refused(() => d2.save());
      if (args.resave === "1") {
        d1.save();
        seen.resaved = [d1.isCheckedOut, d2.isCheckedOut];
      }
      if (args.after) seen.files = sorted(tree(d1.files, 0, true));
      if (args.end === "exit") process.exit(0);
      return seen;
    }

    if (args.step === "import-again") {
      // The export an earlier run imported, imported again and saved.
      const doc = stored();
      doc.import(args.folder);
      doc.name = args.name;
      doc.save();
      return sorted(tree(doc.files, 0, true));
    }

    if (args.step === "odd-names") {
      // Checked out, files added and one renamed under names holding a
      // lone surrogate, then checked in; each call's error text.
      const doc = stored();
      doc.checkOut();
      const errors = [
        attempt(() => doc.files.add("n\ud800.txt")),
        attempt(() => doc.files.add("sub/\udc00n.txt")),
        attempt(() => { byName(doc.files, "b.txt").name = "r\ud800.txt"; }),
        attempt(() => { byName(doc.files, "b.txt").shortName = "\udc00"; }),
      ];
      doc.checkIn();
      return errors;
    }

    if (args.step === "partial") {
      // The document read by a select of its ID and name only; each of the
      // -op steps (comma-separated) is done on it in turn, and what it
      // tells (or the error's text) is returned under its name.
      const found = WfDoc.query().where(WfDoc.name, WhereOperator.Equal, args.name)
        .select(WfDoc.id, WfDoc.name);
      if (found.length !== 1) throw new Error("no document " + args.name);
      const doc = found[0];
      const said = {};
      const ops = {
        state: () => [doc.isCheckedOut, doc.isCheckedOutByMe, doc.isCheckedOutNOTByMe,
          doc.canCheckUndoOut, doc.versionMajor + "." + doc.versionMinor],
        files: () => sorted(tree(doc.files, 0, false)),
        delete: () => { doc.delete(); return "deleted"; },
        undo: () => { doc.undoCheckOut(); return "undone"; },
        finalize: () => { doc.finalize(); return "finalized"; },
        checkout: () => { doc.checkOut(); return "checked out"; },
        add: () => {
          const f = doc.files.add("n.txt");
          writeFileSync(f.path, "N");
          return "added";
        },
        checkin: () => { doc.checkIn(); return doc.versionMajor + "." + doc.versionMinor; },
        export: () => { doc.export(args.folder); return "exported"; },
        wholeexport: () => { stored().export(args.folder); return "exported"; },
        import: () => { doc.import(args.folder); return "imported"; },
        save: () => { doc.save(); return "saved"; },
        // Fields the select did not read, given no value and another owner.
        clear: () => {
          doc.note = null;
          doc.getField("QTY").value = undefined;
          doc.owner = Grantee.select().find((g) => g.name === "root");
          return doc.isModified;
        },
      };
      for (const op of args.op.split(",")) {
        try {
          said[op] = ops[op]();
        } catch (e) {
          said[op] = String(e.message ?? e);
        }
      }
      return said;
    }

    if (args.step === "version") {
      const doc = stored();
      return { out: doc.isCheckedOut, finalized: doc.isFinalized,
               version: doc.versionMajor + "." + doc.versionMinor, note: doc.note ?? null,
               qty: doc.qty ?? null, owner: doc.owner ? doc.owner.name : null };
    }

    if (args.step === "read-only-edit") {
      // d1 and d2 are records of the document; d1 checks it out. a.txt's
      // copy is retrieved through d2, read before the check-out (-how
      // other), or through d1 and made read-only (chmod); it tells whether
      // it is writable then. Then it is written "EDIT", or (rename) replaced
      // by a read-only file holding "EDIT". What d1 tells of a.txt, then d1
      // checks in.
      const d1 = stored();
      const d2 = stored();
      d1.checkOut();
      const a = byName(d1.files, "a.txt");
      byName((args.how === "other" ? d2 : d1).files, "a.txt").retrieve();
      const seen = { writable: (statSync(a.path).mode & 0o200) !== 0 };
      if (args.how === "chmod") chmodSync(a.path, 0o444);
      if (args.how === "rename") {
        const temp = a.path + ".new";
        writeFileSync(temp, "EDIT");
        chmodSync(temp, 0o444);
        renameSync(temp, a.path);
      } else {
        writeFileSync(a.path, "EDIT");
      }
      seen.modified = a.isModified;
      d1.checkIn();
      seen.out = d1.isCheckedOut;
      return seen;
    }

    if (args.step === "stale-save") {
      // A record read before another record's check-in stored a new version
      // saves a changed note: the server refuses the version it names.
      const doc = stored();
      const stale = stored();
      doc.checkOut();
      const a = byName(doc.files, "a.txt");
      a.retrieve();
      writeFileSync(a.path, "A1");
      doc.checkIn();
      stale.note = "STALE";
      try {
        stale.save();
        return "saved";
      } catch (e) {
        return e.message.includes("is not the current or working version") ? "refused"
                                                                            : e.message;
      }
    }

    if (args.step === "save-under-other") {
      // A record of the user that takes the document for not checked out,
      // or for checked out by the user, saves while root holds the
      // check-out (taken in a second Session on the server -at). -how
      // rolled-back: a check-out rolled back with its scope leaves an add
      // of n.txt in the list; -how stale: a second Session of the user
      // checks the record's check-out in, and the record writes a.txt's
      // copy. "refused" when the save is refused naming root.
      const doc = stored();
      if (args.how === "rolled-back") {
        const scope = new TransactionScope();
        doc.checkOut();
        doc.files.add(local("n.txt", "N1"));
        scope.rollback();
      } else {
        doc.checkOut();
        inSession("demo", () => stored().checkIn());
      }
      inSession("root", () => stored().checkOut());
      if (args.how === "stale") {
        const a = byName(doc.files, "a.txt");
        a.retrieve();
        writeFileSync(a.path, "R1");
      }
      try {
        doc.save();
        return "saved";
      } catch (e) {
        return e.message.includes("checked out by root") ? "refused" : e.message;
      }
    }

    // The document, checked out by an earlier run, is read; a second
    // Session of the user checks it in, as another run would; the record,
    // which reads it checked out still, writes a.txt's copy "E1". The record
    // and a.txt's entry.
    const editedAfterCheckInElsewhere = () => {
      const doc = stored();
      inSession("demo", () => stored().checkIn());
      const a = byName(doc.files, "a.txt");
      a.retrieve();
      writeFileSync(a.path, "E1");
      return [doc, a];
    };

    if (args.step === "save-after-elsewhere") {
      // As editedAfterCheckInElsewhere, then the record renames b.txt to
      // b2.txt and saves twice: what each save says, and whether a.txt
      // reads modified then.
      const [doc, a] = editedAfterCheckInElsewhere();
      byName(doc.files, "b.txt").name = "b2.txt";
      return { save: attempt(() => doc.save()), again: attempt(() => doc.save()),
               modified: a.isModified };
    }

    if (args.step === "check-out-after-elsewhere") {
      // As save-after-elsewhere, the record writes a.txt's copy "E1" and
      // saves, then checks the document out, saves and checks it in.
      // Whether the first save was refused as not checked out, whether a.txt
      // reads modified then (a copy of a document not checked out does
      // not), and what the rest says.
      const [doc, a] = editedAfterCheckInElsewhere();
      const refused = attempt(() => doc.save()).includes("it is not checked out");
      const modified = a.isModified;
      const checkOut = attempt(() => doc.checkOut());
      return { refused, modified, checkOut, out: doc.isCheckedOut,
               save: attempt(() => doc.save()), checkIn: attempt(() => doc.checkIn()) };
    }

    if (args.step === "two-objects") {
      // d1 checks the document out; d2 is read before d1's save (-how
      // early) or after it (late). d1 renames a.txt to r.txt (early: d2
      // retrieves a.txt then), writes r.txt's copy "E1" and saves; d2
      // writes a.txt's copy "E2" (late: r.txt's "E2"), renames b.txt to
      // a2.txt and saves; d1 checks in, and when that leaves the document
      // checked out, d2. What d2's save and the check-ins say, and d2's
      // names.
      const d1 = stored();
      d1.checkOut();
      let d2 = args.how === "early" ? stored() : null;
      byName(d1.files, "a.txt").name = "r.txt";
      if (d2) byName(d2.files, "a.txt").retrieve();
      const r = byName(d1.files, "r.txt");
      r.retrieve();
      writeFileSync(r.path, "E1");
      d1.save();
      d2 ??= stored();
      const edited = byName(d2.files, args.how === "early" ? "a.txt" : "r.txt");
      edited.retrieve();
      writeFileSync(edited.path, "E2");
      byName(d2.files, "b.txt").name = "a2.txt";
      const save = attempt(() => d2.save());
      const names = sorted(tree(d2.files, 0, false));
      const checkIns = [attempt(() => d1.checkIn())];
      if (d1.isCheckedOut) checkIns.push(attempt(() => d2.checkIn()));
      // The ID differs in each run.
      return JSON.parse(JSON.stringify({ save, names, checkIns }).replaceAll(d1.id, "<id>"));
    }

    if (args.step === "edit-ended") {
      // Checks the document out and writes a.txt's copy, keeping the file
      // time it had; then, in a transaction scope, saves or checks the
      // document in (-how save, checkin), and the process ends with the
      // scope open.
      const doc = stored();
      doc.checkOut();
      const a = byName(doc.files, "a.txt");
      a.retrieve();
      const before = statSync(a.path);
      writeFileSync(a.path, "EDITED");
      utimesSync(a.path, before.atime, before.mtime);
      const scope = new TransactionScope();
      if (args.how === "checkin") doc.checkIn(); else doc.save();
      process.exit(0);
    }

    if (args.step === "checkout-rolled-back") {
      // In a scope the document is checked out and a.txt renamed (-how
      // rename), b.txt deleted (delete), n.txt added with content (add) or
      // a.txt's copy written (edit); the scope rolls back and the document,
      // no longer checked out, is saved. The list the save leaves, and why
      // the save was refused, when it was. With
      // -then recheck (-how none: nothing changed, rename-b: b.txt renamed)
      // each file is retrieved instead, with its text, and the document is
      // checked out again, a.txt's copy written and checked in.
      const doc = stored();
      const scope = new TransactionScope();
      doc.checkOut();
      if (args.how === "rename") byName(doc.files, "a.txt").name = "r.txt";
      if (args.how === "rename-b") byName(doc.files, "b.txt").name = "r.txt";
      if (args.how === "delete") byName(doc.files, "b.txt").delete();
      if (args.how === "add") doc.files.add(local("n.txt", "N1"));
      if (args.how === "edit") {
        const a = byName(doc.files, "a.txt");
        a.retrieve();
        writeFileSync(a.path, "EDIT");
      }
      scope.rollback();
      const out = doc.isCheckedOut;
      if (args.then === "recheck") {
        const files = sorted(tree(doc.files, 0, true));
        doc.checkOut();
        const a = byName(doc.files, "a.txt");
        a.retrieve();
        writeFileSync(a.path, "A2");
        doc.checkIn();
        return { out, files, after: doc.isCheckedOut };
      }
      const saved = attempt(() => doc.save());
      const result = { out, files: sorted(tree(doc.files, 0, false)) };
      if (saved !== "done")
        result.save = saved.includes("cannot be changed: it is not checked out")
                          ? "refused: not checked out" : saved;
      return result;
    }

    if (args.step === "state") {
      // With -note 1 also the note.
      const doc = stored();
      return args.note === "1" ? { out: doc.isCheckedOut, note: doc.note ?? null }
                               : { out: doc.isCheckedOut };
    }

    if (args.step === "rename-onto-deleted") {
      // Checked out, a.txt's copy edited ("A1") and a.txt deleted; b.txt,
      // never downloaded in this cache, renamed to "a.txt". With -write 1 the
      // script writes "B1" at its path; with -save 1 the document is saved
      // and checked in, else the run ends with the rename unsaved. With
      // -again 1 b.txt is then renamed to "c.txt" in a scope that rolls
      // back (its copy goes back to "a.txt"); with -again free it is renamed
      // to "c.txt" for good.
      const doc = stored();
      doc.checkOut();
      const a = byName(doc.files, "a.txt");
      a.retrieve();
      writeFileSync(a.path, "A1");
      a.delete();
      const b = byName(doc.files, "b.txt");
      b.name = "a.txt";
      if (args.write === "1") writeFileSync(b.path, "B1");
      if (args.again === "1") {
        const scope = new TransactionScope();
        b.name = "c.txt";
        scope.rollback();
      } else if (args.again === "free") {
        b.name = "c.txt";
      }
      if (args.save === "1") {
        doc.save();
        doc.checkIn();
      }
      return sorted(tree(doc.files, 0, true));
    }
    if (args.step === "checkin") {
      const doc = stored();
      doc.checkIn();
      return sorted(tree(doc.files, 0, true));
    }
    if (args.step === "folder-copy") {
      // A stored file whose copy the user turns into a folder of the files
      // -layout names ("name=text,..."; "-" keeps the copy a file).
      const doc = new WfDoc();
      doc.name = args.name;
      doc.files.add(local("t.txt", "T0"));
      doc.save();
      doc.checkOut();
      const t = byName(doc.files, "t.txt");
      t.retrieve();
      if (args.layout === "-") {
        writeFileSync(t.path, "T1");
      } else {
        __file.delete(t.path);
        for (const item of args.layout.split(",")) {
          const [name, text] = item.split("=");
          const path = t.path + "/" + name;
          mkdirSync(path.slice(0, path.lastIndexOf("/")), { recursive: true });
          writeFileSync(path, text);
        }
      }
      doc.save();
      doc.checkIn();
      return "saved";
    }

    if (args.step === "shape") {
      // What the copy of "t.txt" is after a retrieval: its text, or the
      // files of the folder it is with their texts.
      const t = byName(stored().files, "t.txt");
      t.retrieve();
      if (!lstatSync(t.path).isDirectory()) return "file " + __file.readText(t.path);
      const names = readdirSync(t.path, { recursive: true }).sort();
      return "folder " + names.map((name) => {
        const path = t.path + "/" + name;
        return lstatSync(path).isDirectory() ? name + "/" : name + "=" + __file.readText(path);
      }).join(",");
    }

    throw new Error("no step " + args.step);
  }
}
const all = (files) => {
  const found = [];
  for (const f of files) {
    found.push(f);
    if (f.isFolder) found.push(...all(f.files));
  }
  return found;
};
)JS";

// The main-road seed with the workflow's document class and the application.
void ComposeSeed(const std::string& seed) {
  fs::copy(kMainRoadSeed, seed, fs::copy_options::recursive);
  // The ID goes by "id" in scripts, for selects of some fields.
  WriteBytes(seed + "/classes/WF_DOCS.def",
             Replaced(ReadBytes(std::string(kWorkflowSeed) + "/classes/WF_DOCS.def"),
                      "<name>ID</name>", "<name>ID</name>\n      <jsName>id</jsName>"));
  WriteBytes(seed + "/classes/PLAIN_DOCS.def",
             Replaced(Replaced(ReadBytes(seed + "/classes/WF_DOCS.def"), "WF_DOCS", "PLAIN_DOCS"),
                      "WfDoc", "PlainDoc"));
  WriteBytes(seed + "/files/Tests.DocFiles/index.mjs", kApp);
  Append(seed + "/classes.json",
         R"({"ID": "00000000000000000000000000000501", "NAME": "WF_DOCS", "JSNAME": "WfDoc",
             "LABEL": "Workflow documents",
             "FLAGS": ["HasFiles", "CompressFiles", "EncryptFiles", "HasFileIntegrity"]},
            {"ID": "00000000000000000000000000000502", "NAME": "PLAIN_DOCS", "JSNAME": "PlainDoc",
             "LABEL": "Plain documents", "FLAGS": ["HasFiles"]})");
  Append(seed + "/acls.json",
         R"({"CLASS": "SYS$CLASS", "ID": "00000000000000000000000000000501",
             "ACL": "demo:c,w,d,f,fa,fc,fe,fi"},
            {"CLASS": "SYS$CLASS", "ID": "00000000000000000000000000000502",
             "ACL": "demo:c,w,d,f,fa,fc,fe,fi"},
            {"CLASS": "SYS$APP", "ID": "00000000000000000000000000810400", "ACL": "demo:x"})");
  Append(seed + "/records.json",
         R"({"CLASS": "SYS$APP", "ID": "00000000000000000000000000810400",
             "fields": {"NAME": "Tests.DocFiles", "LABEL": "Document files", "TYP": "A"},
             "files": [{"name": "index.mjs", "path": "files/Tests.DocFiles/index.mjs"}]})");
}

class RunnerDocumentFilesTest : public ComposedSeedTest<ComposeSeed> {
 protected:
  // Runs a step of Tests.DocFiles as the user with a home of its own; the
  // result without its byte-order mark, or "failed: " and the error text.
  // With a home given, the run's cache is the one earlier runs there left.
  std::string Run(const std::string& user, const std::string& step, const std::string& name,
                  const std::vector<std::string>& more = {},
                  const std::string& home = {}) const {
    std::vector<std::string> args{"-step", step, "-name", name, "-local", local_.path()};
    args.insert(args.end(), more.begin(), more.end());
    const std::string result =
        seeded::RunApplication(*server_, "Tests.DocFiles", user, args, {}, home);
    return result.starts_with(kBom) ? result.substr(std::string(kBom).size()) : result;
  }

  // Every request the server got since the first `before` was answered
  // without a refusal.
  void ExpectNoRequestRefusedSince(std::size_t before) const {
    const std::vector<test::LoggedRequest> requests = server_->Requests();
    for (std::size_t i = before; i < requests.size(); ++i)
      EXPECT_EQ(requests[i].outcome, "ok") << requests[i].path;
  }

  ScratchDir local_;
  ScratchDir scratch_;
};


// A file stored without content reads back empty and unmodified in a
// cache of its own, as the file with content beside it does, also once
// the document is checked out there.
TEST_F(RunnerDocumentFilesTest, AFileStoredEmptyReadsUnmodifiedInAnotherCache) {
  const std::string tree = R"(["a.txt = \"A0\"","e.txt = \"\""])";
  for (const char* cls : {"WfDoc", "PlainDoc"}) {
    SCOPED_TRACE(cls);
    const std::string name = std::string("Empty ") + cls;
    EXPECT_EQ(Run("demo", "empty", name, {"-cls", cls}), tree);
    // Read by another user, by the user, and by the user checking it out.
    for (const auto& [user, checkout] : {std::pair{"root", "0"}, std::pair{"demo", "0"},
                                         std::pair{"demo", "1"}}) {
      SCOPED_TRACE(std::string(user) + " " + checkout);
      EXPECT_EQ(Run(user, "tree", name, {"-content", "1", "-checkout", checkout, "-cls", cls}),
                tree);
    }
  }
}


// Whether a regular file below the folder holds the bytes.
bool HoldsFileWith(const fs::path& folder, const std::string& bytes) {
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file() && !entry.is_symlink() && ReadBytes(entry.path()) == bytes)
      return true;
  return false;
}

// The user edits a stored file's copy, then in a transaction scope deletes
// the file or renames it away and adds a file without content at its name
// (or adds one elsewhere), writes the added copy and saves; the scope rolls
// back, or the run ends by a throw with it open. The add never stored, the
// next run in the same cache finds the user's edit at the stored file's
// place and its check-in stores it; the added copy's bytes are not taken
// for it, and stay in the cache. A second session reads the stored files.
TEST_F(RunnerDocumentFilesTest, ARolledBackAddWithoutContentNeverTakesAStoredFilesPlace) {
  struct TCase {
    const char* how;
    const char* end;
  };
  const TCase cases[] = {{"delete", "rollback"}, {"delete", "throw"}, {"rename", "rollback"},
                         {"rename", "throw"},    {"other", "rollback"}, {"other", "throw"}};
  for (const TCase& c : cases) {
    const std::string name = std::string("Scope ") + c.how + " " + c.end;
    SCOPED_TRACE(name);
    const std::string added = std::string("NEW ") + c.how + " " + c.end;
    ScratchDir home;
    ASSERT_EQ(Run("demo", "make", name), "made");
    const std::string first =
        Run("demo", "scope-add", name, {"-how", c.how, "-end", c.end, "-added", added}, home.path());
    if (std::string(c.end) == "throw")
      EXPECT_TRUE(first.starts_with("failed: ")) << first;
    else
      EXPECT_FALSE(first.starts_with("failed: ")) << first;
    EXPECT_EQ(Run("demo", "checkin", name, {}, home.path()), R"(["a.txt = \"EDIT\"","b.txt = \"B0\""])");
    EXPECT_TRUE(HoldsFileWith(home.path(), added)) << "the added copy's bytes are kept";
    EXPECT_EQ(Run("root", "tree", name, {"-content", "1"}),
              R"(["a.txt = \"EDIT\"","b.txt = \"B0\""])");
  }
}

// A check-out rolled back with its scope leaves the list as it was before
// it, as its undo does: a rename or delete made under it is undone, so the
// save that follows reports no change the server does not keep. An add
// and an edit of a copy are the user's own and stay: the save sends no
// edit of a copy, and the add stays an unsaved add of the list, as the
// server refuses the save that would add it to the checked-in version
// (files change only under a check-out). Each
// file then retrieves the checked-in version's content (also when nothing
// was done under the check-out, or another file was renamed), and a second
// check-out of the same object stores its edit at the check-in. A second
// session reads what the server holds.
TEST_F(RunnerDocumentFilesTest, ARolledBackCheckOutTakesBackTheListChangesMadeUnderIt) {
  struct TCase {
    const char* how;
    const char* then;    // save, or recheck: retrieve each file, check out, edit, check in
    const char* saved;   // the list the save leaves, or the files retrieved
    const char* stored;  // what a second session reads
  };
  const char* stored = R"(["a.txt = \"A0\"","b.txt = \"B0\""])";
  // Retrieved after the rollback: the checked-in version's files, under
  // their names from before the check-out, none modified.
  const char* retrieved = R"(["a.txt = \"A0\"","b.txt = \"B0\""],"after":false)";
  const char* rechecked = R"(["a.txt = \"A2\"","b.txt = \"B0\""])";
  const TCase cases[] = {
      {"rename", "save", R"(["a.txt","b.txt"])", stored},
      {"delete", "save", R"(["a.txt","b.txt"])", stored},
      {"add", "save", R"(["a.txt","b.txt","n.txt"],"save":"refused: not checked out")", stored},
      {"edit", "save", R"(["a.txt","b.txt"])", stored},
      {"none", "recheck", retrieved, rechecked},
      {"rename-b", "recheck", retrieved, rechecked},
  };
  for (const TCase& c : cases) {
    const std::string name = std::string("Rolled back check-out ") + c.how;
    SCOPED_TRACE(name);
    ASSERT_EQ(Run("demo", "make", name), "made");
    EXPECT_EQ(Run("demo", "checkout-rolled-back", name, {"-how", c.how, "-then", c.then}),
              std::string(R"({"out":false,"files":)") + c.saved + "}");
    EXPECT_EQ(Run("root", "tree", name, {"-content", "1"}), c.stored);
  }
}

// A check-in whose reply is lost: where the server carried it out, the run
// no longer takes the document for checked out, and a later save is
// refused rather than written into the version the check-in made; where it
// did not, the run goes on checked out and its save and check-in store the
// later edit. A second session reads what the server holds.
TEST_F(RunnerDocumentFilesTest, ACheckInWhoseReplyIsLostIsAskedAboutBeforeTheNextSave) {
  struct TCase {
    const char* when;
    const char* result;
    const char* stored;
  };
  const TCase cases[] = {
      {"instead_of_reply",
       R"({"checkin":"lost","out":false,"save":"Cannot save the document \"Lost instead_of_reply)"
       R"(\": it is no longer checked out.)",
       "C1"},
      {"before_reply", R"({"checkin":"lost","out":true,"save":"saved","after":false})", "C2"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.when);
    const std::string name = std::string("Lost ") + c.when;
    ASSERT_EQ(Run("demo", "make", name), "made");
    server_->Control(std::string(R"({"cmd":"drop_next","path":"/document/edit","when":")") +
                     c.when + R"("})");
    const std::string result = Run("demo", "lost-checkin", name);
    EXPECT_TRUE(result.starts_with(c.result)) << result;
    EXPECT_EQ(Run("root", "tree", name, {"-content", "1"}),
              std::string(R"(["a.txt = \")") + c.stored + R"(\"","b.txt = \"B0\""])");
  }
}

// An import into a stored document not checked out takes the check-out,
// and the record's save checks the import in (the import changed fields,
// so the record is in edit); until then the document reads checked out. A
// run that ends without that save leaves the document as it was: not
// checked out, its files as stored; one that checked the document out
// through another record of it keeps that check-out; an undo of the
// check-out drops it at once, with the import's entries, also through
// another record of the document (one read before the import too, which
// reads the check-out the server holds). A checkIn() before
// the save is refused naming the save it waits for, and changes nothing; so
// is a second import.
// Read back by a second session.
TEST_F(RunnerDocumentFilesTest, AnImportNeverSavedLeavesTheDocumentNotCheckedOut) {
  struct TCase {
    const char* label;
    const char* save;
    const char* then;
    const char* seen;
    const char* state;
    const char* files;
  };
  const char* imported = R"({"out":true,"editing":true})";
  const char* refusedCheckIn =
      R"({"out":true,"editing":true,"checkIn":"Cannot check in the document \"<name>\" by )"
      R"(itself: the check-in of its import waits for the record's save(), which stores the )"
      R"(imported fields with it. Call save() to check it in, or undoCheckOut() to drop the )"
      R"(import.","after":true})";
  // Undone through another record of the document, which reads it checked
  // out (also one read before the import): both read it checked in after.
  const char* undoneElsewhere =
      R"({"out":true,"editing":true,"other":[true,true,true],"undone":[false,false],)"
      R"("files":["a.txt = \"A0\"","b.txt = \"B0\""]})";
  const TCase cases[] = {
      {"unsaved", "0", "none", imported, R"({"out":false})",
       R"(["a.txt = \"A0\"","b.txt = \"B0\""])"},
      {"saved", "1", "none", imported, R"({"out":false})", R"(["s.txt = \"S1\""])"},
      {"rechecked", "0", "checkout", imported, R"({"out":true})",
       R"(["a.txt = \"A0\"","b.txt = \"B0\""])"},
      {"undone", "0", "undo",
       R"({"out":true,"editing":true,"undone":false,"files":["a.txt = \"A0\"","b.txt = \"B0\""]})",
       R"({"out":false})", R"(["a.txt = \"A0\"","b.txt = \"B0\""])"},
      {"checked in", "0", "checkin", refusedCheckIn, R"({"out":false})",
       R"(["a.txt = \"A0\"","b.txt = \"B0\""])"},
      {"checked in saved", "1", "checkin", refusedCheckIn, R"({"out":false})",
       R"(["s.txt = \"S1\""])"},
      {"undone saved", "1", "undo",
       R"({"out":true,"editing":true,"undone":false,"files":["a.txt = \"A0\"","b.txt = \"B0\""]})",
       R"({"out":false})", R"(["a.txt = \"A0\"","b.txt = \"B0\""])"},
      {"imported again saved", "1", "reimport",
       R"({"out":true,"editing":true,"again":"Cannot import into the document \"<name>\": the )"
       R"(check-in of its earlier import waits for the record's save(). Call save() to store )"
       R"(that import first, or undoCheckOut() to drop it.","after":[true,true]})",
       R"({"out":false})", R"(["s.txt = \"S1\""])"},
      {"undone elsewhere", "0", "undo-other", undoneElsewhere, R"({"out":false})",
       R"(["a.txt = \"A0\"","b.txt = \"B0\""])"},
      {"undone through an earlier read", "0", "undo-early", undoneElsewhere, R"({"out":false})",
       R"(["a.txt = \"A0\"","b.txt = \"B0\""])"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string name = std::string("Import ") + c.label;
    ASSERT_EQ(Run("demo", "make", name), "made");
    EXPECT_EQ(Run("demo", "import-unsaved", name,
                  {"-folder", scratch_ / ("export-" + std::string(c.label)), "-save", c.save,
                   "-then", c.then}),
              c.seen);
    EXPECT_EQ(Run("root", "state", name), c.state);
    EXPECT_EQ(Run("root", "tree", name, {"-content", "1"}), c.files);
  }
}

// A document imports the export of another document, which carries that
// document's ID and its files' IDs: the import takes its fields (the note)
// and files, never its ID. Checked out before the import, the document's
// check-in stores them (the edit the import began is the import's), as a
// save does; not checked out, the import's check-in waits for the save,
// which stores them. A second session reads the imported note and file
// under the document's own ID, the source document unchanged.
TEST_F(RunnerDocumentFilesTest, AnImportOfAnotherDocumentsExportIsStoredUnderItsOwnID) {
  struct TCase {
    const char* checkout;
    const char* finish;
    const char* after;
    const char* state;
    const char* files;
  };
  const char* imported = R"(["s.txt = \"S1\""])";
  const TCase cases[] = {
      {"1", "checkin", "[false,false,true,true]", R"({"out":false,"note":"SOURCE"})", imported},
      {"1", "save-checkin", "[false,false,true,true]", R"({"out":false,"note":"SOURCE"})",
       imported},
      // Saved into the working version, which the other session does not read.
      {"1", "save", "[true,false,true,true]", R"({"out":true,"note":"SOURCE"})",
       R"(["a.txt = \"A0\"","b.txt = \"B0\""])"},
      {"0", "save", "[false,false,true,true]", R"({"out":false,"note":"SOURCE"})", imported},
  };
  for (const TCase& c : cases) {
    const std::string label = std::string(c.checkout) + " " + c.finish;
    SCOPED_TRACE(label);
    const std::string name = "Import other " + label;
    ASSERT_EQ(Run("demo", "make", name, {"-note", "STORED"}), "made");
    EXPECT_EQ(Run("demo", "import-other", name,
                  {"-folder", scratch_ / ("export-other-" + label), "-checkout", c.checkout,
                   "-finish", c.finish}),
              std::string(R"({"out":true,"editing":true,"after":)") + c.after + "}");
    EXPECT_EQ(Run("root", "state", name, {"-note", "1"}), c.state);
    EXPECT_EQ(Run("root", "tree", name, {"-content", "1"}), c.files);
    EXPECT_EQ(Run("root", "state", name + " source", {"-note", "1"}),
              R"({"out":false,"note":"SOURCE"})");
    EXPECT_EQ(Run("root", "tree", name + " source", {"-content", "1"}), imported);
  }
}

// An import into a stored document not checked out, whose check-in waits
// for the save of the record that imported, met through another record of
// the document (read after the import, or before it). A save of changed
// fields, a check-in or an import through it is refused, naming the save
// the check-in waits for, while both read the document checked out; the run's end drops
// the check-out. A save through it with nothing changed returns, and the
// importing record's save then stores the import. A
// check-out through it makes the check-out the script's: both read it
// checked out, the importing record's save stores the import into the
// working version and its check-in stores it for good. An undo through it
// leaves the importing record as stored: not checked out, not in edit, its
// note as stored, its files retrieved from the server, to be checked out
// again; an entry of the import the script still holds refuses a retrieve.
// A second session reads what the server holds.
TEST_F(RunnerDocumentFilesTest, AnotherRecordOfADocumentWhoseImportWaitsAgreesWithIt) {
  struct TCase {
    const char* then;
    const char* seen;
    const char* state;
    const char* files;
  };
  const std::string stored = R"(["a.txt = \"A0\"","b.txt = \"B0\""])";
  const std::string imported = R"(["s.txt = \"S1\""])";
  const std::string refusedSave =
      R"({"out":true,"editing":true,"save":"Cannot save the document \"<name>\" through this )"
      R"(object: the check-out of the import another object of it made waits for that )"
      R"(object's save(), which checks the import in. Call save() on the object that imported )"
      R"(first, or undoCheckOut() to drop the import.","states":[true,true]})";
  const std::string refusedCheckIn =
      R"({"out":true,"editing":true,"checkIn":"Cannot check in the document \"<name>\" through )"
      R"(this object: the check-in of the import another object of it made waits for that )"
      R"(object's save(), which stores the imported fields and files with it. Call save() on )"
      R"(the object that imported, or undoCheckOut() to drop the import.","states":[true,true]})";
  const std::string checkedOut =
      R"({"out":true,"editing":true,"states":[true,true],"saved":[true,true],"checkedIn":false})";
  const std::string refusedImport =
      R"({"out":true,"editing":true,"import":"Cannot import into the document \"<name>\" )"
      R"(through this object: the check-in of the import another object of it made waits for )"
      R"(that object's save(). Call save() on the object that imported first, or )"
      R"(undoCheckOut() to drop the import.","states":[true,true]})";
  const std::string unchanged =
      R"({"out":true,"editing":true,"save":"done","states":[true,true],"saved":false})";
  const TCase cases[] = {
      {"save-other", refusedSave.c_str(), R"({"out":false})", stored.c_str()},
      {"save-early", refusedSave.c_str(), R"({"out":false})", stored.c_str()},
      {"checkin-other", refusedCheckIn.c_str(), R"({"out":false})", stored.c_str()},
      {"checkin-early", refusedCheckIn.c_str(), R"({"out":false})", stored.c_str()},
      {"import-other", refusedImport.c_str(), R"({"out":false})", stored.c_str()},
      {"import-early", refusedImport.c_str(), R"({"out":false})", stored.c_str()},
      {"unchanged-other", unchanged.c_str(), R"({"out":false})", imported.c_str()},
      {"unchanged-early", unchanged.c_str(), R"({"out":false})", imported.c_str()},
      {"checkout-other", checkedOut.c_str(), R"({"out":false})", imported.c_str()},
      {"checkout-early", checkedOut.c_str(), R"({"out":false})", imported.c_str()},
      {"undo-early-read",
       R"({"out":true,"editing":true,"held":"The file \"s.txt\" was never stored and is in )"
       R"(no document's file list (its list was read again, as an undone check-out does): it )"
       R"(has no copy to retrieve. Take the file from the document's list again.",)"
       R"("doc":[false,false,true,"STORED"],"files":)"
       R"(["a.txt = \"A0\"","b.txt = \"B0\""],"checkedOut":true})",
       R"({"out":false})", stored.c_str()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.then);
    const std::string name = std::string("Import met ") + c.then;
    ASSERT_EQ(Run("demo", "make", name, {"-note", "STORED"}), "made");
    EXPECT_EQ(Run("demo", "import-unsaved", name,
                  {"-folder", scratch_ / ("export-met-" + std::string(c.then)), "-then", c.then}),
              c.seen);
    EXPECT_EQ(Run("root", "state", name), c.state);
    EXPECT_EQ(Run("root", "tree", name, {"-content", "1"}), c.files);
  }
}

// An import whose check-out waits for the save of the record that
// imported, which the script lets go (garbage collected) before that save;
// another record of the document, read before the import or after it,
// reads the document checked out. A save of a changed note and a check-in
// through it are refused, naming the import whose record was let go; the
// run's end drops the check-out. A second session reads the document as
// stored: not checked out, its note and files as they were.
TEST_F(RunnerDocumentFilesTest, AnotherRecordOfADocumentWhoseImporterWasLetGoStoresNoHalf) {
  const std::string refused =
      R"({"d2":[true,true],"save":"Cannot save the document \"<name>\" through this object: )"
      R"(the check-out of the import another object of it made waits for that object's )"
      R"(save(), and the script let that object go with the imported fields. Call )"
      R"(undoCheckOut() to drop the import, or checkOut() to make its check-out this )"
      R"(object's.","checkIn":"Cannot check in the document \"<name>\" through this object: )"
      R"(the check-in of the import another object of it made waits for that object's )"
      R"(save(), and the script let that object go with the imported fields. Call )"
      R"(undoCheckOut() to drop the import, or checkOut() to make its check-out this )"
      R"(object's."})";
  for (const char* early : {"0", "1"}) {
    SCOPED_TRACE(early);
    const std::string name = std::string("Import let go ") + early;
    ASSERT_EQ(Run("demo", "make", name, {"-note", "STORED"}), "made");
    EXPECT_EQ(Run("demo", "import-waits", name,
                  {"-folder", scratch_ / ("export-let-go-" + std::string(early)), "-gone", "1",
                   "-early", early}),
              refused);
    EXPECT_EQ(Run("root", "state", name, {"-note", "1"}), R"({"out":false,"note":"STORED"})");
    EXPECT_EQ(Run("root", "tree", name, {"-content", "1"}),
              R"(["a.txt = \"A0\"","b.txt = \"B0\""])");
  }
}

// An import whose check-out waits for the save of the record that
// imported; another record of the document, read before the import or
// after it, retrieves a file whose copy the import wrote, and exports:
// both are refused naming the import and the save it waits for, and the
// import's copy stays for that save. The run's end drops the check-out; a
// second session reads the document as stored.
TEST_F(RunnerDocumentFilesTest, AnotherRecordOfADocumentWhoseImportWaitsLeavesItsCopies) {
  const std::string refusal =
      R"(holds what an import into the document wrote for \"a.txt\": the check-in of that )"
      R"(import waits for the save() of the object that imported. Call save() on that object )"
      R"(to store the import, or undoCheckOut() to drop it.)";
  for (const char* early : {"0", "1"}) {
    SCOPED_TRACE(early);
    const std::string name = std::string("Import read elsewhere ") + early;
    ASSERT_EQ(Run("demo", "make", name, {"-note", "STORED"}), "made");
    const std::string seen =
        Run("demo", "import-waits", name,
            {"-folder", scratch_ / ("export-read-elsewhere-" + std::string(early)), "-read", "1",
             "-early", early});
    EXPECT_TRUE(seen.starts_with(R"({"retrieve":"The working copy \")")) << seen;
    EXPECT_NE(seen.find(refusal + R"(","export":")"), std::string::npos) << seen;
    EXPECT_TRUE(seen.ends_with(refusal + R"("})")) << seen;
    EXPECT_EQ(seen.find("earlier file"), std::string::npos) << seen;
    EXPECT_EQ(Run("root", "state", name, {"-note", "1"}), R"({"out":false,"note":"STORED"})");
    EXPECT_EQ(Run("root", "tree", name, {"-content", "1"}),
              R"(["a.txt = \"A0\"","b.txt = \"B0\""])");
  }
}

// An import (of an export that also adds a file) into a stored document
// not checked out in a transaction scope (of files only, with changed
// fields, and saved), or before a scope its save went in, or with no scope
// at all, that the process ends in (process.exit(), or a SIGTERM while the
// script waits) or that a throw fails the run in: the server rolls the
// scope back, the check-out the import took is dropped, and the copies the
// import wrote go in each. A check-out taken in the scope goes with its
// rollback: no drop of it is sent, and the run logs no failure to drop it. The next run in the same cache reads every copy as stored,
// none modified, and finds none of the import's bytes; a second session
// reads the document as it was, not checked out.
TEST_F(RunnerDocumentFilesTest, AnImportInAScopeTheProcessEndsInLeavesNoCopies) {
  const std::string stored = R"(["a.txt = \"A0\"","b.txt = \"B0\""])";
#if ORV_ADDRESS_SANITIZER
  // A process that ends inside script leaves its objects to the operating
  // system, which LeakSanitizer reports as leaks (and changes the exit code).
  const std::vector<const char*> ends = {"throw", "signal"};
#else
  const std::vector<const char*> ends = {"exit", "throw", "signal"};
#endif
  struct TCase {
    const char* label;
    const char* fields;
    const char* save;
    const char* before;
    const char* scope;
  };
  const TCase cases[] = {
      {"files", "0", "0", "0", "1"},
      {"fields", "1", "0", "0", "1"},
      {"saved", "1", "1", "0", "1"},
      {"saved in a later scope", "1", "1", "1", "1"},
      {"unsaved without a scope", "1", "0", "1", "0"},
  };
  for (const char* end : ends)
    for (const TCase& c : cases) {
      const std::string name = std::string("Import ended ") + end + " " + c.label;
      SCOPED_TRACE(name);
      ScratchDir home;
      ASSERT_EQ(Run("demo", "make", name), "made");
      const std::size_t before = server_->Requests().size();
      const std::string first =
          Run("demo", "import-scope", name,
              {"-folder", scratch_ / ("export-ended-" + std::string(end) + "-" + c.label),
               "-fields", c.fields, "-save", c.save, "-before", c.before, "-scope", c.scope,
               "-end", end, "-added", "1"},
              home.path());
      EXPECT_TRUE(first.starts_with("failed: ")) << first;
      EXPECT_EQ(first.find("could not be dropped"), std::string::npos) << first;
      // Taken in the scope, the check-out went with its rollback.
      const std::vector<test::LoggedRequest> requests = server_->Requests();
      for (std::size_t i = before; i < requests.size(); ++i) {
        if (std::string(c.before) != "0") break;
        EXPECT_NE(requests[i].path, "/document/undocheckout") << requests[i].outcome;
      }
      EXPECT_FALSE(HoldsFileWith(home.path(), "A-IMPORTED")) << "the import's copies go";
      EXPECT_FALSE(HoldsFileWith(home.path(), "N-IMPORTED")) << "the import's copies go";
      EXPECT_EQ(Run("demo", "tree", name, {"-content", "1"}, home.path()), stored);
      EXPECT_EQ(Run("demo", "state", name, {}, home.path()), R"({"out":false})");
      EXPECT_EQ(Run("root", "state", name), R"({"out":false})");
      EXPECT_EQ(Run("root", "tree", name, {"-content", "1"}), stored);
    }
}

// An edit of a copy that keeps the copy's file time, saved or checked in
// inside a scope the process ends in: the rollback at the end leaves the
// edit unsaved, and the next run in the same cache checks it in. Read back
// by a second session.
TEST_F(RunnerDocumentFilesTest, AnEditKeepingItsTimeInAScopeTheProcessEndsInIsCheckedInNext) {
#if ORV_ADDRESS_SANITIZER
  GTEST_SKIP() << "a process that ends inside script leaves its objects to LeakSanitizer";
#endif
  for (const char* how : {"save", "checkin"}) {
    SCOPED_TRACE(how);
    const std::string name = std::string("Edit ended ") + how;
    ScratchDir home;
    ASSERT_EQ(Run("demo", "make", name), "made");
    const std::string ended = Run("demo", "edit-ended", name, {"-how", how}, home.path());
    EXPECT_TRUE(ended.starts_with("failed: ")) << ended;
    EXPECT_EQ(Run("root", "tree", name, {"-content", "1"}),
              R"(["a.txt = \"A0\"","b.txt = \"B0\""])");
    EXPECT_EQ(Run("demo", "checkin", name, {}, home.path()),
              R"(["a.txt = \"EDITED\"","b.txt = \"B0\""])");
    EXPECT_EQ(Run("root", "state", name), R"({"out":false})");
    EXPECT_EQ(Run("root", "tree", name, {"-content", "1"}),
              R"(["a.txt = \"EDITED\"","b.txt = \"B0\""])");
  }
}

// An import never saved, in a run that ends (its check-out dropped) or
// undoes the check-out (through the importing record or another record of
// the document): the copies it wrote go with it, so the next run in
// the same cache imports the same export and stores it. Read back by a
// second session.
TEST_F(RunnerDocumentFilesTest, AnImportNeverSavedLeavesNoCopiesInTheWayOfTheNext) {
  for (const char* then : {"none", "undo", "undo-other", "undo-early"}) {
    SCOPED_TRACE(then);
    const std::string name = std::string("Import again ") + then;
    const std::string folder = scratch_ / ("export-again-" + std::string(then));
    ScratchDir home;
    ASSERT_EQ(Run("demo", "make", name), "made");
    EXPECT_TRUE(Run("demo", "import-unsaved", name, {"-folder", folder, "-then", then},
                    home.path())
                    .starts_with(R"({"out":true)"));
    EXPECT_EQ(Run("demo", "import-again", name, {"-folder", folder}, home.path()),
              R"(["s.txt = \"S1\""])");
    EXPECT_EQ(Run("root", "tree", name, {"-content", "1"}), R"(["s.txt = \"S1\""])");
  }
}

// A run adds a file below the folder "sub" and ends unsaved; the next run
// in the same cache deletes "sub" and checks in, also in a transaction
// scope that commits. The copies of the entries deleted with the folder
// go; the added file's copy, which no entry of the list holds, stays whole
// in the cache. A second session reads the stored files.
TEST_F(RunnerDocumentFilesTest, ADeletedFolderKeepsACopyOfNoEntryBelowIt) {
  for (const char* scope : {"0", "1"}) {
    SCOPED_TRACE(scope);
    const std::string name = std::string("Folder delete ") + scope;
    const std::string added = std::string("ADDED BELOW SUB ") + scope;
    ScratchDir home;
    ASSERT_EQ(Run("demo", "sub-make", name), "made");
    ASSERT_EQ(Run("demo", "sub-add", name, {"-added", added}, home.path()), "added");
    ASSERT_TRUE(HoldsFileWith(home.path(), "C0"));
    EXPECT_EQ(Run("demo", "sub-delete", name, {"-scope", scope}, home.path()), R"(["a.txt"])");
    EXPECT_TRUE(HoldsFileWith(home.path(), added)) << "the added copy's bytes are kept";
    EXPECT_FALSE(HoldsFileWith(home.path(), "C0")) << "the deleted file's copy goes";
    EXPECT_EQ(Run("root", "tree", name, {"-content", "1"}), R"(["a.txt = \"A0\""])");
  }
}

// Whether a file or folder below the folder has a name starting with the
// prefix.
bool HoldsNameStartingWith(const fs::path& folder, const std::string& prefix) {
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
    if (entry.path().filename().string().starts_with(prefix)) return true;
  return false;
}

// A file renamed into a folder that is then deleted, checked in outside a
// transaction scope or in one that commits: the copies of every entry
// deleted with the folder go, the renamed file's too, and nothing of them
// waits set aside in the cache. A second session reads no file.
TEST_F(RunnerDocumentFilesTest, AFileRenamedIntoADeletedFolderLeavesNoCopy) {
  for (const char* scope : {"0", "1"}) {
    SCOPED_TRACE(scope);
    const std::string name = std::string("Renamed into deleted ") + scope;
    ScratchDir home;
    ASSERT_EQ(Run("demo", "sub-make", name), "made");
    EXPECT_EQ(Run("demo", "sub-delete", name, {"-scope", scope, "-renamed", "1"}, home.path()),
              "[]");
    EXPECT_FALSE(HoldsFileWith(home.path(), "A0")) << "the renamed file's copy goes";
    EXPECT_FALSE(HoldsFileWith(home.path(), "C0")) << "the deleted file's copy goes";
    EXPECT_FALSE(HoldsNameStartingWith(home.path(), ".~deleted-")) << "nothing waits aside";
    EXPECT_EQ(Run("demo", "tree", name, {"-content", "1"}, home.path()), "[]");
    EXPECT_EQ(Run("root", "tree", name, {"-content", "1"}), "[]");
  }
}

// An import into a stored document not checked out, in a transaction scope
// that rolls back: of the files only (it checked itself in), with changed
// fields (its check-in waiting for the save), and saved. The server holds
// nothing of it, and the run reads the document as before the import: not
// checked out, not in edit, its note and files as stored, the copies as a
// retrieve leaves them. The next run in the same cache reads every copy,
// finds none of the import's bytes and nothing set aside, and a second
// session reads the document as it was.
TEST_F(RunnerDocumentFilesTest, AnImportRolledBackLeavesTheDocumentAndItsCopiesAsStored) {
  struct TCase {
    const char* label;
    const char* fields;
    const char* save;
    const char* imported;
  };
  const TCase cases[] = {
      {"files", "0", "0", "false"},
      {"fields", "1", "0", "true"},
      {"saved", "1", "1", "true"},
  };
  const std::string stored = R"(["a.txt = \"A0\"","b.txt = \"B0\""])";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string name = std::string("Import rolled back ") + c.label;
    ScratchDir home;
    ASSERT_EQ(Run("demo", "make", name), "made");
    EXPECT_EQ(Run("demo", "import-scope", name,
                  {"-folder", scratch_ / ("export-rolled-back-" + std::string(c.label)),
                   "-fields", c.fields, "-save", c.save},
                  home.path()),
              std::string(R"({"imported":)") + c.imported +
                  R"(,"out":false,"editing":false,"note":null,"files":)" + stored + "}");
    EXPECT_EQ(Run("demo", "tree", name, {"-content", "1"}, home.path()), stored);
    EXPECT_EQ(Run("demo", "state", name, {}, home.path()), R"({"out":false})");
    EXPECT_FALSE(HoldsFileWith(home.path(), "A-IMPORTED")) << "the import's copies go";
    EXPECT_FALSE(HoldsNameStartingWith(home.path(), ".~deleted-")) << "nothing waits aside";
    EXPECT_EQ(Run("root", "state", name), R"({"out":false})");
    EXPECT_EQ(Run("root", "tree", name, {"-content", "1"}), stored);
  }
}

// The script edits the copy an import in a transaction scope wrote for a
// stored file's name; the scope rolls back. The import's check-in waits for
// a save (its fields changed) or was sent in the scope at once (they did
// not). Either way the edit stays, set aside beside the place under its own
// entry's name, and the stored file's copy is back at its place: the list
// reads as stored, and the same run's check-out, edit of that file and
// check-in store the new edit (a second session reads it).
TEST_F(RunnerDocumentFilesTest, AnImportRolledBackSetsTheScriptsEditOfItsCopyAside) {
  const std::string stored = R"(["a.txt = \"A0\"","b.txt = \"B0\""])";
  struct Case {
    const char* fields;
    const char* edit;
    const char* mine;
    const char* save = "0";
  };
  for (const Case& c :
       {Case{"0", "1", "0"}, Case{"0", "1", "1"}, Case{"1", "1", "0"}, Case{"1", "1", "1"},
        Case{"0", "rename", "0"}, Case{"1", "rename", "1"}, Case{"0", "1", "1", "before"},
        Case{"1", "1", "0", "before"}}) {
      const char* fields = c.fields;
      const char* mine = c.mine;
      SCOPED_TRACE(std::string("fields ") + fields + ", edit " + c.edit + ", mine " + mine +
                   ", save " + c.save);
      const std::string name =
          std::string("Import rolled back edited ") + fields + c.edit + mine + c.save;
      ScratchDir home;
      ASSERT_EQ(Run("demo", "make", name), "made");
      EXPECT_EQ(
          Run("demo", "import-scope", name,
              {"-folder", scratch_ / ("export-rolled-back-edited-" + std::string(fields) + c.edit + mine + c.save),
               "-fields", fields, "-edit", c.edit, "-mine", mine, "-save", c.save},
              home.path()),
          std::string(R"({"imported":)") + (std::string(fields) == "1" ? "true" : "false") +
              R"(,"out":false,"editing":false,"note":null,"files":)" + stored + "}");
      EXPECT_TRUE(HoldsFileWith(home.path(), "A-EDITED")) << "the script's edit stays";
      EXPECT_FALSE(HoldsNameStartingWith(home.path(), ".~moving-")) << "nothing waits to move";
      EXPECT_EQ(Run("root", "state", name), R"({"out":false})");
      EXPECT_EQ(Run("root", "tree", name, {"-content", "1"}),
                std::string(mine) == "1" ? R"(["a.txt = \"A-MINE\"","b.txt = \"B0\""])" : stored);
    }
}

// As above, but the run ends with the scope open: the script throws, or
// ends the process (process.exit()). The edit stays beside the place, and
// the next run in the same cache reads the stored files at their places.
TEST_F(RunnerDocumentFilesTest, AnImportEndedWithItsScopeOpenSetsTheScriptsEditOfItsCopyAside) {
  const std::string stored = R"(["a.txt = \"A0\"","b.txt = \"B0\""])";
#if ORV_ADDRESS_SANITIZER
  const std::vector<const char*> ends = {"throw"};
#else
  const std::vector<const char*> ends = {"throw", "exit"};
#endif
  for (const char* fields : {"0", "1"})
    for (const char* end : ends) {
      SCOPED_TRACE(std::string("fields ") + fields + ", end " + end);
      const std::string name = std::string("Import ended edited ") + fields + end;
      // An edit by a new file renamed over the copy, in the process's end.
      const char* edit = std::string(end) == "exit" ? "rename" : "1";
      ScratchDir home;
      ASSERT_EQ(Run("demo", "make", name), "made");
      Run("demo", "import-scope", name,
          {"-folder", scratch_ / ("export-ended-edited-" + std::string(fields) + end), "-fields",
           fields, "-edit", edit, "-end", end},
          home.path());
      EXPECT_EQ(Run("demo", "tree", name, {"-content", "1"}, home.path()), stored);
      EXPECT_TRUE(HoldsFileWith(home.path(), "A-EDITED")) << "the script's edit stays";
      EXPECT_EQ(Run("root", "state", name), R"({"out":false})");
      EXPECT_EQ(Run("root", "tree", name, {"-content", "1"}), stored);
    }
}

// Copies the script writes itself, for a file renamed without a copy or
// added without content. Read again in the run, the renamed file keeps its
// rename and the copy, shown modified, and its check-in stores it; a list
// read again that would put a rename in the way of another stored file's
// place is refused and changes nothing. Left unsaved at the run's end, an
// add's copy at a stored file's place is never that file's content: the
// next run shows the stored file's own edit there (or its stored bytes),
// and its check-in stores that (a second session reads it).
TEST_F(RunnerDocumentFilesTest, CopiesTheScriptWritesStayWithTheirFiles) {
  {
    const std::string name = "Script copies refresh";
    ScratchDir home;
    ASSERT_EQ(Run("demo", "make", name), "made");
    EXPECT_EQ(Run("demo", "script-copies", name, {"-case", "refresh"}, home.path()),
              R"({"refresh":"done","files":["b.txt = \"B0\"",)"
              R"("n.txt = \"W-A\" modified modified locally changed locally"]})");
    EXPECT_EQ(Run("root", "tree", name, {"-content", "1"}),
              R"(["b.txt = \"B0\"","n.txt = \"W-A\""])");
  }
  {
    const std::string name = "Script copies nested";
    ScratchDir home;
    ASSERT_EQ(Run("demo", "make", name), "made");
    const std::string result = Run("demo", "script-copies", name, {"-case", "nested"}, home.path());
    EXPECT_NE(result.find("Cannot read the files again"), std::string::npos) << result;
    EXPECT_NE(
        result.find(R"("files":["a.txt/in.txt = \"B0\" modified modified locally changed )"
                    R"(locally","n.txt = \"A0\" modified modified locally changed locally"])"),
        std::string::npos)
        << result;
    EXPECT_EQ(Run("root", "tree", name, {"-content", "1"}),
              R"(["  a.txt/in.txt = \"B0\"","a.txt/","n.txt = \"A0\""])");
  }
  {
    // An edit left under an unsaved rename comes back to its file's place
    // in the next run, over a copy downloaded there meanwhile.
    const std::string name = "Script copies downloaded";
    ScratchDir home;
    ASSERT_EQ(Run("demo", "make", name), "made");
    EXPECT_EQ(Run("demo", "script-copies", name, {"-case", "downloaded"}, home.path()), "left");
    EXPECT_EQ(Run("demo", "checkin", name, {}, home.path()),
              R"(["a.txt = \"R-EDIT\"","b.txt = \"B0\""])");
    EXPECT_EQ(Run("root", "tree", name, {"-content", "1"}),
              R"(["a.txt = \"R-EDIT\"","b.txt = \"B0\""])");
  }
  for (const char* end : {"return", "signal"})
    for (const char* left : {"rename-add", "delete-add"}) {
      SCOPED_TRACE(std::string(left) + ", " + end);
      const std::string name = std::string("Script copies ") + left + " " + end;
      ScratchDir home;
      ASSERT_EQ(Run("demo", "make", name), "made");
      const std::string result =
          Run("demo", "script-copies", name, {"-case", left, "-end", end}, home.path());
      if (std::string(end) == "return") {
        EXPECT_EQ(result, "left");
      }
      const bool renamed = std::string(left) == "rename-add";
      EXPECT_EQ(Run("demo", "checkin", name, {}, home.path()),
                renamed ? R"(["a.txt = \"W-A\"","b.txt = \"B0\""])"
                        : R"(["a.txt = \"A0\"","b.txt = \"B0\""])");
      EXPECT_EQ(Run("root", "tree", name, {"-content", "1"}),
                renamed ? R"(["a.txt = \"W-A\"","b.txt = \"B0\""])"
                        : R"(["a.txt = \"A0\"","b.txt = \"B0\""])");
      EXPECT_TRUE(HoldsFileWith(home.path(), "W-NEW")) << "the add's copy stays in the cache";
    }
}

// A name brought below a stored file's name on its way (b.txt, or a file
// added, renamed to "a.txt/in.txt" while a.txt is renamed away and edited,
// or a.txt itself renamed so), the run ending unsaved: the next run takes
// each edit back to its file and sets the add's copy aside, and the folder
// they made at a.txt's place goes. It is never a.txt's content: the check-in
// stores each edit at its file (a second session reads it). A refresh that
// would take a.txt's copy along as a folder is refused.
TEST_F(RunnerDocumentFilesTest, AFolderAnotherNameMadeAtAFilesPlaceIsNeverItsContent) {
  struct Case {
    const char* left;
    const char* result;
    const char* stored;
  };
  for (const Case& c :
       {Case{"below", "left", R"(["a.txt = \"W-A\"","b.txt = \"W-B\""])"},
        Case{"below-swap", "left", R"(["a.txt = \"W-A\"","b.txt = \"W-B\""])"},
        Case{"add-below", "left", R"(["a.txt = \"W-A\"","b.txt = \"B0\""])"},
        Case{"below-own", R"({"refresh":true})", R"(["a.txt = \"W-A\"","b.txt = \"B0\""])"}}) {
    const char* left = c.left;
    SCOPED_TRACE(left);
    const std::string name = std::string("Folder at a file's place ") + left;
    ScratchDir home;
    ASSERT_EQ(Run("demo", "make", name), "made");
    EXPECT_EQ(Run("demo", "script-copies", name, {"-case", left}, home.path()), c.result);
    EXPECT_EQ(Run("demo", "checkin", name, {}, home.path()), c.stored);
    EXPECT_EQ(Run("root", "tree", name, {"-content", "1"}), c.stored);
    if (std::string(left) == "add-below") {
      EXPECT_TRUE(HoldsFileWith(home.path(), "W-ADD")) << "the add's copy stays in the cache";
    }
  }
}

// An undo of the check-out in a scope whose end takes it back (a rollback,
// the run ending with it open, the process ending): the server holds the
// check-out again, and the edit the undo removed is back in its copy. The
// next run in the same cache shows it, and its check-in stores it.
TEST_F(RunnerDocumentFilesTest, AnUndoRolledBackByTheEndOfItsScopeKeepsTheEdit) {
#if ORV_ADDRESS_SANITIZER
  const std::vector<const char*> ends = {"rollback", "throw", "signal"};
#else
  const std::vector<const char*> ends = {"rollback", "throw", "exit", "signal"};
#endif
  for (const char* end : ends) {
    SCOPED_TRACE(end);
    const std::string name = std::string("Undo rolled back ") + end;
    ScratchDir home;
    ASSERT_EQ(Run("demo", "make", name), "made");
    Run("demo", "undo-scope", name, {"-end", end}, home.path());
    EXPECT_EQ(Run("root", "state", name), R"({"out":true})");
    EXPECT_EQ(
        Run("demo", "tree", name, {"-content", "1"}, home.path()),
        R"(["a.txt = \"A0\"","b.txt = \"B-EDIT\" modified modified locally changed locally"])");
    EXPECT_EQ(Run("demo", "checkin", name, {}, home.path()),
              R"(["a.txt = \"A0\"","b.txt = \"B-EDIT\""])");
    EXPECT_EQ(Run("root", "tree", name, {"-content", "1"}),
              R"(["a.txt = \"A0\"","b.txt = \"B-EDIT\""])");
  }
}

// A file never downloaded in this cache is renamed onto the name of a
// deleted file whose copy holds an edit. Saved and checked in, the server
// holds the renamed file's bytes under the name, never the deleted file's
// edit. Ended unsaved after the script wrote the renamed file's copy, the
// next run in the cache reads each edit at its own file, and its check-in
// stores both (a second session reads them).
TEST_F(RunnerDocumentFilesTest, ARenameOntoADeletedFilesNameNeverTakesItsCopy) {
  {
    const std::string name = "Renamed onto deleted, saved";
    ScratchDir home;
    ASSERT_EQ(Run("demo", "make", name), "made");
    EXPECT_EQ(Run("demo", "rename-onto-deleted", name, {"-save", "1"}, home.path()),
              R"(["a.txt = \"B0\""])");
    EXPECT_EQ(Run("root", "tree", name, {"-content", "1"}), R"(["a.txt = \"B0\""])");
  }
  // Renamed again, in a scope that rolls back or for good: wherever the
  // copy lies at the run's end, it is the renamed file's.
  for (const char* again : {"0", "1", "free"}) {
    SCOPED_TRACE(again);
    const std::string name = std::string("Renamed onto deleted, unsaved ") + again;
    ScratchDir home;
    ASSERT_EQ(Run("demo", "make", name), "made");
    Run("demo", "rename-onto-deleted", name, {"-write", "1", "-again", again}, home.path());
    const std::string edited =
        R"(["a.txt = \"A1\" modified modified locally changed locally",)"
        R"("b.txt = \"B1\" modified modified locally changed locally"])";
    EXPECT_EQ(Run("demo", "tree", name, {"-content", "1"}, home.path()), edited);
    EXPECT_EQ(Run("demo", "checkin", name, {}, home.path()),
              R"(["a.txt = \"A1\"","b.txt = \"B1\""])");
    EXPECT_EQ(Run("root", "tree", name, {"-content", "1"}), R"(["a.txt = \"A1\"","b.txt = \"B1\""])");
  }
}

// An import of changed fields (its check-in waits for the save), its copy
// of a stored file's name edited by the script (written, or replaced as
// editors save), is undone through another record of the document, no
// scope open. The edit stays beside the place, and the stored file's copy
// is back there: the same run and the next read the stored files.
TEST_F(RunnerDocumentFilesTest, AnImportUndoneThroughAnotherRecordSetsTheScriptsEditAside) {
  const std::string stored = R"(["a.txt = \"A0\"","b.txt = \"B0\""])";
  for (const char* edit : {"1", "rename"}) {
    SCOPED_TRACE(edit);
    const std::string name = std::string("Import undone elsewhere edited ") + edit;
    ScratchDir home;
    ASSERT_EQ(Run("demo", "make", name), "made");
    EXPECT_EQ(Run("demo", "import-scope", name,
                  {"-folder", scratch_ / ("export-undone-elsewhere-" + std::string(edit)),
                   "-fields", "1", "-edit", edit, "-scope", "0", "-between", "undo"},
                  home.path()),
              R"({"imported":true,"out":false,"editing":false,"note":null,"files":)" + stored +
                  R"(,"other":[false,false]})");
    EXPECT_TRUE(HoldsFileWith(home.path(), "A-EDITED")) << "the script's edit stays";
    EXPECT_EQ(Run("demo", "tree", name, {"-content", "1"}, home.path()), stored);
    EXPECT_EQ(Run("root", "tree", name, {"-content", "1"}), stored);
  }
}

// The copies of the files named below the folder, and whether each is
// read-only.
std::vector<std::pair<std::string, bool>> CopiesNamed(const fs::path& folder,
                                                       const std::vector<std::string>& names) {
  std::vector<std::pair<std::string, bool>> copies;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && std::find(names.begin(), names.end(), name) != names.end())
      copies.emplace_back(name, (entry.status().permissions() & fs::perms::owner_write) ==
                                    fs::perms::none);
  }
  std::sort(copies.begin(), copies.end());
  return copies;
}

// An import with changed fields into a stored document whose copies were
// retrieved, never saved: the run returns, or the process ends
// (process.exit()), and the check-out is dropped. The copies are as a
// retrieve leaves them: each stored file's at its place, read-only, with
// its stored bytes, nothing set aside; so they stay after the next run in
// the same cache reads the files. A second session reads the document as
// stored.
TEST_F(RunnerDocumentFilesTest, AnImportDroppedAtTheRunsEndLeavesTheCopiesAsRetrieved) {
  const std::string stored = R"(["a.txt = \"A0\"","b.txt = \"B0\""])";
  const std::vector<std::pair<std::string, bool>> retrieved = {{"a.txt", true}, {"b.txt", true}};
#if ORV_ADDRESS_SANITIZER
  const std::vector<const char*> ends = {"none"};
#else
  const std::vector<const char*> ends = {"none", "exit"};
#endif
  for (const char* end : ends) {
    SCOPED_TRACE(end);
    const std::string name = std::string("Import dropped copies ") + end;
    ScratchDir home;
    ASSERT_EQ(Run("demo", "make", name), "made");
    Run("demo", "import-scope", name,
        {"-folder", scratch_ / ("export-dropped-copies-" + std::string(end)), "-fields", "1",
         "-before", "1", "-scope", "0", "-end", end},
        home.path());
    EXPECT_FALSE(HoldsNameStartingWith(home.path(), ".~deleted-")) << "nothing waits aside";
    EXPECT_FALSE(HoldsFileWith(home.path(), "A-IMPORTED")) << "the import's copies go";
    EXPECT_EQ(CopiesNamed(home.path(), {"a.txt", "b.txt"}), retrieved);
    EXPECT_EQ(Run("demo", "tree", name, {"-content", "1"}, home.path()), stored);
    EXPECT_EQ(CopiesNamed(home.path(), {"a.txt", "b.txt"}), retrieved);
    EXPECT_EQ(Run("root", "state", name), R"({"out":false})");
    EXPECT_EQ(Run("root", "tree", name, {"-content", "1"}), stored);
  }
}

// A record that takes a document another user holds checked out for not
// checked out (its own check-out rolled back with its scope, an add left in
// its list) or for checked out by its user (a second session checked that
// check-out in) saves: the server refuses it, naming the holder, and stores
// nothing of it. A second session reads the stored files as they were,
// the document still checked out by the holder.
TEST_F(RunnerDocumentFilesTest, ASaveIsRefusedWhileAnotherUserHoldsTheCheckOut) {
  const std::string stored = R"(["a.txt = \"A0\"","b.txt = \"B0\""])";
  for (const char* how : {"rolled-back", "stale"}) {
    SCOPED_TRACE(how);
    const std::string name = std::string("Held by root ") + how;
    ASSERT_EQ(Run("demo", "make", name), "made");
    EXPECT_EQ(Run("demo", "save-under-other", name, {"-how", how, "-at", server_->System()}),
              "refused");
    EXPECT_EQ(Run("demo", "tree", name, {"-content", "1"}), stored);
    EXPECT_EQ(Run("root", "state", name), R"({"out":true})");
  }
}

// An import whose files.json is not what an export writes (a list of file
// entries) is refused naming the file and what is wrong, before anything
// changes: the list, its copies and the record's note stay, and the
// check-in that follows stores the files as they were. So is an import
// into a document another user holds checked out, naming the holder. The
// export as written, and an empty list, import. A second session reads
// the files and the note the server holds.
TEST_F(RunnerDocumentFilesTest, AnImportOfAMalformedFileListChangesNothing) {
  struct TCase {
    const char* name;
    std::vector<std::string> more;
    std::string said;
    const char* files;  // the list the server holds after the check-in
    const char* left;   // the list the import leaves, when not the same
  };
  const char* stored = R"(["a.txt = \"A0\"","b.txt = \"B0\""])";
  const std::string list = R"(Cannot import \"<folder>/files.json\": it is not )";
  const TCase cases[] = {
      // The imported copies are the document's edits until the check-in.
      {"Malformed export", {}, "imported", stored,
       R"(["a.txt = \"A0\" modified modified locally changed locally",)"
       R"("b.txt = \"B0\" modified modified locally changed locally"])"},
      {"Malformed empty", {"-json", "[]"}, "imported", "[]", {}},
      {"Malformed null", {"-json", "null"}, list + "a list of files but null.", stored, {}},
      {"Malformed object", {"-json", R"({"x":1})"}, list + "a list of files but an object.",
       stored, {}},
      {"Malformed text", {"-json", "x"},
       list + "JSON. Invalid JSON text at line 1, column 1: unexpected character", stored, {}},
      {"Malformed number",
       {"-json", R"([{"name":"a.txt","folder":false,"encrypted":false,"compressed":false},1])"},
       R"(files.json: element 2 is not a file entry but a number (an entry is an object )"
       R"(with \"name\", \"folder\", \"encrypted\" and \"compressed\").)",
       stored, {}},
      {"Malformed entry", {"-json", R"([{"name":"a.txt"}])"},
       R"(files.json: an entry lacks \"folder\")", stored, {}},
      {"Malformed held", {"-holder", "root"},
       R"(The document \"Malformed held\" has already been checked out by root.)", stored, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Run("demo", "make", c.name, {"-note", "STORED"}), "made");
    const std::string folder = scratch_ / c.name;
    std::vector<std::string> more{"-folder", folder, "-at", server_->System()};
    more.insert(more.end(), c.more.begin(), c.more.end());
    const bool imported = c.said == "imported";
    const std::string note = imported ? "IMPORTED" : "STORED";
    // Another user's check-out stays; the user's own is checked in.
    const std::string out = std::string(c.name) == "Malformed held" ? "true" : "false";
    EXPECT_EQ(Run("demo", "import-malformed", c.name, more),
              R"({"import":")" + c.said + R"(","files":)" + (c.left ? c.left : c.files) +
                  R"(,"note":")" + note +
                  R"(","editing":)" + (imported ? "true" : "false") + R"(,"out":)" + out + "}");
    EXPECT_EQ(Run("root", "tree", c.name, {"-content", "1"}), c.files);
    EXPECT_EQ(Run("root", "state", c.name, {"-note", "1"}),
              R"({"out":)" + out + R"(,"note":")" + note + "\"}");
  }
}

// A check-out through a record read before another user checked the
// document out is refused by the server naming the holder; the holder
// keeps it, as a second session reads.
TEST_F(RunnerDocumentFilesTest, AStaleRecordsRefusedCheckOutNamesTheHolder) {
  ASSERT_EQ(Run("demo", "make", "Stale check-out"), "made");
  EXPECT_EQ(Run("demo", "checkout-stale", "Stale check-out",
                {"-holder", "root", "-at", server_->System()}),
            "The document <id> is checked out already by root");
  EXPECT_EQ(Run("root", "state", "Stale check-out"), R"({"out":true})");
}

// A save through a record read before another record's check-in made a
// new version is refused by the server, which stores none of its fields: a
// second session reads the note as stored and the checked-in file.
TEST_F(RunnerDocumentFilesTest, AStaleRecordsRefusedSaveStoresNothing) {
  ASSERT_EQ(Run("demo", "make", "Stale save", {"-note", "STORED"}), "made");
  EXPECT_EQ(Run("demo", "stale-save", "Stale save"), "refused");
  EXPECT_EQ(Run("root", "state", "Stale save", {"-note", "1"}), R"({"out":false,"note":"STORED"})");
  EXPECT_EQ(Run("root", "tree", "Stale save", {"-content", "1"}),
            R"(["a.txt = \"A1\"","b.txt = \"B0\""])");
}

// A record that reads the document checked out by an earlier run of its
// user, which a second session then checks in, writes a file's copy,
// renames another file and saves: the save is refused, naming why and
// storing nothing, and the record reads the document not checked out, as
// the server holds it; a second save sends none of the list's changes,
// which need a check-out, and the edit stays unsaved. A second session
// reads the stored files as they were; the next run in the same cache
// brings the edit back under its check-out, and its check-in stores it.
TEST_F(RunnerDocumentFilesTest, AStaleRecordsSaveAfterACheckInElsewhereStoresNoFile) {
  const std::string name = "Saved after a check-in elsewhere";
  const std::string stored = R"(["a.txt = \"A0\"","b.txt = \"B0\""])";
  const std::string edited = R"(["a.txt = \"E1\"","b.txt = \"B0\""])";
  ScratchDir home;
  ASSERT_EQ(Run("demo", "make", name), "made");
  ASSERT_EQ(Run("demo", "tree", name, {"-checkout", "1"}, home.path()), R"(["a.txt","b.txt"])");
  const std::string seen =
      Run("demo", "save-after-elsewhere", name, {"-at", server_->System()}, home.path());
  const std::string refusal =
      "cannot be changed: it is not checked out (it was checked in or its check-out undone "
      "since the version ";
  const std::size_t first = seen.find(refusal);
  EXPECT_NE(first, std::string::npos) << seen;
  EXPECT_TRUE(seen.ends_with(R"(","again":"done","modified":false})")) << seen;
  EXPECT_EQ(Run("root", "state", name), R"({"out":false})");
  EXPECT_EQ(Run("root", "tree", name, {"-content", "1"}), stored);
  EXPECT_EQ(Run("demo", "tree", name, {"-checkout", "1", "-content", "1"}, home.path()),
            R"(["a.txt = \"E1\" modified modified locally changed locally","b.txt = \"B0\""])");
  EXPECT_EQ(Run("demo", "checkin", name, {}, home.path()), edited);
  EXPECT_EQ(Run("root", "tree", name, {"-content", "1"}), edited);
}

// A record that reads the document checked out by an earlier run of its
// user, which a second session then checks in, writes a file's copy and
// saves: refused, the record reads the document as the server holds it, so
// its check-out takes one, and its save and check-in store the edit. A
// second session reads it.
TEST_F(RunnerDocumentFilesTest, ARefusedSaveAfterACheckInElsewhereLetsACheckOutStoreTheEdit) {
  const std::string name = "Checked out again after a check-in elsewhere";
  ScratchDir home;
  ASSERT_EQ(Run("demo", "make", name), "made");
  ASSERT_EQ(Run("demo", "tree", name, {"-checkout", "1"}, home.path()), R"(["a.txt","b.txt"])");
  EXPECT_EQ(Run("demo", "check-out-after-elsewhere", name, {"-at", server_->System()}, home.path()),
            R"({"refused":true,"modified":false,"checkOut":"done","out":true,"save":"done",)"
            R"("checkIn":"done"})");
  EXPECT_EQ(Run("root", "state", name), R"({"out":false})");
  EXPECT_EQ(Run("root", "tree", name, {"-content", "1"}), R"(["a.txt = \"E1\"","b.txt = \"B0\""])");
}

// Two record objects of one checked-out document in one run: d1 renames
// a.txt and saves an edit of it, then d2 renames b.txt and saves an edit of
// a file. Read before d1's save, d2's save is refused naming the document
// and why, storing nothing, its changes kept; d1's check-in stores d1's
// work. Read after it, d2's save is stored with d1's, and now d1's check-in
// is refused the same way, as d1's list is the older one: d2's check-in
// stores the document. A second session reads each.
TEST_F(RunnerDocumentFilesTest, ASaveThroughARecordReadBeforeAnotherRecordsSaveIsRefused) {
  struct TCase {
    const char* how;
    const char* seen;
    const char* files;
  };
  const std::string refused =
      R"(Cannot save the document \"Two objects <how>\" (<id>): its files were saved through )"
      R"(another record object of the same document since this one read them, and saving its )"
      R"(file list as read would undo that save. Nothing was stored; its unsaved changes )"
      R"(stay. Read the record again and save the changes through it.)";
  const std::string early = R"({"save":")" + Replaced(refused, "<how>", "early") +
                            R"(","names":["a.txt","a2.txt"],"checkIns":["done"]})";
  const std::string late = R"({"save":"done","names":["a2.txt","r.txt"],"checkIns":[")" +
                           Replaced(refused, "<how>", "late") + R"(","done"]})";
  const TCase cases[] = {
      {"early", early.c_str(), R"(["b.txt = \"B0\"","r.txt = \"E1\""])"},
      {"late", late.c_str(), R"(["a2.txt = \"B0\"","r.txt = \"E2\""])"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.how);
    const std::string name = std::string("Two objects ") + c.how;
    ASSERT_EQ(Run("demo", "make", name), "made");
    EXPECT_EQ(Run("demo", "two-objects", name, {"-how", c.how}), c.seen);
    EXPECT_EQ(Run("root", "state", name), R"({"out":false})");
    EXPECT_EQ(Run("root", "tree", name, {"-content", "1"}), c.files);
  }
}

// A check-in through a record in edit with file changes listed before
// another record's save of the files would wait for a save that can only
// be refused: it is refused at once, the same way, and the document stays
// checked out; another user reads the version checked in before, nothing
// of the import.
TEST_F(RunnerDocumentFilesTest, ACheckInWaitingForAStaleSaveIsRefused) {
  const std::string name = "Import stale";
  const std::string refused =
      R"(Cannot save the document \"Import stale\" (<id>): its files were saved through )"
      R"(another record object of the same document since this one read them, and saving its )"
      R"(file list as read would undo that save. Nothing was stored; its unsaved changes )"
      R"(stay. Read the record again and save the changes through it.)";
  ASSERT_EQ(Run("demo", "make", name), "made");
  EXPECT_EQ(Run("demo", "import-stale", name, {"-folder", scratch_ / "export"}),
            R"({"read":[2,2],"save":")" + refused + R"(","checkIn":")" + refused +
                R"(","out":true})");
  EXPECT_EQ(Run("root", "state", name), R"({"out":true})");
  EXPECT_EQ(Run("root", "tree", name, {"-content", "1"}),
            R"(["a.txt = \"A0\"","b.txt = \"B0\""])");
}

// A copy of a checked-out document written whatever its mode holds an edit:
// one a retrieve through another record of the document (read before the
// check-out) left writable, one made read-only by a chmod, one replaced by a
// read-only file renamed over it. The check-in stores it: a second session
// reads it.
TEST_F(RunnerDocumentFilesTest, AnEditOfACopyIsCheckedInWhateverTheCopysMode) {
  for (const char* how : {"other", "chmod", "rename"}) {
    SCOPED_TRACE(how);
    const std::string name = std::string("Read-only edit ") + how;
    ASSERT_EQ(Run("demo", "make", name), "made");
    EXPECT_EQ(Run("demo", "read-only-edit", name, {"-how", how}),
              R"({"writable":true,"modified":true,"out":false})");
    EXPECT_EQ(Run("root", "tree", name, {"-content", "1"}),
              R"(["a.txt = \"EDIT\"","b.txt = \"B0\""])");
  }
}

// An import into a stored document not checked out, in a transaction scope
// in which another record of the document (read before the import) checks
// the document out or undoes its check-out; the scope rolls back. The
// server holds the document not checked out, and both records read it so;
// a save of a changed note through the other record stores it. A second
// session reads the document not checked out, with that note and the
// stored files.
TEST_F(RunnerDocumentFilesTest, AnImportRolledBackAfterAnotherRecordMetItReadsAsStoredInBoth) {
  const std::string stored = R"(["a.txt = \"A0\"","b.txt = \"B0\""])";
  for (const char* between : {"checkout", "undo"}) {
    SCOPED_TRACE(between);
    const std::string name = std::string("Import met and rolled back ") + between;
    ScratchDir home;
    ASSERT_EQ(Run("demo", "make", name, {"-note", "STORED"}), "made");
    EXPECT_EQ(Run("demo", "import-scope", name,
                  {"-folder", scratch_ / ("export-met-rolled-back-" + std::string(between)),
                   "-fields", "1", "-between", between},
                  home.path()),
              R"({"imported":true,"out":false,"editing":false,"note":"STORED","files":)" +
                  stored + R"(,"other":[false,false]})");
    EXPECT_EQ(Run("root", "state", name, {"-note", "1"}), R"({"out":false,"note":"OTHER"})");
    EXPECT_EQ(Run("root", "tree", name, {"-content", "1"}), stored);
  }
}

// An import into a stored document not checked out whose check-in waits
// for the record's save, made before a transaction scope: in the scope the
// record saves (which checks the import in), or another record of the
// document read before the import undoes its check-out and the copies are
// retrieved again; the scope rolls back. The server holds the import's
// check-out again, and so does the run: the record reads it checked out
// and in edit, its note and its copies the import's. Its save then stores
// the import whole (never the imported note with the stored copies); a run
// that ends without it drops the check-out. The same when the record undid
// its own check-out in the scope. Another record that read the document
// checked out meanwhile (its undo rolled back, or read after the import)
// reads it not checked out after the save, and its own check-out, save and
// check-in reach the server. A second session reads what the server holds.
TEST_F(RunnerDocumentFilesTest, AnImportWaitingBeforeAScopeComesBackWithItsRollback) {
  struct TCase {
    const char* label;
    const char* save;
    const char* between;
    const char* resave;
    const char* files;
    // What the run tells after the resave, where it tells more.
    const char* after = "";
  };
  const std::string stored = R"(["a.txt = \"A0\"","b.txt = \"B0\""])";
  const std::string imported = R"(["a.txt = \"A-IMPORTED\"","b.txt = \"B0\""])";
  const char* const lateNotOut = R"("resaved":false,"late":[false,false]})";
  const TCase cases[] = {
      {"saved", "1", "", "0", stored.c_str()},
      {"saved again", "1", "", "1", imported.c_str()},
      {"undone and read", "0", "undo-read", "1", imported.c_str()},
      {"undone by itself", "0", "undo-own", "0", stored.c_str()},
      {"undone by itself and saved", "0", "undo-own", "1", imported.c_str(),
       R"("resaved":false})"},
      {"undone by another kept", "0", "undo-keep", "1", imported.c_str(), lateNotOut},
      {"read by another", "0", "read", "1", imported.c_str(), lateNotOut},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string name = std::string("Import comes back ") + c.label;
    ScratchDir home;
    ASSERT_EQ(Run("demo", "make", name), "made");
    const std::string seen =
        Run("demo", "import-scope", name,
            {"-folder", scratch_ / ("export-comes-back-" + std::string(c.label)), "-fields", "1",
             "-before", "1", "-save", c.save, "-between", c.between, "-resave", c.resave},
            home.path());
    EXPECT_TRUE(seen.starts_with(R"({"imported":true,"out":true,"editing":true,"note":"IMPORTED")"))
        << seen;
    EXPECT_NE(seen.find(R"(a.txt = \"A-IMPORTED\")"), std::string::npos) << seen;
    EXPECT_TRUE(seen.ends_with(c.after)) << seen;
    EXPECT_EQ(Run("root", "state", name), R"({"out":false})");
    EXPECT_EQ(Run("root", "tree", name, {"-content", "1"}), c.files);
    EXPECT_EQ(Run("demo", "tree", name, {"-content", "1"}, home.path()), c.files);
  }
}

// An import into a stored document not checked out, made in a transaction
// scope; another record of the document, read after the import in the
// scope, reads it checked out; the importing record's save checks it in,
// or its undo drops it, and both read it not checked out; the scope rolls
// back.
// Both records read the document as the server holds it again: not checked
// out, and a save of a changed note through the other record stores it; a
// process that ends then (process.exit()) sends nothing more. No request of
// the run is refused. A second session reads that note and the stored files.
TEST_F(RunnerDocumentFilesTest, AnImportRolledBackAfterAnotherRecordReadItInTheScope) {
#if ORV_ADDRESS_SANITIZER
  // A process that ends inside script leaves its objects to the operating
  // system, which LeakSanitizer reports as leaks (and changes the exit code).
  const std::vector<const char*> ends = {"none"};
#else
  const std::vector<const char*> ends = {"none", "exit"};
#endif
  for (const char* end : ends)
    for (const char* during : {"none", "save", "undo"}) {
      const std::string label = std::string(during) + " " + end;
      SCOPED_TRACE(label);
      const std::string name = "Import read in the scope " + label;
      ASSERT_EQ(Run("demo", "make", name, {"-note", "STORED"}), "made");
      const std::size_t before = server_->Requests().size();
      const std::string seen = Run("demo", "import-waits", name,
                                   {"-folder", scratch_ / ("export-read-in-scope-" + label),
                                    "-scoped", "1", "-during", during, "-end", end});
      if (std::string(end) == "none") {
        EXPECT_EQ(seen, std::string("{") +
                            (std::string(during) != "none" ? R"("during":[false,false],)" : "") +
                            R"("d1":[false,false,"STORED"],"d2":[false,false],"save":"done"})");
      }
      ExpectNoRequestRefusedSince(before);
      EXPECT_EQ(Run("root", "state", name, {"-note", "1"}), R"({"out":false,"note":"OTHER"})");
      EXPECT_EQ(Run("root", "tree", name, {"-content", "1"}),
                R"(["a.txt = \"A0\"","b.txt = \"B0\""])");
    }
}

// An import whose check-out waits for the save of the record d1 that
// imported, made before a transaction scope; d2 is another record of the
// document, read before the import or after it. In the scope d2 checks the
// document out, or d1 undoes its check-out or saves (which checks the
// import in), after which both read the document not checked out; the
// scope rolls back. Everything is as before
// the scope: both read the document checked out, d1 in edit with the
// imported note; a save of a changed note through d2 is refused, naming
// the save the check-in waits for. d1's save then stores the import
// whole; a run that ends without it (also by process.exit()) drops the
// check-out. No request of the run is refused. A second session reads what
// the server holds.
TEST_F(RunnerDocumentFilesTest, AnImportWaitingBeforeAScopeWaitsAgainAfterItsRollback) {
  struct TCase {
    const char* in;
    const char* early;
    const char* resave;
    const char* end;
  };
  const TCase cases[] = {
      {"checkout", "0", "0", "none"}, {"checkout", "1", "0", "none"},
      {"checkout", "0", "1", "none"}, {"checkout", "1", "1", "none"},
      {"undo", "1", "0", "none"},     {"undo", "1", "1", "none"},
      {"undo", "0", "1", "none"},     {"save", "0", "0", "none"},
      {"save", "1", "1", "none"},     {"save", "1", "0", "exit"},
      {"save", "1", "1", "exit"},     {"undo", "1", "0", "exit"},
      {"checkout", "1", "0", "exit"},
  };
  const std::string refusedSave =
      R"("save":"Cannot save the document \"<name>\" through this object: the check-out of )"
      R"(the import another object of it made waits for that object's save(), which checks )"
      R"(the import in. Call save() on the object that imported first, or undoCheckOut() to )"
      R"(drop the import.")";
  const std::string stored = R"(["a.txt = \"A0\"","b.txt = \"B0\""])";
  const std::string imported = R"(["a.txt = \"A-IMPORTED\"","b.txt = \"B0\""])";
  for (const TCase& c : cases) {
    // A process that ends inside script leaves its objects to the operating
    // system, which LeakSanitizer reports as leaks (and changes the exit code).
    if (ORV_ADDRESS_SANITIZER && std::string(c.end) == "exit") continue;
    const std::string label = std::string(c.in) + (c.early[0] == '1' ? " early" : " late") +
                              (c.resave[0] == '1' ? " resaved" : "") + " " + c.end;
    SCOPED_TRACE(label);
    const std::string name = "Import waits again " + label;
    ASSERT_EQ(Run("demo", "make", name, {"-note", "STORED"}), "made");
    const std::size_t before = server_->Requests().size();
    const std::string seen = Run("demo", "import-waits", name,
                                 {"-folder", scratch_ / ("export-waits-again-" + label), "-during",
                                  c.in, "-early", c.early, "-resave", c.resave, "-end", c.end});
    ExpectNoRequestRefusedSince(before);
    const bool saved = c.resave[0] == '1';
    if (std::string(c.end) == "none") {
      std::string expected = std::string("{") +
                             (std::string(c.in) != "checkout" ? R"("during":[false,false],)" : "") +
                             R"("d1":[true,true,"IMPORTED"],"d2":[true,true],)" + refusedSave +
                             (saved ? R"(,"resaved":[false,false]})" : "}");
      EXPECT_EQ(seen, expected);
    }
    EXPECT_EQ(Run("root", "state", name, {"-note", "1"}),
              saved ? R"({"out":false,"note":"IMPORTED"})" : R"({"out":false,"note":"STORED"})");
    EXPECT_EQ(Run("root", "tree", name, {"-content", "1"}), saved ? imported : stored);
  }
}

// An import whose check-out waits for the save of the record d1 that
// imported: an add, a rename and a delete of a file, through d1 or through
// another record d2 of the document read before the import or after it
// (which reads the document checked out by the user), are refused up front
// naming the save the import waits for, while d1 reads the document checked
// out and in edit. d1's save then stores the import
// whole, and nothing of the refused changes. A second session reads it.
TEST_F(RunnerDocumentFilesTest, FileChangesWhileAnImportWaitsNameItsSave) {
  const std::string refusal =
      R"(Cannot add or change the document's files: the check-in of the import into it )"
      R"(waits for the save() of the object that imported, which stores the import. Call )"
      R"(save() on that object first and check the document out again to change its files, )"
      R"(or undoCheckOut() to drop the import.)";
  const std::string expected = R"({"add":")" + refusal + R"(","rename":")" + refusal +
                               R"(","delete":")" + refusal +
                               R"(","d1":[true,true,true],"saved":[false,false]})";
  struct TCase {
    const char* through;
    const char* early;
  };
  for (const TCase& c : {TCase{"d1", "0"}, TCase{"d2", "1"}, TCase{"d2", "0"}}) {
    const std::string label = std::string(c.through) + " " + c.early;
    SCOPED_TRACE(label);
    const std::string name = "Import waits files changed " + label;
    ASSERT_EQ(Run("demo", "make", name, {"-note", "STORED"}), "made");
    EXPECT_EQ(Run("demo", "import-waits", name,
                  {"-folder", scratch_ / ("export-files-changed-" + label), "-change", c.through,
                   "-early", c.early}),
              expected);
    EXPECT_EQ(Run("root", "state", name, {"-note", "1"}), R"({"out":false,"note":"IMPORTED"})");
    EXPECT_EQ(Run("root", "tree", name, {"-content", "1"}),
              R"(["a.txt = \"A-IMPORTED\"","b.txt = \"B0\""])");
  }
}

// An import whose check-out waits for the save of the record d1 that
// imported; d1 undoes its own check-out: in a transaction scope that
// commits, after a scope that committed nothing, or after a scope in which
// d1 saved rolled back. The undo drops the import whole: d1 reads the
// document not checked out, not in edit, its note and files as stored;
// another record d2 of the document saves the note "OTHER", and d1's save
// after that stores nothing. No request of the run is refused. A second
// session, and the next run in the same cache, read the note "OTHER" and
// the stored files.
TEST_F(RunnerDocumentFilesTest, AnImportsOwnUndoDropsItWhole) {
  struct TCase {
    const char* label;
    const char* during;
    const char* commit;
    const char* after;
  };
  const TCase cases[] = {
      {"in a committed scope", "undo", "1", ""},
      {"without a scope", "none", "1", "undo"},
      {"after a rolled back save", "save", "0", "undo"},
  };
  const std::string stored = R"(["a.txt = \"A0\"","b.txt = \"B0\""])";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string name = std::string("Import undone whole ") + c.label;
    ScratchDir home;
    ASSERT_EQ(Run("demo", "make", name, {"-note", "STORED"}), "made");
    const std::size_t before = server_->Requests().size();
    const std::string seen =
        Run("demo", "import-waits", name,
            {"-folder", scratch_ / ("export-undone-whole-" + std::string(c.label)), "-during",
             c.during, "-commit", c.commit, "-after", c.after, "-resave", "1"},
            home.path());
    ExpectNoRequestRefusedSince(before);
    EXPECT_EQ(seen, std::string("{") +
                        (std::string(c.during) != "none" ? R"("during":[false,false],)" : "") +
                        R"("d1":[false,false,"STORED"],"d2":[false,false],"save":"done",)"
                        R"("resaved":[false,false],"files":)" +
                        stored + "}");
    EXPECT_EQ(Run("root", "state", name, {"-note", "1"}), R"({"out":false,"note":"OTHER"})");
    EXPECT_EQ(Run("root", "tree", name, {"-content", "1"}), stored);
    EXPECT_EQ(Run("demo", "tree", name, {"-content", "1"}, home.path()), stored);
  }
}

// A run adds a file (at the top or below "sub") and ends unsaved; the next
// run in the same cache checks in. A third checks out, adds a file at the
// name of the unsaved copy (refused, naming it) or adds one elsewhere and
// deletes it again, and checks in: the check-in reaches the server. A
// second session, and the next run in the same cache, read the document not
// checked out; the unsaved copy stays.
TEST_F(RunnerDocumentFilesTest, ACheckInAfterAnAddThatLeftNothingChecksTheDocumentIn) {
  struct TCase {
    const char* label;
    const char* unsaved;
    const char* at;
    const char* drop;
    const char* seen;
  };
  const TCase cases[] = {
      {"top", "n.txt", "n.txt", "0", R"({"added":"refused","out":false})"},
      {"below", "sub/n.txt", "sub/n.txt", "0", R"({"added":"refused","out":false})"},
      {"dropped", "sub/n.txt", "x.txt", "1", R"({"added":"added","out":false})"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string name = std::string("Add left nothing ") + c.label;
    const std::string unsaved = std::string("UNSAVED ") + c.label;
    ScratchDir home;
    ASSERT_EQ(Run("demo", "sub-make", name), "made");
    ASSERT_EQ(Run("demo", "sub-add", name, {"-added", unsaved, "-at", c.unsaved}, home.path()),
              "added");
    ASSERT_FALSE(Run("demo", "checkin", name, {}, home.path()).starts_with("failed: "));
    EXPECT_EQ(Run("demo", "add-checkin", name, {"-at", c.at, "-drop", c.drop}, home.path()),
              c.seen);
    EXPECT_EQ(Run("root", "state", name), R"({"out":false})");
    EXPECT_EQ(Run("demo", "state", name, {}, home.path()), R"({"out":false})");
    EXPECT_TRUE(HoldsFileWith(home.path(), unsaved)) << "the unsaved copy's bytes are kept";
  }
}

// File names holding a lone surrogate (an add's, a rename's) are refused,
// naming the call and the name, before anything changes: the check-in stores the files as they
// were, as a second session reads them.
TEST_F(RunnerDocumentFilesTest, FileNamesHoldingALoneSurrogateAreRefused) {
  ASSERT_EQ(Run("demo", "make", "Odd names"), "made");
  const std::string surrogate = "a file name cannot hold a lone surrogate (it holds the lone "
                                "surrogate U+";
  const std::string result = Run("demo", "odd-names", "Odd names");
  EXPECT_EQ(result,
            "[\"Cannot add \\\"n\\\\ud800.txt\\\": " + surrogate +
                "D800 at 1, which no stored text can carry).\","
                "\"Cannot add \\\"sub/\\\\udc00n.txt\\\": " + surrogate +
                "DC00 at 4, which no stored text can carry).\","
                "\"Cannot rename \\\"b.txt\\\" to \\\"r\\\\ud800.txt\\\": " + surrogate +
                "D800 at 1, which no stored text can carry).\","
                "\"Cannot rename \\\"b.txt\\\" to \\\"\\\\udc00\\\": " + surrogate +
                "DC00 at 0, which no stored text can carry).\"]");
  EXPECT_EQ(Run("root", "tree", "Odd names", {"-content", "1"}),
            R"(["a.txt = \"A0\"","b.txt = \"B0\""])");
}

// The text of a string member of a JSON result, escapes as they are.
std::string Member(const std::string& json, const std::string& key) {
  const std::string start = "\"" + key + "\":\"";
  const std::size_t at = json.find(start);
  if (at == std::string::npos) return {};
  const std::size_t from = at + start.size();
  std::size_t end = json.find('"', from);
  while (end != std::string::npos && json[end - 1] == '\\') end = json.find('"', end + 1);
  return json.substr(from, end - from);
}

// A file whose working copy is a folder holding a link: an import that
// would replace the copy is refused naming the link before anything
// changes. The copy keeps its folder, file and link, the link's target its
// bytes, the list its entries, and a second session reads the stored files.
TEST_F(RunnerDocumentFilesTest, AnImportRefusesALinkInACopyFolderItWouldReplace) {
  const std::string outside = scratch_ / "outside.txt";
  WriteBytes(outside, "not for the server");
  const std::string result =
      Run("demo", "import-link", "Imported",
          {"-folder", scratch_ / "export", "-target", outside});
  const std::string copy = Member(result, "copy");
  ASSERT_FALSE(copy.empty()) << result;
  const std::string link = copy + "/inner/l.txt";
  EXPECT_EQ(Member(result, "outcome"),
            "The path \\\"" + link + "\\\" is a link, which is not followed here")
      << result;
  EXPECT_NE(result.find(R"("names":["a.txt","t.txt"])"), std::string::npos) << result;
  EXPECT_EQ(Member(result, "link"), "link") << result;
  EXPECT_EQ(Member(result, "keep"), "K") << result;
  EXPECT_EQ(ReadBytes(outside), "not for the server");
  EXPECT_EQ(Run("demo", "tree", "Imported", {"-content", "1"}),
            R"(["a.txt = \"A0\"","t.txt = \"T0\""])");
}


// A local folder added with links in it takes them as Zip.zipDir does: a
// link to a file inside the folder adds that file's bytes under the link's
// name, a link to a folder is left out, and a link that leads outside the
// folder refuses the add, naming it, before any entry is added. A second
// session reads back what was stored.
TEST_F(RunnerDocumentFilesTest, AnAddedFolderTakesItsLinksAsAZipOfItDoes) {
  const std::string outsidePath = scratch_ / "outside-of-folder.txt";
  WriteBytes(outsidePath, "not for the server");
  const std::string outside = fs::canonical(outsidePath).string();
  const auto make = [&](const std::string& label, const std::string& linkTarget) {
    const fs::path folder = fs::path(scratch_ / label) / "src";
    WriteBytes(folder / "a.txt", "A");
    WriteBytes(folder / "sub" / "b.txt", "B");
    fs::create_symlink("a.txt", folder / "in.txt");
    fs::create_symlink("sub", folder / "d");
    if (!linkTarget.empty()) fs::create_symlink(linkTarget, folder / "sub" / "out.txt");
    return folder.string();
  };

  const std::string inside = make("inside", "");
  EXPECT_EQ(Run("demo", "add-folder", "Folder inside", {"-source", inside}),
            R"({"outcome":"added","names":["    src/sub/b.txt","  src/a.txt","  src/in.txt",)"
            R"("  src/sub/","src/"]})");
  EXPECT_EQ(Run("demo", "tree", "Folder inside", {"-content", "1"}),
            R"(["    src/sub/b.txt = \"B\"","  src/a.txt = \"A\"","  src/in.txt = \"A\"",)"
            R"("  src/sub/","src/"])");

  const std::string leaving = make("leaving", outside);
  const std::string result = Run("demo", "add-folder", "Folder leaving", {"-source", leaving});
  EXPECT_EQ(Member(result, "outcome"),
            "Cannot add the folder \\\"" + leaving + "\\\": the link \\\"" + leaving +
                "/sub/out.txt\\\" leads to \\\"" + outside +
                "\\\", outside it (a link is followed only to a file inside the folder)")
      << result;
  EXPECT_NE(result.find(R"("names":[])"), std::string::npos) << result;
  EXPECT_EQ(ReadBytes(outside), "not for the server");
}

// A stored file whose copy became a folder comes back as that folder in
// another cache, also when the folder holds one file (at its top or below
// a folder of its own), and a file still comes back as a file.
TEST_F(RunnerDocumentFilesTest, AFolderCopyHoldingOneFileComesBackAsAFolder) {
  const struct {
    const char* layout;
    const char* shape;
  } cases[] = {
      {"-", "file T1"},
      {"x.txt=X", "folder x.txt=X"},
      {"t.txt=T", "folder t.txt=T"},
      {"sub/x.txt=X", "folder sub/,sub/x.txt=X"},
      {"a.txt=A,b.txt=B", "folder a.txt=A,b.txt=B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout);
    const std::string name = std::string("Copy ") + c.layout;
    ASSERT_EQ(Run("demo", "folder-copy", name, {"-layout", c.layout}), "saved");
    EXPECT_EQ(Run("root", "shape", name), c.shape);
  }
}

// A document read by a select of its ID and name only reads the check-out
// state, version numbers and file list it lacks before it tells them or
// acts on them, as a whole read does: another user's check-out refuses its
// delete, undo, finalize, check-in and check-out; the user's own check-out
// of an earlier run is listed and undone; a check-out, an added file and a
// check-in count the version on; a document nobody checked out is deleted.
// A second session reads what the server holds.
TEST_F(RunnerDocumentFilesTest, ADocumentReadInPartKnowsItsCheckOutBeforeActing) {
  struct TCase {
    const char* name;
    const char* outBy;  // who checks the document out before, if anyone
    const char* ops;
    const char* said;
    const char* stored;  // what another user reads afterwards
  };
  const TCase cases[] = {
      {"Part other", "root", "state,files,delete,undo,finalize,checkin,checkout",
       R"({"state":[true,false,true,false,"1.0"],"files":["a.txt","b.txt"],)"
       R"("delete":"You cannot delete the document because it is checked out by another user.",)"
       R"("undo":"Cannot undo the check-out of the document \"Part other\": another user has checked it out.",)"
       R"("finalize":"The document cannot be finalized because it has been checked out.",)"
       R"("checkin":"Cannot check in the document \"Part other\": another user has checked it out.",)"
       R"("checkout":"The document \"Part other\" has already been checked out by root."})",
       R"({"out":true,"finalized":false,"version":"1.1","note":null,"qty":null,"owner":"demo"})"},
      {"Part own", "demo", "state,files,finalize,undo",
       R"({"state":[true,true,false,true,"1.1"],"files":["a.txt","b.txt"],)"
       R"("finalize":"The document cannot be finalized because it has been checked out.",)"
       R"("undo":"undone"})",
       R"({"out":false,"finalized":false,"version":"1.0","note":null,"qty":null,"owner":"demo"})"},
      {"Part add", "", "checkout,add,checkin",
       R"({"checkout":"checked out","add":"added","checkin":"1.1"})",
       R"({"out":false,"finalized":false,"version":"1.1","note":null,"qty":null,"owner":"demo"})"},
      {"Part free", "", "state,delete",
       R"({"state":[false,false,false,false,"1.0"],"delete":"deleted"})", "failed: "},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Run("demo", "make", c.name), "made");
    if (*c.outBy) {
      ASSERT_EQ(Run(c.outBy, "tree", c.name, {"-checkout", "1"}), R"(["a.txt","b.txt"])");
    }
    EXPECT_EQ(Run("demo", "partial", c.name, {"-op", c.ops}), c.said);
    const std::string stored = Run("root", "version", c.name);
    if (std::string(c.stored) == "failed: ")
      EXPECT_NE(stored.find("no document " + std::string(c.name)), std::string::npos) << stored;
    else
      EXPECT_EQ(stored, c.stored);
  }
  EXPECT_EQ(Run("root", "tree", "Part add", {"-content", "1"}),
            R"(["a.txt = \"A0\"","b.txt = \"B0\"","n.txt = \"N\""])");
}

// An import into a document read by a select of its ID and name only works
// on its stored file list: the changed file replaces the stored one, each
// file is stored once, and the check-in counts the version on. A second
// session reads what the server holds.
TEST_F(RunnerDocumentFilesTest, AnImportIntoADocumentReadInPartWorksOnItsStoredFiles) {
  ASSERT_EQ(Run("demo", "make", "Part import"), "made");
  const std::string folder = scratch_ / "part-import";
  ASSERT_EQ(Run("demo", "partial", "Part import", {"-op", "wholeexport", "-folder", folder}),
            R"({"wholeexport":"exported"})");
  fs::permissions(folder + "/files/a.txt", fs::perms::owner_write, fs::perm_options::add);
  WriteBytes(folder + "/files/a.txt", "A1");
  EXPECT_EQ(Run("demo", "partial", "Part import", {"-op", "import,save", "-folder", folder}),
            R"({"import":"imported","save":"saved"})");
  EXPECT_EQ(Run("root", "tree", "Part import", {"-content", "1"}),
            R"(["a.txt = \"A1\"","b.txt = \"B0\""])");
  EXPECT_EQ(Run("root", "version", "Part import"),
            R"({"out":false,"finalized":false,"version":"1.1","note":null,"qty":null,"owner":"demo"})");
}

// The export of a document read by a select of its ID and name only is
// refused naming a field it did not read, and writes nothing: written
// without their values (and with its files), an import of the export would
// store them empty. The whole document exports and keeps its fields.
TEST_F(RunnerDocumentFilesTest, AnExportOfADocumentReadInPartIsRefused) {
  ASSERT_EQ(Run("demo", "make", "Part export", {"-note", "stored"}), "made");
  const std::string folder = scratch_ / "part-export";
  EXPECT_EQ(Run("demo", "partial", "Part export", {"-op", "export", "-folder", folder}),
            R"({"export":"Record 'Part export' (Workflow documents) was read without its field CLS and cannot be exported: the export would write the field without its stored value. Read the whole record to export it."})");
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(Run("root", "version", "Part export"),
            R"({"out":false,"finalized":false,"version":"1.0","note":"stored","qty":5,"owner":"demo"})");
}

// Fields a select of a document's ID and name did not read, given no value
// (also through getField) and another owner, are changes the save sends:
// a second session reads them without values and the new owner.
TEST_F(RunnerDocumentFilesTest, FieldsNeverReadAndGivenNoValueAreSaved) {
  ASSERT_EQ(Run("demo", "make", "Part clear", {"-note", "stored"}), "made");
  ASSERT_EQ(Run("root", "version", "Part clear"),
            R"({"out":false,"finalized":false,"version":"1.0","note":"stored","qty":5,"owner":"demo"})");
  EXPECT_EQ(Run("demo", "partial", "Part clear", {"-op", "clear,save"}),
            R"({"clear":true,"save":"saved"})");
  EXPECT_EQ(Run("root", "version", "Part clear"),
            R"({"out":false,"finalized":false,"version":"1.0","note":null,"qty":null,"owner":"root"})");
}

}  // namespace
}  // namespace orv::runner
