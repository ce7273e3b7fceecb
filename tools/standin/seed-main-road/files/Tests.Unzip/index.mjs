// Extracts the archive its arguments name into the folder they name.
export class Unzip extends App {
  run() {
    Zip.extractAll(this.args.archive, this.args.target);
    return "extracted";
  }
}
