// Leaves two zip archives open, each with args.source added under the name
// "a.txt" (a plain entry is copied into a temporary folder until the archive
// is written): args.dropped is left to the collector at once, args.kept stays
// reachable from the global object until the context goes. The objects'
// ends write the archives and remove the folders.
export class LeftOpen extends App {
  run() {
    new Zip(this.args.dropped).add('a.txt', this.args.source);
    globalThis.keptZip = new Zip(this.args.kept);
    globalThis.keptZip.add('a.txt', this.args.source);
    return 'left open';
  }
}
