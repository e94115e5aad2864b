// Evaluates the package's polkit rule the way polkitd does: the rules file
// calls polkit.addRule, and each question is an action with details and a
// subject. Usage: node polkit_rule_test.js <rules file>
"use strict";
const fs = require("fs");
const assert = require("assert");

const Result = {YES: "yes", NO: "no", AUTH_ADMIN: "auth_admin", AUTH_ADMIN_KEEP: "auth_admin_keep",
                AUTH_SELF: "auth_self", AUTH_SELF_KEEP: "auth_self_keep", NOT_HANDLED: null};
const rules = [];
const polkit = {Result, addRule: (rule) => rules.push(rule), log: () => {}};
new Function("polkit", fs.readFileSync(process.argv[2], "utf8"))(polkit);
assert.strictEqual(rules.length, 1, "the file adds one rule");

function decide(id, details, subject) {
    const action = {id, lookup: (key) => details[key]};
    for (const rule of rules) {
        const result = rule(action, subject);
        if (result !== undefined && result !== null) return result;
    }
    return null;
}

const daemon = "studio.velno.Kestrand.daemon.service";
const filter = "studio.velno.Kestrand.filter.service";
const seated = {user: "ada", local: true, active: true};
const remote = {user: "ada", local: false, active: true};
const inactive = {user: "ada", local: true, active: false};
const units = "org.freedesktop.systemd1.manage-units";
const unitFiles = "org.freedesktop.systemd1.manage-unit-files";

const cases = [
    ["the person at the machine starts the service", units, {unit: daemon, verb: "start"}, seated, Result.YES],
    ["the person at the machine starts the filter", units, {unit: filter, verb: "start"}, seated, Result.YES],
    ["a remote login may not start it unasked", units, {unit: daemon, verb: "start"}, remote, Result.AUTH_ADMIN],
    ["a session in the background may not start it unasked", units, {unit: filter, verb: "start"}, inactive, Result.AUTH_ADMIN],
    ["stopping the service needs an administrator", units, {unit: daemon, verb: "stop"}, seated, Result.AUTH_ADMIN],
    ["stopping the filter needs an administrator", units, {unit: filter, verb: "stop"}, seated, Result.AUTH_ADMIN],
    ["restarting the filter needs an administrator", units, {unit: filter, verb: "restart"}, seated, Result.AUTH_ADMIN],
    ["killing the service needs an administrator", units, {unit: daemon, verb: "kill"}, seated, Result.AUTH_ADMIN],
    // systemd names no unit here: any answer would change the policy of
    // every unit on the machine.
    ["unit files are left to the system's rules", unitFiles, {}, seated, null],
    ["unit files of a remote login are left to the system's rules", unitFiles, {}, remote, null],
    ["a stop of another unit is left to the system's rules", units, {unit: "ssh.service", verb: "stop"}, seated, null],
    ["a start of another unit is left to the system's rules", units, {unit: "ssh.service", verb: "start"}, seated, null],
    ["other actions are left to the system's rules", "org.freedesktop.login1.reboot", {}, seated, null],
];
let failures = 0;
for (const [name, id, details, subject, expected] of cases) {
    const got = decide(id, details, subject);
    if (got !== expected) {
        console.error(`FAIL ${name}: got ${got}, expected ${expected}`);
        failures++;
    } else {
        console.log(`ok   ${name}`);
    }
}
process.exit(failures ? 1 : 0);
