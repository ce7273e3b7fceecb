// The runner application: runs the application that -app names with the
// runner's own arguments and delivers what that application's run() gives.
export class Runner extends App {
  async run() {
    const name = this.args.app;
    if (typeof name !== "string" || name === "") {
      // A runner that serves a parent process starts without -app: the
      // parent's commands name the applications to run.
      if (this.args.apprunner) return "";
      throw new Error("No application to run: give -app <APP FULL NAME>");
    }
    const className = name.substring(name.lastIndexOf(".") + 1);
    const module = await import(`orvandel:${name}`);
    const AppClass = module[className];
    if (typeof AppClass !== "function")
      throw new Error(`The application ${name} exports no class ${className}`);
    const app = new AppClass(this.args);
    return await app.run();
  }
}
