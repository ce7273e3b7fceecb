// Ends the process from run(), with the exit code 3.
export class Exit extends App {
  run() {
    process.exit(3);
  }
}
