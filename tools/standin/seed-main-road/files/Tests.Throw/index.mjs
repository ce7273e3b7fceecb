export class Throw extends App {
  run() {
    throw new Error("Tests.Throw failed on purpose\r\nsecond line");
  }
}
