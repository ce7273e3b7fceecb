// Ends the process from run(), with the exit code 3 (or 0 when args.t is
// "zero"). With args.t "later" it returns and leaves a timer that ends the
// process with 7 after args.ms milliseconds; with "throwLater" that timer
// throws instead. "wait" delivers "waited" after args.ms milliseconds;
// "term" sends its own process SIGTERM and waits. "timer" returns and leaves
// a platform Timer running that would throw; "tickThrow" returns and leaves
// a process.nextTick callback that throws. "zeroAfterResult" returns and
// ends the process with 0 from an immediate; "zeroAfterFailure" throws and
// does the same.
export class Exit extends App {
  run() {
    const ms = Number(this.args.ms ?? 0);
    switch (this.args.t) {
      case 'zero':
        process.exit(0);
        break;
      case 'later':
        setTimeout(() => process.exit(7), ms);
        return 'returned before exit';
      case 'throwLater':
        setTimeout(() => { throw new Error('Tests.Exit left a throw behind'); }, ms);
        return 'returned before the throw';
      case 'term':
        process.kill(process.pid, 'SIGTERM');
        return new Promise((resolve) => setTimeout(() => resolve('after SIGTERM'), 600000));
      case 'timer': {
        const timer = new Timer(600000, () => { throw new Error('Tests.Exit Timer ticked'); });
        timer.start();
        return 'returned with a Timer running';
      }
      case 'tickThrow':
        process.nextTick(() => { throw new Error('Tests.Exit tick threw'); });
        return 'returned before the tick';
      case 'zeroAfterResult':
        setImmediate(() => process.exit(0));
        return 'delivered';
      case 'zeroAfterFailure':
        setImmediate(() => process.exit(0));
        throw new Error('Tests.Exit failed');
      case 'wait':
        return new Promise((resolve) => setTimeout(() => resolve('waited'), ms));
      default:
        process.exit(3);
    }
    return 'not ended';
  }
}
