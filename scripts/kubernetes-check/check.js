// Checks Kubernetes manifests (YAML, several documents a file) against the Kubernetes API schemas, two ways:
// the JSON schemas of the API (kubernetes-models: types, required fields, formats, enumerations), and the
// API's types (kubernetes-types) through the TypeScript compiler, whose check of object literals refuses
// a field the API does not have (a misspelt field would otherwise be dropped quietly by older servers).
//
//   NODE_PATH=DIR/node_modules node check.js WORKDIR FILE...    exit 0 when every document is valid
"use strict";
const fs = require("fs");
const path = require("path");
const { execFileSync } = require("child_process");
const YAML = require("yaml");

const [workdir, ...files] = process.argv.slice(2);
const problems = [];
const typed = [];

for (const file of files) {
  YAML.parseAllDocuments(fs.readFileSync(file, "utf8")).forEach((doc, index) => {
    const where = `${file} document ${index + 1}`;
    if (doc.errors.length) return problems.push(`${where}: ${doc.errors[0].message}`);
    const object = doc.toJS();
    if (object === null) return;
    const { apiVersion, kind } = object;
    const [group, version] = apiVersion.includes("/") ? apiVersion.split("/") : ["", apiVersion];
    let Model;
    try {
      Model = require(`kubernetes-models/${group ? group + "/" : ""}${version}/${kind}`)[kind];
    } catch {
      return problems.push(`${where}: unknown apiVersion ${apiVersion} kind ${kind}`);
    }
    try {
      new Model(object).validate();
    } catch (error) {
      problems.push(`${where} (${kind} ${object.metadata?.name}): ${error.message}`);
    }
    typed.push({ where, kind, module: `kubernetes-types/${group.split(".")[0] || "core"}/${version}`, object });
  });
}

// One constant per document, typed as its kind: tsc reports unknown fields and wrong types.
const source = typed
  .map((d, i) => `// ${d.where}\nimport type { ${d.kind} as K${i} } from "${d.module}";\n` +
                 `export const document${i}: K${i} = ${JSON.stringify(d.object, null, 1)};\n`)
  .join("\n");
const ts = path.join(workdir, "manifests.ts");
fs.writeFileSync(ts, source);
try {
  execFileSync(path.join(workdir, "node_modules", ".bin", "tsc"),
               ["--noEmit", "--strict", "--moduleResolution", "node", ts], { encoding: "utf8" });
} catch (error) {
  const lines = source.split("\n");
  for (const message of (error.stdout || String(error)).trim().split("\n")) {
    const line = Number((/\((\d+),\d+\)/.exec(message) || [])[1]);
    // The document a reported line belongs to: the nearest "// FILE document N" above it.
    const header = lines.slice(0, line).reverse().find((l) => l.startsWith("// ")) || "";
    problems.push(`${header.slice(3)}: ${message.replace(/^[^:]*: /, "")}`);
  }
}

for (const problem of problems) console.log(`  invalid: ${problem}`);
console.log(`${typed.length} document(s) checked, ${problems.length} problem(s)`);
process.exit(problems.length ? 1 : 0);
