export class Text extends App {
  run() {
    return "abc";
  }
}
