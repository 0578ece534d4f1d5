// Parses scripts as the page control runs them: ECMAScript 5 (IE11 mode),
// and without the built-ins that IE11 lacks. Reads a JSON array of
// {where, code, handler} from standard input (handler: the text of an on...
// attribute, a function body) and prints one line per problem.
//
//     NODE_PATH=/usr/share/nodejs node tools/check-scripts.js < scripts.json
"use strict";

const acorn = require("acorn");
const walk = require("acorn-walk");

// Globals that IE11 does not have.
const MISSING_GLOBALS = new Set([
    "Promise", "Symbol", "Proxy", "Reflect", "fetch", "URLSearchParams", "TextEncoder", "TextDecoder",
    "requestIdleCallback", "ResizeObserver", "IntersectionObserver", "AbortController", "globalThis",
    "queueMicrotask", "structuredClone", "customElements", "BigInt",
]);

// Static members that IE11 lacks, by object.
const MISSING_STATICS = {
    Object: ["assign", "entries", "values", "fromEntries", "getOwnPropertyDescriptors", "is"],
    Array: ["from", "of"],
    Number: ["isInteger", "isNaN", "isFinite", "isSafeInteger", "parseFloat", "parseInt", "EPSILON"],
    Math: ["trunc", "sign", "cbrt", "log10", "log2", "log1p", "expm1", "hypot", "fround", "clz32", "imul"],
    String: ["raw", "fromCodePoint"],
};

// Methods that IE11 lacks on its strings, arrays and elements; flagged
// whatever object they are called on (the pages define none of these names).
const MISSING_METHODS = new Set([
    "find", "findIndex", "includes", "startsWith", "endsWith", "repeat", "padStart", "padEnd",
    "codePointAt", "normalize", "fill", "copyWithin", "flat", "flatMap", "trimStart", "trimEnd",
    "closest", "append", "prepend", "replaceWith", "toggleAttribute", "scrollTo",
]);

function problemsOf(piece) {
    let ast;
    try {
        ast = acorn.parse(piece.code, {
            ecmaVersion: 5,
            sourceType: "script",
            allowReturnOutsideFunction: !!piece.handler,
            allowReserved: false,
            locations: true,
        });
    } catch (error) {
        return [`${piece.where}: not ES5: ${error.message}`];
    }
    const problems = [];
    const at = (node) => `${piece.where} (script line ${node.loc.start.line})`;
    walk.full(ast, (node) => {
        if (node.type === "Identifier" && MISSING_GLOBALS.has(node.name)) {
            problems.push(`${at(node)}: ${node.name} is missing in IE11`);
        } else if (node.type === "MemberExpression" && !node.computed) {
            const name = node.property.name;
            const owner = node.object.type === "Identifier" ? node.object.name : null;
            if (owner && MISSING_STATICS[owner] && MISSING_STATICS[owner].includes(name))
                problems.push(`${at(node)}: ${owner}.${name} is missing in IE11`);
            else if (MISSING_METHODS.has(name))
                problems.push(`${at(node)}: .${name} is missing in IE11`);
        }
    });
    return problems;
}

let input = "";
process.stdin.setEncoding("utf8");
process.stdin.on("data", (chunk) => { input += chunk; });
process.stdin.on("end", () => {
    const problems = JSON.parse(input).flatMap(problemsOf);
    for (const problem of problems)
        console.log(problem);
    process.exitCode = problems.length ? 1 : 0;
});
