// Keeps everything it makes until the memory it may have runs out.
export class Exhaust extends App {
  run() {
    const kept = [];
    for (let i = 0; ; i++) kept.push(new Array(1 << 20).fill(i));
  }
}
