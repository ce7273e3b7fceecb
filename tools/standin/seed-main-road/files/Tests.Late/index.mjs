// Fails where no caller catches: a promise rejected with nobody to handle it,
// and a timer whose callback throws once run() has returned its promise.
// Delivers what the globals kept of both.
export class Late extends App {
  run() {
    Promise.reject(new Error("Tests.Late rejection nobody handles"));
    return new Promise((done) => setTimeout(() => {
      setTimeout(() => done({
        uncaught: globalThis._LastUncaughtException?.message,
        unhandled: globalThis._LastUnhandledRejection?.message,
      }), 0);
      throw new Error("Tests.Late timer failure");
    }, 0));
  }
}
