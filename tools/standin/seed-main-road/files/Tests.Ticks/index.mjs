// Waits for what only node's tick queue delivers: a process.nextTick
// callback, a stream read to its end, a PassThrough's 'end', a tick queued by
// a microtask and a microtask queued by a tick. Delivers what each gave.
import { PassThrough, Readable } from "node:stream";

const nextTick = () => new Promise((done) => process.nextTick(() => done("tick")));

const passThroughEnd = () => new Promise((done) => {
  const stream = new PassThrough();
  const chunks = [];
  stream.on("data", (chunk) => chunks.push(chunk.toString()));
  stream.on("end", () => done(chunks.join("")));
  stream.end("passed");
});

const tickInMicrotask = () => new Promise((done) =>
  Promise.resolve().then(() => process.nextTick(() => done("tick in microtask"))));

const microtaskInTick = () => new Promise((done) =>
  process.nextTick(() => Promise.resolve().then(() => done("microtask in tick"))));

export class Ticks extends App {
  async run() {
    const got = {};
    got.nextTick = await nextTick();
    got.readable = await Readable.from([1, 2]).toArray();
    got.passThrough = await passThroughEnd();
    got.tickInMicrotask = await tickInMicrotask();
    got.microtaskInTick = await microtaskInTick();
    return got;
  }
}
