// The runner application: run() delivers what the runner writes to its result file.
export class Runner {
  run() {
    return "System.Runner is ready";
  }
}
