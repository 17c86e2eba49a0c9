// Each test file's polls wait as long as this run's pace allows: a limit a test names is an idle
// machine's, stretched here as the configuration stretches the default one.
import { expect } from "vitest";
import { paced } from "./pace";

const poll = expect.poll;
expect.poll = ((fn, options) =>
  poll(fn, options?.timeout === undefined ? options : { ...options, timeout: paced(options.timeout) })) as typeof expect.poll;
