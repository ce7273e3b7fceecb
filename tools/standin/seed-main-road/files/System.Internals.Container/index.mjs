// The container application: a server-stored application kind whose class
// every script context makes the global Container.
export class Container extends App {}
