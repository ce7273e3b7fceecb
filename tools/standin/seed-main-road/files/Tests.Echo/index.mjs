// Delivers its argument x (from the command line or the -in file).
export class Echo extends App {
  run() {
    return this.args.x;
  }
}
